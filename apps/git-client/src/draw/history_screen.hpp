#pragma once

// The history screen: the commit list with its lane graph, and the detail
// panel of the selected commit. Both paint from the snapshot's commits and the
// lane graph alone and keep nothing between frames.

#include <cstddef>
#include <span>
#include <vector>

#include "draw/common.hpp"
#include "draw/regions.hpp"
#include "model/history_graph.hpp"
#include "model/snapshot.hpp"

namespace draw {

// The row geometry of this paint; it depends only on the text renderer and
// the theme.
// `compact` rows show a commit on one line.
[[nodiscard]] HistoryRowMetrics history_row_metrics(TextRenderer& text, const Theme& theme, bool compact = false);

struct HistoryHeader {
  float height = 0;
  Rect compact_toggle;
};

// The band above the commit list: how many commits it holds, and the toggle
// between roomy and compact rows.
HistoryHeader paint_history_header(Scene& scene, TextRenderer& text, const Rect& pane, const Theme& theme,
                                   std::size_t commits, bool compact);

struct HistoryList {
  // One per commit from the first up to the last row that reaches into the
  // list, in commit order, whole: rows scrolled above the list keep their
  // place, so every commit up to the last visible one has a rectangle (and an
  // accessibility node). Presses are tested against the list's rectangle
  // first, so a row outside it never answers one.
  std::vector<Rect> rows;
  HistoryRowMetrics metrics;
  // The height of every row with its gap, and a margin below the last, for
  // clamping the scroll offset. Rows are a whole pitch apart, so the pitch
  // counts; otherwise the last rows could never scroll into view.
  float content_height = 0;
};

// Paints the commit list into `list`, scrolled down by `scroll`. Only rows
// that meet the clip are measured and drawn; edges are drawn where their
// vertical extent meets the list.
HistoryList paint_history_list(Scene& scene, TextRenderer& text, const Rect& list, const Theme& theme,
                               std::span<const repo::CommitSummary> commits, std::span<const repo::GraphEdge> edges,
                               std::size_t graph_width, std::size_t selected_commit, float scroll,
                               bool compact = false);

// Paints the details of one commit into `panel`, its content moved up by
// `scroll`. The panel has nothing to press.
void paint_commit_detail(Scene& scene, TextRenderer& text, const Rect& panel, const Theme& theme,
                         const repo::CommitSummary& commit, float scroll);

}  // namespace draw
