#pragma once

// A merge, cherry-pick or revert that stopped for the user to finish it, as
// git leaves it in the Git directory (MERGE_HEAD, CHERRY_PICK_HEAD,
// REVERT_HEAD, MERGE_MSG), and what the next commit must take from it.

#include <git2.h>

#include <optional>
#include <string>
#include <vector>

#include "model/snapshot.hpp"
#include "util/error.hpp"

namespace repo {

struct OperationState {
  RepoOperation kind = RepoOperation::None;
  // A merge's other parents, in MERGE_HEAD's order.
  std::vector<git_oid> merge_heads;
  // The commit being cherry-picked or reverted.
  std::optional<git_oid> picked;
};

// Reads the operation in progress the way `git commit` decides it: MERGE_HEAD
// first, then CHERRY_PICK_HEAD, then REVERT_HEAD. Fails when one of those
// exists but cannot be read.
[[nodiscard]] util::Result<OperationState> read_operation_state(git_repository* repository);

// The line the changes screen shows, such as "Merging feature into main";
// empty when nothing is in progress.
[[nodiscard]] std::string describe_operation(git_repository* repository, const OperationState& state);

// MERGE_MSG as `git commit` would offer it for editing, with the comment lines
// (the list of conflicts) and surrounding blank lines removed; empty when there
// is none.
[[nodiscard]] std::string prepared_message(git_repository* repository);

// The unmerged paths of the index, each once, in index order.
[[nodiscard]] std::vector<std::string> conflicted_paths(git_index* index);

// Removes what `git commit` removes once the commit is made: the merge, pick
// and revert heads, MERGE_MSG, MERGE_MODE, SQUASH_MSG and AUTO_MERGE, and the
// sequencer state when it has no pick left. A rebase or bisect in progress is
// left alone.
[[nodiscard]] util::Result<void> finish_operation(git_repository* repository);

}  // namespace repo
