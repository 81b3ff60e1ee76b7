#pragma once

// The command line the benchmark programs share: `--runs N` and positional
// paths. A malformed count empties the paths, so that the caller's check of
// their number prints its usage.

#include <charconv>
#include <string>
#include <string_view>
#include <vector>

namespace bench {

struct Args {
  int runs = 0;
  std::vector<std::string> positional;
};

inline Args parse_args(int argc, char** argv, int default_runs) {
  Args args{default_runs, {}};
  bool malformed = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--runs" && i + 1 < argc) {
      const std::string_view value = argv[++i];
      const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), args.runs);
      if (ec != std::errc() || end != value.data() + value.size() || args.runs < 1) malformed = true;
    } else {
      args.positional.emplace_back(arg);
    }
  }
  if (malformed) args.positional.clear();
  return args;
}

}  // namespace bench
