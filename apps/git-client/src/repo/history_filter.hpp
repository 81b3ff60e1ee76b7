#pragma once

// Finding commits over the whole history, not only the rows the list has
// loaded: what the history's filter input shows. The walk lists commits in
// the history's own order (repo/history_walk) and hands matches over in
// batches while it goes on, so that the first ones show before the walk ends.

#include <atomic>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "model/snapshot.hpp"
#include "util/error.hpp"

namespace repo {

// What a filter text asks for. Text that starts with "path:" names a path:
// commits that changed the file or the directory there (a trailing slash
// names a directory only), matched literally, without wildcards. Any other
// text matches a commit whose message contains it, or its author's name or
// e-mail, ignoring the case of ASCII letters, or, when it is four or more
// hexadecimal digits, whose id starts with them.
struct HistoryFilter {
  enum class Kind { Text, Path };
  Kind kind = Kind::Text;
  std::string text;  // lowered for Text; the path without its prefix for Path
  bool id_prefix = false;
  bool directory_only = false;
};

[[nodiscard]] HistoryFilter parse_history_filter(std::string_view text);

// The same test on a row already read: its summary and body, author and id,
// and for a path the files it lists (a literal history's, as the
// demonstration's; a row without files changed no path).
[[nodiscard]] bool row_matches(const HistoryFilter& filter, const CommitSummary& commit);

// Walks the history of the repository at or above `path` (HEAD alone with
// `current_branch`) and calls `found` with each batch of matching rows, in
// history order, as the list shows them (decorations and all, no lanes).
// A commit changed a path as `git log --full-history -- <path>` decides it:
// a root commit when the path exists in it, any other when the path differs
// from a parent's (a merge's from any one of them) by content or mode.
// Stops early, between two commits, once `cancel` is set. The count of
// matches handed over; fails when the repository cannot be opened.
[[nodiscard]] util::Result<std::size_t> filter_history(
    const std::string& path, const HistoryFilter& filter, bool current_branch,
    const std::function<void(std::vector<CommitSummary>)>& found, const std::atomic<bool>* cancel = nullptr);

}  // namespace repo
