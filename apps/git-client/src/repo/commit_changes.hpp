#pragma once

// Reading what a commit changed, as `git diff --find-renames <first parent>
// <commit>` shows it: the files, their counts as `--numstat` gives them and
// each file's patch parsed into a diff. The history screen's worker thread
// owns a reader and with it its own repository handle; nothing of libgit2
// leaves it.

#include <cstddef>
#include <string>
#include <string_view>

#include "model/commit_changes.hpp"
#include "repo/git.hpp"
#include "util/error.hpp"

namespace repo {

// A commit past either bound lists its first files and how many more there are.
inline constexpr std::size_t kCommitFilesListed = 2000;
inline constexpr std::size_t kCommitPatchBytes = std::size_t{4} << 20;

class CommitChangesReader {
public:
  // Opens nothing yet: the repository at `root` is opened by the first read,
  // on the thread that reads.
  explicit CommitChangesReader(std::string root) : root_(std::move(root)) {}

  // The changes of the commit with the full hexadecimal id `id`. Fails with
  // "changes of <short id>" and the cause when the repository, the commit or
  // its trees cannot be read.
  // With ChangesOf::Stash the commit is read as a stash (see ChangesOf).
  [[nodiscard]] util::Result<CommitChanges> read(std::string_view id, ChangesOf of = ChangesOf::Commit);

private:
  std::string root_;
  RepositoryPtr repository_;
};

}  // namespace repo
