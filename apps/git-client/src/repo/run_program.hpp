#pragma once

// The one way the Git operations start another program (hooks, signing
// programs): bounded in time and output, never through a shell. Everything
// goes through run_program so the runner underneath can change in one place.

#include <chrono>
#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "util/error.hpp"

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

}  // namespace repo
