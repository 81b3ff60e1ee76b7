#pragma once

// Which changed file is selected, and how the selection moves through the
// three lists (staged, unstaged, untracked) as if they were one.

#include <cstddef>
#include <optional>

#include "draw/changes_screen.hpp"
#include "model/snapshot.hpp"

namespace app {

// The selection the changes panel paints is the one the application keeps.
using draw::ChangeSelection;

[[nodiscard]] const std::vector<repo::FileEntry>& entries_of(const repo::RepoSnapshot& snapshot, repo::ChangeArea area);

// The first entry of the first non-empty list in the order staged, unstaged,
// untracked; nothing when all are empty.
[[nodiscard]] ChangeSelection first_non_empty(const repo::RepoSnapshot& snapshot);

// The selection moved by `delta` through the concatenated lists, clamped to the
// first and last entry. Unchanged when there are no entries.
[[nodiscard]] ChangeSelection moved_selection(const repo::RepoSnapshot& snapshot, ChangeSelection current, long delta);

// The selected entry, or null when the selection is empty or out of range.
[[nodiscard]] const repo::FileEntry* selected_entry(const repo::RepoSnapshot& snapshot, ChangeSelection selection);

}  // namespace app
