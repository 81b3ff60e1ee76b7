#pragma once

// Whole-tree staging and committing the index on the current HEAD.

#include <git2.h>

#include <string>
#include <vector>

#include "util/error.hpp"

namespace repo {

// What staging did other than asked, one line each for the user to read, such
// as "adding embedded git repository: inner". Empty when it did just that.
using StageWarnings = std::vector<std::string>;

// Adds every non-ignored path of the work tree to the index (untracked files
// included), records modifications and deletions of tracked files, and writes
// the index, as `git add -A` does: an embedded repository becomes a gitlink
// (with a warning), an intent-to-add entry gets its content, and entries and
// files outside a sparse checkout are left alone. Fails when no repository is
// found, when an embedded repository has no commit checked out ("'<path>/'
// does not have a commit checked out", nothing staged) or libgit2 refuses a
// step.
[[nodiscard]] util::Result<StageWarnings> stage_all(const std::string& repo_path);
[[nodiscard]] util::Result<StageWarnings> stage_all(git_repository* repository);

// Commits the index with `message` (stored exactly as given, unless the
// prepare-commit-msg or commit-msg hook edits it) on HEAD: the current branch
// moves, an unborn branch is born, a detached HEAD moves alone. A merge in
// progress gives the commit MERGE_HEAD's commits as further parents; a
// cherry-pick keeps the picked commit's author; either, like a revert, is
// finished by the commit. Intent-to-add entries stay out of the tree. The
// commit hooks run as git runs them (repo/hooks.hpp) and the commit is signed
// when commit.gpgSign is set (repo/signing.hpp). Returns the new commit's
// short id. Fails with "empty commit message" when the message is only white
// space (before anything is opened, or after the hooks), with the identity
// message when user.name or user.email is missing, "resolve conflicts before
// committing: " and the unmerged paths, with a refusing hook's output, "write
// index tree" when the index cannot become a tree, with the reason when
// signing fails, "create commit" when the commit or the update of HEAD fails;
// nothing changes in those cases.
[[nodiscard]] util::Result<std::string> commit(const std::string& repo_path, const std::string& message);
// The same on an open repository; `asked_from` is the directory the commit was
// asked for in, which the hooks learn as GIT_PREFIX.
[[nodiscard]] util::Result<std::string> commit(git_repository* repository, const std::string& message,
                                               const std::string& asked_from);

}  // namespace repo
