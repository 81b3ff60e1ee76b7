#pragma once

// Runs a program and captures what it prints: the git command as an oracle
// and our own executable as a user would start it.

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
};

struct ProcessOptions {
  std::filesystem::path cwd;                              // empty: the current directory
  std::map<std::string, std::optional<std::string>> env;  // set (value) or unset (nullopt) on top of ours
  std::string input;                                      // written to standard input
};

ProcessResult run_process(const std::vector<std::string>& argv, const ProcessOptions& options = {});

}  // namespace testsupport
