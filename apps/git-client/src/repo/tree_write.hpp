#pragma once

#include <git2.h>

#include <string_view>
#include <vector>

#include "util/error.hpp"

namespace repo {

struct IndexPath {
  std::string_view path;
  const git_index_entry* entry;
};

// Every entry of the index, conflict stages included, in the byte order of
// its path, in which the paths below one folder are neighbours (an index that
// ignores case keeps another order). Valid while the index is unchanged.
[[nodiscard]] std::vector<IndexPath> sorted_index_paths(git_index* index);

// Writes the trees of the index's stage-0 entries, leaving out intent-to-add
// entries (and a folder that only they fill) as git's commit does, and
// gives the root tree's id.
//
// libgit2's own index-to-tree write reads every tree of the result back from
// the object database to refill its cache, which in a large repository
// costs more than the rest of a commit together. Here each tree is formatted
// in memory and hashed, and only those the database lacks are written. An
// entry whose object is missing is refused as git's write-tree refuses it,
// "invalid object <mode> <id> for '<path>'"; a gitlink's commit lives in
// another repository and is not looked for. Entries of a folder whose tree
// is stored already are not looked up either: that tree's objects are there.
[[nodiscard]] util::Result<git_oid> write_index_tree(git_repository* repository, git_index* index);

}  // namespace repo
