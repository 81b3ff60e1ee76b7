#pragma once

// Lanes and edges of the commit graph, derived from the order of the commit
// list and its parent lists alone, so the same list always gives the same graph.

#include <cstddef>
#include <vector>

#include "model/snapshot.hpp"

namespace repo {

struct GraphEdge {
  std::size_t row = 0;         // the child's row
  std::size_t from_lane = 0;   // the child's lane
  std::size_t parent_row = 0;  // the parent's row
  std::size_t to_lane = 0;     // the lane in which the line reaches the parent

  friend bool operator==(const GraphEdge&, const GraphEdge&) = default;
};

struct HistoryGraph {
  std::vector<std::size_t> row_lanes;
  std::vector<GraphEdge> edges;
  std::size_t width = 1;

  friend bool operator==(const HistoryGraph&, const HistoryGraph&) = default;
};

// Whether the list holds the whole history or its first rows only, with more
// to come below.
enum class HistoryEnd { Complete, Continues };

// Assigns every commit its lane (written into `lane`) and returns the graph.
// In a complete list, parents outside it get neither a lane nor an edge. In
// one that continues they keep their lane and their edge runs to the row
// past the last (`parent_row` equal to the list's size): each row's lane then
// depends only on the rows above it, so extending the list never moves the
// rows already shown. (Only a parent that never comes, past a shallow
// boundary, frees its lane once the list is complete.)
HistoryGraph assign_lanes(std::vector<CommitSummary>& commits, HistoryEnd end = HistoryEnd::Complete);

}  // namespace repo
