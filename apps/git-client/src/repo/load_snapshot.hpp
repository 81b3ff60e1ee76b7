#pragma once

// Loading a RepoSnapshot from a repository on disk in one pass through
// libgit2. Loading is best effort: only the failure to find a repository makes
// it fail; any later step that fails leaves its part of the snapshot empty.

#include <git2.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "model/snapshot.hpp"
#include "repo/kept_repository.hpp"
#include "util/error.hpp"

namespace repo {

// How long each step of one load took. Filled only when a caller asks for it,
// so an ordinary load never reads the clock for it.
struct SnapshotTimings {
  using Duration = std::chrono::steady_clock::duration;
  Duration open{};  // finding and opening the repository, work tree, identity and head label
  Duration status{};
  Duration unstaged_diff{};
  Duration staged_diff{};
  Duration decorations{};
  Duration commits{};
  Duration branches{};
  Duration tags{};
  Duration stashes{};
  Duration remotes{};
  Duration lanes{};
  Duration total{};
};

// The most commits a snapshot holds; bounds the load time of long histories.
inline constexpr std::size_t max_snapshot_commits = 400;

// Which commits the history list of a load holds.
struct HistoryOptions {
  // How many: a list extended past the first load keeps its length...
  std::size_t length = max_snapshot_commits;
  bool current_branch = false;
  // ...as long as its first rows are still these ids (the tips did not
  // move); otherwise it starts again at max_snapshot_commits.
  std::vector<std::string> shown;
};

// The options that load again the list `shown` holds.
[[nodiscard]] HistoryOptions history_options_of(const RepoSnapshot& shown);

// Loads the snapshot of the repository at or above `path`. Nothing when no
// repository is found there; every later failure only leaves fields empty.
// With `timings` the duration of each step is written there as well. Once
// `cancel` is set no further step starts, and what comes back is incomplete:
// only for a caller that no longer wants it.
[[nodiscard]] std::optional<RepoSnapshot> load_snapshot(const std::string& path, SnapshotTimings* timings = nullptr,
                                                        const std::atomic<bool>* cancel = nullptr,
                                                        const HistoryOptions& history = {});

// Rows of the history list from row `from` on, up to `history.length` rows
// in all, as load_snapshot lists them (decorations and all); `continues` when
// more follow. Fails when no repository is found at or above `path`.
struct HistoryRows {
  std::vector<CommitSummary> rows;
  bool continues = false;
};
[[nodiscard]] util::Result<HistoryRows> load_history_rows(const std::string& path, const HistoryOptions& history,
                                                          std::size_t from);

// What the history side of a snapshot (its commits and their lanes and
// decorations, branches, tags and stashes) was read from: every reference
// with its target, HEAD among them, and the files that change the history
// or the stash list without a reference moving. Not valid when a reference
// could not be read.
struct HistoryStamp {
  std::vector<std::pair<std::string, std::string>> references;  // name, then an id or "ref: " + a name
  DiskStamp stash_log;
  DiskStamp shallow;
  DiskStamp grafts;
  bool valid = false;
  friend bool operator==(const HistoryStamp&, const HistoryStamp&) = default;
};
[[nodiscard]] HistoryStamp history_stamp(git_repository* repository);

// Loads the snapshot of an open repository (a kept one) as the load above
// does. `history`, when given, is a snapshot of the same repository, loaded
// with the same `options`, when history_stamp gave what it gives now and with
// the same configuration: its history side is taken over instead of being
// read again, the ages of its commits brought to the present. Either way the result equals a whole
// load. Stamp before loading, so that a change during the load shows as one.
[[nodiscard]] RepoSnapshot load_snapshot(git_repository* repository, const HistoryOptions& options = {},
                                         const RepoSnapshot* history = nullptr, SnapshotTimings* timings = nullptr,
                                         const std::atomic<bool>* cancel = nullptr);

// The name a snapshot gives the repository whose work tree is `workdir`: its
// folder's name, shown lossily when it is not UTF-8.
[[nodiscard]] std::string work_tree_name(std::string_view workdir);

// Fills the snapshot's `diffs_ignoring_whitespace` from the repository at or
// above `path`: the diffs of the files it lists as `git diff -w` and
// `git diff --cached -w` give them, files with only white space changes left
// out. Best effort like the load: it marks them asked for in any case, and
// loaded once the repository opened.
void load_diffs_ignoring_whitespace(const std::string& path, RepoSnapshot& snapshot);

// Turns one libgit2 diff into FileDiff values under (path, staged) in the
// snapshot's `diffs`, and writes each file's added and removed line counts into
// the matching entry of `staged` (when staged) or of `unstaged`, falling back
// to `untracked`.
void collect_diffs(git_diff* diff, RepoSnapshot& snapshot, bool staged);

// Pairs the deletions and additions of a HEAD-to-index diff into renames, as
// the status pairs them, so that a staged rename shows as one file under its
// new path. Returns libgit2's result.
int find_staged_renames(git_diff* diff);

// The age of a commit as the history list shows it ("just now",
// "1 minute ago", "3 days ago", ...), from two times in seconds since the Unix
// epoch. A commit dated in the future is "just now".
[[nodiscard]] std::string relative_time(std::int64_t commit_time, std::int64_t now);

}  // namespace repo
