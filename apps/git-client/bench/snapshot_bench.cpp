// snapshot-bench [--runs N] [--json] PATH
//
// Loads the snapshot of the repository at PATH N times and prints the median
// and the minimum wall time of a whole load and of each of its steps, in
// milliseconds, one line per step. With --json it loads once and prints the
// loaded snapshot instead, so that scripts can compare it with git.

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "repo/load_snapshot.hpp"

namespace {

using repo::SnapshotTimings;
using Json = nlohmann::ordered_json;

// What parse_options fills in. runs stays 10 when no --runs is given, json switches main from
// timing to one load and a dump, and path is the repository to load.
struct Options {
  int runs = 10;
  bool json = false;
  std::string path;
};

// Printed by main whenever parse_options fails, with exit code 2.
constexpr std::string_view usage = "usage: snapshot-bench [--runs N] [--json] PATH\n";

// Accepts the two flags in any order around exactly one path. It fails on --runs as the last
// argument, on a count that is not all digits or is below 1 (for example "3x" or "0"), on any
// other "--" argument, and on a second path.
bool parse_options(int argc, char** argv, Options& options) {
  bool have_path = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--json") {
      options.json = true;
    } else if (arg == "--runs") {
      if (i + 1 >= argc) return false;
      const std::string_view value = argv[++i];
      const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), options.runs);
      if (ec != std::errc() || end != value.data() + value.size() || options.runs < 1) return false;
    } else if (!arg.starts_with("--") && !have_path) {
      options.path = std::string(arg);
      have_path = true;
    } else {
      return false;
    }
  }
  // Flags alone are not enough: without a path the call fails and usage is printed.
  return have_path;
}

// Names each decoration kind for the JSON; the "?" after the switch is reached only for a value
// outside the four cases.
const char* decoration_kind_name(repo::DecorationKind kind) {
  switch (kind) {
    case repo::DecorationKind::Head: return "Head";
    case repo::DecorationKind::LocalBranch: return "LocalBranch";
    case repo::DecorationKind::RemoteBranch: return "RemoteBranch";
    case repo::DecorationKind::Tag: return "Tag";
  }
  return "?";
}

// An absent optional becomes JSON null rather than an empty string, so a script can tell "no
// upstream" or "no message" apart from an empty one.
Json optional_text(const std::optional<std::string>& text) { return text ? Json(*text) : Json(nullptr); }

// One object per file, with the change kind written as the single letter that kind_letter gives.
Json file_list(const std::vector<repo::FileEntry>& files) {
  Json list = Json::array();
  for (const auto& file : files)
    list.push_back({{"path", file.path},
                    {"kind", std::string(1, repo::kind_letter(file.kind))},
                    {"additions", file.additions},
                    {"deletions", file.deletions}});
  return list;
}

// With ordered_json the keys come out in the order they are assigned here, so the dump's layout
// stays stable from run to run.
Json snapshot_json(const repo::RepoSnapshot& s) {
  Json out;
  out["name"] = s.name;
  out["path"] = s.path;
  out["head"] = s.head;
  out["user_name"] = s.user_name;
  out["user_email"] = s.user_email;
  out["staged"] = file_list(s.staged);
  out["unstaged"] = file_list(s.unstaged);
  out["untracked"] = file_list(s.untracked);

  Json diffs = Json::array();
  // Each diff is keyed by path and staged flag; only its hunk and line counts are written, not its
  // text.
  for (const auto& [key, file] : s.diffs)
    diffs.push_back({{"path", key.first}, {"staged", key.second}, {"hunks", file.hunks.size()}, {"lines", file.lines.size()}});
  out["diffs"] = std::move(diffs);

  Json commits = Json::array();
  for (const auto& c : s.commits) {
    Json decorations = Json::array();
    for (const auto& d : c.decorations) decorations.push_back(Json::array({d.label, decoration_kind_name(d.kind)}));
    commits.push_back({{"id", c.id},
                       {"parents", c.parents},
                       {"summary", c.summary},
                       {"author_name", c.author_name},
                       {"decorations", std::move(decorations)},
                       {"lane", c.lane}});
  }
  out["commits"] = std::move(commits);

  Json branches = Json::array();
  for (const auto& b : s.branches)
    branches.push_back({{"name", b.name},
                        {"tip", b.tip},
                        {"upstream", optional_text(b.upstream)},
                        {"ahead", b.ahead},
                        {"behind", b.behind},
                        {"is_current", b.is_current},
                        {"is_remote", b.is_remote}});
  out["branches"] = std::move(branches);

  Json tags = Json::array();
  for (const auto& t : s.tags) tags.push_back({{"name", t.name}, {"target", t.target}, {"message", optional_text(t.message)}});
  out["tags"] = std::move(tags);

  Json stashes = Json::array();
  for (const auto& st : s.stashes) stashes.push_back({{"index", st.index}, {"branch", st.branch}, {"message", st.message}});
  out["stashes"] = std::move(stashes);

  Json remotes = Json::array();
  for (const auto& r : s.remotes) remotes.push_back({{"name", r.name}, {"url", r.url}});
  out["remotes"] = std::move(remotes);

  out["graph_width"] = s.graph_width;
  return out;
}

