/*
 * Treats a snapshot's staged, unstaged and untracked lists as one list in that order, so that a
 * selection (a list plus an index in it) can be turned into one flat position, moved, and turned
 * back. Every function here reaches the lists through entries_of, and kOrder fixes the order in
 * which they are walked.
 */
#include "app/change_selection.hpp"

#include <algorithm>
#include <array>

namespace app {

using repo::ChangeArea;

const std::vector<repo::FileEntry>& entries_of(const repo::RepoSnapshot& snapshot, ChangeArea area) {
  switch (area) {
    case ChangeArea::Staged: return snapshot.staged;
    case ChangeArea::Unstaged: return snapshot.unstaged;
    case ChangeArea::Untracked: return snapshot.untracked;
  }
  // Reached only for a value outside the three enumerators; it falls back to the untracked list so
  // that a reference is always returned.
  return snapshot.untracked;
}

namespace {
constexpr std::array<ChangeArea, 3> kOrder = {ChangeArea::Staged, ChangeArea::Unstaged, ChangeArea::Untracked};
}

ChangeSelection first_non_empty(const repo::RepoSnapshot& snapshot) {
  for (ChangeArea area : kOrder)
    if (!entries_of(snapshot, area).empty()) return {area, 0};
  return {};
}

// Example: staged 2, unstaged 3, untracked 1, current {Unstaged, 1}. The position is 2+1=3, and a
// delta of +5 gives 8, clamped to 5. The walk then takes off 2 and 3 and stops in untracked at 0.
ChangeSelection moved_selection(const repo::RepoSnapshot& snapshot, ChangeSelection current, long delta) {
  const std::size_t total = snapshot.staged.size() + snapshot.unstaged.size() + snapshot.untracked.size();
  if (total == 0) return current;
  long position = 0;
  // An empty selection counts as position 0, so a delta of 1 from no selection lands on the second
  // entry overall.
  if (current.area) {
    for (ChangeArea area : kOrder) {
      if (area == *current.area) break;
      position += static_cast<long>(entries_of(snapshot, area).size());
    }
    position += static_cast<long>(current.index);
  }
  // Here total is at least 1, so the upper bound is never below the lower one.
  position = std::clamp(position + delta, 0L, static_cast<long>(total) - 1);
  for (ChangeArea area : kOrder) {
    const long size = static_cast<long>(entries_of(snapshot, area).size());
    if (position < size) return {area, static_cast<std::size_t>(position)};
    position -= size;
  }
  return current;  // unreachable: position < total
}

const repo::FileEntry* selected_entry(const repo::RepoSnapshot& snapshot, ChangeSelection selection) {
  if (!selection.area) return nullptr;
  const auto& list = entries_of(snapshot, *selection.area);
  return selection.index < list.size() ? &list[selection.index] : nullptr;
}

}  // namespace app
