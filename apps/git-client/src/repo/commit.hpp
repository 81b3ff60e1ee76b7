#pragma once

// Whole-tree staging and committing the index on the current HEAD.

#include <string>

#include "util/error.hpp"

namespace repo {

// Adds every non-ignored path of the work tree to the index (untracked files
// included), records modifications and deletions of tracked files, and writes
// the index. Fails when no repository is found or libgit2 refuses a step.
[[nodiscard]] util::Result<void> stage_all(const std::string& repo_path);

// Commits the index with `message` (stored exactly as given, unless the
// prepare-commit-msg or commit-msg hook edits it) on HEAD: the current branch
// moves, an unborn branch is born, a detached HEAD moves alone. The commit
// hooks run as git runs them (repo/hooks.hpp) and the commit is signed when
// commit.gpgSign is set (repo/signing.hpp). Returns the new commit's short id.
// Fails with "empty commit message" when the message is only white space
// (before anything is opened, or after the hooks), with the identity message
// when user.name or user.email is missing, with a refusing hook's output,
// "write index tree" when the index cannot become a tree (conflicts), with the
// reason when signing fails, "create commit" when the commit or the update of
// HEAD fails.
[[nodiscard]] util::Result<std::string> commit(const std::string& repo_path, const std::string& message);

}  // namespace repo
