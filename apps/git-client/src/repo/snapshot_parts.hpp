#pragma once

// The part of a snapshot load that looks at the work tree, for a reload that
// re-examines only some paths (repo/live_snapshot).

#include <git2.h>

#include <string>
#include <vector>

#include "model/snapshot.hpp"

namespace repo {

// Fills `part`'s file lists and unstaged diffs as a whole load would, for
// `paths` only: files named exactly, or directories with everything below
// them. Its staged list holds only what the status reports for those paths.
// False when the status could not be read.
[[nodiscard]] bool load_work_tree_part(git_repository* repository, const std::vector<std::string>& paths,
                                       RepoSnapshot& part);

}  // namespace repo
