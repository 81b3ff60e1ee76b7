/*
 * Makes a GnuPG home in a fresh temporary directory and sets GNUPGHOME to it while the object
 * lives. gpg generates an unprotected signing key from a batch parameter block on standard input,
 * and the key's fingerprint is read from the colon-separated listing. At the end, gpgconf stops
 * that home's daemons.
 */
#include "support/gpg_home.hpp"

#include <stdexcept>

#include "support/process.hpp"
#include "support/repo_builder.hpp"

namespace testsupport {

GpgHome::GpgHome(const std::string& name, const std::string& email)
    : dir_(make_temp_dir("gnupg")), env_("GNUPGHOME", dir_.c_str()) {
  std::filesystem::permissions(dir_, std::filesystem::perms::owner_all, std::filesystem::perm_options::replace);
  ProcessOptions options;
  options.input = "%no-protection\n"
                  "Key-Type: eddsa\n"
                  "Key-Curve: ed25519\n"
                  "Key-Usage: sign\n"
                  "Name-Real: " + name + "\n"
                  "Name-Email: " + email + "\n"
                  "Expire-Date: 0\n"
                  "%commit\n";
  const auto made = run_process({"gpg", "--batch", "--gen-key"}, options);
  if (made.exit_code != 0) throw std::runtime_error("gpg --gen-key failed: " + made.err);
  const auto listed = run_process({"gpg", "--batch", "--with-colons", "--list-secret-keys"});
  for (const auto& line : lines_of(listed.out)) {
    if (line.starts_with("fpr:")) {
      // fpr:::::::::<fingerprint>:
      const auto end = line.rfind(':', line.size() - 2);
      fingerprint_ = line.substr(end + 1, line.size() - end - 2);
      break;
    }
  }
  if (fingerprint_.empty()) throw std::runtime_error("no key listed: " + listed.out + listed.err);
}

GpgHome::~GpgHome() { run_process({"gpgconf", "--homedir", dir_.string(), "--kill", "all"}); }

}  // namespace testsupport
