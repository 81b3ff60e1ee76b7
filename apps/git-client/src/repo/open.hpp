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

// The work-tree directory of the repository containing `path`; nothing for a
// bare repository or when no repository is found.
[[nodiscard]] std::optional<std::string> repository_root(const std::string& path);

}  // namespace repo
