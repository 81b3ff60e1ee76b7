/*
 * Turns libgit2's per-thread last error into this program's error values. take_last_error copies
 * the message and class out and clears libgit2's error on every path, including when there is
 * nothing to report. last_git_error and last_git_error_message both go through it, so each read
 * consumes the error. format_git_error appends readable class and code names from two lookup
 * tables to the message.
 */
#include "git/error.hpp"

#include <array>
#include <optional>

#include <fmt/format.h>

namespace git {

namespace {

// The message is held as an owned string because libgit2's error is cleared right after it is
// read.
struct LastError {
  std::string message;
  int error_class;
};

// The one reading of git_error_last(): libgit2 may have set no error, or one
// without a message, and either reads as none.
std::optional<LastError> take_last_error() {
  const git_error* e = git_error_last();
  // Cleared here as well, so an error without a message cannot linger into the next read.
  if (e == nullptr || e->message == nullptr) {
    git_error_clear();
    return std::nullopt;
  }
  LastError taken{e->message, e->klass};
  git_error_clear();
  return taken;
}

}  // namespace

std::string_view git_error_class_name(int error_class) {
  static constexpr std::array<std::string_view, 35> names = {
      "None",       "NoMemory", "Os",         "Invalid",   "Reference", "Zlib",     "Repository",
      "Config",     "Regex",    "Odb",        "Index",     "Object",    "Net",      "Tag",
      "Tree",       "Indexer",  "Ssl",        "Submodule", "Thread",    "Stash",    "Checkout",
      "FetchHead",  "Merge",    "Ssh",        "Filter",    "Revert",    "Callback", "CherryPick",
      "Describe",   "Rebase",   "Filesystem", "Patch",     "Worktree",  "Sha1",     "Http"};
  // Negative classes and classes past the table's end fall back to Unknown.
  if (error_class >= 0 && static_cast<std::size_t>(error_class) < names.size()) return names[error_class];
  return "Unknown";
}

std::string_view git_error_code_name(int code) {
  // Any code without a case here, including values between the listed ones, reads Unknown.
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

// Example: format_git_error("bad ref", 3, -3) gives "bad ref; class=Invalid (3); code=NotFound
// (-3)"; with class GIT_ERROR_NONE and code GIT_ERROR it returns the message alone.
std::string format_git_error(std::string_view message, int error_class, int code) {
  std::string out(message);
  if (error_class != GIT_ERROR_NONE)
    out += fmt::format("; class={} ({})", git_error_class_name(error_class), error_class);
  if (code != GIT_ERROR) out += fmt::format("; code={} ({})", git_error_code_name(code), code);
  return out;
}

util::Error last_git_error(int code) {
  const std::optional<LastError> e = take_last_error();
  // Even without a libgit2 message the failing code is still reported, and the class is recorded
  // as none.
  if (!e)
    return util::Error::from_git(format_git_error("no error message from libgit2", GIT_ERROR_NONE, code),
                                 GIT_ERROR_NONE, code);
  return util::Error::from_git(format_git_error(e->message, e->error_class, code), e->error_class, code);
}

std::string last_git_error_message(std::string_view fallback) {
  const std::optional<LastError> e = take_last_error();
  // Only the message is returned; the class is dropped.
  return e ? e->message : std::string(fallback);
}

// The text becomes what the next last_git_error reads, with class Callback.
void record_callback_failure(const char* what) { git_error_set_str(GIT_ERROR_CALLBACK, what); }

}  // namespace git
