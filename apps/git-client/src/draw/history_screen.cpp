/*
 * Paints the history screen and returns the rectangles the caller needs for hit testing.
 * `paint_history_header` draws the band with the commit count, the "Compact" and "Current branch"
 * toggles and, when there is room, a slot for the filter input. `paint_history_list` takes the
 * metrics from `history_row_metrics`, lays each row out from its index and the scroll, and draws
 * the selection, then the graph edges, then the rows (one line when compact, up to three lines
 * otherwise), then an optional "Load more" row. `paint_commit_detail` shows either one file's diff
 * through `paint_file_diff_panel` or the commit's metadata and changed files. The detail panel and
 * the diff band share `paint_row_selection` and `paint_file_row` with the list's look.
 */
#include "draw/history_screen.hpp"

#include <algorithm>
#include <cmath>
#include <span>
#include <string>
#include <string_view>

#include "host/widgets.hpp"

namespace draw {

namespace {

using host::ui::Path;
using host::ui::Rect;

constexpr float kGraphLeft = 16;   // from the list's left edge to lane 0's slot
// The width of one lane slot; a lane's centre sits half a step into its slot.
constexpr float kLaneStep = 18;
constexpr float kTextAfterGraph = 14;
constexpr float kIdRight = 14;     // the short id's right edge inside the list
// The least width any text is given, so a column squeezed to nothing or below zero still gets a
// few pixels and not a zero or negative limit.
constexpr float kMinTextWidth = 12;

// The most lane slots the graph may take: a third of the list, so that a
// history with dozens of open branches still leaves its summaries room.
std::size_t visible_lanes(const Rect& list) {
  // For a 600-pixel list, room = 200 - 16 - 14 = 170 and floor(170 / 18) gives 9 slots; for a
  // 60-pixel list room is -10, and the max gives 1. The result is never below one, which
  // `lane_center` relies on when it takes `visible - 1`.
  const float room = list.width() / 3 - kGraphLeft - kTextAfterGraph;
  return static_cast<std::size_t>(std::max(1.0f, std::floor(room / kLaneStep)));
}

// Lanes past the visible ones are drawn in the last visible slot; their
// colours still tell them apart.
float lane_center(const Rect& list, std::size_t lane, std::size_t visible) {
  // With 9 visible slots, lane 12 is drawn in slot 8 at left + 16 + 144 + 9 = left + 169, the same
  // place as lane 8.
  const std::size_t slot = std::min(lane, visible - 1);
  return list.left + kGraphLeft + kLaneStep * static_cast<float>(slot) + kLaneStep / 2;
}

const Color& lane_color(const host::ui::Palette& p, std::size_t lane) {
  // The colours cycle every six lanes, so lane 7 takes lane 1's colour.
  switch (lane % 6) {
    case 0: return p.lane_color;
    case 1: return p.added_color;
    case 2: return p.modified_color;
    case 3: return p.renamed_color;
    case 4: return p.lane_color_2;
    default: return p.removed_color;
  }
}

struct ChipLook {
  Color fill;
  Color label;
};

ChipLook chip_look(const host::ui::Palette& p, repo::DecorationKind kind) {
  switch (kind) {
    // A translucent fill lets the background show through, so the label colour is chosen against
    // that fill with `label_on_surface` and not taken from the palette's text colour.
    case repo::DecorationKind::Head: return {p.accent_color, p.text_on(p.accent_color)};
    case repo::DecorationKind::LocalBranch: return {p.chip_color, p.text_color};
    case repo::DecorationKind::RemoteBranch: {
      const Color fill = p.added_color.with_alpha(60.0f / 255);
      return {fill, label_on_surface(p, fill)};
    }
    case repo::DecorationKind::Tag: {
      const Color fill = p.modified_color.with_alpha(220.0f / 255);
      return {fill, label_on_surface(p, fill)};
    }
  }
  // Reached only for a kind outside the four cases above.
  return {p.chip_color, p.text_color};
}

// Returns at most `n` leading characters; a shorter string comes back whole.
std::string_view prefix(std::string_view s, std::size_t n) { return s.substr(0, std::min(n, s.size())); }

// Everything each row painter reads. `text_left` is where text starts to the right of the graph's
// lanes, and `lanes` is the number of slots actually in use.
struct RowContext {
  Scene& scene;
  TextRenderer& text;
  const Theme& theme;
  const Rect& list;
  const HistoryRowMetrics& m;
  float text_left;
  std::size_t lanes;
};

// Chips from `x` on, each whole, up to `limit`; a first one too wide shows its
// start. Returns where the next text may start.
float paint_chips(const RowContext& c, const repo::CommitSummary& commit, float x, float top, float limit) {
  const auto& p = c.theme.palette;
  bool first = true;
  for (const auto& deco : commit.decorations) {
    const ChipLook look = chip_look(p, deco.kind);
    const Point origin{x, top};
    // Each chip is measured whole before it is painted, so no chip is ever drawn past `limit`
    // except an elided first one.
    if (x + pill_size(c.text, deco.label, 12).width > limit) {
      // A label too wide for the whole line still shows its start; later
      // chips that do not fit are left out rather than squeezed.
      if (first) {
        // The room can drop to zero, and then the first label is elided to nothing.
        const float room = std::max(0.0f, limit - x - 12);
        const std::string shown = c.text.elide(deco.label, TextStyle::ui(12, 1), room);
        x += paint_pill(c.scene, c.text, c.theme, origin, shown, 12, look.fill, look.label);
      }
      break;
    }
    x += paint_pill(c.scene, c.text, c.theme, origin, deco.label, 12, look.fill, look.label);
    // Once one chip has been drawn, the next chip that does not fit ends the loop.
    first = false;
  }
  return x;
}

// The commit's dot on its lane, in the middle of its row; a merge's is
// larger and hollow. Compact rows take smaller dots.
void paint_node(const RowContext& c, const repo::CommitSummary& commit, const Rect& row) {
  const auto& p = c.theme.palette;
  const bool merge = commit.parents.size() > 1;
  const Point node{lane_center(c.list, commit.lane, c.lanes), row.top + c.m.row_height / 2};
  // A merge gets a larger dot (6.5 against 5, or 5 against 4 when compact) so that the hollow ring
  // drawn next stays visible.
  const float radius = c.m.compact ? (merge ? 5.0f : 4.0f) : (merge ? 6.5f : 5.0f);
  c.scene.fill_circle(node, radius, lane_color(p, commit.lane));
  // A small disc in the background colour turns the merge dot into a ring.
  if (merge) c.scene.fill_circle(node, c.m.compact ? 1.5f : 2.0f, p.background_color);
}

// One line: chips and summary on the left, author, time and id on the right.
void paint_compact_row(const RowContext& c, const repo::CommitSummary& commit, const Rect& row) {
  const auto& p = c.theme.palette;
  const float inset = c.theme.metrics.inset;
  paint_node(c, commit, row);

  // Puts the top of a line in `style` so the line is centred in the row's height.
  const auto top_of = [&](const TextStyle& style) { return row.top + (c.m.row_height - c.text.line_height(style)) / 2; };
  const TextStyle id_style = TextStyle::mono(12);
  const std::string_view short_id = prefix(commit.id, 7);
  // The short id is right-aligned `kIdRight` in from the list's right edge, and every other column
  // is measured back from it.
  const float id_left = c.list.right - kIdRight - c.text.width(short_id, id_style);
  c.text.draw(c.scene, short_id, {id_left, top_of(id_style)}, id_style, p.muted_color);

  // The right-hand part gives way first: the summary is what is read.
  const float room = id_left - inset - c.text_left;
  const TextStyle time_style = TextStyle::ui(11.5f);
  // The time and the author are each held to a fifth of the room. With 500 pixels, a time 80 wide
  // keeps 80 and an author 150 wide is cut to 100, leaving the rest to the chips and summary.
  const float time_width = std::min(c.text.width(commit.relative_time, time_style), room / 5);
  const float time_left = id_left - inset - time_width;
  // When the room is negative, the widths above go negative too; the max still hands `draw` the
  // minimum width.
  c.text.draw(c.scene, commit.relative_time, {time_left, top_of(time_style)}, time_style, p.muted_color,
              std::max(time_width, kMinTextWidth));
  const TextStyle author_style = TextStyle::ui(12);
  const float author_width = std::min(c.text.width(commit.author_name, author_style), room / 5);
  const float author_left = time_left - inset - author_width;
  c.text.draw(c.scene, commit.author_name, {author_left, top_of(author_style)}, author_style, p.soft_text_color,
              std::max(author_width, kMinTextWidth));

  const float summary_limit = author_left - inset;
  float x = c.text_left;
  if (!commit.decorations.empty()) {
    const float chip_top = row.top + (c.m.row_height - c.m.chip_height) / 2;
    // Chips may take at most 45% of the summary's span. For text_left 100 and summary_limit 500
    // the chips stop at 100 + 400 * 0.45 = 280, and the summary starts wherever they ended.
    x = paint_chips(c, commit, x, chip_top, c.text_left + std::max(summary_limit - c.text_left, 0.0f) * 0.45f);
  }
  const TextStyle summary_style = TextStyle::ui(13, 1);
  c.text.draw(c.scene, commit.summary, {x, top_of(summary_style)}, summary_style, p.text_color,
              std::max(summary_limit - x, kMinTextWidth));
}

void paint_row(const RowContext& c, const repo::CommitSummary& commit, const Rect& row) {
  const auto& p = c.theme.palette;
  const float inset = c.theme.metrics.inset;
  paint_node(c, commit, row);

  const TextStyle id_style = TextStyle::mono(12);
  const std::string_view short_id = prefix(commit.id, 7);
  const float id_left = c.list.right - kIdRight - c.text.width(short_id, id_style);
  c.text.draw(c.scene, short_id, {id_left, row.top + c.m.id_top}, id_style, p.muted_color);

  const bool chips = !commit.decorations.empty();
  // Chips take their own line at `top_pad`, so where they end does not move the summary and the
  // return value is dropped.
  if (chips) (void)paint_chips(c, commit, c.text_left, row.top + c.m.top_pad, id_left - inset);

  // Without chips the summary shares the id's line and stops `inset` short of it; with chips it
  // goes on the line under them and runs to the id column's right edge.
  const float summary_top = chips ? row.top + c.m.top_pad + c.m.chip_height + c.m.chip_gap : row.top + c.m.id_top;
  const float summary_right = chips ? c.list.right - kIdRight : id_left - inset;
  c.text.draw(c.scene, commit.summary, {c.text_left, summary_top}, TextStyle::ui(13, 1), p.text_color,
              std::max(summary_right - c.text_left, kMinTextWidth));

  const float meta_top = summary_top + c.m.title_height + c.m.meta_gap;
  const TextStyle time_style = TextStyle::ui(11.5f);
  // A long name gives way to the time after it, down to a few characters.
  const std::string time_text = "\u00b7  " + commit.relative_time;
  const float meta_room = c.list.right - kIdRight - c.text_left;
  // The author gets what the time leaves, but never less than six minimum widths (72) unless the
  // line itself is shorter. With meta_room 100 and a time 90 wide, 100 - inset - 90 is small, so
  // the author gets 72.
  const float author_room =
      std::max(meta_room - inset - c.text.width(time_text, time_style), std::min(meta_room, 6 * kMinTextWidth));
  // `draw` returns the size it actually drew, so the time follows the visible name and not the
  // room the name was allowed.
  const float author_width =
      c.text.draw(c.scene, commit.author_name, {c.text_left, meta_top}, TextStyle::ui(12), p.text_color,
                  std::max(author_room, kMinTextWidth))
          .width;
  const float time_left = c.text_left + author_width + inset;
  const float time_top = meta_top + (c.m.meta_height - c.text.line_height(time_style)) / 2;
  c.text.draw(c.scene, time_text, {time_left, time_top}, time_style, p.muted_color,
              std::max(c.list.right - kIdRight - time_left, kMinTextWidth));

  // The separator sits halfway into the gap below the row.
  const float separator = row.bottom + c.m.row_gap / 2;
  c.scene.line({c.list.left + 8, separator}, {c.list.right - 8, separator}, p.lift(0.35f));
}

}  // namespace

HistoryRowMetrics history_row_metrics(TextRenderer& text, const Theme& theme, bool compact) {
  HistoryRowMetrics m;
  // The chip height is measured on an empty label, so it is the same for every chip.
  m.chip_height = pill_size(text, "", 12).height;
  m.title_height = h(text, 13, 1);
  m.meta_height = h(text, 12, 0);
  // `top_pad`, `chip_gap`, `meta_gap` and `id_top` are not set here; they keep the values
  // `HistoryRowMetrics` gives them.
  if (compact) {
    // About thirty rows in an 800-pixel window.
    m.row_gap = 2;
    // The compact row height is the tallest of a chip plus 4, a title line plus 8, and 24 pixels.
    m.row_height = std::max({m.chip_height + 4, m.title_height + 8, 24.0f});
    m.compact = true;
    return m;
  }
  m.row_gap = theme.metrics.pad;
  // A full row stacks the chip line, the summary and the author line with their gaps and a pad,
  // and is never under 68 pixels. Rows without chips use the same height.
  m.row_height = std::max(m.chip_height + m.top_pad + m.chip_gap + m.title_height + m.meta_gap + m.meta_height +
                              theme.metrics.pad,
                          68.0f);
  return m;
}

std::string history_count_text(const HistoryHeaderView& view) {
  // Examples: while a filter is still searching, "Searching… 3 found"; when it is done, "1 commit
  // matches" or "2 commits match"; with no filter and more to load, "50 commits shown".
  const auto commits = [](std::size_t n) { return std::to_string(n) + (n == 1 ? " commit" : " commits"); };
  if (view.filter) {
    if (!view.filter->done) return "Searching\u2026 " + std::to_string(view.filter->found) + " found";
    return commits(view.filter->found) + (view.filter->found == 1 ? " matches" : " match");
  }
  return commits(view.commits) + (view.continues ? " shown" : "");
}

HistoryHeader paint_history_header(Scene& scene, TextRenderer& text, const Rect& pane, const Theme& theme,
                                   const HistoryHeaderView& view) {
  const auto& p = theme.palette;
  HistoryHeader out;
  // At least 32 pixels, or one line of text plus 16.
  out.height = std::max(h(text, 12, 0) + 16, 32.0f);
  const Rect band{pane.left, pane.top, pane.right, pane.top + out.height};
  scene.fill_rect(band, p.surface_color);
  scene.line({band.left, band.bottom - 0.5f}, {band.right, band.bottom - 0.5f}, p.edge(p.surface_color));

  const TextStyle label = TextStyle::ui(11.5f, 1);
  // Toggles from the right: each is on when filled with the accent.
  float right = band.right - 12;
  // Toggles are laid out right to left and each one moves `right` to 8 pixels left of itself, so
  // "Compact" ends up rightmost with "Current branch" beside it.
  const auto toggle = [&](std::string_view name, bool on) {
    const float width = text.width(name, label) + 16;
    const Rect rect{right - width, band.top + 5, right, band.bottom - 5};
    if (on) scene.fill_rounded_rect(rect, 6, p.accent_color);
    else host::ui::paint_card(scene, theme, rect, 6, p.background_color);
    text.draw_in(scene, name, rect, label, on ? p.text_on(p.accent_color) : p.muted_color, host::ui::Align::Center);
    right = rect.left - 8;
    return rect;
  };
  out.compact_toggle = toggle("Compact", view.compact);
  out.current_branch_toggle = toggle("Current branch", view.current_branch);

  const TextStyle count_style = TextStyle::ui(12);
  const std::string count = history_count_text(view);
  const float count_left = band.left + 16;
  // The filter takes what the count leaves, within bounds; a band too narrow
  // for a useful input has none.
  const float count_width = std::min(text.width(count, count_style), std::max(right - count_left, kMinTextWidth));
  // The filter takes at most 240 pixels and exists only when it gets 90 or more. With right 700,
  // count_left 16 and a count 100 wide, 700 - 128 = 572, so it gets 240. Otherwise `filter_input`
  // stays empty and the count may use the whole width.
  const float filter_width = std::min(240.0f, right - (count_left + count_width + 12));
  if (filter_width >= 90) out.filter_input = Rect{right - filter_width, band.top + 4, right, band.bottom - 4};
  const float count_room = (out.filter_input.empty() ? right : out.filter_input.left - 12) - count_left;
  text.draw(scene, count, {count_left, band.top + (out.height - text.line_height(count_style)) / 2}, count_style,
            p.muted_color, std::max(count_room, kMinTextWidth));
  return out;
}

HistoryList paint_history_list(Scene& scene, TextRenderer& text, const Rect& list, const Theme& theme,
                               std::span<const repo::CommitSummary> commits, std::span<const repo::GraphEdge> edges,
                               std::size_t graph_width, std::size_t selected_commit, float scroll, bool compact,
                               ListEnd end) {
  HistoryList out;
  out.metrics = history_row_metrics(text, theme, compact);
  const HistoryRowMetrics& m = out.metrics;
  const auto& p = theme.palette;
  // Rows are evenly spaced, so a row's position follows from its index alone.
  const float step = m.row_height + m.row_gap;
  const std::size_t end_rows = end == ListEnd::None ? 0 : 1;
  // The end row counts as one more row in the scrollable height, plus 8 pixels below it.
  out.content_height = static_cast<float>(commits.size() + end_rows) * step + 8;
  const float first_top = list.top - scroll;
  auto row_top = [&](std::size_t i) { return first_top + static_cast<float>(i) * step; };
  auto row_middle = [&](std::size_t i) { return row_top(i) + m.row_height / 2; };

  scene.fill_rect(list, p.background_color);
  const host::ui::ClipGuard clip_layer(scene, list);
  const Rect clip = scene.clip();
  // At least one slot, and never more than the graph needs or the list allows.
  const std::size_t lanes = std::min(std::max<std::size_t>(graph_width, 1), visible_lanes(list));

  // The selection is painted first so that edges and dots draw over it.
  if (selected_commit < commits.size()) {
    const Rect row{list.left, row_top(selected_commit), list.right, row_top(selected_commit) + m.row_height};
    if (row.bottom > clip.top && row.top < clip.bottom) paint_row_selection(scene, p, row);
  }

  // Edges go under the rows so each commit's dot covers the ends of the edges that meet it.
  for (const auto& edge : edges) {
    const float y0 = row_middle(edge.row);
    const float y1 = row_middle(edge.parent_row);
    // Only edges lying wholly above or wholly below the list are skipped; an edge that passes
    // through the list is drawn even when both of its rows are off screen.
    if (std::max(y0, y1) < list.top || std::min(y0, y1) > list.bottom) continue;
    const float x0 = lane_center(list, edge.from_lane, lanes);
    const float x1 = lane_center(list, edge.to_lane, lanes);
    Path path;
    path.move_to({x0, y0});
    // An edge within one lane is a straight segment. A lane change is an S curve whose two control
    // points sit at the vertical midpoint, above the start lane and above the end lane.
    if (std::abs(x1 - x0) < 0.5f) {
      path.line_to({x1, y1});
    } else {
      const float half = (y0 + y1) / 2;
      path.cubic_to({x0, half}, {x1, half}, {x1, y1});
    }
    // A curve takes the colour of the higher of its two lanes.
    scene.stroke_path(path, 2, lane_color(p, std::max(edge.from_lane, edge.to_lane)));
  }

  // Rows that reach into the list: every row whose top lies above the list's
  // bottom. Computed, not searched, so long histories cost nothing off screen.
  std::size_t reaching = 0;
  if (!commits.empty() && first_top < list.bottom) {
    // Example: bottom 400, first_top 0 and step 76 give ceil(400 / 76) = 6; row_top(5) = 380 lies
    // above the bottom and row_top(6) = 456 does not, so 6 rows reach. The two loops correct any
    // float rounding by one row either way.
    const auto n = static_cast<std::size_t>(std::ceil((list.bottom - first_top) / step));
    reaching = std::min(commits.size(), n);
    while (reaching > 0 && row_top(reaching - 1) >= list.bottom) --reaching;
    while (reaching < commits.size() && row_top(reaching) < list.bottom) ++reaching;
  }
  out.rows.reserve(reaching);
  // Text starts after every slot in use, so the summary column lines up across all rows.
  const RowContext context{scene, text, theme, list, m,
                           list.left + kGraphLeft + kLaneStep * static_cast<float>(lanes) + kTextAfterGraph, lanes};
  for (std::size_t i = 0; i < reaching; ++i) {
    const Rect row{list.left, row_top(i), list.right, row_top(i) + m.row_height};
    // Every index from 0 up gets a rectangle, including rows scrolled above the list, so `rows[i]`
    // is always commit i's row even though only rows inside the clip are painted.
    out.rows.push_back(row);
    if (row.bottom <= clip.top || row.top >= clip.bottom) continue;
    if (compact) paint_compact_row(context, commits[i], row);
    else paint_row(context, commits[i], row);
  }

  if (end != ListEnd::None) {
    // The end row sits in the slot after the last commit.
    const Rect row{list.left, row_top(commits.size()), list.right, row_top(commits.size()) + m.row_height};
    if (row.top < list.bottom && row.bottom > list.top) {
      // The hit area is only the part of the row that is visible.
      out.load_more = row.intersected(list);
      const Rect pill{row.left + 16, row.top + 6, row.right - 16, row.bottom - 6};
      host::ui::paint_card(scene, theme, pill, 8, p.surface_color);
      const bool loading = end == ListEnd::LoadingMore;
      text.draw_in(scene, loading ? std::string_view("Loading\u2026") : kLoadMore, pill, TextStyle::ui(12.5f, 1),
                   loading ? p.muted_color : p.accent_color, host::ui::Align::Center);
    }
  }
  return out;
}

void paint_row_selection(Scene& scene, const host::ui::Palette& p, const Rect& row) {
  scene.fill_rect(row, p.lift(0.72f));
  // A 3-pixel accent bar on the left edge marks the selected row.
  scene.fill_rect({row.left, row.top, row.left + 3, row.bottom}, p.accent_color);
}

void paint_file_row(Scene& scene, TextRenderer& text, const host::ui::Palette& p, const Rect& panel, float left,
                    float y, const repo::FileEntry& file, bool binary) {
  const float width = panel.width() - 40;
  // A NUL-terminated one-character buffer turns the status letter into a string.
  const char letter[2] = {status_letter(file.kind), '\0'};
  text.draw(scene, letter, {left, y}, TextStyle::mono(12), status_color(p, file.kind));
  // The name stops 80 pixels short of the text width, which leaves room for the counts drawn at
  // the right.
  text.draw(scene, repo::shown_name(file), {left + 18, y}, TextStyle::ui(12), p.text_color, width - 80);
  // A binary file shows no line counts.
  if (binary) return;
  const std::string counts = "+" + std::to_string(file.additions) + " -" + std::to_string(file.deletions);
  const TextStyle counts_style = TextStyle::mono(11.5f);
  text.draw(scene, counts, {panel.right - 20 - text.width(counts, counts_style), y + 1}, counts_style, p.muted_color);
}

FileDiffPanel paint_file_diff_panel(Scene& scene, TextRenderer& text, const Rect& panel, const Theme& theme,
                                    const repo::FileEntry& file, const diff::FileDiff* diff, DiffViewOptions options,
                                    float scroll) {
  const auto& p = theme.palette;
  const float row_height = h(text, 12, 0);
  // A fixed 36-pixel band heads the panel, above the diff.
  const Rect band{panel.left + 1, panel.top, panel.right, panel.top + 36};
  paint_row_selection(scene, p, band);
  scene.line({band.left, band.bottom - 0.5f}, {band.right, band.bottom - 0.5f}, p.edge(p.surface_color));
  paint_file_row(scene, text, p, panel, panel.left + 20, band.top + (band.height() - row_height) / 2, file,
                 diff != nullptr && diff->is_binary);

  // Diffs shown here can never be edited, whatever options the caller passed.
  options.read_only = true;
  DiffViewState state;
  state.scroll = scroll;
  const Rect body{panel.left + 1, band.bottom, panel.right, panel.bottom};
  // Returns the band under the file's path, so a press on it can be matched to the file, together
  // with the extent of the diff body.
  return {{file.path, band}, paint_diff_body(scene, text, body, theme, diff, options, state).extent};
}


CommitDetail paint_commit_detail(Scene& scene, TextRenderer& text, const Rect& panel, const Theme& theme,
                                 const repo::CommitSummary& commit, const CommitDetailView& view) {
  CommitDetail out;
  const auto& p = theme.palette;
  const Color edge = p.edge(p.surface_color);
  scene.fill_rect(panel, p.surface_color);
  scene.line({panel.left + 0.5f, panel.top}, {panel.left + 0.5f, panel.bottom}, edge);
  const host::ui::ClipGuard clip_layer(scene, panel);

  // Literal files (the demonstration's) have no diffs.
  const bool literal = !commit.files.empty();
  const repo::CommitChanges* loaded = literal ? nullptr : view.changes;
  const std::span<const repo::FileEntry> files =
      literal ? std::span<const repo::FileEntry>(commit.files)
              : loaded ? std::span<const repo::FileEntry>(loaded->files) : std::span<const repo::FileEntry>();
  // Diffs line up with files by index, and an index past the last diff gives null.
  const auto diff_at = [&](std::size_t i) -> const diff::FileDiff* {
    return loaded != nullptr && i < loaded->diffs.size() ? &loaded->diffs[i] : nullptr;
  };
  // A selected file replaces the whole detail view with its diff; a path that is not among the
  // files falls through to the details.
  if (view.selected_file) {
    const auto it = std::ranges::find(files, *view.selected_file, &repo::FileEntry::path);
    if (it != files.end()) {
      const auto i = static_cast<std::size_t>(it - files.begin());
      FileDiffPanel shown = paint_file_diff_panel(scene, text, panel, theme, *it, diff_at(i), view.diff_options,
                                                  view.diff_scroll);
      out.files.push_back(std::move(shown.band));
      out.diff_extent = shown.diff_extent;
      return out;
    }
  }

  const float left = panel.left + 20;
  const float width = panel.width() - 40;
  // The details scroll as a whole; `view.scroll` moves everything up.
  float y = panel.top + 20 - view.scroll;

  // `draw_wrapped` returns the height it used, which moves `y` on.
  y += text.draw_wrapped(scene, commit.summary, {left, y}, TextStyle::ui(16, 2), p.text_color, width) + 14;

  host::ui::paint_avatar(scene, text, theme, {left, y}, 32, host::ui::initials_for_name(commit.author_name),
                         identity_color(p, commit.author_email));
  text.draw(scene, commit.author_name, {left + 42, y}, TextStyle::ui(13, 1), p.text_color, width - 42);
  text.draw(scene, commit.author_email, {left + 42, y + 17}, TextStyle::ui(12), p.muted_color, width - 42);
  y += 44;

  // Each label row is 22 pixels high, with the value set 70 pixels in.
  auto label_row = [&](std::string_view label, std::string_view value, const TextStyle& value_style) {
    text.draw(scene, label, {left, y}, TextStyle::ui(12), p.muted_color);
    text.draw(scene, value, {left + 70, y}, value_style, p.text_color, width - 70);
    y += 22;
  };
  label_row("commit", prefix(commit.id, 12), TextStyle::mono(12));
  label_row("date", commit.relative_time, TextStyle::ui(12));
  if (!commit.parents.empty()) {
    std::string parents;
    for (const auto& parent : commit.parents) {
      if (!parents.empty()) parents += ", ";
      parents += prefix(parent, 7);
    }
    label_row("parents", parents, TextStyle::mono(12));
  }
  if (!commit.decorations.empty()) {
    std::string refs;
    for (const auto& deco : commit.decorations) {
      if (!refs.empty()) refs += ", ";
      refs += deco.label;
    }
    label_row("refs", refs, TextStyle::ui(12));
  }

  y += 8;
  scene.line({left, y}, {panel.right - 20, y}, edge);
  y += 14;

  if (!commit.body.empty()) {
    y += text.draw_wrapped(scene, commit.body, {left, y}, TextStyle::ui(13), p.soft_text_color, width) + 18;
  }

  const auto quiet_line = [&](std::string_view line) {
    y += text.draw_wrapped(scene, line, {left, y}, TextStyle::ui(12), p.muted_color, width) + 10;
  };
  // Loaded changes decide what follows, in this order: still being read (a loading line, or
  // nothing at all), a read error, the merge note, and no files at all.
  if (!literal) {
    if (loaded == nullptr) {
      if (view.loading) quiet_line(kLoadingChanges);
      return out;
    }
    if (loaded->error) {
      quiet_line(*loaded->error);
      return out;
    }
    if (loaded->merge && loaded->parent)
      quiet_line("Merge: changes against the first parent " + std::string(prefix(*loaded->parent, 7)));
    // "No files changed" is shown only when no files were held back either.
    if (files.empty() && loaded->more_files == 0) {
      quiet_line("No files changed");
      return out;
    }
  }

  if (!files.empty()) {
    text.draw(scene, "Changed files", {left, y}, TextStyle::ui(12, 2), p.muted_color);
    const Rect clip = scene.clip();
    const float row_height = h(text, 12, 0);
    const float header_y = y;
    for (std::size_t i = 0; i < files.size(); ++i) {
      y += kFileRowStep;
      // Rows above the clip are skipped and the loop stops at the first row below it, so a long
      // file list costs nothing off screen.
      if (y + row_height + 1 <= clip.top) continue;
      if (y >= clip.bottom) break;
      paint_file_row(scene, text, p, panel, left, y, files[i], diff_at(i) != nullptr && diff_at(i)->is_binary);
      // The hit row starts 6 pixels above the text and is one row step high; it is clipped, and
      // only its visible part is recorded.
      const Rect row = Rect{panel.left + 1, y - 6, panel.right, y - 6 + kFileRowStep}.intersected(clip);
      if (!row.empty()) out.files.push_back({files[i].path, row});
    }
    // `y` is set as if every row had been drawn, since the loop may have stopped early.
    y = header_y + kFileRowStep * static_cast<float>(files.size());
  }
  if (loaded != nullptr && loaded->more_files > 0) {
    // One row step is left free before the count of files that are not listed.
    y += kFileRowStep;
    const std::size_t n = loaded->more_files;
    quiet_line(std::to_string(n) + (n == 1 ? " more file" : " more files") + " not listed");
  }
  return out;
}

}  // namespace draw
