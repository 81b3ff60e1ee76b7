/*
 * Lays out and paints the stash parts of the branches screen. stash_save_layout places the save
 * row's button, untracked toggle and message input from right to left, and
 * paint_stash_save_controls draws the toggle and button into that layout, painting nothing when
 * the layout is empty. paint_stash_detail paints the selected stash's card in one of two ways: one
 * selected file's diff over the whole body, or the message followed by a scrolled, clipped file
 * list. It returns the hit regions and scroll extents the caller uses for input.
 */
#include "draw/stash_card.hpp"

#include <algorithm>
#include <span>
#include <string_view>

#include "draw/branches_screen.hpp"
#include "draw/history_screen.hpp"
#include "host/widgets.hpp"

namespace draw {

namespace {

constexpr std::string_view kUntrackedLabel = "Include untracked";
constexpr std::string_view kStashLabel = "Stash";
// The side of the square check box; the tick's points below are fixed offsets inside this square.
constexpr float kCheckSize = 14;

TextStyle toggle_style() { return TextStyle::ui(11.5f); }

}  // namespace

// Works from the right edge: the button sits 16 in and is at least 64 wide, the toggle sits 10 to
// its left and is sized to its check, gap and label, and the input takes what is left from 16 in
// on the left. Example with a row from 0 to 400, a 36-wide button label and a 100-wide toggle
// label: the button spans 320..384 (max(36 + 28, 64) = 64), the toggle spans 190..310 (14 + 6 +
// 100 = 120), and the input spans 16..180.
StashSaveLayout stash_save_layout(TextRenderer& text, const Rect& row) {
  const float top = row.top;
  const float bottom = row.top + 28;
  const float button_width = std::max(text.width(kStashLabel, TextStyle::ui(12, 1)) + 28, 64.0f);
  const Rect button{row.right - 16 - button_width, top, row.right - 16, bottom};
  const float toggle_width = kCheckSize + 6 + text.width(kUntrackedLabel, toggle_style());
  const Rect toggle{button.left - 10 - toggle_width, top, button.left - 10, bottom};
  const Rect input{row.left + 16, top, toggle.left - 10, bottom};
  // A narrow input hides the whole row by making all three rects empty, which
  // paint_stash_save_controls detects through the button.
  if (input.width() < 60) return {};
  return {input, toggle, button};
}

void paint_stash_save_controls(Scene& scene, TextRenderer& text, const Theme& theme, const StashSaveLayout& layout,
                               bool include_untracked) {
  if (layout.button.empty()) return;
  const auto& p = theme.palette;
  const Rect& toggle = layout.untracked_toggle;
  // The check is centred vertically in the toggle and flush with its left edge; the label follows
  // 6 to its right, matching the gap stash_save_layout reserved.
  const Rect check = Rect::from_xywh(toggle.left, toggle.top + (toggle.height() - kCheckSize) / 2, kCheckSize,
                                     kCheckSize);
  if (include_untracked) {
    scene.fill_rounded_rect(check, 3, p.accent_color);
    host::ui::Path tick;
    tick.move_to({check.left + 3.5f, check.top + 7.5f});
    tick.line_to({check.left + 6, check.top + 10});
    tick.line_to({check.left + 10.5f, check.top + 4.5f});
    scene.stroke_path(tick, 1.8f, p.text_on(p.accent_color));
  } else {
    host::ui::paint_card(scene, theme, check, 3, p.background_color);
  }
  const TextStyle style = toggle_style();
  text.draw(scene, kUntrackedLabel, {check.right + 6, toggle.top + (toggle.height() - text.line_height(style)) / 2},
            style, include_untracked ? p.text_color : p.muted_color);
  host::ui::paint_button(scene, text, theme,
                         {.rect = layout.button,
                          .label = kStashLabel,
                          .label_style = TextStyle::ui(12, 1),
                          .style = host::ui::ButtonStyle::Primary,
                          .radius = 6});
}

StashDetail paint_stash_detail(Scene& scene, TextRenderer& text, const Rect& card, const Theme& theme,
                               const StashDetailView& view) {
  StashDetail out;
  // With no stash selected nothing is painted, and the regions and extents stay empty.
  if (view.stash == nullptr) return out;
  const auto& p = theme.palette;
  const repo::CommitChanges* changes = view.changes;
  // While changes is null the span is empty, so the title counts 0 files and the selected-file
  // branch below can only succeed when changes is present.
  const std::span<const repo::FileEntry> files =
      changes != nullptr ? std::span<const repo::FileEntry>(changes->files) : std::span<const repo::FileEntry>();
  const Rect rows = paint_section_card(scene, text, card, theme, "stash@{" + std::to_string(view.stash->index) + "}",
                                       files.size());

  if (view.selected_file) {
    // Matches by path; a selected path that is not among the files falls through to the list.
    const auto it = std::ranges::find(files, *view.selected_file, &repo::FileEntry::path);
    if (it != files.end()) {
      // The diff takes the whole card below its title band.
      const Rect body{card.left, rows.top - 7, card.right, rows.bottom + 4};
      const host::ui::ClipGuard clip_layer(scene, body);
      const auto i = static_cast<std::size_t>(it - files.begin());
      // A file that has no diff entry at its index is handed to the panel as null.
      const diff::FileDiff* diff = i < changes->diffs.size() ? &changes->diffs[i] : nullptr;
      FileDiffPanel shown = paint_file_diff_panel(scene, text, body, theme, *it, diff, view.diff_options,
                                                  view.diff_scroll);
      // While a diff is shown, the file's band is the only region returned and list_extent stays
      // empty.
      out.files.push_back(std::move(shown.band));
      out.diff_extent = shown.diff_extent;
      return out;
    }
  }
  const host::ui::ClipGuard clip_layer(scene, rows);

  const float left = card.left + 16;
  const float width = card.width() - 32;
  // The message, then the files: what `git stash show` lists.
  const float content = 30 + kFileRowStep * static_cast<float>(files.size() + (changes != nullptr && changes->more_files > 0 ? 1 : 0));
  const float scroll = std::clamp(view.scroll, 0.0f, scroll_limit(content, rows.height()));
  float y = rows.top - scroll;
  text.draw(scene, view.stash->message, {left, y}, TextStyle::ui(12), p.muted_color, width);
  y += 30;
  const auto quiet = [&](std::string_view line) { text.draw(scene, line, {left, y}, TextStyle::ui(12), p.detail_color, width); };
  // Only one state paints below the message: loading, an error, an empty stash, or the file rows.
  if (changes == nullptr) {
    if (view.loading) quiet(kLoadingChanges);
  } else if (changes->error) {
    quiet(*changes->error);
  } else if (files.empty() && changes->more_files == 0) {
    quiet("No files changed");
  } else {
    const float row_height = h(text, 12, 0);
    for (std::size_t i = 0; i < files.size(); ++i, y += kFileRowStep) {
      // Rows that lie wholly above the viewport are skipped but still advance y, so the rows after
      // them land in place.
      if (y + row_height + 1 <= rows.top) continue;
      // The first row that starts at or below the viewport's bottom ends the loop and leaves y
      // past the viewport, so the not-listed line below is skipped too.
      if (y >= rows.bottom) break;
      const bool binary = i < changes->diffs.size() && changes->diffs[i].is_binary;
      paint_file_row(scene, text, p, card, left, y, files[i], binary);
      // The clickable band starts 6 above the text, spans one step and is trimmed to the viewport,
      // so a partly visible row still gets a region.
      const Rect row = Rect{card.left + 1, y - 6, card.right - 1, y - 6 + kFileRowStep}.intersected(rows);
      if (!row.empty()) out.files.push_back({files[i].path, row});
    }
    if (changes->more_files > 0 && y < rows.bottom) {
      const std::size_t n = changes->more_files;
      quiet(std::to_string(n) + (n == 1 ? " more file" : " more files") + " not listed");
    }
  }
  // The scrollbar measures the full content height, including rows that were not painted.
  out.list_extent = paint_scrollbar(scene, theme, rows, content, scroll);
  return out;
}

}  // namespace draw
