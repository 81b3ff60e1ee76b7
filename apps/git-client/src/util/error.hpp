#pragma once

// Errors travel as values. An Error is a chain of messages, outermost first:
// each layer that reports a failure of something it called puts its own context
// on top and keeps what it was given as the cause.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace util {

// What kind of failure an error is, for code that must react to one kind:
// callers branch on this, never on the words, which are for people.
enum class ErrorKind : std::uint8_t {
  Other = 0,       // nothing to tell apart
  Git,             // reported by libgit2; git_class() and git_code() say what
  Authentication,  // a server refused the credentials offered
  Certificate,     // a server's TLS certificate was not trusted
  Timeout,         // a time limit ran out
  ChangedOnDisk,   // what the user saw is no longer what the disk holds
};

class Error {
public:
  explicit Error(std::string message, ErrorKind kind = ErrorKind::Other) : kind_(kind) {
    messages_.push_back(std::move(message));
  }

  // A failure libgit2 reported, with its error class and code.
  static Error from_git(std::string message, int git_class, int git_code) {
    Error error(std::move(message), ErrorKind::Git);
    error.git_class_ = git_class;
    error.git_code_ = git_code;
    return error;
  }

  // Wraps `cause` under a new outermost message; the kind stays the cause's.
  Error(std::string context, Error cause)
      : messages_(std::move(cause.messages_)),
        kind_(cause.kind_),
        git_class_(cause.git_class_),
        git_code_(cause.git_code_) {
    messages_.insert(messages_.begin(), std::move(context));
  }

  [[nodiscard]] ErrorKind kind() const { return kind_; }
  // libgit2's error class and code for ErrorKind::Git; 0 and -1 (the generic
  // error) otherwise.
  [[nodiscard]] int git_class() const { return git_class_; }
  [[nodiscard]] int git_code() const { return git_code_; }

  // The outermost message: how local operations show a failure.
  [[nodiscard]] const std::string& message() const { return messages_.front(); }

  // Every message from the outermost to the root cause joined by ": ": how
  // remote operations show a failure.
  [[nodiscard]] std::string chain() const;

  // The messages under the outermost one, nearest cause first.
  [[nodiscard]] std::vector<std::string> causes() const {
    return {messages_.begin() + 1, messages_.end()};
  }

  [[nodiscard]] Error context(std::string message) && { return Error(std::move(message), std::move(*this)); }
  [[nodiscard]] Error context(std::string message) const& { return Error(std::move(message), Error(*this)); }


  friend bool operator==(const Error&, const Error&) = default;

private:
  std::vector<std::string> messages_;  // never empty
  ErrorKind kind_ = ErrorKind::Other;
  int git_class_ = 0;
  int git_code_ = -1;
};

template <class T>
using Result = std::expected<T, Error>;

// Shorthand for returning a failure: `return fail("empty commit message");`
inline std::unexpected<Error> fail(std::string message, ErrorKind kind = ErrorKind::Other) {
  return std::unexpected(Error(std::move(message), kind));
}
inline std::unexpected<Error> fail(Error error) { return std::unexpected(std::move(error)); }

}  // namespace util

// Evaluates a Result-returning expression; on failure returns its error from the
// enclosing function, otherwise yields the value. A GNU statement expression
// keeps call sites to one line.
#define GC_TRY(expr)                                                  \
  ({                                                                  \
    auto gc_try_result_ = (expr);                                     \
    if (!gc_try_result_) return ::std::unexpected(std::move(gc_try_result_).error()); \
    std::move(gc_try_result_).value();                                \
  })

// Like GC_TRY, with a context message wrapped around the error.
#define GC_TRY_CTX(expr, ctx)                                         \
  ({                                                                  \
    auto gc_try_result_ = (expr);                                     \
    if (!gc_try_result_)                                              \
      return ::std::unexpected(std::move(gc_try_result_).error().context(ctx)); \
    std::move(gc_try_result_).value();                                \
  })
