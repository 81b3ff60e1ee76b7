#pragma once

// The order in which the history lists commits: that of
// `git log --date-order HEAD --branches --remotes`. No commit comes before all
// of its children; among the commits whose children have all been listed the
// newest by committer time comes first, and of two with the same time the one
// that became ready first.
//
// Finding the first N commits of that order must not cost a walk of the whole
// history. With generation numbers from the commit-graph (every parent has a
// smaller one than its child), a commit's count of unlisted children is known
// as soon as every commit of a greater generation has been visited, so the
// walk visits commits by generation only as far down as the next commit to
// list requires. Commits the graph lacks come from the object database with no
// known generation, which makes the walk visit all of them first; without a
// graph that is the whole history.

#include <git2.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace repo {

// Commit ids as keys of unordered containers: an id's first bytes are
// already as good as a hash.
struct OidHash {
  std::size_t operator()(const git_oid& id) const noexcept {
    std::size_t h = 0;
    std::memcpy(&h, id.id, sizeof h);
    return h;
  }
};
struct OidEqual {
  bool operator()(const git_oid& a, const git_oid& b) const noexcept { return git_oid_equal(&a, &b) != 0; }
};

struct HistoryCommit {
  git_oid id{};
  std::int64_t time = 0;
  // The parents the walk followed, before the shallow boundary removed any.
  std::vector<git_oid> parents;
  bool from_graph = false;
};

enum class UseCommitGraph { Yes, No };

// Where the walk starts: HEAD and every local and remote-tracking branch
// (`git log HEAD --branches --remotes`), or HEAD alone (`git log HEAD`).
enum class HistoryScope { AllBranches, CurrentBranch };

// The first `limit` commits reachable from HEAD and, unless `scope` says
// otherwise, from every local and remote-tracking branch, in history order. Commits listed in the shallow file
// end their line, as does a parent that cannot be read; a tip that cannot be
// read is left out. A commit-graph whose entries contradict each other is
// dropped and the walk starts again from the object database alone.
[[nodiscard]] std::vector<HistoryCommit> walk_history(git_repository* repository, std::size_t limit,
                                                      UseCommitGraph use_graph = UseCommitGraph::Yes,
                                                      HistoryScope scope = HistoryScope::AllBranches);

}  // namespace repo
