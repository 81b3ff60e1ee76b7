#pragma once

// Line counts of modified work-tree files without libgit2's per-file
// attribute lookups. A patch of the work tree asks the attributes of a file
// four times (to hash it, for its filters, for its diff driver, to read it),
// and each ask resolves the file's real path and looks for attribute files
// in every folder above it: some sixty system calls a file, most of a load's
// unstaged diff in a large work tree. Where no attribute file and no line-end
// setting can reach a file, no filter runs and the default driver applies:
// its bytes on disk are what the patch compares, and a patch of two buffers
// gives the same lines with none of those lookups.

#include <git2.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "repo/git.hpp"

namespace repo {

class PlainContent {
public:
  // Nothing is plain when the repository reads attributes from outside the
  // work tree (system, user, info/attributes) or converts line ends by
  // configuration.
  PlainContent(git_repository* repository, git_index* index);

  // Whether no attribute file in the work tree or the index can apply to
  // `raw_path` (relative to the work tree). Folders are looked at once.
  [[nodiscard]] bool holds(std::string_view raw_path);

private:
  [[nodiscard]] bool folder_plain(const std::string& folder);

  git_index* index_ = nullptr;
  std::string workdir_;
  bool possible_ = false;
  std::unordered_map<std::string, bool> folders_;
};

// What the patch of a work-tree file read as plain content found: the lines
// added and removed, and the id and kind of the content as the diff would
// have noted them.
struct PlainPatch {
  std::size_t additions = 0;
  std::size_t deletions = 0;
  git_oid new_id{};
  bool binary = false;
};

// The patch of each modified regular file of `diff` listed in `wanted`
// (each one that `PlainContent::holds`) against its index blob, from the
// bytes on disk, by delta index: nullopt for the others, and for any that
// is not such a file or cannot be read, for libgit2's own patch to take
// over. Reading a blob resolves its delta chain in the pack, the larger
// part of the work, so many files are read on two threads, the second with
// a repository handle of its own.
[[nodiscard]] std::vector<std::optional<PlainPatch>> plain_patches(git_repository* repository, git_diff* diff,
                                                                 const std::vector<std::size_t>& wanted,
                                                                 const git_diff_options& options);

}  // namespace repo
