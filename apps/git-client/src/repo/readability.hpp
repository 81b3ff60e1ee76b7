#pragma once

// Repositories that git reads but libgit2 cannot: found on disk, yet opening
// them, reading their index or walking their history fails. Such a
// repository must be reported as what it is, never shown as an empty tree.

#include <git2.h>

#include <optional>
#include <string>

namespace repo {

// Why the repository in `git_dir` cannot be opened although it is one: an
// object format other than SHA-1, or a directory owned by another user.
// Nothing when neither applies.
[[nodiscard]] std::optional<std::string> unopenable_reason(const std::string& git_dir);

// A repository found at or above `path` that cannot be opened: why, and
// its work tree (with a trailing slash, as libgit2 gives one) when it has a
// plain ".git" directory. Nothing when there is no repository or it opens.
struct UnopenableRepository {
  std::optional<std::string> work_tree;
  std::string reason;
};
[[nodiscard]] std::optional<UnopenableRepository> unopenable_repository(const std::string& path);

// Why the index file at `index_path` cannot be read, judged from its header,
// extensions and trailer; `libgit2_message` is what libgit2 said when it
// refused the file and serves when the file itself shows no known cause.
[[nodiscard]] std::string index_file_problem(const std::string& index_path, const std::string& libgit2_message);

// Why an opened repository's index or history cannot be read: the index is
// refused by libgit2, or HEAD names a commit that cannot be loaded. Nothing
// when both read. Leaves no libgit2 error behind.
[[nodiscard]] std::optional<std::string> unreadable_reason(git_repository* repository);

}  // namespace repo
