#pragma once

// Merging a branch into the current one, reverting a commit and
// cherry-picking one, as git's commands do them: the same commits (trees,
// parents, messages, author and committer), or, on conflicts, the same state
// git stops in (MERGE_HEAD, REVERT_HEAD or CHERRY_PICK_HEAD, MERGE_MSG with
// its list of conflicts, conflict entries in the index and markers in the
// files), which the next commit finishes (repo/commit.hpp).
//
// Each refuses, changing nothing, while a merge, pick, revert or any other
// operation is in progress, on an unborn branch, when the index holds staged
// changes ("<verb> would overwrite local changes to <paths> — commit or stash
// them first", as git refuses them), and when work-tree changes lie in the
// files the result touches (the same text).
//
// The commits go through the hooks git runs for the command: a merge runs
// pre-merge-commit, prepare-commit-msg ("merge"), commit-msg and then
// post-merge; a revert or pick prepare-commit-msg ("message") and
// post-commit. A refusing hook leaves the operation in progress, as git does.
// Signing follows commit.gpgSign (repo/signing.hpp).
//
// Each returns the line for the status bar: what it did, or that it stopped
// on conflicts and where.

#include <string>

#include "util/error.hpp"

namespace repo {

// Merges `name` (a local branch, else a remote-tracking one) into HEAD:
// "Already up to date." when HEAD has it, a fast-forward when possible (and
// merge.ff is not false), else a merge commit with git's message ("Merge
// branch 'topic'", " into <branch>" unless the branch is main or master).
// Refused with "merge: <name> - not something we can merge", and with "Not
// possible to fast-forward, aborting." under merge.ff=only.
[[nodiscard]] util::Result<std::string> merge_branch(const std::string& repo_path, const std::string& name);

// A commit undoing commit `id`, as `git revert --no-edit` makes it ("Revert
// \"<subject>\"" and "This reverts commit <id>."). Merge commits are refused
// ("cannot revert merge commit <short>"), as is a revert that changes
// nothing.
[[nodiscard]] util::Result<std::string> revert_commit(const std::string& repo_path, const std::string& id);

// Commit `id`'s change as a new commit on HEAD with its message and author,
// as `git cherry-pick` makes it. Refused for merge commits and for a pick
// that changes nothing.
[[nodiscard]] util::Result<std::string> cherry_pick_commit(const std::string& repo_path, const std::string& id);

}  // namespace repo
