#pragma once

// Finding and opening the repository that a path lies in. The operations
// that take a path open their own handle through on_repository; a window
// keeps one open instead (repo/kept_repository.hpp) and passes it.

#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include "repo/git.hpp"

namespace repo {

// Searches from `path` upward (crossing file systems, no ceiling) and opens the
// repository found. Fails with "no git repository at or above " + path, the
// path exactly as given, with libgit2's error as the cause.
[[nodiscard]] util::Result<RepositoryPtr> open_repository(const std::string& path);

// Opens the repository at or above `path` for one operation, runs it and
// releases the handle; fails as open_repository does.
template <typename Operation>
auto on_repository(const std::string& path, Operation&& operation)
    -> std::invoke_result_t<Operation, git_repository*> {
  auto repository = open_repository(path);
  if (!repository) return std::unexpected(std::move(repository).error());
  return std::forward<Operation>(operation)(repository->get());
}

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
