#pragma once

#include <git2.h>

#include <string>
#include <vector>

#include "util/error.hpp"

namespace repo {

// Folders of the work tree that hold nothing but a `.git`, named as libgit2
// names an embedded repository ("inner/"). libgit2's walks take such a folder
// for an empty one and pass over it, where git sees a repository (a clone
// made with --no-checkout, or one just made by `git init`). Ignored folders
// and paths the index already holds are left out.
util::Result<std::vector<std::string>> repositories_without_files(git_repository* repository, git_index* index);

}  // namespace repo
