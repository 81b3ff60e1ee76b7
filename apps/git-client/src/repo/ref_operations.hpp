#pragma once

// What the commit, branch and tag menus do to references: tags, a branch at
// any commit, renaming a branch and choosing its upstream. Each opens the
// repository from `repo_path`, refuses with git's own words (the name of a
// ref git would not make, a branch or tag that exists or is missing) before
// it changes anything, and leaves the refs as git leaves them.

#include <git2.h>

#include <string>

#include "util/error.hpp"

namespace repo {

// Whether git would make a branch or tag of this name: "'<name>' is not a
// valid branch name" (tag: "… tag name.") when `git check-ref-format` refuses
// refs/heads/<name> (refs/tags/<name>), the name begins with '-', or a branch
// is named "HEAD".
[[nodiscard]] util::Result<void> check_branch_name(const std::string& name);
[[nodiscard]] util::Result<void> check_tag_name(const std::string& name);

// Branch `name` at the commit `revision` names, not checked out, as
// `git branch <name> <revision>` makes it. Refused with the name's reason,
// "a branch named '<name>' already exists" or "not a valid object name:
// '<revision>'".
[[nodiscard]] util::Result<void> create_branch_at(const std::string& repo_path, const std::string& name,
                                                  const std::string& revision);

// Tag `name` at the object `revision` names: lightweight when `message` is
// empty, otherwise annotated as `git tag -a -m` makes it (the message cleaned
// up as git does, with the configured identity as tagger). Refused with the
// name's reason, "tag '<name>' already exists", "not a valid object name:
// '<revision>'" or the identity message when there is none. A message that
// cleans up to nothing makes an annotated tag with an empty message, as git's.
[[nodiscard]] util::Result<void> create_tag(const std::string& repo_path, const std::string& name,
                                            const std::string& revision, const std::string& message);

// Removes tag `name`; "tag '<name>' not found." when there is none.
[[nodiscard]] util::Result<void> delete_tag(const std::string& repo_path, const std::string& name);

// Renames local branch `name` to `new_name` as `git branch -m` does: HEAD
// follows when it is the current branch, and its `branch.<name>.*`
// configuration (the upstream among it) moves along. Refused with "No branch
// named '<name>'.", the new name's reason or "a branch named '<new_name>'
// already exists".
[[nodiscard]] util::Result<void> rename_branch(const std::string& repo_path, const std::string& name,
                                               const std::string& new_name);

// Records `remote` ("." for a local branch) and `merge` (a ref on that
// remote) as the upstream of local branch `branch` in the repository's own
// configuration, as `git branch --set-upstream-to` and `git push -u` write
// them: the remote in place, every merge value replaced by one at the end of
// the section, and `rebase = true` where branch.autoSetupRebase asks for it.
[[nodiscard]] util::Result<void> record_upstream(git_repository* repository, const std::string& branch,
                                                 const std::string& remote, const std::string& merge);

// Makes `upstream` (a remote-tracking branch such as "origin/main", or a
// local branch) the upstream of local branch `name`, as
// `git branch --set-upstream-to` does (with `rebase = true` where
// branch.autoSetupRebase asks for it); empty `upstream` removes it, as
// `--unset-upstream`. Refused with "branch '<name>' does not exist", "the
// requested upstream branch '<upstream>' does not exist", "cannot set up
// tracking information; starting point '<upstream>' is not a branch" (a
// remote-tracking branch no remote fetches into) or "Branch '<name>' has no
// upstream information".
[[nodiscard]] util::Result<void> set_upstream(const std::string& repo_path, const std::string& name,
                                              const std::string& upstream);

}  // namespace repo
