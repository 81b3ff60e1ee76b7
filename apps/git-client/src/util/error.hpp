#pragma once

// Errors travel as values. An Error is a chain of messages, outermost first:
// each layer that reports a failure of something it called puts its own context
// on top and keeps what it was given as the cause.

#include <expected>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace util {

class Error {
public:
  explicit Error(std::string message) { messages_.push_back(std::move(message)); }

  // Wraps `cause` under a new outermost message; the cause's code stays.
  Error(std::string context, Error cause) : messages_(std::move(cause.messages_)), code_(std::move(cause.code_)) {
    messages_.insert(messages_.begin(), std::move(context));
  }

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

  // The kind of failure, for a caller that acts on it rather than showing it:
  // the messages are for people and may change. Empty unless the layer that
  // made the error named one.
  [[nodiscard]] const std::string& code() const { return code_; }
  [[nodiscard]] Error with_code(std::string code) && {
    code_ = std::move(code);
    return std::move(*this);
  }

  friend bool operator==(const Error&, const Error&) = default;

private:
  std::vector<std::string> messages_;  // never empty
  std::string code_;
};

template <class T>
using Result = std::expected<T, Error>;

// Shorthand for returning a failure: `return fail("empty commit message");`
inline std::unexpected<Error> fail(std::string message) { return std::unexpected(Error(std::move(message))); }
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
