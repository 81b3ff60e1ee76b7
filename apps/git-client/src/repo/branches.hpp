#pragma once

// Branches and stashes: create, check out and delete branches; save and apply
// stashes. Each function opens the repository from `repo_path`, releases
// everything before returning, and can fail with
// "no git repository at or above " + repo_path.

#include <cstddef>
#include <optional>
#include <string>

#include "util/error.hpp"

namespace repo {

enum class Checkout : bool { No, Yes };

// Creates branch `name` (as given, not trimmed) at `start_point` or at HEAD,
// never moving an existing branch, and with Checkout::Yes checks it out. Fails
// with "empty branch name" (before anything is opened) when the name is only
// white space, "bad start point " + start, "no HEAD to branch from" on an
// unborn branch, "create branch " + name when the branch exists or the name is
// not a valid branch name. When the check-out fails the branch stays and the
// check-out's error is returned.
[[nodiscard]] util::Result<void> create_branch(const std::string& repo_path, const std::string& name,
                                               const std::optional<std::string>& start_point, Checkout checkout);

// Checks out `name`, which may be any revision: a local branch attaches HEAD,
// anything else (a remote-tracking branch, a tag, a commit id) detaches it.
// Fails with "no such branch " + name; when local changes would be
// overwritten (nothing is touched then) with "checkout would overwrite local
// changes to " + the paths + " — commit or stash them first", caused by
// "checkout tree for " + name; and with "branch ref name is not valid UTF-8"
// before anything is touched.
[[nodiscard]] util::Result<void> checkout_branch(const std::string& repo_path, const std::string& name);

// Deletes local branch `name`, as `git branch -d` does: only when its commits
// stay reachable. Fails with "cannot delete the checked-out branch " + name,
// "no such local branch " + name, "branch " + name + " is not fully merged"
// when its tip is not contained in its upstream (or, without an upstream that
// resolves, in HEAD), or "delete branch " + name when libgit2 refuses (the
// branch is checked out in another work tree).
[[nodiscard]] util::Result<void> delete_branch(const std::string& repo_path, const std::string& name);

enum class StashUntracked : bool { No, Yes };

// Stashes the changes of tracked files (and with StashUntracked::Yes the
// untracked ones too, as `git stash push -u` does: in a third parent, removed
// from the work tree; ignored files stay) with `message`, or with git's own
// "WIP on <branch>: <short id> <summary>" when it is only white space, and
// returns the stash commit's short id. Fails with "No local changes to save"
// when there is nothing to stash (nothing is touched then), "no identity —
// set user.name and user.email", or "git stash push" when libgit2 fails.
[[nodiscard]] util::Result<std::string> save_stash(const std::string& repo_path, const std::string& message,
                                                   StashUntracked untracked = StashUntracked::No);

// Applies stash `index` (0 is the newest) without reinstating its index and
// keeps it in the list. Fails with "git stash apply stash@{N}" when there is
// no such stash, or it conflicts with local changes.
[[nodiscard]] util::Result<void> apply_stash(const std::string& repo_path, std::size_t index);

// Removes stash `index` when it is still the stash `expected_id` (the one
// the caller showed); otherwise changes nothing and fails with
// "stash@{N} changed — reloaded, try again" (util::ErrorKind::ChangedOnDisk).
// Returns "Dropped stash@{N} (<short id>)", as git says it: the commit stays
// in the object database until it is pruned, and its id brings it back.
// Other failures come under "git stash drop stash@{N}".
[[nodiscard]] util::Result<std::string> drop_stash(const std::string& repo_path, std::size_t index,
                                                   const std::string& expected_id);

// Applies stash `index` as apply_stash does and, only when that succeeded,
// drops it as drop_stash does; the same check of `expected_id` comes first.
[[nodiscard]] util::Result<std::string> pop_stash(const std::string& repo_path, std::size_t index,
                                                  const std::string& expected_id);

}  // namespace repo
