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

// Assigns every commit its lane (written into `lane`) and returns the graph.
// Parents outside the list get neither a lane nor an edge.
HistoryGraph assign_lanes(std::vector<CommitSummary>& commits);

}  // namespace repo
