#pragma once

// Finding and opening the repository that a path lies in. No handle is kept
// between operations: each one opens its own through open_repository.

#include <optional>
#include <string>

#include "repo/git.hpp"

namespace repo {

// Searches from `path` upward (crossing file systems, no ceiling) and opens the
// repository found. Fails with "no git repository at or above " + path, the
// path exactly as given, with libgit2's error as the cause.
[[nodiscard]] util::Result<RepositoryPtr> open_repository(const std::string& path);

// The variables through which git is told where the repository, its work
// tree and its index are, as the process environment holds them.
struct GitEnvironment {
  std::optional<std::string> git_dir;        // GIT_DIR
  std::optional<std::string> work_tree;      // GIT_WORK_TREE
  std::optional<std::string> index_file;     // GIT_INDEX_FILE

  [[nodiscard]] static GitEnvironment from_process();
};

// Opens the repository as git run in `path` would: GIT_DIR names it (no
// search); otherwise it is searched for as above. The work tree is
// GIT_WORK_TREE, else core.worktree; with GIT_DIR and neither of them it is
// `path` itself, unless the repository is bare. GIT_INDEX_FILE replaces the
// index. Relative values are taken from `path`, GIT_INDEX_FILE's from the
// top of the work tree. Fails with "no git
// repository at " + GIT_DIR's value, or as above.
[[nodiscard]] util::Result<RepositoryPtr> open_repository(const std::string& path, const GitEnvironment& environment);

// The work-tree directory of the repository containing `path`; nothing for a
// bare repository or when no repository is found.
[[nodiscard]] std::optional<std::string> repository_root(const std::string& path);

}  // namespace repo
