#include "repo/signing.hpp"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <vector>

#include <unistd.h>

#include "repo/git.hpp"
#include "repo/run_program.hpp"
#include "util/outside_text.hpp"
#include "util/utf8.hpp"

namespace repo {
namespace {

namespace fs = std::filesystem;

// gpg asks the agent and may wait for a passphrase entry; longer than that
// and the user is better told why nothing happens.
constexpr std::chrono::milliseconds signing_time_limit{std::chrono::seconds(60)};
constexpr std::size_t signing_output_cap = 1 << 20;

enum class Format { OpenPgp, X509, Ssh };

struct Signer {
  Format format = Format::OpenPgp;
  std::string program;
  std::string key;
  std::string run_dir;  // where the program runs, so relative key paths read as git reads them
};

std::optional<std::string> config_string(git_config* config, const char* name) {
  GitBuf value;
  if (git_config_get_string_buf(value.get(), config, name) < 0) {
    git_error_clear();
    return std::nullopt;
  }
  return std::string(value.view());
}

util::Result<bool> signing_requested(git_config* config) {
  int sign = 0;
  const int rc = git_config_get_bool(&sign, config, "commit.gpgSign");
  if (rc == GIT_ENOTFOUND) {
    git_error_clear();
    return false;
  }
  GC_TRY(check(rc, "bad boolean config value for 'commit.gpgsign'"));
  return sign != 0;
}

util::Result<Signer> signer_of(git_repository* repository, git_config* config, const git_signature& committer) {
  Signer signer;
  const std::string format = config_string(config, "gpg.format").value_or("openpgp");
  if (format == "openpgp") {
    signer.format = Format::OpenPgp;
    signer.program = config_string(config, "gpg.openpgp.program")
                         .or_else([&] { return config_string(config, "gpg.program"); })
                         .value_or("gpg");
  } else if (format == "x509") {
    signer.format = Format::X509;
    signer.program = config_string(config, "gpg.x509.program").value_or("gpgsm");
  } else if (format == "ssh") {
    signer.format = Format::Ssh;
    signer.program = config_string(config, "gpg.ssh.program").value_or("ssh-keygen");
  } else {
    return util::fail("invalid value for 'gpg.format': '" + format + "'");
  }

  if (auto key = config_string(config, "user.signingKey"); key && !key->empty()) {
    signer.key = *key;
  } else if (signer.format == Format::Ssh) {
    if (config_string(config, "gpg.ssh.defaultKeyCommand"))
      return util::fail("gpg.ssh.defaultKeyCommand is not supported; set user.signingKey for ssh signing");
    return util::fail("user.signingKey needs to be set for ssh signing");
  } else {
    // gpg picks the key by the committer's user id, as git asks it to.
    signer.key = std::string(committer.name) + " <" + committer.email + ">";
  }

  const char* workdir = git_repository_workdir(repository);
  signer.run_dir = workdir != nullptr ? workdir : git_repository_path(repository);
  return signer;
}

std::string without_carriage_returns(std::string text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i)
    if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) out += text[i];
  return out;
}

// What a signing program said on standard error, fit to show, without gpg's
// machine-readable status lines.
std::string said(const std::string& err) {
  std::istringstream lines(err);
  std::string line, kept;
  while (std::getline(lines, line))
    if (!line.starts_with("[GNUPG:] ")) kept += line + "\n";
  return std::string(util::trim(util::sanitize_outside_text(kept)));
}

std::string failure_detail(const ProgramError& error) { return error.message; }

// What both signing programs are started with: the signer's program in the
// work tree, standard error kept apart for the reason of a failure, bounded.
ProgramRun signing_run(const Signer& signer) {
  ProgramRun run;
  run.program = signer.program;
  run.working_directory = signer.run_dir;
  run.separate_error = true;
  run.time_limit = signing_time_limit;
  run.output_cap = signing_output_cap;
  return run;
}

