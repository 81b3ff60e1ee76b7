#include "repo/git.hpp"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <mutex>
#include <optional>

#include "repo/filters.hpp"

namespace repo {

namespace {

// git's reading of a boolean environment variable: "true", "yes", "on" and
// non-zero numbers are true; "false", "no", "off", "0" and the empty string
// are false. git refuses anything else; here it counts as true, since the
// variable's presence shows what the user meant.
bool environment_flag(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return false;
  const std::string_view text(value);
  for (std::string_view no : {"", "false", "no", "off", "0"})
    if (text.size() == no.size() &&
        std::equal(text.begin(), text.end(), no.begin(), [](char a, char b) { return std::tolower(a) == b; }))
      return false;
  return true;
}

std::optional<std::string> environment_value(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

// libgit2 1.5 ignores git's configuration variables and always searches the
// system, global and XDG directories. A level that the environment replaces
// or switches off gets an empty search path, which libgit2 reads as "no file";
// a replacement file is added to each repository's configuration when it is
// opened (add_environment_config).
void honour_config_environment() {
  if (environment_flag("GIT_CONFIG_NOSYSTEM") || environment_value("GIT_CONFIG_SYSTEM")) {
    git_libgit2_opts(GIT_OPT_SET_SEARCH_PATH, GIT_CONFIG_LEVEL_SYSTEM, "");
    git_libgit2_opts(GIT_OPT_SET_SEARCH_PATH, GIT_CONFIG_LEVEL_PROGRAMDATA, "");
  }
  if (environment_value("GIT_CONFIG_GLOBAL")) {
    git_libgit2_opts(GIT_OPT_SET_SEARCH_PATH, GIT_CONFIG_LEVEL_GLOBAL, "");
    git_libgit2_opts(GIT_OPT_SET_SEARCH_PATH, GIT_CONFIG_LEVEL_XDG, "");
  }
}

}  // namespace

void ensure_libgit2() {
  static std::once_flag once;
  // libgit2 counts its initialisations; one that is never undone keeps the
  // library alive for the whole process, which is what every thread expects.
  std::call_once(once, [] {
    git_libgit2_init();
    honour_config_environment();
    // Every object read is the repository's own, written by git or by this
    // program; hashing each one again as it is read, as git does not either,
    // would cost a load more than the status itself. Objects that come from a
    // remote are still checked by the indexer as they arrive.
    git_libgit2_opts(GIT_OPT_ENABLE_STRICT_HASH_VERIFICATION, 0);
    // Checked on creation, every entry of a tree written reads its object's
    // header, which for a packed blob walks its delta chain: most of a
    // commit's time in a large tree. What this program creates names objects
    // it has just read or written, and a commit's tree is checked the way
    // git checks it (commit.cpp), by asking only whether each object is there.
    git_libgit2_opts(GIT_OPT_ENABLE_STRICT_OBJECT_CREATION, 0);
    // Registration fails only when memory runs out; files are then stored
    // unfiltered, as libgit2 alone would store them.
    if (!register_filter_driver()) git_error_clear();
  });
}

void free_repository(git_repository* repository) {
  end_filter_processes(repository);
  git_repository_free(repository);
}

util::Result<void> add_environment_config(git_repository* repository) {
  std::optional<std::string> system;
  if (!environment_flag("GIT_CONFIG_NOSYSTEM")) system = environment_value("GIT_CONFIG_SYSTEM");
  const auto global = environment_value("GIT_CONFIG_GLOBAL");
  if (!(system && !system->empty()) && !(global && !global->empty())) return {};
  ConfigPtr config;
  GC_TRY(check(git_repository_config(out(config), repository), "read repository configuration"));
  // A file that does not exist reads as empty, as it does for git. The named
  // file takes its level's place: "force" drops a file libgit2 found itself.
  if (system && !system->empty())
    GC_TRY(check(git_config_add_file_ondisk(config.get(), system->c_str(), GIT_CONFIG_LEVEL_SYSTEM, repository, 1),
                 "read GIT_CONFIG_SYSTEM " + *system));
  if (global && !global->empty())
    GC_TRY(check(git_config_add_file_ondisk(config.get(), global->c_str(), GIT_CONFIG_LEVEL_GLOBAL, repository, 1),
                 "read GIT_CONFIG_GLOBAL " + *global));
  return {};
}

}  // namespace repo
