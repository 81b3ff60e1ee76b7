#pragma once

// Runs an external program with bounds on how long it may take and how much
// it may print, for callers that must never hang on, or be flooded by, a
// program they do not control.

#include <chrono>
#include <cstddef>
#include <expected>
#include <optional>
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

}  // namespace process::bounded_command
