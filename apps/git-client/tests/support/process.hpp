#pragma once

// Runs a program and captures what it prints: the git command as an oracle
// and our own executable as a user would start it.

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace testsupport {

struct ProcessResult {
  int exit_code = -1;  // the exit status, or 128 + signal
  std::string out;
  std::string err;
  bool timed_out = false;  // stopped with SIGKILL when the time limit ran out
};

struct ProcessOptions {
  std::filesystem::path cwd;                              // empty: the current directory
  std::map<std::string, std::optional<std::string>> env;  // set (value) or unset (nullopt) on top of ours
  std::string input;                                      // written to standard input
  // A program that has not finished by then is killed, with everything it
  // started, so that a hung child fails its test instead of the whole run.
  std::chrono::milliseconds timeout{std::chrono::minutes(2)};
};

// Starts the program (searched on PATH) in a process group of its own. It is
// safe from a process with threads: the child runs nothing but the exec, so
// every allocation and environment edit happens before it starts.
ProcessResult run_process(const std::vector<std::string>& argv, const ProcessOptions& options = {});

}  // namespace testsupport
