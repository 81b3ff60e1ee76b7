#include "repo/git.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdlib>
#include <mutex>
#include <optional>

#include <fmt/format.h>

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
  git_config* raw = nullptr;
  GC_TRY(check(git_repository_config(&raw, repository), "read repository configuration"));
  ConfigPtr config(raw);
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

std::string_view git_error_class_name(int error_class) {
  static constexpr std::array<std::string_view, 35> names = {
      "None",       "NoMemory", "Os",         "Invalid",   "Reference", "Zlib",     "Repository",
      "Config",     "Regex",    "Odb",        "Index",     "Object",    "Net",      "Tag",
      "Tree",       "Indexer",  "Ssl",        "Submodule", "Thread",    "Stash",    "Checkout",
      "FetchHead",  "Merge",    "Ssh",        "Filter",    "Revert",    "Callback", "CherryPick",
      "Describe",   "Rebase",   "Filesystem", "Patch",     "Worktree",  "Sha1",     "Http"};
  if (error_class >= 0 && static_cast<std::size_t>(error_class) < names.size()) return names[error_class];
  return "Unknown";
}

std::string_view git_error_code_name(int code) {
  switch (code) {
    case -1: return "GenericError";
    case -3: return "NotFound";
    case -4: return "Exists";
    case -5: return "Ambiguous";
    case -6: return "BufSize";
    case -7: return "User";
    case -8: return "BareRepo";
    case -9: return "UnbornBranch";
    case -10: return "Unmerged";
    case -11: return "NotFastForward";
    case -12: return "InvalidSpec";
    case -13: return "Conflict";
    case -14: return "Locked";
    case -15: return "Modified";
    case -16: return "Auth";
    case -17: return "Certificate";
    case -18: return "Applied";
    case -19: return "Peel";
    case -20: return "Eof";
    case -21: return "Invalid";
    case -22: return "Uncommitted";
    case -23: return "Directory";
    case -24: return "MergeConflict";
    case -33: return "HashsumMismatch";
    case -34: return "IndexDirty";
    case -35: return "ApplyFail";
    case -36: return "Owner";
    case -37: return "Timeout";
    default: return "Unknown";
  }
}

std::string format_git_error(std::string_view message, int error_class, int code) {
  std::string out(message);
  if (error_class != GIT_ERROR_NONE)
    out += fmt::format("; class={} ({})", git_error_class_name(error_class), error_class);
  if (code != GIT_ERROR) out += fmt::format("; code={} ({})", git_error_code_name(code), code);
  return out;
}

util::Error last_git_error(int code) {
  const git_error* e = git_error_last();
  if (e == nullptr || e->message == nullptr)
    return util::Error::from_git(format_git_error("no error message from libgit2", GIT_ERROR_NONE, code),
                                 GIT_ERROR_NONE, code);
  std::string message = e->message;
  const int error_class = e->klass;
  git_error_clear();
  return util::Error::from_git(format_git_error(message, error_class, code), error_class, code);
}

void record_callback_failure(const char* what) { git_error_set_str(GIT_ERROR_CALLBACK, what); }

std::string full_id(const git_oid& id) {
  char hex[GIT_OID_HEXSZ + 1];
  git_oid_tostr(hex, sizeof hex, &id);
  return hex;
}

std::string short_id(const git_oid& id) { return full_id(id).substr(0, 7); }

}  // namespace repo
