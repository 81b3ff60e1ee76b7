#pragma once

// The stashes' own parts of the branches screen: the row that saves a stash
// (a message input, the "Include untracked" check and the "Stash" button) at
// the top of the Stashes card, and the card that shows the selected stash's
// files, or one file's diff, in the Remotes card's place.

#include <optional>
#include <string>
#include <vector>

#include "draw/common.hpp"
#include "draw/diff_view.hpp"
#include "draw/regions.hpp"
#include "model/commit_changes.hpp"
#include "model/snapshot.hpp"

namespace draw {

// The height the save row takes from the top of the Stashes card's rows.
inline constexpr float kStashSaveRow = 36;

struct StashSaveLayout {
  Rect input;             // empty when hidden
  Rect untracked_toggle;  // the check and its label
  Rect button;
};

// Where the save row's parts go in `row` (kStashSaveRow tall); all empty
// when the input would be less than 60 wide.
[[nodiscard]] StashSaveLayout stash_save_layout(TextRenderer& text, const Rect& row);

// Draws the check (ticked with `include_untracked`) and the "Stash" button;
// the frame draws the input. Nothing for an empty layout.
void paint_stash_save_controls(Scene& scene, TextRenderer& text, const Theme& theme, const StashSaveLayout& layout,
                               bool include_untracked);

// What the card of the selected stash shows.
struct StashDetailView {
  const repo::StashEntry* stash = nullptr;
  // Its files once read; null while they are read (`loading`) or when there
  // is nothing to read them from (the demonstration's stashes).
  const repo::CommitChanges* changes = nullptr;
  bool loading = false;
  // The file whose diff the card shows in place of the list; a path that is
  // not among the files shows the list.
  std::optional<std::string> selected_file;
  float scroll = 0;       // the list's
  float diff_scroll = 0;  // the selected file's diff
  DiffViewOptions diff_options;
};

struct StashDetail {
  // The file rows that were visible, or the selected file's band above its diff.
  std::vector<CommitFileRegion> files;
  // The list as painted (an empty viewport while a diff is shown), and the
  // diff (an empty viewport while the list is shown).
  ScrollExtent list_extent;
  ScrollExtent diff_extent;
};

// Paints the card of `view.stash` into `card`: its name and file count in
// the title band, its message, and its files with their counts, or the
// selected file's diff, read-only.
StashDetail paint_stash_detail(Scene& scene, TextRenderer& text, const Rect& card, const Theme& theme,
                               const StashDetailView& view);

}  // namespace draw