util::Result<std::string> sign_with_gpg(const Signer& signer, std::string_view payload) {
  ProgramRun run = signing_run(signer);
  run.args = {"--status-fd=2", "-bsau", signer.key};
  run.input = std::string(payload);
  const std::string failed = "gpg failed to sign the data";
  auto ran = run_program(run);
  if (!ran) return util::fail(failed + ": " + failure_detail(ran.error()));
  // Like git, trust the signature only when gpg says it made one.
  const bool created = ran->err.starts_with("[GNUPG:] SIG_CREATED ") ||
                       ran->err.find("\n[GNUPG:] SIG_CREATED ") != std::string::npos;
  if (ran->exit_status != 0 || !created || ran->out.empty()) {
    std::string why = said(ran->err);
    if (why.empty())
      why = ran->exit_status != 0 ? "exit status " + std::to_string(ran->exit_status) : "it made no signature";
    return util::fail(failed + ": " + why);
  }
  return without_carriage_returns(std::move(ran->out));
}

// A file under TMPDIR that is removed, with its ".sig" companion, when the
// guard ends.
class TempFile {
public:
  TempFile() = default;
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  ~TempFile() {
    if (path_.empty()) return;
    std::error_code ec;
    fs::remove(path_, ec);
    fs::remove(path_ + ".sig", ec);
  }
  util::Result<void> create(const std::string& name, std::string_view content) {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/" + name + "XXXXXX";
    const int fd = ::mkstemp(pattern.data());
    if (fd < 0) return util::fail("could not create temporary file " + pattern);
    path_ = pattern;
    std::size_t written = 0;
    while (written < content.size()) {
      const ssize_t n = ::write(fd, content.data() + written, content.size() - written);
      if (n <= 0) {
        ::close(fd);
        return util::fail("could not write temporary file " + path_);
      }
      written += static_cast<std::size_t>(n);
    }
    if (::close(fd) != 0) return util::fail("could not write temporary file " + path_);
    return {};
  }
  [[nodiscard]] const std::string& path() const { return path_; }

private:
  std::string path_;
};

// "~/" and "~user/" as git's interpolate_path reads them; "~user" only for
// the current user, whose home is HOME.
std::string expand_home(const std::string& path) {
  if (!path.starts_with("~/")) return path;
  const char* home = std::getenv("HOME");
  return home != nullptr ? std::string(home) + path.substr(1) : path;
}

util::Result<std::string> sign_with_ssh(const Signer& signer, std::string_view payload) {
  // A literal public key ("key::ssh-ed25519 AAAA...", or the older bare
  // "ssh-..." form) names a key of the agent.
  std::optional<std::string> literal;
  if (signer.key.starts_with("key::")) literal = signer.key.substr(5);
  else if (signer.key.starts_with("ssh-")) literal = signer.key;

  TempFile key_file;
  std::string key_path;
  if (literal) {
    GC_TRY(key_file.create(".git_signing_key_tmp", *literal));
    key_path = key_file.path();
  } else {
    key_path = expand_home(signer.key);
  }
  TempFile buffer_file;
  GC_TRY(buffer_file.create(".git_signing_buffer_tmp", payload));

  ProgramRun run = signing_run(signer);
  run.args = {"-Y", "sign", "-n", "git", "-f", key_path};
  if (literal) run.args.push_back("-U");
  run.args.push_back(buffer_file.path());
  const std::string failed = "ssh-keygen failed to sign the data";
  auto ran = run_program(run);
  if (!ran) return util::fail(failed + ": " + failure_detail(ran.error()));
  if (ran->exit_status != 0) {
    if (ran->err.find("usage:") != std::string::npos)
      return util::fail("ssh-keygen -Y sign is needed for ssh signing (available in openssh version 8.2p1+)");
    std::string why = said(ran->err);
    if (why.empty()) why = "exit status " + std::to_string(ran->exit_status);
    return util::fail(failed + ": " + why);
  }
  std::ifstream signature_file(buffer_file.path() + ".sig", std::ios::binary);
  std::ostringstream signature;
  signature << signature_file.rdbuf();
  if (!signature_file || signature.str().empty())
    return util::fail(failed + ": no signature in " + buffer_file.path() + ".sig");
  return without_carriage_returns(std::move(signature).str());
}

