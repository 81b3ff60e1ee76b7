/*
 * Paints the changes screen: a scrolled list of staged, unstaged and untracked files, optionally
 * led by an operation banner or an unreadable repository's reason and followed by the recently
 * discarded files, above a commit composer whose height follows the message. paint_changes_screen
 * measures ChangesMetrics once and works out the content height ahead of painting with
 * section_height and discarded_height, so those two must give exactly what paint_file_section and
 * paint_discarded return. Painting inside the list's clip pushes HitRegions cut to the visible
 * list into a FileListPainter's region vector, which is the returned panel's own. The composer
 * then adds the message box and commit regions, and the finished list is copied for accessibility.
 */
#include "draw/changes_screen.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include <fmt/format.h>

#include "draw/common.hpp"
#include "host/widgets.hpp"
#include "util/utf8.hpp"

namespace draw {

using host::ui::Align;
using host::ui::Color;
using host::ui::Rect;
using host::ui::TextStyle;

// Each height is the larger of a text-derived value plus padding and a fixed floor, so small fonts
// still give rows large enough to press. The composer's height adds the message, identity and
// button rows, two gaps and 20, and is never under 150.
ChangesMetrics ChangesMetrics::measure(TextRenderer& text, const Theme& theme) {
  ChangesMetrics m;
  const auto& t = theme.metrics;
  m.row_height = std::max(h(text, 12.5f, 1) + 12, 30.0f);
  m.row_gap = t.pad;
  m.header_height = std::max(h(text, 12, 2) + 12, 30.0f);
  m.empty_height = std::max(h(text, 12, 0) + 6, 22.0f);
  m.identity_height = std::max(h(text, 11.5f, 0), 22.0f);
  m.message_height = std::max(2 * h(text, 13, 0) + 21, 54.0f);
  m.button_row_height = std::max(h(text, 12, 2) + 12, 30.0f);
  m.composer_height =
      std::max(m.message_height + m.identity_height + m.button_row_height + 2 * t.gap + 20, 150.0f);
  m.commit_min_width = 138;
  return m;
}

// Amend wins over any staged count. For example, 0 gives "Commit", 1 gives "Commit 1 file" and 3
// gives "Commit 3 files".
std::string commit_label(std::size_t staged_count, bool amend) {
  if (amend) return "Amend commit";
  if (staged_count == 0) return "Commit";
  return fmt::format("Commit {} file{}", staged_count, staged_count == 1 ? "" : "s");
}

namespace {

// Draws `label` with its line box centred vertically on a band of the given
// top and height.
host::ui::Size draw_centred(FileListPainter& p, std::string_view label, float x, float top, float height,
                            const TextStyle& style, const Color& color, float max_width = host::ui::kUnbounded) {
  // For example, a band 30 tall with a 16-high line draws the text at top + 7. The returned size
  // lets callers place the next item just after the text.
  const float line = p.text.line_height(style);
  return p.text.draw(p.scene, label, {x, top + (height - line) / 2}, style, color, max_width);
}

void push_visible(std::vector<HitRegion>& regions, HitKind kind, repo::ChangeArea area, std::size_t index,
                  const Rect& rect, const Rect& visible) {
  // A region outside the list would answer presses meant for whatever lies
  // there (the composer, the toolbar).
  const Rect shown = rect.intersected(visible);
  // A row scrolled wholly out of view pushes nothing, so every region in the list can actually be
  // pressed.
  if (shown.empty()) return;
  regions.push_back({kind, static_cast<std::uint8_t>(area), static_cast<std::uint32_t>(index), shown});
}

// Draws nothing and pushes nothing when the band is out of view. The "Stage all"/"Unstage all"
// action appears only for a non-empty section, and its region always carries index 0.
void paint_section_header(FileListPainter& p, std::string_view title, std::size_t count, repo::ChangeArea area,
                          StagedSection staged, float top, const ChangesMetrics& m, const Rect& visible) {
  const Rect band{p.list.left, top, p.list.right, top + m.header_height};
  if (!band.intersects(visible)) return;
  const auto& palette = p.theme.palette;
  const auto& metrics = p.theme.metrics;
  const float left = p.list.left;
  const float right = p.list.right;

  float limit = right - 14;
  if (count > 0) {
    const std::string_view action = staged == StagedSection::Yes ? "Unstage all" : "Stage all";
    const TextStyle style = TextStyle::ui(11, 1);
    const float action_left = right - 14 - p.text.width(action, style);
    draw_centred(p, action, action_left, top, m.header_height, style, palette.accent_color);
    // The action's region runs from 4 left of its text to the list's right edge over the whole
    // band height, which is easier to hit than the text alone.
    push_visible(p.regions, staged == StagedSection::Yes ? HitKind::UnstageAll : HitKind::StageAll, area, 0,
                 {action_left - 4, top, right, band.bottom}, visible);
    limit = action_left - metrics.inset;
  }

  const std::string badge = std::to_string(count);
  const PillSize pill = pill_size(p.text, badge, 10);
  const float title_x = left + 14;
  // The title gets the room between its start and the action, less the inset and the badge, but
  // never less than min_text, so even a narrow list shows part of it.
  const float title_room = std::max(limit - title_x - metrics.inset - pill.width, metrics.min_text);
  const auto drawn =
      draw_centred(p, title, title_x, top, m.header_height, TextStyle::ui(12, 2), palette.muted_color, title_room);
  paint_pill(p.scene, p.text, p.theme, {title_x + drawn.width + metrics.inset, top + (m.header_height - pill.height) / 2},
             badge, 10, palette.lift(0.72f), palette.text_color, PillFill::Card);
}

// The parts of a path a row shows: the name after the last "/" and the
// directory before it (empty at the root).
std::pair<std::string_view, std::string_view> split_path(std::string_view path) {
  // For example, "src/ui/view.cpp" gives "view.cpp" and "src/ui", while "README" gives "README"
  // and an empty directory. Both are views into `path`, so it must outlive them.
  const std::size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return {path, {}};
  return {path.substr(slash + 1), path.substr(0, slash)};
}

void paint_file_row(FileListPainter& p, const repo::FileEntry& entry, repo::ChangeArea area, std::size_t index,
                    StagedSection staged, float top, const ChangesMetrics& m, const Rect& visible) {
  const auto& palette = p.theme.palette;
  const auto& metrics = p.theme.metrics;
  const float left = p.list.left;
  const float right = p.list.right;
  const Rect row{left, top, right, top + m.row_height};

  // The selected row gets a lifted fill and a 3-wide accent strip on its left edge.
  if (p.selected.area == area && p.selected.index == index) {
    p.scene.fill_rect(row, palette.lift(0.72f));
    p.scene.fill_rect({left, row.top, left + 3, row.bottom}, palette.accent_color);
  }

  // The button scales with the row: a 30-high row gets a 20-wide button, inset by pad at top and
  // bottom.
  const float button_width = (20.0f / 30.0f) * m.row_height;
  const Rect button{right - 8 - button_width, row.top + metrics.pad, right - 8, row.bottom - metrics.pad};
  host::ui::paint_card(p.scene, p.theme, button, 4, palette.lift(0.72f));
  const bool is_staged = staged == StagedSection::Yes;
  p.text.draw_in(p.scene, is_staged ? "\u2212" : "+", button, TextStyle::mono(14),
                 is_staged ? palette.removed_color : palette.added_color, Align::Center);

  // The row is laid out from the right: first the button, then the conflict mark or the counts.
  // Each step moves `limit` left so the name never runs under them.
  float limit = button.left - 8;
  if (entry.kind == repo::ChangeKind::Conflicted) {
    // A conflict is work to do before any commit; its counts matter less.
    const std::string_view mark = "conflict";
    const TextStyle style = TextStyle::ui(11, 1);
    const float mark_left = button.left - 8 - p.text.width(mark, style);
    draw_centred(p, mark, mark_left, row.top, m.row_height, style, palette.removed_color);
    limit = mark_left - 8;
  } else if (entry.additions != 0 || entry.deletions != 0) {
    const std::string counts = fmt::format("+{} -{}", entry.additions, entry.deletions);
    const TextStyle style = TextStyle::mono(11);
    const float counts_left = button.left - 8 - p.text.width(counts, style);
    draw_centred(p, counts, counts_left, row.top, m.row_height, style, palette.muted_color);
    limit = counts_left - 8;
  }

  // The terminating zero makes the array read as a one-character string when passed as a
  // string_view.
  const char letter[2] = {status_letter(entry.kind), '\0'};
  draw_centred(p, letter, left + 14, row.top, m.row_height, TextStyle::mono(12), status_color(palette, entry.kind));

  const auto [name, directory] = split_path(entry.path);
  const float name_x = left + 32;
  const auto drawn =
      draw_centred(p, name, name_x, row.top, m.row_height, TextStyle::ui(12.5f, 1), palette.text_color, limit - name_x);
  // The directory follows the name 6 to its right and is dropped entirely rather than squeezed
  // below min_text.
  if (!directory.empty()) {
    const float dir_x = name_x + drawn.width + 6;
    const float room = limit - dir_x;
    if (room >= metrics.min_text)
      draw_centred(p, directory, dir_x, row.top, m.row_height, TextStyle::ui(11), palette.muted_color, room);
  }

  // The row's region stops pad short of the button, so the two regions never overlap.
  push_visible(p.regions, HitKind::StageButton, area, index, button, visible);
  push_visible(p.regions, HitKind::FileRow, area, index, {left, row.top, button.left - metrics.pad, row.bottom},
               visible);
}

}  // namespace

float paint_file_section(FileListPainter& p, std::string_view title, const std::vector<repo::FileEntry>& entries,
                         repo::ChangeArea area, StagedSection staged, float top, const ChangesMetrics& m) {
  // Only the part of the list that is inside the scene's current clip counts as visible.
  const Rect visible = p.list.intersected(p.scene.clip());
  paint_section_header(p, title, entries.size(), area, staged, top, m, visible);
  const float content_top = top + m.header_height + p.theme.metrics.pad;

  // An empty section still takes a band of empty_height. Its bottom equals what section_height
  // gives for zero entries.
  if (entries.empty()) {
    const Rect band{p.list.left, content_top, p.list.right, content_top + m.empty_height};
    if (band.intersects(visible))
      draw_centred(p, "\u2014 nothing here \u2014", p.list.left + 20, band.top, m.empty_height, TextStyle::ui(12),
                   p.theme.palette.muted_color);
    return band.bottom;
  }

  // Only the rows that meet the visible part are painted; the arithmetic
  // range is widened by one on each side and each candidate checked exactly.
  const float pitch = m.row_height + m.row_gap;
  const std::size_t n = entries.size();
  std::size_t first = n;
  std::size_t last = 0;
  // An empty view or a non-positive pitch leaves first = n and last = 0, so the loop paints
  // nothing. For example, with content_top 100, row_height 30, pitch 34 and a view from 0 to 400:
  // lo = floor(-130/34) = -4 and hi = ceil(300/34) = 9. That gives rows 0 to 9 before clamping to
  // n, and the intersects test then drops row 9, which starts at 406.
  if (!visible.empty() && pitch > 0) {
    const double lo = std::floor((double(visible.top) - content_top - m.row_height) / pitch);
    const double hi = std::ceil((double(visible.bottom) - content_top) / pitch);
    first = static_cast<std::size_t>(std::clamp(lo - 1, 0.0, double(n)));
    last = static_cast<std::size_t>(std::clamp(hi + 1, 0.0, double(n)));
  }
  for (std::size_t i = first; i < last; ++i) {
    const float row_top = content_top + static_cast<float>(i) * pitch;
    const Rect row{p.list.left, row_top, p.list.right, row_top + m.row_height};
    if (!row.intersects(visible)) continue;
    paint_file_row(p, entries[i], area, i, staged, row_top, m, visible);
  }
  // The last row has no gap after it, and 8 is the bottom margin. For example, 3 rows with pitch
  // 34 and gap 4 end at content_top + 106, whether or not they were painted.
  return content_top + static_cast<float>(n) * pitch - m.row_gap + 8;
}

namespace {

// The height paint_discarded gives its section.
float discarded_height(std::size_t entries, bool open, const ChangesMetrics& m, const Theme& theme) {
  // A closed list keeps only its header. An open one has the same shape as a non-empty file
  // section, and is only asked for when there are discards.
  if (!open) return m.header_height + 8;
  return m.header_height + theme.metrics.pad + static_cast<float>(entries) * (m.row_height + m.row_gap) - m.row_gap + 8;
}

// The discards that can be put back, under the file lists: a header that
// shows or hides the list, then per discard its path, what and when, and a
// "Restore" button.
float paint_discarded(FileListPainter& p, const std::vector<repo::DiscardedFile>& discarded, bool open, float top,
                      const ChangesMetrics& m, UndoControls& out) {
  const Rect visible = p.list.intersected(p.scene.clip());
  const auto& palette = p.theme.palette;
  const auto& metrics = p.theme.metrics;
  const float left = p.list.left;
  const float right = p.list.right;
  const TextStyle action_style = TextStyle::ui(11, 1);

  const Rect band{left, top, right, top + m.header_height};
  // The header is drawn only when it is in view. Its toggle region is the visible part of the
  // whole band, not just the Show/Hide text.
  if (band.intersects(visible)) {
    const std::string_view action = open ? "Hide" : "Show";
    const float action_left = right - 14 - p.text.width(action, action_style);
    draw_centred(p, action, action_left, top, m.header_height, action_style, palette.accent_color);
    const std::string badge = std::to_string(discarded.size());
    const PillSize pill = pill_size(p.text, badge, 10);
    const float title_x = left + 14;
    // The title stops two insets short of the action, and is floored at min_text.
    const float title_room = std::max(action_left - 2 * metrics.inset - title_x - pill.width, metrics.min_text);
    const auto drawn = draw_centred(p, "Recently discarded", title_x, top, m.header_height, TextStyle::ui(12, 2),
                                    palette.muted_color, title_room);
    paint_pill(p.scene, p.text, p.theme,
               {title_x + drawn.width + metrics.inset, top + (m.header_height - pill.height) / 2}, badge, 10,
               palette.lift(0.72f), palette.text_color, PillFill::Card);
    out.discarded_toggle = band.intersected(visible);
  }
  if (!open) return top + discarded_height(discarded.size(), false, m, p.theme);

  const float pitch = m.row_height + m.row_gap;
  float y = band.bottom + metrics.pad;
  // `y` advances before the visibility test, so rows skipped outside the view still take their
  // place and later rows stay where they belong.
  for (const repo::DiscardedFile& entry : discarded) {
    const Rect row{left, y, right, y + m.row_height};
    y += pitch;
    if (!row.intersects(visible)) continue;
    const std::string_view action = "Restore";
    const float action_left = right - 14 - p.text.width(action, action_style);
    draw_centred(p, action, action_left, row.top, m.row_height, action_style, palette.accent_color);
    const Rect button = Rect{action_left - 4, row.top, right, row.bottom}.intersected(visible);
    // A Restore press resolves to the discard's id and path through this row entry. A button
    // wholly out of view adds no row.
    if (!button.empty()) out.discarded_rows.push_back({button, entry.id, entry.path});

    const std::string when = entry.kind + ", " + entry.relative_time;
    const TextStyle when_style = TextStyle::ui(11);
    const float when_width = p.text.width(when, when_style);
    const float name_x = left + 32;
    float limit = action_left - 8;
    // The kind-and-time text is shown only if the name keeps at least min_text of room. Otherwise
    // it is dropped and the name takes the space.
    if (limit - when_width - 8 - name_x >= metrics.min_text) {
      draw_centred(p, when, limit - when_width, row.top, m.row_height, when_style, palette.muted_color);
      limit -= when_width + 8;
    }
    draw_centred(p, "\u2212", left + 14, row.top, m.row_height, TextStyle::mono(12), palette.removed_color);
    const auto [name, directory] = split_path(entry.path);
    const auto drawn = draw_centred(p, name, name_x, row.top, m.row_height, TextStyle::ui(12.5f, 1),
                                    palette.text_color, std::max(limit - name_x, metrics.min_text));
    const float dir_x = name_x + drawn.width + 6;
    if (!directory.empty() && limit - dir_x >= metrics.min_text)
      draw_centred(p, directory, dir_x, row.top, m.row_height, TextStyle::ui(11), palette.muted_color, limit - dir_x);
  }
  // The section returns its precomputed height rather than `y`, so the painted extent always
  // matches the scroll clamp worked out earlier.
  return top + discarded_height(discarded.size(), true, m, p.theme);
}

// The merge, cherry-pick or revert waiting for its commit, above the lists.
float paint_operation_banner(FileListPainter& p, std::string_view label, float top, const ChangesMetrics& m) {
  const Rect band{p.list.left, top, p.list.right, top + m.header_height};
  if (band.intersects(p.list.intersected(p.scene.clip()))) {
    // The banner is tinted with the modified colour at alpha 28/255. Its label keeps 14 clear on
    // each side.
    p.scene.fill_rect(band, p.theme.palette.modified_color.with_alpha(28.0f / 255.0f));
    draw_centred(p, label, p.list.left + 14, top, m.header_height, TextStyle::ui(12, 2), p.theme.palette.modified_color,
                 std::max(band.width() - 28, p.theme.metrics.min_text));
  }
  return band.bottom;
}

// A repository whose changes cannot be read gets its reason where the lists
// would be: empty lists would read as a tree with nothing changed.
float paint_unreadable(FileListPainter& p, std::string_view reason, float top, const ChangesMetrics& m) {
  // The reason's wrapped height is known only once it is drawn, so this section is drawn without a
  // visibility test and left to the clip.
  const float left = p.list.left + 14;
  const float room = std::max(p.list.width() - 28, p.theme.metrics.min_text);
  draw_centred(p, "Cannot show the changes of this repository", left, top, m.header_height, TextStyle::ui(12, 2),
               p.theme.palette.removed_color, room);
  const float body_top = top + m.header_height;
  const float height =
      p.text.draw_wrapped(p.scene, reason, {left, body_top}, TextStyle::ui(12), p.theme.palette.text_color, room);
  return body_top + height + p.theme.metrics.pad;
}

void paint_composer(Scene& scene, TextRenderer& text, const Theme& theme, const Rect& composer,
                    const repo::RepoSnapshot& snapshot, std::string_view message, const ChangesMetrics& m,
                    const UndoView& undo, ChangesPanel& out) {
  const auto& palette = theme.palette;
  const auto& metrics = theme.metrics;
  const float gap = metrics.gap;
  scene.fill_rect(composer, palette.background_color);
  // The half-pixel offset puts the one-pixel edge line on a pixel row.
  scene.line({composer.left, composer.top + 0.5f}, {composer.right, composer.top + 0.5f},
             palette.edge(palette.surface_color));

  // Identity line.
  const float line_top = composer.top + gap;
  const float id = m.identity_height;
  // The avatar is a square of identity_height at the composer's left gap. An empty user name shows
  // "Set git identity" instead of "name <email>".
  host::ui::paint_avatar(scene, text, theme, {composer.left + gap, line_top}, id,
                         host::ui::initials_for_name(snapshot.user_name), identity_color(palette, snapshot.user_email));
  const std::string identity = snapshot.user_name.empty()
                                   ? std::string("Set git identity")
                                   : fmt::format("{} <{}>", snapshot.user_name, snapshot.user_email);
  const TextStyle identity_style = TextStyle::ui(11.5f);
  float identity_room = std::max(composer.width() - id - 3 * gap - metrics.inset, metrics.min_text);
  if (undo.offer_rewrite) {
    const std::string_view label = "Undo commit";
    const TextStyle style = TextStyle::ui(11, 1);
    const float label_left = composer.right - gap - text.width(label, style);
    text.draw(scene, label, {label_left, line_top + (id - text.line_height(style)) / 2}, style, palette.accent_color);
    // The "Undo commit" region reaches 4 past its text on each side. The identity text is then cut
    // to end one inset before the label.
    out.undo.undo_commit_button = Rect{label_left - 4, line_top, composer.right - gap + 4, line_top + id};
    identity_room = std::max(label_left - metrics.inset - (composer.left + gap + id + metrics.inset), metrics.min_text);
  }
  text.draw(scene, identity, {composer.left + gap + id + metrics.inset, line_top + (id - text.line_height(identity_style)) / 2},
            identity_style, palette.muted_color, identity_room);

  // Button row.
  const float row_bottom = composer.bottom - gap;
  const float row_top = row_bottom - m.button_row_height;
  const std::string label = commit_label(snapshot.staged.size(), undo.amend);
  const TextStyle label_style = TextStyle::ui(12, 2);
  // The commit button is its label plus a gap on each side, but never narrower than
  // commit_min_width.
  const float button_width = std::max(text.width(label, label_style) + 2 * gap, m.commit_min_width);
  const Rect button{composer.right - gap - button_width, row_top, composer.right - gap, row_bottom};
  // A merge may be committed with nothing staged: its result can equal HEAD.
  // So may an amend, which may only reword.
  const bool enabled =
      (!snapshot.staged.empty() || snapshot.operation == repo::RepoOperation::Merge || undo.amend) &&
      !util::trim(message).empty();

  // The message box fills the space between the identity line and the button row, with 10 clear on
  // each side. Its region is always pushed, even when committing is disabled.
  out.message_box = {composer.left + gap, line_top + id + 10, composer.right - gap, row_top - 10};
  out.regions.push_back({HitKind::MessageBox, 0, 0, out.message_box});

  host::ui::Button commit;
  commit.rect = button;
  commit.label = label;
  commit.label_style = label_style;
  commit.style = host::ui::ButtonStyle::Primary;
  commit.radius = 6;
  commit.enabled = enabled;
  host::ui::paint_button(scene, text, theme, commit);
  // A disabled button gets no region, so pressing it does nothing.
  if (enabled) out.regions.push_back({HitKind::Commit, 0, 0, button});

  float head_limit = button.left - 10;
  if (undo.offer_rewrite) {
    const std::string_view toggle_label = "Amend";
    const TextStyle style = TextStyle::ui(12, 1);
    // The Amend toggle sits 8 left of the commit button. It is filled with the accent colour while
    // amending, with its label in the contrasting colour.
    const Rect toggle{button.left - 8 - text.width(toggle_label, style) - 2 * gap, row_top, button.left - 8,
                      row_bottom};
    if (undo.amend) scene.fill_rounded_rect(toggle, 6, palette.accent_color);
    else host::ui::paint_card(scene, theme, toggle, 6, palette.background_color);
    text.draw_in(scene, toggle_label, toggle, style, undo.amend ? palette.text_on(palette.accent_color) : palette.muted_color,
                 Align::Center);
    out.undo.amend_toggle = toggle;
    head_limit = toggle.left - 10;
  }

  // "on <head>" takes whatever room is left of the toggle, or of the commit button when there is
  // no toggle, and is floored at min_text.
  const std::string head = "on " + snapshot.head;
  const TextStyle head_style = TextStyle::ui(11.5f);
  const float head_x = composer.left + gap;
  const float head_room = std::max(head_limit - head_x, metrics.min_text);
  text.draw(scene, head, {head_x, row_top + (m.button_row_height - text.line_height(head_style)) / 2}, head_style,
            palette.muted_color, head_room);
}

}  // namespace

namespace {

// The height paint_file_section gives a section.
float section_height(std::size_t entries, const ChangesMetrics& m, const Theme& theme) {
  // This must equal the distance paint_file_section moves `top`: header, pad and then either the
  // empty band or n rows less one gap plus 8.
  const float head = m.header_height + theme.metrics.pad;
  if (entries == 0) return head + m.empty_height;
  return head + static_cast<float>(entries) * (m.row_height + m.row_gap) - m.row_gap + 8;
}

}  // namespace

ChangesPanel paint_changes_screen(Scene& scene, TextRenderer& text, const Rect& panel, const Theme& theme,
                                  const repo::RepoSnapshot& snapshot, ChangeSelection selected_change,
                                  float file_list_scroll, std::string_view commit_message, const UndoView& undo,
                                  bool ring_on_list) {
  const ChangesMetrics m = ChangesMetrics::measure(text, theme);
  const auto& palette = theme.palette;
  ChangesPanel out;

  scene.fill_rect(panel, palette.surface_color);

  // The message box holds two lines; a longer message grows it by lines up
  // to six, and the field scrolls beyond.
  const auto lines = static_cast<float>(std::min<std::size_t>(std::ranges::count(commit_message, '\n') + 1, 6));
  const float grown = std::max(0.0f, lines - 2) * h(text, 13, 0);
  const float composer_top = panel.bottom - m.composer_height - grown;
  // The list's bottom never rises above its top, so a composer taller than the panel leaves an
  // empty list rather than an inverted one.
  out.list = {panel.left, panel.top, panel.right, std::max(panel.top, composer_top)};

  // The lists scroll no further than their last row. Their height is known
  // before painting, except for an unreadable repository's reason, which is
  // short; its offset is held when the reason has been measured.
  float scroll = std::max(0.0f, file_list_scroll);
  if (!snapshot.unreadable) {
    float height = snapshot.operation_label.empty() ? 0 : m.header_height;
    for (const auto* list : {&snapshot.staged, &snapshot.unstaged, &snapshot.untracked})
      height += section_height(list->size(), m, theme);
    if (undo.discarded && !undo.discarded->empty())
      height += discarded_height(undo.discarded->size(), undo.discarded_open, m, theme);
    scroll = std::min(scroll, scroll_limit(height, out.list.height()));
  }

  {
    // The clip holds only for this block, so the composer and the divider are painted outside the
    // list's clip. The painter appends straight into out.regions.
    const host::ui::ClipGuard clip_layer(scene, out.list);
    FileListPainter painter{scene, text, theme, out.list, selected_change, out.regions};
    // Measuring from the unscrolled start makes content_height the full height of the content,
    // whatever the offset.
    const float start = out.list.top - scroll;
    float top = start;
    if (!snapshot.operation_label.empty()) top = paint_operation_banner(painter, snapshot.operation_label, top, m);
    if (snapshot.unreadable) {
      top = paint_unreadable(painter, *snapshot.unreadable, top, m);
    } else {
      auto section = [&](std::string_view title, const std::vector<repo::FileEntry>& entries, repo::ChangeArea area,
                         StagedSection staged) {
        const float section_top = top;
        top = paint_file_section(painter, title, entries, area, staged, top, m);
        // Each area's rectangle is recorded in scrolled screen coordinates. The focus ring and row
        // lookups read it from out.layout.
        out.layout.sections[static_cast<std::size_t>(area)] = {out.list.left, section_top, out.list.right, top};
      };
      section("Staged Changes", snapshot.staged, repo::ChangeArea::Staged, StagedSection::Yes);
      section("Unstaged Changes", snapshot.unstaged, repo::ChangeArea::Unstaged, StagedSection::No);
      section("Untracked Files", snapshot.untracked, repo::ChangeArea::Untracked, StagedSection::No);
      // With these three values, row i of a section starts at its top + first_row + i × pitch, the
      // same formula paint_file_section uses.
      out.layout.first_row = m.header_height + theme.metrics.pad;
      out.layout.row_height = m.row_height;
      out.layout.pitch = m.row_height + m.row_gap;
      // The ring is drawn around the whole section of the selected area, and only when the list
      // holds focus and an area is selected.
      if (ring_on_list && selected_change.area)
        host::ui::paint_focus_ring(scene, theme,
                                   out.layout.sections[static_cast<std::size_t>(*selected_change.area)], 8);
      if (undo.discarded && !undo.discarded->empty())
        top = paint_discarded(painter, *undo.discarded, undo.discarded_open, top, m, out.undo);
    }
    out.content_height = top - start;
    // The scrollbar gets the offset clamped against the measured height, which also covers the
    // unreadable case that was left unclamped above.
    out.extent = paint_scrollbar(scene, theme, out.list, out.content_height,
                                 std::min(scroll, scroll_limit(out.content_height, out.list.height())));
  }

  paint_composer(scene, text, theme, {panel.left, composer_top, panel.right, panel.bottom}, snapshot, commit_message,
                 m, undo, out);

  // The divider to the diff goes last so that the composer's fill does not
  // cover its lower part.
  scene.line({panel.right - 0.5f, panel.top}, {panel.right - 0.5f, panel.bottom}, palette.edge(palette.surface_color));

  // The copy is taken after paint_composer, so the accessibility list also holds the message box
  // and commit regions.
  out.accessibility_regions = out.regions;
  return out;
}

}  // namespace draw
