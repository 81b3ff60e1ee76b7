#pragma once

// The history screen: the commit list with its lane graph, and the detail
// panel of the selected commit. Both paint from the snapshot's commits and the
// lane graph alone and keep nothing between frames.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "draw/common.hpp"
#include "draw/diff_view.hpp"
#include "draw/regions.hpp"
#include "model/commit_changes.hpp"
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
  Rect current_branch_toggle;
  // Where the filter input goes; empty when the band has no room for it.
  Rect filter_input;
};

// What the band above the list says and offers.
struct HistoryHeaderView {
  std::size_t commits = 0;
  bool continues = false;  // the list holds the first commits only
  bool compact = false;
  bool current_branch = false;
  std::optional<HistoryFilterView> filter;
};

// The band above the commit list: how many commits it holds (or how many
// the filter found), the filter input's place, and the toggles between roomy
// and compact rows and between every branch and the current one.
HistoryHeader paint_history_header(Scene& scene, TextRenderer& text, const Rect& pane, const Theme& theme,
                                   const HistoryHeaderView& view);

// The header's count: "N commits", "N commits shown" while more follow,
// "Searching… N found" while a filter walks, "N commits match" after.
[[nodiscard]] std::string history_count_text(const HistoryHeaderView& view);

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
  // The "Load more" row after the last commit, when there is one.
  Rect load_more;
};

// The row that ends a list with more commits to come.
enum class ListEnd { None, LoadMore, LoadingMore };
inline constexpr std::string_view kLoadMore = "Load more";

// Paints the commit list into `list`, scrolled down by `scroll`. Only rows
// that meet the clip are measured and drawn; edges are drawn where their
// vertical extent meets the list.
HistoryList paint_history_list(Scene& scene, TextRenderer& text, const Rect& list, const Theme& theme,
                               std::span<const repo::CommitSummary> commits, std::span<const repo::GraphEdge> edges,
                               std::size_t graph_width, std::size_t selected_commit, float scroll,
                               bool compact = false, ListEnd end = ListEnd::None);

// A selected row of a list: a lifted band with the accent at its left edge.
// Painted before what the row shows.
void paint_row_selection(Scene& scene, const host::ui::Palette& p, const Rect& row);

// Rows of a list of changed files lie this far apart.
inline constexpr float kFileRowStep = 24;

// One row of a list of changed files at `y`: the kind's letter, the name
// and, but for a binary file, the counts at `panel`'s right.
void paint_file_row(Scene& scene, TextRenderer& text, const host::ui::Palette& p, const Rect& panel, float left,
                    float y, const repo::FileEntry& file, bool binary);

struct FileDiffPanel {
  // The file's row, pressed to go back to the list.
  CommitFileRegion band;
  ScrollExtent diff_extent;
};

// One file's row as a band across `panel`'s top and its diff below,
// read-only, scrolled down by `scroll`.
FileDiffPanel paint_file_diff_panel(Scene& scene, TextRenderer& text, const Rect& panel, const Theme& theme,
                                    const repo::FileEntry& file, const diff::FileDiff* diff, DiffViewOptions options,
                                    float scroll);

// What the detail panel shows of the commit besides the commit itself.
struct CommitDetailView {
  // The changes read from the repository, for a commit without literal
  // `files`; null while they are being read (`loading`) or when there is
  // nothing to read.
  const repo::CommitChanges* changes = nullptr;
  bool loading = false;
  // The file whose diff the panel shows in place of the details; a path that
  // is not among the files shows the details.
  std::optional<std::string> selected_file;
  float scroll = 0;       // the details'
  float diff_scroll = 0;  // the selected file's diff
  // How the diff is drawn; it is always read-only.
  DiffViewOptions diff_options;
};

struct CommitDetail {
  // The file rows that were visible, or the selected file's row above its diff.
  std::vector<CommitFileRegion> files;
  // The selected file's diff as painted; empty while the details are shown.
  ScrollExtent diff_extent;
};

// The text the panel shows while the commit's changes are being read.
inline constexpr std::string_view kLoadingChanges = "Loading changes\u2026";

// Paints the details of one commit into `panel`, its content moved up by
// `view.scroll`: the message, the metadata and the changed files, or the
// selected file's diff below its row.
CommitDetail paint_commit_detail(Scene& scene, TextRenderer& text, const Rect& panel, const Theme& theme,
                                 const repo::CommitSummary& commit, const CommitDetailView& view);

}  // namespace draw
