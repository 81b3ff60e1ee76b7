#include "support/sandbox.hpp"

#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <vector>

#include <dlfcn.h>
#include <git2/common.h>
#include <git2/config.h>
#include <unistd.h>

extern char** environ;

namespace testsupport {
namespace fs = std::filesystem;

namespace {

fs::path& root_storage() {
  static fs::path root;
  return root;
}

// libgit2 1.5 reads /etc/gitconfig whatever GIT_CONFIG_NOSYSTEM says, and
// fixes its global search path from HOME when it starts. Every search path is
// pointed into the sandbox before anything reads configuration. Suites that do
// not link libgit2 have nothing to point, so the library is looked up in the
// process rather than linked into every suite.
void confine_libgit2_search_paths(const fs::path& root) {
  using InitFn = int (*)();
  using OptsFn = int (*)(int, ...);
  auto init = reinterpret_cast<InitFn>(dlsym(RTLD_DEFAULT, "git_libgit2_init"));
  auto opts = reinterpret_cast<OptsFn>(dlsym(RTLD_DEFAULT, "git_libgit2_opts"));
  if (init == nullptr || opts == nullptr) return;
  if (init() < 0) throw std::runtime_error("git_libgit2_init failed");
  const struct {
    git_config_level_t level;
    fs::path dir;
  } paths[] = {
      {GIT_CONFIG_LEVEL_SYSTEM, root / "etc"},
      {GIT_CONFIG_LEVEL_PROGRAMDATA, root / "etc"},
      {GIT_CONFIG_LEVEL_XDG, root / "home" / ".config" / "git"},
      {GIT_CONFIG_LEVEL_GLOBAL, root / "home"},
  };
  for (const auto& p : paths)
    if (opts(GIT_OPT_SET_SEARCH_PATH, p.level, p.dir.c_str()) < 0)
      throw std::runtime_error("git_libgit2_opts(GIT_OPT_SET_SEARCH_PATH) failed");
}

void remove_sandbox() {
  std::error_code ec;
  if (!root_storage().empty()) fs::remove_all(root_storage(), ec);
}

}  // namespace

const fs::path& sandbox_root() {
  install_sandbox();
  return root_storage();
}

void install_sandbox() {
  if (!root_storage().empty()) return;
  std::string pattern = (fs::temp_directory_path() / "git-client-test-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  // Resolve symbolic links so that paths compare equal with what Git reports.
  root_storage() = fs::canonical(pattern);
  std::atexit(remove_sandbox);

  const fs::path home = root_storage() / "home";
  fs::create_directories(home / ".config" / "git");
  fs::create_directories(root_storage() / "tmp");
  fs::create_directories(root_storage() / "etc");

  // Anything GIT_* could point Git at another repository, object store or
  // configuration, or change its output; none of it may leak in.
  std::vector<std::string> names;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string entry = *e;
    auto eq = entry.find('=');
    std::string name = entry.substr(0, eq);
    if (name.starts_with("GIT_") || name == "SSH_AUTH_SOCK" || name == "EMAIL") names.push_back(name);
  }
  for (const auto& name : names) unsetenv(name.c_str());

  setenv("HOME", home.c_str(), 1);
  setenv("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);
  setenv("GIT_CONFIG_NOSYSTEM", "1", 1);
  setenv("GIT_TERMINAL_PROMPT", "0", 1);
  setenv("TMPDIR", (root_storage() / "tmp").c_str(), 1);
  setenv("TZ", "UTC", 1);
  setenv("LC_ALL", "C.UTF-8", 1);
  confine_libgit2_search_paths(root_storage());

  // A global configuration for the git command only: a fixed default branch
  // name and no advice noise. No identity, so tests opt in per repository.
  std::ofstream config(home / ".gitconfig");
  config << "[init]\n\tdefaultBranch = main\n"
         << "[advice]\n\tdetachedHead = false\n"
         << "[core]\n\tautocrlf = false\n";
}

ScopedEnv::ScopedEnv(std::string name, const char* value) : name_(std::move(name)) {
  if (const char* old = std::getenv(name_.c_str())) {
    had_ = true;
    old_ = old;
  }
  if (value) setenv(name_.c_str(), value, 1);
  else unsetenv(name_.c_str());
}

ScopedEnv::~ScopedEnv() {
  if (had_) setenv(name_.c_str(), old_.c_str(), 1);
  else unsetenv(name_.c_str());
}

fs::path make_temp_dir(const std::string& hint) {
  std::string pattern = (sandbox_root() / "tmp" / (hint + "-XXXXXX")).string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  return pattern;
}

}  // namespace testsupport
