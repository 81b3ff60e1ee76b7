/*
 * Lays the commits out by walking the list once from the top with a row of slots, each holding the
 * id of a parent that a line still waits for. A commit takes the slot waiting for it, else the
 * first free one. Its first parent inherits that lane, other parents join a slot already waiting
 * for them or open one, and each parent link kept becomes an edge.
 */
#include "model/history_graph.hpp"

#include <algorithm>
#include <optional>
#include <string_view>
#include <unordered_map>

namespace repo {
namespace {

// Each slot is empty or holds the id of the commit a line is waiting for.
using Slots = std::vector<std::optional<std::string_view>>;

std::optional<std::size_t> find_slot(const Slots& slots, std::string_view id) {
  for (std::size_t i = 0; i < slots.size(); ++i)
    if (slots[i] == id) return i;
  return std::nullopt;
}

std::size_t first_empty_or_new(Slots& slots) {
  for (std::size_t i = 0; i < slots.size(); ++i)
    if (!slots[i]) return i;
  slots.emplace_back();
  return slots.size() - 1;
}

}  // namespace

HistoryGraph assign_lanes(std::vector<CommitSummary>& commits, HistoryEnd end) {
  std::unordered_map<std::string_view, std::size_t> row_of;
  row_of.reserve(commits.size());
  for (std::size_t r = 0; r < commits.size(); ++r) row_of.emplace(commits[r].id, r);

  HistoryGraph graph;
  graph.row_lanes.assign(commits.size(), 0);
  Slots slots;
  std::size_t width = 0;

  for (std::size_t r = 0; r < commits.size(); ++r) {
    CommitSummary& commit = commits[r];
    const auto waiting_here = find_slot(slots, commit.id);
    const std::size_t lane = waiting_here ? *waiting_here : first_empty_or_new(slots);
    graph.row_lanes[r] = lane;
    commit.lane = lane;
    // Freed before the parents so the first parent can wait in the same lane: a commit in slot 0
    // with a new parent leaves slot 0 waiting for it, and the parent lands straight below.
    slots[lane].reset();

    for (std::size_t k = 0; k < commit.parents.size(); ++k) {
      const std::string_view parent_id = commit.parents[k];
      const auto parent = row_of.find(parent_id);
      if (parent == row_of.end() && end == HistoryEnd::Complete) continue;
      // In a list that continues, a parent not loaded yet gets the row one past the last.
      const std::size_t parent_row = parent == row_of.end() ? commits.size() : parent->second;
      std::size_t target;
      if (auto waiting = find_slot(slots, parent_id)) {
        target = *waiting;
      } else if (k == 0) {
        target = lane;
        slots[lane] = parent_id;
      } else {
        target = first_empty_or_new(slots);
        slots[target] = parent_id;
      }
      graph.edges.push_back({r, lane, parent_row, target});
    }
    width = std::max(width, slots.size());
  }
  graph.width = std::max<std::size_t>(width, 1);
  return graph;
}

}  // namespace repo
