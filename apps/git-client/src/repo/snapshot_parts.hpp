#pragma once

// Parts of a snapshot load for other readers in repo: the part that looks at
// the work tree, for a reload that re-examines only some paths
// (repo/live_snapshot), and the history rows as the list shows them, for the
// history's filter (repo/history_filter).

#include <git2.h>

#include <string>
#include <unordered_map>
#include <vector>

#include "model/snapshot.hpp"

namespace repo {

// Fills `part`'s file lists and unstaged diffs as a whole load would, for
// `paths` only: files named exactly, or directories with everything below
// them. Its staged list holds only what the status reports for those paths.
// False when the status could not be read.
[[nodiscard]] bool load_work_tree_part(git_repository* repository, const std::vector<std::string>& paths,
                                       RepoSnapshot& part);

// Fills `part`'s staged diffs for `paths`, index entries whose content
// changed, after load_work_tree_part listed them in `part.staged`; `others`
// is the rest of the staged list, which did not change. The counts go into
// `part.staged`; the diffs of files compared only to rule out a rename may
// come along, unchanged. False when the paths cannot be told apart from the
// rest: a rename may pair one of them with another file, or too many files
// would have to be compared to be sure.
[[nodiscard]] bool load_index_part(git_repository* repository, const std::vector<std::string>& paths,
                                   const std::vector<FileEntry>& others, RepoSnapshot& part);

// Full hexadecimal commit id -> labels of the references pointing at it.
using DecorationMap = std::unordered_map<std::string, std::vector<Decoration>>;

[[nodiscard]] DecorationMap load_decorations(git_repository* repository);

// One row of the history list: the commit's message, author, time, parents
// and the labels `decorations` holds for it.
[[nodiscard]] CommitSummary summarize_commit(git_commit* commit, const git_oid& id, const DecorationMap& decorations);

}  // namespace repo
