#include <gtest/gtest.h>

#include "model/history_graph.hpp"

namespace {

using repo::CommitSummary;
using repo::GraphEdge;

// Commits named by single letters; parents listed by name.
std::vector<CommitSummary> commits(std::initializer_list<std::pair<std::string, std::vector<std::string>>> spec) {
  std::vector<CommitSummary> out;
  for (const auto& [id, parents] : spec) {
    CommitSummary c;
    c.id = id;
    c.parents = parents;
    out.push_back(c);
  }
  return out;
}

struct Case {
  const char* name;
  std::vector<CommitSummary> list;
  std::vector<std::size_t> lanes;
  std::vector<GraphEdge> edges;
  std::size_t width;
};

TEST(AssignLanes, Table) {
  const Case cases[] = {
      {"empty", {}, {}, {}, 1},
      {"linear", commits({{"a", {"b"}}, {"b", {"c"}}, {"c", {}}}), {0, 0, 0}, {{0, 0, 1, 0}, {1, 0, 2, 0}}, 1},
      {"merge whose second parent is also the first parent's parent",
       commits({{"m", {"a", "b"}}, {"a", {"b"}}, {"b", {}}}),
       {0, 0, 1},
       {{0, 0, 1, 0}, {0, 0, 2, 1}, {1, 0, 2, 1}},
       2},
      {"parent outside the window ends the lane", commits({{"a", {"zzz"}}, {"b", {}}}), {0, 0}, {}, 1},
      {"two unrelated tips", commits({{"a", {"a1"}}, {"b", {"b1"}}, {"a1", {}}, {"b1", {}}}),
       {0, 1, 0, 1},
       {{0, 0, 2, 0}, {1, 1, 3, 1}},
       2},
      {"octopus opens a lane per extra parent", commits({{"o", {"p", "q", "r"}}, {"p", {}}, {"q", {}}, {"r", {}}}),
       {0, 0, 1, 2},
       {{0, 0, 1, 0}, {0, 0, 2, 1}, {0, 0, 3, 2}},
       3},
  };
  for (auto c : cases) {
    const auto graph = repo::assign_lanes(c.list);
    EXPECT_EQ(graph.row_lanes, c.lanes) << c.name;
    EXPECT_EQ(graph.edges, c.edges) << c.name;
    EXPECT_EQ(graph.width, c.width) << c.name;
    for (std::size_t r = 0; r < c.list.size(); ++r) EXPECT_EQ(c.list[r].lane, c.lanes[r]) << c.name << " row " << r;
  }
}

TEST(AssignLanes, FreedSlotsAreReused) {
  // b's lane frees at b1; the later tip c takes lane 1 again instead of a new one.
  auto list = commits({{"a", {"a1"}}, {"b", {"b1"}}, {"b1", {}}, {"c", {"a1"}}, {"a1", {}}});
  const auto graph = repo::assign_lanes(list);
  EXPECT_EQ(graph.row_lanes, (std::vector<std::size_t>{0, 1, 1, 1, 0}));
  EXPECT_EQ(graph.edges.back(), (GraphEdge{3, 1, 4, 0}));
  EXPECT_EQ(graph.width, 2u);
}

TEST(AssignLanes, AListThatContinuesKeepsLanesForParentsBelowIt) {
  // a's parent comes further down: its lane stays taken, and the line runs
  // past the last row; complete, the list frees it at once.
  auto continues = commits({{"a", {"z"}}, {"b", {"c"}}, {"c", {}}});
  const auto graph = repo::assign_lanes(continues, repo::HistoryEnd::Continues);
  EXPECT_EQ(graph.row_lanes, (std::vector<std::size_t>{0, 1, 1}));
  EXPECT_EQ(graph.edges, (std::vector<GraphEdge>{{0, 0, 3, 0}, {1, 1, 2, 1}}));
  EXPECT_EQ(graph.width, 2u);

  auto complete = commits({{"a", {"z"}}, {"b", {"c"}}, {"c", {}}});
  EXPECT_EQ(repo::assign_lanes(complete).row_lanes, (std::vector<std::size_t>{0, 0, 0}));
}

}  // namespace