// Pairs a printed name with a pointer to a SnapshotTimings member, so print_timings can read every
// step with one loop through run.*step.slot.
struct Step {
  const char* name;
  SnapshotTimings::Duration SnapshotTimings::*slot;
};

// The rows in the order they are printed, with total first.
constexpr Step steps[] = {
    {"total", &SnapshotTimings::total},
    {"open", &SnapshotTimings::open},
    {"status", &SnapshotTimings::status},
    {"unstaged_diff", &SnapshotTimings::unstaged_diff},
    {"staged_diff", &SnapshotTimings::staged_diff},
    {"decorations", &SnapshotTimings::decorations},
    {"commits", &SnapshotTimings::commits},
    {"branches", &SnapshotTimings::branches},
    {"tags", &SnapshotTimings::tags},
    {"stashes", &SnapshotTimings::stashes},
    {"remotes", &SnapshotTimings::remotes},
    {"lanes", &SnapshotTimings::lanes},
};

double milliseconds(SnapshotTimings::Duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Sorts its own copy. For an odd count it takes the middle value; for an even count it averages
// the two middle ones, so {1, 2, 3, 4} gives 2.5. There is at least one value because a count
// below 1 is rejected.
double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2.0;
}

// Runs every load before printing anything. The first load that fails ends the run with exit code
// 1, and no table is printed.
int print_timings(const Options& options) {
  std::vector<SnapshotTimings> runs;
  runs.reserve(static_cast<std::size_t>(options.runs));
  for (int i = 0; i < options.runs; ++i) {
    SnapshotTimings timings;
    // Passing &timings asks the load to fill in its step durations; the loaded snapshot itself is
    // thrown away.
    if (!repo::load_snapshot(options.path, &timings)) {
      fmt::print(stderr, "snapshot-bench: no git repository at {}\n", options.path);
      return 1;
    }
    runs.push_back(timings);
  }
  fmt::print("{:<14} {:>12} {:>12}\n", "step", "median_ms", "min_ms");
  for (const Step& step : steps) {
    std::vector<double> values;
    values.reserve(runs.size());
    for (const auto& run : runs) values.push_back(milliseconds(run.*step.slot));
    // Each step gets a vector of one value per run, so min_element always finds an element to
    // dereference.
    fmt::print("{:<14} {:>12.3f} {:>12.3f}\n", step.name, median(values), *std::min_element(values.begin(), values.end()));
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!parse_options(argc, argv, options)) {
    fmt::print(stderr, "{}", usage);
    return 2;
  }
  // The JSON path below loads only once and ignores --runs.
  if (!options.json) return print_timings(options);

  auto snapshot = repo::load_snapshot(options.path);
  if (!snapshot) {
    fmt::print(stderr, "snapshot-bench: no git repository at {}\n", options.path);
    return 1;
  }
  // Every string of a snapshot is UTF-8 already; replacing keeps the dump
  // from throwing should that ever not hold.
  const std::string text = snapshot_json(*snapshot).dump(2, ' ', false, Json::error_handler_t::replace);
  fmt::print("{}\n", text);
  return 0;
}
