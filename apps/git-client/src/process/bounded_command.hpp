#pragma once

// Runs an external program with bounds on how long it may take and how much
// it may print, for callers that must never hang on, or be flooded by, a
// program they do not control.

#include <chrono>
#include <cstddef>
#include <expected>
#include <optional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace process::bounded_command {

struct Output {
  std::string stdout_bytes;  // everything the program wrote to standard output
  std::string stderr_bytes;  // standard error, when StandardError::Capture asked for it
  int exit_status = -1;      // the exit status, or 128 + the signal that ended it
};

// Where the program's standard error goes.
enum class StandardError {
  Discard,     // to /dev/null
  Capture,     // into Output::stderr_bytes, apart from standard output
  WithOutput,  // into Output::stdout_bytes, interleaved as a terminal would show both
};

// What a run may change beyond the program, its arguments and its input.
struct Options {
  std::string working_directory;  // empty: the caller's
  // Set (a value) or removed (nothing) on top of the caller's environment.
  std::vector<std::pair<std::string, std::optional<std::string>>> environment;
  StandardError standard_error = StandardError::Discard;
};

enum class ErrorKind {
  NotFound,        // the program does not exist
  TimedOut,        // the program was stopped when its time ran out
  OutputTooLarge,  // the program printed more than the cap and was stopped
  Io,              // it could not be started or talked to
};

struct Error {
  ErrorKind kind = ErrorKind::Io;
  std::string message;
};

// Runs `program` (looked up in PATH when it has no '/') with `args`, writes
// `input` to its standard input and then closes it, and collects its standard
// output. Standard error is discarded. The program runs in a process group of
// its own; when the timeout elapses or the output passes `output_cap` bytes,
// the whole group is killed and an error is returned, so a truncated answer
// is never mistaken for a whole one.
[[nodiscard]] std::expected<Output, Error> run(const std::string& program, const std::vector<std::string>& args,
                                               std::string_view input, std::size_t output_cap,
                                               std::chrono::milliseconds timeout);

// The same with a working directory, environment changes and a choice for
// standard error. Captured standard error counts against `output_cap` too. A
// working directory that cannot be entered fails as a program that could not
// be started (ErrorKind::Io).
[[nodiscard]] std::expected<Output, Error> run(const std::string& program, const std::vector<std::string>& args,
                                               std::string_view input, std::size_t output_cap,
                                               std::chrono::milliseconds timeout, const Options& options);

// A program kept running while the caller talks to it, for protocols in
// which one process answers many requests. It runs in a process group of its
// own, as a program of run() does, with standard error as `options` says
// (Capture is taken as Discard: nothing would read it). Every exchange has
// a deadline; one that passes leaves the session unusable, and the caller is
// to end it.
class Session {
public:
  using Clock = std::chrono::steady_clock;

  Session(Session&&) noexcept;
  Session& operator=(Session&&) noexcept;
  // Ends the program as finish() does with no grace.
  ~Session();

  // Starts `program` (looked up in PATH when it has no '/') with `args`.
  [[nodiscard]] static std::expected<Session, Error> start(const std::string& program,
                                                           const std::vector<std::string>& args,
                                                           const Options& options);

  // Writes all of `bytes` to the program's standard input. What the program
  // writes meanwhile is kept for read(), up to `read_ahead_cap` bytes, so that
  // a program which answers before it has read everything cannot block both.
  [[nodiscard]] std::expected<void, Error> write(std::string_view bytes, Clock::time_point deadline,
                                                 std::size_t read_ahead_cap = std::size_t{1} << 26);

  // Reads exactly `count` bytes of the program's standard output. A program
  // that ends its output first fails with ErrorKind::Io.
  [[nodiscard]] std::expected<std::string, Error> read(std::size_t count, Clock::time_point deadline);

  // Closes the program's standard input, waits up to `grace` for it to exit
  // and then kills its process group. Returns the exit status, or nothing
  // when it had to be killed.
  std::optional<int> finish(std::chrono::milliseconds grace);

private:
  struct State;
  explicit Session(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace process::bounded_command
