#pragma once

// A throw-away GnuPG home with one signing key without a passphrase, made by
// the real gpg in the sandbox. GNUPGHOME points at it while it lives, so gpg
// run by the code under test and by git finds the key; the agent that gpg
// starts for it is stopped when it ends.

#include <filesystem>
#include <string>

#include "support/sandbox.hpp"

namespace testsupport {

class GpgHome {
public:
  // A home with an Ed25519 signing key for "name <email>".
  GpgHome(const std::string& name, const std::string& email);
  ~GpgHome();
  GpgHome(const GpgHome&) = delete;
  GpgHome& operator=(const GpgHome&) = delete;

  [[nodiscard]] const std::filesystem::path& dir() const { return dir_; }
  // The key's full fingerprint.
  [[nodiscard]] const std::string& fingerprint() const { return fingerprint_; }

private:
  std::filesystem::path dir_;
  std::string fingerprint_;
  ScopedEnv env_;
};

}  // namespace testsupport