util::Result<std::string> sign(const Signer& signer, std::string_view payload) {
  if (signer.format == Format::Ssh) return sign_with_ssh(signer, payload);
  return sign_with_gpg(signer, payload);
}

// Moves HEAD to `id` as libgit2 does for an unsigned commit: through the
// symbolic chain to the branch it names (created when unborn), or HEAD itself
// when detached, and only while it still points at `parent`.
util::Result<void> move_head(git_repository* repository, const git_oid& id, const git_oid* parent,
                             const std::string& reflog_message) {
  std::string name = "HEAD";
  for (int depth = 0; depth < 5; ++depth) {
    ReferencePtr reference;
    const int rc = git_reference_lookup(out(reference), repository, name.c_str());
    if (rc == GIT_ENOTFOUND && name != "HEAD") {
      git_error_clear();
      ReferencePtr created;
      GC_TRY(check(git_reference_create(out(created), repository, name.c_str(), &id, /*force=*/0, reflog_message.c_str())));
      return {};
    }
    GC_TRY(check(rc));
    if (git_reference_type(reference.get()) == GIT_REFERENCE_SYMBOLIC) {
      name = git_reference_symbolic_target(reference.get());
      continue;
    }
    if (parent == nullptr) return util::fail("current tip is not the first parent");
    ReferencePtr moved;
    GC_TRY(check(git_reference_create_matching(out(moved), repository, name.c_str(), &id, /*force=*/1, parent,
                                               reflog_message.c_str())));
    return {};
  }
  return util::fail("HEAD is a chain of symbolic references too long to follow");
}

}  // namespace

util::Result<git_oid> create_commit(git_repository* repository, const git_signature& author,
                                    const git_signature& committer,
                                    const std::string& message, const git_tree* tree,
                                    std::span<const git_commit* const> parents, const git_oid* amended) {
  ConfigPtr config;
  GC_TRY(check(git_repository_config_snapshot(out(config), repository)));
  git_oid id;
  const bool signing = GC_TRY(signing_requested(config.get()));
  if (!signing && amended == nullptr) {
    GC_TRY(check(git_commit_create(&id, repository, "HEAD", &author, &committer, nullptr, message.c_str(), tree,
                                   parents.size(), const_cast<const git_commit**>(parents.data())),
                 "create commit"));
    return id;
  }

  if (!signing) {
    // libgit2 moves HEAD only from the first parent; an amend moves it from
    // the commit it replaces, below.
    GC_TRY(check(git_commit_create(&id, repository, nullptr, &author, &committer, nullptr, message.c_str(), tree,
                                   parents.size(), const_cast<const git_commit**>(parents.data())),
                 "create commit"));
  } else {
    const Signer signer = GC_TRY(signer_of(repository, config.get(), committer));
    GitBuf payload;
    GC_TRY(check(git_commit_create_buffer(payload.get(), repository, &author, &committer, nullptr, message.c_str(),
                                          tree, parents.size(), const_cast<const git_commit**>(parents.data())),
                 "create commit"));
    std::string armour = GC_TRY(sign(signer, payload.view()));
    // libgit2 continues every line break of the header value onto a new line,
    // so a final one would leave an empty continuation line that git never
    // writes.
    while (!armour.empty() && armour.back() == '\n') armour.pop_back();
    GC_TRY(check(git_commit_create_with_signature(&id, repository, std::string(payload.view()).c_str(),
                                                  armour.c_str(), "gpgsig"),
                 "create commit"));
  }

  CommitPtr created;
  GC_TRY(check(git_commit_lookup(out(created), repository, &id), "create commit"));
  const char* summary = git_commit_summary(created.get());
  const char* kind = amended != nullptr ? " (amend)"
                     : parents.empty()  ? " (initial)"
                     : parents.size() > 1 ? " (merge)"
                                          : "";
  const std::string reflog = std::string("commit") + kind + ": " + (summary != nullptr ? summary : "");
  const git_oid* from = amended != nullptr ? amended : parents.empty() ? nullptr : git_commit_id(parents[0]);
  GC_TRY_CTX(move_head(repository, id, from, reflog), "create commit");
  return id;
}

}  // namespace repo
