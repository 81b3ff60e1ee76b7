#pragma once

// libgit2 keeps its last error per thread. It is read here and nowhere else:
// right after the failing call, into an Error value (or into a plain message
// where a caller words the failure itself), and cleared, so the next failure
// never reports a stale one. Callbacks handed to libgit2 go through the guard
// here, which records a failure as libgit2's error.

#include <git2.h>

#include <string>
#include <string_view>

#include "util/c_callback.hpp"
#include "util/error.hpp"

namespace git {

// The text of a libgit2 error as the interface shows it: the message; then,
// unless the class is none, "; class=" name " (" number ")"; then, unless the
// code is the generic error, "; code=" name " (" number ")".
[[nodiscard]] std::string format_git_error(std::string_view message, int error_class, int code);

// Names used by format_git_error; "Unknown" for a number libgit2 may add later.
[[nodiscard]] std::string_view git_error_class_name(int error_class);
[[nodiscard]] std::string_view git_error_code_name(int code);

// Reads libgit2's last error for this thread right after a call failed with
// `code`. When libgit2 set no error the message says so rather than inventing one.
[[nodiscard]] util::Error last_git_error(int code);

// libgit2's last error message for this thread alone, without class or code,
// or `fallback` when libgit2 set none; for callers that word the failure
// themselves. Clears the error like last_git_error.
[[nodiscard]] std::string last_git_error_message(std::string_view fallback);

// Runs a libgit2 call's return code through last_git_error; success is 0 or more.
[[nodiscard]] inline util::Result<void> check(int code) {
  if (code < 0) return std::unexpected(last_git_error(code));
  return {};
}
[[nodiscard]] inline util::Result<void> check(int code, std::string context) {
  if (code < 0) return std::unexpected(last_git_error(code).context(std::move(context)));
  return {};
}

// Makes `what` libgit2's current error, of the callback class, for a
// callback that failed.
void record_callback_failure(const char* what);

// `Fn` as a libgit2 callback: an exception inside it becomes GIT_EUSER with
// the exception's text as libgit2's error, instead of unwinding into libgit2.
template <auto Fn>
inline constexpr auto git_callback = util::c_callback<Fn, GIT_EUSER, &record_callback_failure>;

}  // namespace git
