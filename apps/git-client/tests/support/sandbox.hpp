#pragma once

// Every test process runs inside a sandbox: HOME, XDG_CONFIG_HOME and the Git
// configuration search point into a fresh temporary directory, and the GIT_*
// variables that would redirect or change Git are cleared. The shared test main
// installs it before any test (and so before libgit2 reads HOME).

#include <filesystem>
#include <string>

namespace testsupport {

// The sandbox's root; it holds home/ and tmp/.
const std::filesystem::path& sandbox_root();

// A new empty directory under the sandbox, removed with the sandbox.
std::filesystem::path make_temp_dir(const std::string& hint = "dir");

// Sets up the sandbox (idempotent).
void install_sandbox();

// Sets or clears an environment variable for the rest of the test; the
// previous value comes back when the guard ends.
class ScopedEnv {
public:
  ScopedEnv(std::string name, const char* value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
  std::string name_;
  bool had_ = false;
  std::string old_;
};

// Clears every variable that steers how the application starts
// (GIT_CLIENT_REPO, _SAMPLE, _SCREEN, _SPLIT, _FLAP_OPEN) for the rest of the
// test, so a test sets only what it means to.
struct ClientEnvironment {
  ScopedEnv repo{"GIT_CLIENT_REPO", nullptr};
  ScopedEnv sample{"GIT_CLIENT_SAMPLE", nullptr};
  ScopedEnv screen{"GIT_CLIENT_SCREEN", nullptr};
  ScopedEnv split{"GIT_CLIENT_SPLIT", nullptr};
  ScopedEnv flap{"GIT_CLIENT_FLAP_OPEN", nullptr};
};

}  // namespace testsupport
