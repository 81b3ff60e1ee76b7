#pragma once

// The status of a whole work tree, read on two threads when the repository
// is large enough for that to pay: each thread runs libgit2's status over
// about half of the index entries, on a repository handle of its own, and
// the halves are joined into the list one whole status gives, entry for
// entry and in its order. Most of a large status is one lstat() per index
// entry, which two cores share as git's preloaded index does.

#include <git2.h>

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "repo/git.hpp"

namespace repo {

// The entries of one status, in libgit2's order, with the lists that own
// them and the handles those were read through, freed after the lists.
struct StatusEntries {
  std::vector<RepositoryPtr> handles;
  std::vector<StatusListPtr> lists;
  std::vector<const git_status_entry*> entries;
};

// The status of `repository` with `options`. With `may_split` and no path
// list in the options it is split when that pays; either way the entries
// are those of one git_status_list_new. Nothing when the status cannot be
// read.
[[nodiscard]] std::optional<StatusEntries> read_status(git_repository* repository, const git_status_options& options,
                                                       bool may_split);

// `names`, each as itself and as a folder ("a" and "a/"), sorted: the path
// list under which libgit2's status, with GIT_STATUS_OPT_DISABLE_PATHSPEC_MATCH,
// examines exactly these files and folders with everything below them.
[[nodiscard]] std::vector<std::string> status_path_list(const std::vector<std::string>& names);

// How many index entries a repository needs before its status is split; by
// default 20,000, where two threads already beat one. Tests lower it to split
// small repositories. Returns the threshold it replaces.
std::size_t set_split_status_threshold(std::size_t entries) noexcept;

// How often a status was read in halves since the program started: joined
// counts those whose halves made the result, redone those whose halves were
// thrown away because a staged rename may pair files across them, after
// which one whole status ran.
struct SplitStatusCounts {
  std::size_t joined = 0;
  std::size_t redone = 0;
};
[[nodiscard]] SplitStatusCounts split_status_counts() noexcept;

}  // namespace repo
