/*
 * Paints the whole window from a FrameView and records, in FrameMemory, every rectangle that later
 * input handling needs, such as tabs, buttons, lists, scroll extents and hunk buttons. paint_frame
 * first resets those stored regions, then paints the welcome card when no repository is open, the
 * loading band while the first snapshot is read, or else the full frame. The full frame is a
 * toolbar laid out in one to three rows by the available width, then the current screen's content.
 * The Changes screen pairs the file panel with the diff, History pairs the commit list with the
 * commit detail, and Branches has its own screen. Each text input in FrameInputs is laid out to
 * the rectangle it was painted in, or to an empty one when it is not shown. In the narrow layout
 * the side pane slides over a scrim, following the flap's openness.
 */
#include "draw/frame.hpp"

#include <algorithm>
#include <array>
#include <map>
#include <span>

#include "draw/branches_screen.hpp"
#include "draw/common.hpp"
#include "draw/diff_view.hpp"
#include "draw/history_screen.hpp"
#include "host/nav_split.hpp"
#include "host/widgets.hpp"
#include "util/utf8.hpp"

namespace draw {

using host::ui::Align;
using host::ui::Color;

namespace {

constexpr std::string_view kWelcomeGlyph = "\u2442";  // ⑂

// One tab, naming the screen it selects; kTabs gives the tabs' left-to-right order, and
// measure_toolbar and paint_tabs both index by that position.
struct TabSpec {
  Screen screen;
  std::string_view label;
};
// Positions here match Toolbar::tab_w, so reordering these entries reorders both the measured
// widths and the painted tabs together.
constexpr std::array<TabSpec, 3> kTabs = {{{Screen::Changes, "Changes"},
                                           {Screen::History, "History"},
                                           {Screen::Branches, "Branches & Remotes"}}};

// A line along the bottom edge of a rectangle, inside it.
void bottom_line(Scene& scene, const Rect& r, const Color& color) {
  // Offsetting by half a unit puts a one-unit line on the rectangle's last row instead of letting
  // it straddle the bottom edge.
  scene.line({r.left, r.bottom - 0.5f}, {r.right, r.bottom - 0.5f}, color);
}

// The remembered repositories under the path row, as many as fit: the
// folder's name over its path, both elided to the card. One that is gone is
// dimmed but still listed, so that pressing it says why it does not open.
void paint_recent(Scene& scene, TextRenderer& text, const Theme& theme, const std::vector<RecentRepository>& recent,
                  const Rect& area, FrameMemory& memory) {
  // An empty list paints nothing, not even the heading, and records no rows.
  if (recent.empty()) return;
  const auto& p = theme.palette;
  const TextStyle heading = TextStyle::ui(12, 2);
  const TextStyle name_style = TextStyle::ui(13, 2);
  const TextStyle path_style = TextStyle::ui(11.5f);
  const float heading_h = text.line_height(heading);
  // If even the heading does not fit, neither does any row, so nothing is painted.
  if (area.top + heading_h > area.bottom) return;
  text.draw(scene, "Recent repositories", {area.left + 4, area.top}, heading, p.muted_color, area.width() - 8);
  const float name_h = text.line_height(name_style), path_h = text.line_height(path_style);
  // A row holds the name, a gap of 2, the path and 12 of padding, with a floor of 40; with a name
  // line of 18 and a path line of 15 that gives 47.
  const float row_h = std::max(name_h + 2 + path_h + 12, 40.0f);
  float y = area.top + heading_h + 8;
  for (const RecentRepository& entry : recent) {
    // The loop stops at the first row that would overflow, so recent_rows always holds the leading
    // part of `recent` in order, and row i belongs to recent[i].
    if (y + row_h > area.bottom) break;
    const Rect r{area.left, y, area.right, y + row_h};
    host::ui::paint_card(scene, theme, r, 8, p.surface_color);
    // Centres the two-line block of name and path vertically in the card.
    const float text_top = r.top + (row_h - (name_h + 2 + path_h)) / 2;
    const float w = r.width() - 24;
    const Color name_color = entry.exists ? p.text_color : p.muted_color.with_alpha(0.6f);
    const Color path_color = entry.exists ? p.muted_color : p.muted_color.with_alpha(0.45f);
    text.draw(scene, entry.name, {r.left + 12, text_top}, name_style, name_color, w);
    text.draw(scene, entry.path, {r.left + 12, text_top + name_h + 2}, path_style, path_color, w);
    // Only painted rows are recorded, so a repository below the fold cannot be pressed.
    memory.recent_rows.push_back(r);
    y += row_h + 6;
  }
}

void paint_welcome(Scene& scene, TextRenderer& text, const Theme& theme, const FrameView& view, FrameInputs inputs,
                   FrameMemory& memory) {
  const auto& p = theme.palette;
  const Rect& c = view.content;
  const float width = c.width(), height = c.height();
  // The card keeps 24 on each side and is at most 520 wide: content 1000 wide gives 520, content
  // 400 wide gives 352.
  const float card_w = std::min(width - 48, 520.0f);
  const float card_l = c.left + (width - card_w) / 2;
  const float card_r = card_l + card_w;
  // The card starts 30% of the way down the content, but never closer than 80 to its top.
  const float top = c.top + std::max(0.3f * height, 80.0f);
  // Only the card's left and right edges are used, as the span the centred lines are drawn in.
  const Rect card{card_l, top, card_r, top + 200};

  // A 44-square icon tile, centred horizontally at the card's top.
  const Rect icon = Rect::from_xywh(c.left + (width - 44) / 2, top, 44, 44);
  scene.fill_rounded_rect(icon, 12, p.chip_color);
  text.draw_in(scene, kWelcomeGlyph, Rect{icon.left, icon.top + 8, icon.right, icon.top + 8 + text.line_height(TextStyle::ui(24, 3))},
               TextStyle::ui(24, 3), p.accent_color, Align::Center);

  auto centred = [&](std::string_view s, float y, const TextStyle& style, const Color& color) {
    const float line = text.line_height(style);
    text.draw_in(scene, s, Rect{card.left, y, card.right, y + line}, style, color, Align::Center);
  };
  centred("No repository open", top + 64, TextStyle::ui(20, 3), p.text_color);
  centred("Open a git repository to view its changes, history and branches.", top + 94, TextStyle::ui(13), p.muted_color);

  const float row = top + 134;
  // The folder chooser, when offered, takes 92 plus a gap of 10 out of the path input's width.
  const float chooser_w = view.offer_folder_chooser ? 102 : 0;
  // The input ends 102 short of the card's right edge to leave the Open button and its gap, and
  // another 102 short when the chooser is shown.
  memory.repository_path_input = Rect{card_l, row, card_r - 102 - chooser_w, row + 40};
  // With card_r at 760: Open spans 668–760, the chooser 566–658, and the input ends at 556.
  memory.open_button = Rect{card_r - 92, row, card_r, row + 40};
  // The input must be laid out before it paints, because it paints into the rectangle it was last
  // given.
  inputs.repository_path.layout(memory.repository_path_input);
  inputs.repository_path.paint(scene, text, theme, TextStyle::ui(13));
  host::ui::Button open;
  open.rect = memory.open_button;
  open.label = "Open";
  open.label_style = TextStyle::ui(14, 2);
  open.style = host::ui::ButtonStyle::Primary;
  open.radius = 8;
  // Open is disabled while the path field holds only white space or nothing.
  open.enabled = !util::trim(inputs.repository_path.text()).empty();
  host::ui::paint_button(scene, text, theme, open);
  if (view.offer_folder_chooser) {
    memory.choose_folder_button = Rect{card_r - 194, row, card_r - 102, row + 40};
    host::ui::Button choose;
    choose.rect = memory.choose_folder_button;
    choose.label = "Open\u2026";
    choose.label_style = TextStyle::ui(14, 2);
    choose.radius = 8;
    host::ui::paint_button(scene, text, theme, choose);
  }

  // A notice here, such as why a path did not open, is drawn in the removal colour under the path
  // row.
  if (view.notice) centred(*view.notice, row + 56, TextStyle::ui(12.5f), p.removed_color);
  // Recent repositories fill the space from 84 below the path row down to 16 above the content's
  // bottom.
  paint_recent(scene, text, theme, view.recent, Rect{card_l, row + 84, card_r, c.bottom - 16}, memory);
}

// Toolbar sizes measured once per frame by measure_toolbar and shared by the painters below, so
// every part of the toolbar agrees on the same heights and widths.
struct Toolbar {
  float s = 0, control_w = 0, toggle_w = 0, c = 0, t = 0, u = 0, r = 0, r2 = 0;
  std::array<float, 3> tab_w{};
  float tab_card_w = 0;
};

Toolbar measure_toolbar(TextRenderer& text, const Rect& content) {
  Toolbar m;
  const TextStyle label = TextStyle::ui(12, 1);
  // Each half of the layout switch fits the wider of its two labels plus 24; the whole control is
  // both halves plus 6.
  m.s = std::max(text.width("Unified", label), text.width("Split", label)) + 24;
  m.control_w = 2 * m.s + 6;
  m.toggle_w = text.width("Syntax", label) + 24;
  // The control height has a floor of 32.
  m.c = std::max(h(text, 13, 1) + 14, 32.0f);
  m.t = h(text, 15, 3);
  m.u = h(text, 11.5f, 0);
  // The first row fits the title-and-status block with 9 above, 3 between and 9 below, or a
  // control with 12 of margin, whichever is taller, and is at least 56.
  m.r = std::max({m.t + 9 + 3 + m.u + 9, m.c + 12, 56.0f});
  // Second and third rows hold only controls, so they are at least 44 high.
  m.r2 = std::max(m.c + 12, 44.0f);
  // Tabs get 16 of padding instead of 28 when the content is under 420 wide.
  const float extra = content.width() < 420 ? 16 : 28;
  float sum = 0;
  for (std::size_t i = 0; i < kTabs.size(); ++i) {
    m.tab_w[i] = text.width(kTabs[i].label, TextStyle::ui(13, 1)) + extra;
    sum += m.tab_w[i];
  }
  // The tab card adds 6 before the first tab and after each of the three, 24 in all, matching
  // paint_tabs' steps.
  m.tab_card_w = sum + 24;
  return m;
}

void paint_tabs(Scene& scene, TextRenderer& text, const Theme& theme, const Toolbar& m, float left, float row_top,
                float row_h, Screen current, FrameMemory& memory) {
  const auto& p = theme.palette;
  // The tab card is centred vertically in its row at the control height.
  const float top = row_top + (row_h - m.c) / 2;
  const Rect card{left, top, left + m.tab_card_w, top + m.c};
  host::ui::paint_card(scene, theme, card, 9, p.background_color);
  float x = left + 6;
  for (std::size_t i = 0; i < kTabs.size(); ++i) {
    const Rect tab{x, card.top, x + m.tab_w[i], card.bottom};
    const bool selected = kTabs[i].screen == current;
    // The selected tab is filled with the accent colour, inset 3 from the card's top and bottom.
    if (selected) scene.fill_rounded_rect(tab.inset(0, 3), 7, p.accent_color);
    text.draw_in(scene, kTabs[i].label, tab, TextStyle::ui(13, 1), selected ? p.text_on(p.accent_color) : p.muted_color,
                 Align::Center);
    // Each tab's rectangle is recorded with its screen so a press can be matched to a screen.
    memory.tabs.push_back({kTabs[i].screen, tab});
    x += m.tab_w[i] + 6;
  }
}

// Laid out from `right` leftwards: the Syntax toggle sits at the right edge, then a gap of 12,
// then the Unified/Split switch.
void paint_diff_controls(Scene& scene, TextRenderer& text, const Theme& theme, const Toolbar& m, float right,
                         float row_top, float row_h, const FrameView& view, FrameMemory& memory) {
  const auto& p = theme.palette;
  const TextStyle label = TextStyle::ui(12, 1);
  const float top = row_top + (row_h - m.c) / 2;
  const float toggle_l = right - m.toggle_w;
  const float control_l = toggle_l - 12 - m.control_w;
  const Rect control{control_l, top, control_l + m.control_w, top + m.c};
  host::ui::paint_card(scene, theme, control, 9, p.background_color);
  const float mid = (control.left + control.right) / 2;
  const Rect left_half{control.left, control.top, mid, control.bottom};
  const Rect right_half{mid, control.top, control.right, control.bottom};
  // The highlight on the active half is inset 3 on its outer edges but meets the midpoint exactly.
  if (view.side_by_side) scene.fill_rounded_rect(Rect{mid, control.top + 3, control.right - 3, control.bottom - 3}, 7, p.accent_color);
  else scene.fill_rounded_rect(Rect{control.left + 3, control.top + 3, mid, control.bottom - 3}, 7, p.accent_color);
  text.draw_in(scene, "Unified", left_half, label, view.side_by_side ? p.muted_color : p.text_on(p.accent_color), Align::Center);
  text.draw_in(scene, "Split", right_half, label, view.side_by_side ? p.text_on(p.accent_color) : p.muted_color, Align::Center);
  // Only the whole switch is recorded; its halves are not stored separately.
  memory.diff_layout_control = control;

  const Rect toggle{toggle_l, top, right, top + m.c};
  // The Syntax toggle is filled with the accent colour when on, and drawn as a plain card when
  // off.
  if (view.syntax_highlight) scene.fill_rounded_rect(toggle, 9, p.accent_color);
  else host::ui::paint_card(scene, theme, toggle, 9, p.background_color);
  text.draw_in(scene, "Syntax", toggle, label, view.syntax_highlight ? p.text_on(p.accent_color) : p.muted_color, Align::Center);
  memory.syntax_toggle = toggle;
}

// Three bars 2 high and 6 apart make a block 14 high (6·2+2), centred vertically and inset 8 at
// each side.
void paint_navigation_button(Scene& scene, const Theme& theme, const Rect& r, bool open) {
  const auto& p = theme.palette;
  if (open) scene.fill_rounded_rect(r, 8, p.accent_color);
  else host::ui::paint_card(scene, theme, r, 8, p.background_color);
  const Color bar = open ? p.text_on(p.accent_color) : p.muted_color;
  const float top = r.top + (r.height() - 14) / 2;
  for (int i = 0; i < 3; ++i)
    scene.fill_rounded_rect(Rect{r.left + 8, top + 6.0f * i, r.right - 8, top + 6.0f * i + 2}, 1, bar);
}

void paint_title_block(Scene& scene, TextRenderer& text, const Theme& theme, const FrameView& view, const Toolbar& m,
                       float left, float available, float row_top, FrameMemory& memory) {
  const auto& p = theme.palette;
  // Even when the title block is squeezed it still gets a width of 40.
  const float w = std::max(available, 40.0f);
  // Centres the title line, a gap of 3 and the status line within the first row's height.
  const float top = row_top + (m.r - (m.t + 3 + m.u)) / 2;
  const TextStyle name_style = TextStyle::ui(15, 3);
  const auto name = text.draw(scene, view.snapshot->name, {left, top}, name_style, p.text_color, w);

  const PillSize pill = pill_size(text, view.snapshot->head, 14);
  const float pill_left = left + name.width + 8;
  // The head pill is painted only when it fits wholly after the name; otherwise it is left out
  // rather than clipped.
  if (pill_left + pill.width <= left + w)
    paint_pill(scene, text, theme, {pill_left, top + (m.t - pill.height) / 2}, view.snapshot->head, 14, p.accent_color,
               p.text_on(p.accent_color));

  // Undo is offered only with a notice that offers it and no remote operation running, since
  // status_text then shows the remote text instead of the notice.
  const bool offers_undo = view.notice_offers_undo && view.notice && !view.running_remote;
  // A discard that can be undone, or a report of what went well, is news, not an error.
  const Color color = view.running_remote || offers_undo || view.notice_is_report ? p.muted_color
                      : view.notice                                             ? p.removed_color
                                                                                : p.muted_color;
  // The status text is kept in memory, so the text shown and the text stored are the same.
  memory.status_text = status_text(view);
  const float status_top = top + m.t + 3;
  const TextStyle status_style = TextStyle::ui(11.5f);
  const std::string_view undo = "Undo";
  const TextStyle undo_style = TextStyle::ui(11.5f, 2);
  // Room for "Undo" is its text width plus 12; the status is elided to what remains, but never to
  // less than 1.
  const float undo_width = offers_undo ? text.width(undo, undo_style) + 12 : 0;
  const auto drawn =
      text.draw(scene, memory.status_text, {left, status_top}, status_style, color, std::max(w - undo_width, 1.0f));
  // The status rectangle spans only the drawn text, at least 1 wide, so that Undo can follow right
  // after it.
  memory.status = Rect{left, status_top, left + std::max(drawn.width, 1.0f), status_top + m.u};
  if (offers_undo) {
    const float undo_left = memory.status.right + 10;
    text.draw(scene, undo, {undo_left, status_top}, undo_style, p.accent_color);
    // The hit area reaches 4 past the word on each side and 2 above and below: undo_width − 8 is
    // the text width + 4.
    memory.undo_button = Rect{undo_left - 4, status_top - 2, undo_left + undo_width - 8, status_top + m.u + 2};
  }
}

// While the first snapshot is read: the toolbar's band with the repository's
// name where the full frame will show it, and the quiet loading line below
// it in place of the status. Nothing else, since nothing else is known yet.
void paint_loading(Scene& scene, TextRenderer& text, const Theme& theme, const FrameView& view, FrameMemory& memory) {
  const auto& p = theme.palette;
  const Rect& c = view.content;
  // The same measurements as the full frame, so the band's height and the name's place match what
  // follows once loading ends.
  const Toolbar m = measure_toolbar(text, c);
  const Rect band{c.left, c.top, c.right, c.top + m.r};
  scene.fill_rect(band, p.surface_color);
  bottom_line(scene, band, p.edge(p.surface_color));
  // The same left margin of 20 as the wide layout's title.
  const float left = c.left + 20, w = std::max(c.width() - 40, 40.0f);
  const float top = c.top + (m.r - (m.t + 3 + m.u)) / 2;
  text.draw(scene, view.snapshot->name, {left, top}, TextStyle::ui(15, 3), p.text_color, w);
  memory.status_text = status_text(view);
  const float status_top = top + m.t + 3;
  const auto drawn = text.draw(scene, memory.status_text, {left, status_top}, TextStyle::ui(11.5f), p.muted_color, w);
  memory.status = Rect{left, status_top, left + std::max(drawn.width, 1.0f), status_top + m.u};
}

// Resolves the selected change to its file entry, or null when no area is selected or the index is
// past the end of that area's list.
const repo::FileEntry* selected_entry(const FrameView& view) {
  if (!view.selected_change.area) return nullptr;
  const auto& s = *view.snapshot;
  // Staged and Unstaged pick their own lists; any other area reads the untracked list.
  const std::vector<repo::FileEntry>* list = *view.selected_change.area == repo::ChangeArea::Staged     ? &s.staged
                                             : *view.selected_change.area == repo::ChangeArea::Unstaged ? &s.unstaged
                                                                                                          : &s.untracked;
  if (view.selected_change.index >= list->size()) return nullptr;
  return &(*list)[view.selected_change.index];
}

repo::DiffKey selected_key(const repo::FileEntry& entry, const FrameView& view) {
  // Only the staged area maps to true, so unstaged and untracked entries with the same path share
  // a key.
  return {entry.path, *view.selected_change.area == repo::ChangeArea::Staged};
}

// Lookup in the snapshot's diffs through their shown() accessor.
const diff::FileDiff* find_diff(const repo::SnapshotDiffs& diffs, const FrameView& view) {
  const repo::FileEntry* entry = selected_entry(view);
  return entry == nullptr ? nullptr : diffs.shown(selected_key(*entry, view));
}

// Plain map lookup, used for the diffs computed with white space ignored.
const diff::FileDiff* find_diff(const std::map<repo::DiffKey, diff::FileDiff>& diffs, const FrameView& view) {
  const repo::FileEntry* entry = selected_entry(view);
  if (entry == nullptr) return nullptr;
  auto it = diffs.find(selected_key(*entry, view));
  return it == diffs.end() ? nullptr : &it->second;
}

void paint_diff(Scene& scene, TextRenderer& text, const Theme& theme, const FrameView& view, const Rect& area,
                FrameMemory& memory) {
  const diff::FileDiff* file = find_diff(view.snapshot->diffs, view);
  // An untracked preview is used only when the snapshot holds no diff for the selection.
  const bool preview = file == nullptr && view.untracked_preview != nullptr;
  if (preview) file = view.untracked_preview;
  // While white space is ignored the view shows the other diff of the file;
  // one with no hunks at all has nothing white space could hide.
  diff::FileDiff no_hunks;
  // White space is ignored only for a real, non-binary diff that has hunks, with the toggle on and
  // the snapshot holding the whitespace-ignoring diffs.
  const bool ignoring = !preview && view.ignore_whitespace && view.snapshot->has_diffs_ignoring_whitespace && file != nullptr &&
                        !file->hunks.empty() && !file->is_binary;
  if (ignoring) {
    // Without a whitespace-ignoring diff for the file, an empty diff with the same path, old path
    // and language stands in, so the body reports that only white space changed.
    if (const diff::FileDiff* other = find_diff(view.snapshot->diffs_ignoring_whitespace, view)) {
      file = other;
    } else {
      no_hunks.path = file->path;
      no_hunks.old_path = file->old_path;
      no_hunks.language = file->language;
      file = &no_hunks;
    }
  }
  // Unstaged and untracked selections are in the working tree; staged ones are not.
  const bool working_tree = view.selected_change.area && *view.selected_change.area != repo::ChangeArea::Staged;
  // "Discard file" needs a repository root, a working-tree selection and a diff, and is never
  // offered for a read-only preview.
  const auto offer = view.has_repository_root && working_tree && file && !preview ? OfferDiscard::Yes : OfferDiscard::No;
  const DiffToggles toggles{view.show_whitespace, view.wrap_lines, view.ignore_whitespace};
  const DiffHeader header = paint_diff_header(scene, text, theme, area.left, area.top, area.right, file, offer,
                                              view.file_discard_armed, &toggles);
  // The header's rectangles are empty when not shown, so copying them also clears any left from
  // the last frame.
  memory.discard_file_button = header.discard_button;
  memory.show_whitespace_toggle = header.show_whitespace;
  memory.wrap_lines_toggle = header.wrap_lines;
  memory.ignore_whitespace_toggle = header.ignore_whitespace;
  Rect body{area.left, area.top + header.height, area.right, area.bottom};
  // The whitespace note takes precedence over a preview's note; at most one band is shown.
  const std::optional<std::string_view> band_note =
      ignoring ? std::optional<std::string_view>(kWhitespaceIgnoredNote)
               : preview && view.preview_note ? std::optional<std::string_view>(*view.preview_note) : std::nullopt;
  if (band_note) {
    // Why no hunk has buttons, or why the file ends early, in one line above the rows.
    const TextStyle style = TextStyle::ui(12);
    const float band_h = h(text, 12, 0) + 10;
    // The band is cut off at the body's bottom when the body is shorter than the band.
    const Rect band{body.left, body.top, body.right, std::min(body.top + band_h, body.bottom)};
    scene.fill_rect(band, theme.palette.surface_color);
    bottom_line(scene, band, theme.palette.edge(theme.palette.surface_color));
    text.draw(scene, *band_note, {band.left + 16, band.top + 5}, style, theme.palette.muted_color,
              std::max(band.width() - 32, 40.0f));
    // The rows start below the band, so the note never covers a line.
    body.top = band.bottom;
  }
  DiffViewState state;
  state.area = view.selected_change.area.value_or(repo::ChangeArea::Unstaged);
  state.armed_hunk = view.armed_hunk;
  state.hovered_hunk = view.hovered_hunk;
  state.scroll = view.diff_scroll;
  // Picking uses the toggle rather than `ignoring`, so lines stay unpickable even when the file
  // had no hunks to ignore.
  state.lines_pickable = !view.side_by_side && !view.ignore_whitespace && view.selected_change.area &&
                         *view.selected_change.area != repo::ChangeArea::Untracked;
  // The picked lines and the line to reveal are passed on only while lines may be picked.
  if (state.lines_pickable) {
    state.picked = view.picked_lines;
    state.reveal_line = view.reveal_line;
  }
  DiffViewOptions options;
  options.side_by_side = view.side_by_side;
  options.syntax_highlight = view.syntax_highlight;
  options.show_whitespace = view.show_whitespace;
  options.wrap_lines = view.wrap_lines;
  options.whitespace_ignored = ignoring;
  options.read_only = preview;
  // One cache in memory serves every diff painted, so highlighted lines keep their layout across
  // frames.
  options.code_lines = &memory.code_lines;
  const DiffBody painted = paint_diff_body(scene, text, body, theme, file, options, state);
  // These results let the next event hit-test hunk buttons and lines, and clamp the scroll offset
  // against the limit that was actually painted.
  memory.diff_body = body;
  memory.diff_metrics = painted.metrics;
  memory.diff_content_height = painted.content_height;
  memory.diff_extent = painted.extent;
  memory.hunk_buttons = painted.hunk_buttons;
  memory.diff_lines = painted.lines;
  memory.diff_scroll_painted = painted.scroll;
  if (view.focus_ring == FocusRing::Diff) host::ui::paint_focus_ring(scene, theme, body, 4);
}

void paint_changes_panel(Scene& scene, TextRenderer& text, const Theme& theme, const FrameView& view, const Rect& panel,
                         FrameInputs inputs, FrameMemory& memory) {
  // The commit message box comes out of the painted panel, so the input can only be laid out after
  // this call returns.
  const ChangesPanel painted =
      paint_changes_screen(scene, text, panel, theme, *view.snapshot, view.selected_change, view.file_list_scroll,
                           inputs.commit_message.text(), view.undo, view.focus_ring == FocusRing::List);
  memory.change_regions = painted.regions;
  memory.undo = painted.undo;
  memory.commit_message_box = painted.message_box;
  memory.file_list = painted.list;
  memory.file_list_extent = painted.extent;
  memory.file_layout = painted.layout;
  inputs.commit_message.layout(painted.message_box);
  inputs.commit_message.paint(scene, text, theme, TextStyle::ui(13));
}

void paint_history_pane(Scene& scene, TextRenderer& text, const Theme& theme, const FrameView& view, const Rect& pane,
                        FrameInputs inputs, FrameMemory& memory) {
  // Filtered rows, when present, replace the snapshot's commits for both the header's count and
  // the list.
  const auto& commits = view.history_rows ? *view.history_rows : view.snapshot->commits;
  const HistoryHeaderView header_view{.commits = commits.size(),
                                      .continues = view.history_continues,
                                      .compact = view.compact_history,
                                      .current_branch = view.history_current_branch,
                                      .filter = view.history_filter};
  const HistoryHeader header = paint_history_header(scene, text, pane, theme, header_view);
  memory.compact_history_toggle = header.compact_toggle;
  memory.current_branch_toggle = header.current_branch_toggle;
  memory.history_filter_input = header.filter_input;
  inputs.history_filter.layout(header.filter_input);
  // The filter input is painted only when the header gave it room; its layout is set either way.
  if (!header.filter_input.empty()) inputs.history_filter.paint(scene, text, theme, TextStyle::ui(12));
  const Rect list{pane.left, pane.top + header.height, pane.right, pane.bottom};
  // Filtered rows stand apart in the history: a dot each, no lines.
  const bool filtered = view.history_filter.has_value();
  // A filtered list never shows a load row; otherwise "loading" shows while more rows are being
  // fetched, and "load more" shows while more exist.
  const ListEnd end = filtered || !view.history_continues ? ListEnd::None
                      : view.history_loading_more         ? ListEnd::LoadingMore
                                                          : ListEnd::LoadMore;
  // Filtered rows get no graph edges and a graph one column wide.
  const HistoryList painted = paint_history_list(
      scene, text, list, theme, commits, filtered ? std::span<const repo::GraphEdge>() : view.graph->edges,
      filtered ? std::size_t{1} : view.snapshot->graph_width, view.selected_commit, view.history_list_scroll, view.compact_history,
      end);
  memory.load_more_row = painted.load_more;
  memory.history_list = list;
  memory.history_content_height = painted.content_height;
  memory.commit_rows = painted.rows;
  memory.history_metrics = painted.metrics;
}

}  // namespace

// For a repository named "app" this gives "Loading app…".
std::string loading_text(std::string_view name) { return "Loading " + std::string(name) + "\u2026"; }

// The first case that applies wins: loading, then a running remote operation, then a notice, then
// a count of pending changes; the last case reads the snapshot, so one must exist by then.
std::string status_text(const FrameView& view) {
  if (view.loading && view.snapshot) return loading_text(view.snapshot->name);
  if (view.running_remote) return view.remote_running_text;
  if (view.notice) return *view.notice;
  const auto& s = *view.snapshot;
  const std::size_t n = s.staged.size() + s.unstaged.size() + s.untracked.size();
  // Counts staged, unstaged and untracked entries: 1 gives "1 pending change", 3 gives "3 pending
  // changes".
  return std::to_string(n) + " pending change" + (n == 1 ? "" : "s");
}

void paint_frame(Scene& scene, TextRenderer& text, const Theme& theme, const FrameView& view, FrameInputs inputs,
                 FrameMemory& memory) {
  const auto& p = theme.palette;
  const Rect& c = view.content;
  scene.fill_rect(c, p.background_color);

  // Everything stored is rebuilt from nothing; a control not painted below
  // keeps an empty rectangle.
  memory.clear_screen_regions();
  memory.tabs.clear();
  memory.navigation_button = memory.diff_layout_control = memory.syntax_toggle = memory.status = {};
  memory.undo_button = {};
  memory.repository_path_input = memory.open_button = memory.choose_folder_button = {};
  memory.recent_rows.clear();
  memory.file_list = memory.diff_body = memory.history_list = memory.commit_detail = {};
  memory.file_list_extent = memory.diff_extent = {};
  memory.show_whitespace_toggle = memory.wrap_lines_toggle = memory.ignore_whitespace_toggle = {};
  memory.compact_history_toggle = {};
  memory.toolbar_band = memory.pane = {};
  memory.narrow = false;
  memory.diff_content_height = memory.history_content_height = 0;
  // Laid out again where the history's header is painted, else nowhere.
  inputs.history_filter.layout({});

  // The welcome card lays out the path input itself; every other input is emptied.
  if (view.no_repository || view.snapshot == nullptr) {
    paint_welcome(scene, text, theme, view, inputs, memory);
    inputs.commit_message.layout({});
    inputs.branch_name.layout({});
    inputs.stash_message.layout({});
    return;
  }
  // Once a repository is shown, the path input takes no more room.
  inputs.repository_path.layout({});
  // While loading, only the band and status line are painted, and no input is laid out.
  if (view.loading) {
    paint_loading(scene, text, theme, view, memory);
    inputs.commit_message.layout({});
    inputs.branch_name.layout({});
    inputs.stash_message.layout({});
    return;
  }

  const bool narrow = is_narrow_layout(c, view.screen);
  memory.narrow = narrow;
  // reveal and slide come from the flap's openness and drive the pane's width or offset below.
  const host::ui::nav_split::FlapState flap{view.flap_openness};
  const float reveal = flap.reveal(), slide = flap.slide();

  // Toolbar.
  const Toolbar m = measure_toolbar(text, c);
  const float controls_w = m.control_w + 12 + m.toggle_w;
  const float controls_right = c.right - 20;
  const float controls_left = controls_right - controls_w;
  // The narrow title starts at 64, clear of the navigation button, which sits at 12 with the
  // control width.
  const float title_left = c.left + (narrow ? 64 : 20);
  const float tabs_left_one_row = controls_left - 12 - m.tab_card_w;
  int rows;
  // One row when the tabs fit between the title and the controls while leaving the title at least
  // 96; two rows when the title still gets 40 beside the controls; otherwise three.
  if (tabs_left_one_row - 8 - title_left >= 96) rows = 1;
  else if (controls_left - 12 - title_left >= 40) rows = 2;
  else rows = 3;
  // With r = 56 and r2 = 44, one row is 56 high, two rows 100, and three rows 156 (title row, tab
  // row, controls row).
  const float toolbar_h = rows == 1 ? m.r : rows == 2 ? m.r + m.r2 : 2 * m.r + m.r2;
  memory.toolbar_height = toolbar_h;
  // The band is only the first row, whatever the number of rows.
  memory.toolbar_band = Rect{c.left, c.top, c.right, c.top + m.r};
  const Rect toolbar{c.left, c.top, c.right, c.top + toolbar_h};
  scene.fill_rect(toolbar, p.surface_color);
  bottom_line(scene, toolbar, p.edge(p.surface_color));

  // The navigation button is centred vertically in the first row; in the wide layout its rectangle
  // stays empty.
  const Rect nav_rect = narrow ? Rect::from_xywh(c.left + 12, c.top + (m.r - m.c) / 2, m.c, m.c) : Rect{};
  const bool flap_open = view.flap_open;
  if (narrow) {
    memory.navigation_button = nav_rect;
    paint_navigation_button(scene, theme, nav_rect, flap_open);
  }
  switch (rows) {
    case 1:
      paint_title_block(scene, text, theme, view, m, title_left, tabs_left_one_row - 8 - title_left, c.top, memory);
      paint_tabs(scene, text, theme, m, tabs_left_one_row, c.top, m.r, view.screen, memory);
      paint_diff_controls(scene, text, theme, m, controls_right, c.top, m.r, view, memory);
      break;
    case 2:
      paint_title_block(scene, text, theme, view, m, title_left, controls_left - 12 - title_left, c.top, memory);
      paint_diff_controls(scene, text, theme, m, controls_right, c.top, m.r, view, memory);
      // Two rows: the title and the controls share the first row, and the tabs take the second row
      // from the left margin.
      paint_tabs(scene, text, theme, m, c.left + 20, c.top + m.r, m.r2, view.screen, memory);
      break;
    default:
      paint_title_block(scene, text, theme, view, m, title_left, c.right - 20 - title_left, c.top, memory);
      paint_tabs(scene, text, theme, m, c.left + 20, c.top + m.r, m.r2, view.screen, memory);
      // Three rows: the controls move to a third row of full height r, under the title row and the
      // tab row.
      paint_diff_controls(scene, text, theme, m, controls_right, c.top + m.r + m.r2, m.r, view, memory);
      break;
  }

  // Content.
  const Rect area{c.left, c.top + toolbar_h, c.right, c.bottom};
  const float width = area.width();
  bool pane_painted = false;
  Rect pane;
  switch (view.screen) {
    case Screen::Changes: {
      if (!narrow) {
        // The pane's width scales with reveal, and the diff fills what is left to its right.
        pane = Rect{area.left, area.top, area.left + kPaneWidth * reveal, area.bottom};
        paint_diff(scene, text, theme, view, Rect{pane.right, area.top, area.right, area.bottom}, memory);
        // A pane under half a unit wide is not painted, and its regions are cleared below.
        if (pane.width() > 0.5f) {
          {
            const host::ui::ClipGuard clip_layer(scene, pane);
            // The panel is painted at its full kPaneWidth with its right edge on pane.right, then
            // clipped, so it slides in rather than squeezing.
            paint_changes_panel(scene, text, theme, view, Rect{pane.right - kPaneWidth, pane.top, pane.right, pane.bottom}, inputs, memory);
          }
          pane_painted = true;
        }
      } else {
        paint_diff(scene, text, theme, view, area, memory);
      }
      break;
    }
    case Screen::History: {
      const auto& commits = view.history_rows ? *view.history_rows : view.snapshot->commits;
      Rect detail = area;
      if (!narrow) {
        // The list takes 56% of the width, at least 420, capped at the width minus kPaneWidth,
        // then scaled by reveal; 1200 wide gives 672 when the cap allows it.
        const float list_w = std::min(std::max(0.56f * width, 420.0f), width - kPaneWidth) * reveal;
        pane = Rect{area.left, area.top, area.left + list_w, area.bottom};
        detail.left = pane.right;
        if (reveal > 0.001f) {
          paint_history_pane(scene, text, theme, view, pane, inputs, memory);
          pane_painted = true;
        }
      }
      memory.commit_detail = detail;
      // The detail is painted only when the selected index is within the rows shown.
      if (view.selected_commit < commits.size()) {
        CommitDetailView detail_view;
        detail_view.changes = view.commit_changes;
        detail_view.loading = view.commit_changes_loading;
        detail_view.selected_file = view.selected_commit_file;
        detail_view.scroll = view.commit_diff_scroll;
        detail_view.diff_scroll = view.commit_file_diff_scroll;
        detail_view.diff_options.side_by_side = view.side_by_side;
        detail_view.diff_options.syntax_highlight = view.syntax_highlight;
        detail_view.diff_options.show_whitespace = view.show_whitespace;
        detail_view.diff_options.wrap_lines = view.wrap_lines;
        detail_view.diff_options.code_lines = &memory.code_lines;
        CommitDetail painted =
            paint_commit_detail(scene, text, detail, theme, commits[view.selected_commit], detail_view);
        memory.commit_files = std::move(painted.files);
        memory.commit_file_diff_extent = painted.diff_extent;
      }
      break;
    }
    case Screen::Branches: {
      const BranchCreateLayout create = branch_create_layout(area, view.has_repository_root);
      // A filter that is not shown filters nothing.
      const std::string_view filter = create.filter.empty() ? std::string_view{} : inputs.ref_filter.text();
      StashCardView stash;
      stash.save_controls = view.has_repository_root;
      stash.include_untracked = view.stash_include_untracked;
      // The stash's detail is filled in only when a stash is selected; otherwise `stash` carries
      // just the save controls.
      if (view.selected_stash) {
        stash.selected = view.selected_stash->index;
        stash.detail.stash = &*view.selected_stash;
        stash.detail.changes = view.stash_changes;
        stash.detail.loading = view.stash_changes_loading;
        stash.detail.selected_file = view.selected_stash_file;
        stash.detail.scroll = view.stash_list_scroll;
        stash.detail.diff_scroll = view.stash_file_diff_scroll;
        stash.detail.diff_options.side_by_side = view.side_by_side;
        stash.detail.diff_options.syntax_highlight = view.syntax_highlight;
        stash.detail.diff_options.show_whitespace = view.show_whitespace;
        stash.detail.diff_options.wrap_lines = view.wrap_lines;
        stash.detail.diff_options.code_lines = &memory.code_lines;
      }
      StashCardPaint stash_paint;
      memory.branch_regions = paint_branches_screen(scene, text, area, theme, *view.snapshot, view.running_remote,
                                                    view.branch_card_scroll, &memory.branch_cards,
                                                    view.armed_stash_drop, stash, &stash_paint, filter,
                                                    &memory.menu_rows);
      memory.stash_message_input = stash_paint.save.input;
      memory.stash_untracked_toggle = stash_paint.save.untracked_toggle;
      memory.stash_button = stash_paint.save.button;
      memory.stash_files = std::move(stash_paint.detail.files);
      memory.stash_list_extent = stash_paint.detail.list_extent;
      memory.stash_file_diff_extent = stash_paint.detail.diff_extent;
      // The stash message input is painted only when the screen gave it a rectangle.
      inputs.stash_message.layout(stash_paint.save.input);
      if (!stash_paint.save.input.empty()) inputs.stash_message.paint(scene, text, theme, TextStyle::ui(12.5f));
      memory.branch_name_input = create.input;
      memory.branch_button = create.button;
      memory.ref_filter_input = create.filter;
      inputs.branch_name.layout(create.input);
      inputs.ref_filter.layout(create.filter);
      // The branch name input and its button are drawn only when the create row has room for them.
      if (!create.input.empty()) {
        inputs.branch_name.paint(scene, text, theme, TextStyle::ui(12.5f));
        paint_branch_button(scene, text, theme, create.button, inputs.branch_name.text());
      }
      if (!create.filter.empty()) inputs.ref_filter.paint(scene, text, theme, TextStyle::ui(12.5f));
      break;
    }
  }

  // The narrow layout: the scrim over everything so far, then the sliding
  // pane, then the navigation button once more so it stays bright.
  if (narrow && view.screen != Screen::Branches) {
    if (reveal > 0.001f) {
      // The scrim darkens in step with reveal, up to an alpha of 0.86.
      scene.fill_rect(c, Color::black().with_alpha(0.86f * reveal));
      // slide 0 places the pane a full kPaneWidth left of the area, and slide 1 places it at
      // area.left.
      pane = Rect{area.left - (1 - slide) * kPaneWidth, area.top, area.left - (1 - slide) * kPaneWidth + kPaneWidth,
                  area.bottom};
      {
        // Clipping to the area keeps the off-screen part of the pane from drawing over the
        // toolbar.
        const host::ui::ClipGuard clip_layer(scene, area);
        if (view.screen == Screen::Changes) paint_changes_panel(scene, text, theme, view, pane, inputs, memory);
        else paint_history_pane(scene, text, theme, view, pane, inputs, memory);
      }
      pane_painted = true;
    }
    // The scrim covered the open button, so it is painted again on top.
    if (flap_open) paint_navigation_button(scene, theme, nav_rect, true);
  }

  // The pane is recorded only when it was painted; otherwise it stays empty from the reset above.
  if (pane_painted) memory.pane = pane;
  // Without a painted pane, the panel's and the list's regions are cleared, so no press can reach
  // hidden rows or a hidden message box.
  if (!pane_painted) {
    memory.change_regions.clear();
    memory.file_layout = {};
    memory.undo = {};
    memory.commit_message_box = {};
    memory.commit_rows.clear();
    if (view.screen == Screen::Changes) inputs.commit_message.layout({});
  }
  // Inputs that belong to other screens are emptied, so they take no room or input while those
  // screens are not shown.
  if (view.screen != Screen::Branches) {
    inputs.branch_name.layout({});
    inputs.ref_filter.layout({});
    inputs.stash_message.layout({});
  }
  if (view.screen != Screen::Changes) inputs.commit_message.layout({});
}

}  // namespace draw
