#pragma once

// The order the branches screen lists refs in. The snapshot keeps libgit2's
// order (it is what the automation resources list); people read tags newest
// version first and remote-tracking branches by remote.

#include <cstddef>
#include <string_view>
#include <vector>

#include "model/snapshot.hpp"

namespace repo {

// Negative, zero or positive as `a` sorts before, with or after `b` in
// version order: runs of digits compare by value, so "v0.10.0" follows
// "v0.9.0", and a run with more leading zeros counts as a smaller fraction.
// The order `git tag --sort=v:refname` gives.
[[nodiscard]] int compare_versions(std::string_view a, std::string_view b);

// Indices into `tags`, the highest version first.
[[nodiscard]] std::vector<std::size_t> tag_display_order(const std::vector<TagEntry>& tags);

// Indices into `branches`: local branches as they come, then remote-tracking
// ones grouped by remote, in the order of `remotes` (a remote not listed
// after them), each group by name.
[[nodiscard]] std::vector<std::size_t> branch_display_order(const std::vector<BranchEntry>& branches,
                                                            const std::vector<RemoteEntry>& remotes);

// What the branches screen's filter leaves of the snapshot's refs, each list
// in the snapshot's order: the entries whose name holds `filter` (a tag's
// message, a stash's message and a remote's address too, the address without
// a password written into it), ASCII letters compared without case. White
// space around the filter does not count; an empty one keeps everything.
struct RefLists {
  std::vector<BranchEntry> branches;
  std::vector<TagEntry> tags;
  std::vector<StashEntry> stashes;
  std::vector<RemoteEntry> remotes;
};
[[nodiscard]] RefLists filter_refs(const RepoSnapshot& snapshot, std::string_view filter);

}  // namespace repo
