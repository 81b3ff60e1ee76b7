#pragma once

// Repositories that git reads (or, for another user's repository, refuses
// for a reason of its own) but libgit2 cannot: each with the message the
// program must give instead of showing an empty tree.

#include <functional>
#include <string>
#include <vector>

#include "support/repo_builder.hpp"

namespace testsupport {

struct UnreadableRepo {
  std::string name;
  // Builds the repository: a commit, a staged and an unstaged change, then
  // whatever makes it unreadable.
  std::function<TempRepo()> make;
  // The message for the repository at the given path.
  std::function<std::string(const TempRepo&)> message;
  // Whether git itself still reads the repository.
  bool git_reads = true;
};

// Every kind this machine can build; the other-owner row only when running
// as root, which can hand a directory to another user.
std::vector<UnreadableRepo> unreadable_repos();

}  // namespace testsupport
