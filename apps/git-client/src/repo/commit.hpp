#pragma once

// Whole-tree staging and committing the index on the current HEAD.

#include <git2.h>

#include <optional>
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
//
// Amend::Yes replaces HEAD's commit instead, as `git commit --amend -m`
// does: the new commit has the staged tree (which may be HEAD's own, to
// reword), the replaced commit's parents and author, and HEAD moves to it
// with the reflog entry "commit (amend): <summary>". The hooks and signing
// are those of any commit. Refused with "nothing to amend: the branch has no
// commit yet" and "cannot amend during a merge" (a cherry-pick, a revert).
enum class Amend : bool { No, Yes };
[[nodiscard]] util::Result<std::string> commit(const std::string& repo_path, const std::string& message,
                                               Amend amend = Amend::No);
// The same on an open repository; `asked_from` is the directory the commit was
// asked for in, which the hooks learn as GIT_PREFIX.
[[nodiscard]] util::Result<std::string> commit(git_repository* repository, const std::string& message,
                                               const std::string& asked_from, Amend amend = Amend::No);

// What the composer needs to begin an amend: HEAD's message, and the
// upstream that already holds HEAD's commit, if any, to warn that amending
// rewrites what others may have. Refused as an amend is.
struct AmendStart {
  std::string message;
  std::optional<std::string> published_on;
};
[[nodiscard]] util::Result<AmendStart> start_amend(const std::string& repo_path);
[[nodiscard]] util::Result<AmendStart> start_amend(git_repository* repository);

// Undoes HEAD's commit as `git reset --soft HEAD~1` does: the branch (or a
// detached HEAD) moves to the first parent, and the index and work tree stay,
// so the commit's changes are staged. Refused with "nothing to undo: the
// branch has no commit yet", "cannot undo the root commit", "cannot undo a
// commit during a merge", and "<id> is already on <upstream> — not undone"
// when the branch's upstream holds the commit; nothing changes then.
struct UndoneCommit {
  std::string id;  // short
  std::string message;
};
[[nodiscard]] util::Result<UndoneCommit> undo_commit(const std::string& repo_path);
[[nodiscard]] util::Result<UndoneCommit> undo_commit(git_repository* repository);

}  // namespace repo
