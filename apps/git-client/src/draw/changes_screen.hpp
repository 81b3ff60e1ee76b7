#pragma once

// The changes screen's panel: the file list in three sections (staged,
// unstaged, untracked) above a fixed commit composer. It paints from the
// snapshot and the selection it is given and returns what a press may hit;
// the diff beside it is the diff view's.

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

#include "draw/regions.hpp"
#include "host/scene.hpp"
#include "host/text.hpp"
#include "host/theme.hpp"
#include "model/snapshot.hpp"

namespace draw {

struct ChangesMetrics {
  float row_height = 30;
  float row_gap = 4;
  float header_height = 30;
  float empty_height = 22;
  float identity_height = 22;
  float message_height = 54;
  float button_row_height = 30;
  float composer_height = 150;
  float commit_min_width = 138;

  // Measured with the renderer at the start of every paint.
  [[nodiscard]] static ChangesMetrics measure(host::ui::TextRenderer& text, const host::ui::Theme& theme);
};

// The selected file: an area and an index in that area's list; no area when
// nothing is selected.
struct ChangeSelection {
  std::optional<repo::ChangeArea> area;
  std::size_t index = 0;

  friend bool operator==(const ChangeSelection&, const ChangeSelection&) = default;
};

struct ChangesPanel {
  std::vector<HitRegion> regions;
  // The same regions, for the accessibility tree.
  std::vector<HitRegion> accessibility_regions;
  // Where the caller lays out and draws the commit message input.
  Rect message_box;
  // The scrolling part of the panel and the height of everything in it, for
  // clamping the scroll offset.
  Rect list;
  float content_height = 0;
  // The scroll limit and the bar as painted; the list was painted at the
  // offset asked for, clamped to the limit.
  ScrollExtent extent;
  FileListLayout layout;
  UndoControls undo;
};

// What the panel offers for putting things back. Without a list of discards
// and without `offer_rewrite` it paints as it always did.
struct UndoView {
  // The discards that can be restored, newest first; no section when empty.
  const std::vector<repo::DiscardedFile>* discarded = nullptr;
  bool discarded_open = false;
  // The composer's "Amend" toggle and "Undo commit" button.
  bool offer_rewrite = false;
  bool amend = false;
};

ChangesPanel paint_changes_screen(host::ui::Scene& scene, host::ui::TextRenderer& text, const Rect& panel,
                                  const host::ui::Theme& theme, const repo::RepoSnapshot& snapshot,
                                  ChangeSelection selected_change, float file_list_scroll,
                                  std::string_view commit_message, const UndoView& undo = {},
                                  bool ring_on_list = false);

// What every section of one file list shares.
struct FileListPainter {
  host::ui::Scene& scene;
  host::ui::TextRenderer& text;
  const host::ui::Theme& theme;
  Rect list;  // the list's rectangle; only what meets the clip is painted
  ChangeSelection selected;
  std::vector<HitRegion>& regions;
};

enum class StagedSection : bool { No = false, Yes = true };

// Paints one section from `top` down, pushes its regions and returns the top
// of the next section.
float paint_file_section(FileListPainter& painter, std::string_view title, const std::vector<repo::FileEntry>& entries,
                         repo::ChangeArea area, StagedSection staged, float top, const ChangesMetrics& metrics);

// "Commit", or "Commit 1 file", "Commit 3 files"; "Amend commit" while amending.
[[nodiscard]] std::string commit_label(std::size_t staged_count, bool amend = false);

}  // namespace draw
