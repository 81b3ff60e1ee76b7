#pragma once

// The one way the Git operations start another program (hooks, signing
// programs): bounded in time and output, never through a shell. Everything
// goes through run_program so the runner underneath can change in one place.

#include <chrono>
#include <cstddef>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "util/error.hpp"

namespace process::bounded_command {
class Session;
}

namespace repo {

struct ProgramRun {
  std::string program;  // a path, or a name looked up in PATH
  std::vector<std::string> args;
  std::string input;              // written to standard input, which is then closed
  std::string working_directory;  // empty: the caller's
  // Set (a value) or removed (nothing) on top of this process's environment.
  std::vector<std::pair<std::string, std::optional<std::string>>> environment;
  // Standard error apart from standard output, or the two interleaved in `out`.
  bool separate_error = false;
  std::chrono::milliseconds time_limit{60'000};
  std::size_t output_cap = 1 << 20;
};

struct ProgramOutput {
  int exit_status = -1;  // or 128 + the signal that ended it
  std::string out;
  std::string err;  // empty unless separate_error
};

enum class ProgramFailure { NotFound, TimedOut, OutputTooLarge, Other };

struct ProgramError {
  ProgramFailure kind = ProgramFailure::Other;
  std::string message;  // such as "program not found: gpg"
};

// Runs the program to its end. A program that exits with a non-zero status
// is a success here: the output says what it did. The failures are a missing
// program, the time limit, too much output (the program and everything it
// started are killed then) and a program that could not be started.
[[nodiscard]] std::expected<ProgramOutput, ProgramError> run_program(const ProgramRun& run);

// A program that answers many requests over its standard input and output
// (a long-running filter), started by the same runner in a process group of
// its own, its standard error discarded. Each exchange has a deadline; after
// any failure the session is not to be used again, only finished.
class ProgramSession {
public:
  using Clock = std::chrono::steady_clock;

  ProgramSession(ProgramSession&&) noexcept;
  ProgramSession& operator=(ProgramSession&&) noexcept;
  ~ProgramSession();  // kills what still runs

  // Starts `run.program` with `run.args`, `run.working_directory` and
  // `run.environment`; the other fields of `run` do not apply.
  [[nodiscard]] static std::expected<ProgramSession, ProgramError> start(const ProgramRun& run);

  [[nodiscard]] std::expected<void, ProgramError> write(std::string_view bytes, Clock::time_point deadline);
  [[nodiscard]] std::expected<std::string, ProgramError> read(std::size_t count, Clock::time_point deadline);

  // Closes the program's input and gives it `grace` to exit before its group
  // is killed.
  void finish(std::chrono::milliseconds grace);

private:
  explicit ProgramSession(std::unique_ptr<process::bounded_command::Session> session);
  std::unique_ptr<process::bounded_command::Session> session_;
};

}  // namespace repo
