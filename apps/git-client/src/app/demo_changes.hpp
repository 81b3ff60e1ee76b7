#pragma once

// Changes made to the demonstration repository, which exists only in memory:
// entries move between the lists, a commit goes on top of the history, and
// pull and push settle the current branch's counts.

#include <cstdint>
#include <string>

#include "model/snapshot.hpp"

namespace app::demo {

// Moves a staged entry to the unstaged list, or any other entry to the staged
// list. An index past the end changes nothing.
void toggle_stage(repo::RepoSnapshot& snapshot, repo::ChangeArea area, std::size_t index);
void stage_all(repo::RepoSnapshot& snapshot);
void unstage_all(repo::RepoSnapshot& snapshot);

// Puts a commit dated `now` with `message` on top of the history and empties
// the staged list. The HEAD and current-branch labels move to the new commit.
void commit(repo::RepoSnapshot& snapshot, const std::string& message, std::int64_t now);

// Pull sets the current branch's behind count to 0, push its ahead count.
void pull(repo::RepoSnapshot& snapshot);
void push(repo::RepoSnapshot& snapshot);

}  // namespace app::demo
