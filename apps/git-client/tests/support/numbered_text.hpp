#pragma once

// Texts of numbered lines for tests that change some lines of a file and
// look at what becomes of them.

#include <string>

#include <fmt/format.h>

namespace testsupport {

// "line 1\n" ... "line n\n".
inline std::string numbered_lines(int n) {
  std::string out;
  for (int i = 1; i <= n; ++i) out += fmt::format("line {}\n", i);
  return out;
}

// `text` with its line `at` (from 1) replaced by `with`, which may hold
// several lines or none.
inline std::string with_line(std::string text, int at, const std::string& with) {
  std::size_t start = 0;
  for (int i = 1; i < at; ++i) start = text.find('\n', start) + 1;
  const std::size_t end = text.find('\n', start) + 1;
  return text.replace(start, end - start, with);
}

}  // namespace testsupport
