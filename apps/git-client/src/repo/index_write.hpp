#pragma once

#include <git2.h>

#include "util/error.hpp"

namespace repo {

// Writes the index so that git still sees every change in the work tree.
//
// git, as distributions build it, trusts an entry whose size and whole-second
// modification time match the file, unless the entry is no older than the
// index file itself ("racily clean"). libgit2 judges raciness with nanosecond
// times, so a file changed in the same second as the previous index write,
// but after it, passes libgit2's check, keeps its old stat data, and once the
// index is rewritten a second later git believes the file unchanged: the
// modification disappears from `git status` and `git commit -a`. Before
// writing, every entry git would consider racily clean is compared with the
// work tree by content, and one that differs gets size 0, as git does itself,
// which forces git to look at the content again.
[[nodiscard]] util::Result<void> write_index(git_repository* repository, git_index* index);

// The same protection for operations whose index write happens inside
// libgit2 (checkout, stash apply): the index on disk is smudged first, and
// libgit2 keeps the entries it does not touch as they are.
[[nodiscard]] util::Result<void> smudge_racily_clean_on_disk(git_repository* repository);

}  // namespace repo
