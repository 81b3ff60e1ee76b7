#pragma once

// The whole window, every frame: the welcome card while no repository is open;
// otherwise the toolbar (title block, tabs, diff controls, navigation button)
// and the current screen, with the navigation pane docked in wide windows and
// sliding in over a dimmed content in narrow ones. What the frame stores for
// hit testing and accessibility goes into FrameMemory.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "draw/changes_screen.hpp"
#include "draw/regions.hpp"
#include "host/scene.hpp"
#include "host/text.hpp"
#include "host/text_input.hpp"
#include "host/theme.hpp"
#include "model/commit_changes.hpp"
#include "model/history_graph.hpp"
#include "model/snapshot.hpp"

namespace draw {

// Content narrower than this (on a screen with a pane) uses the narrow layout.
inline constexpr float kNarrowContent = 760;
inline constexpr float kPaneWidth = 320;

// What the frame reads from the application each time.
struct FrameView {
  Rect content;
  Screen screen = Screen::Changes;
  bool no_repository = false;
  // The first snapshot is being read: the snapshot names the repository only.
  bool loading = false;
  const repo::RepoSnapshot* snapshot = nullptr;
  const repo::HistoryGraph* graph = nullptr;
  ChangeSelection selected_change;
  float file_list_scroll = 0;
  float diff_scroll = 0;
  std::size_t selected_commit = 0;
  float history_list_scroll = 0;
  float commit_diff_scroll = 0;
  // The selected commit's changes as read so far (null while they are read,
  // `commit_changes_loading`), the file of it whose diff is shown, and how
  // far that diff is scrolled.
  const repo::CommitChanges* commit_changes = nullptr;
  bool commit_changes_loading = false;
  std::optional<std::string> selected_commit_file;
  float commit_file_diff_scroll = 0;
  CardScrolls branch_card_scroll{};
  bool side_by_side = false;
  bool syntax_highlight = true;
  bool show_whitespace = false;
  bool wrap_lines = false;
  bool ignore_whitespace = false;
  bool compact_history = false;
  // The rows the history list shows, the snapshot's commits when null: the
  // filter's matches while one is applied (`history_filter`).
  const std::vector<repo::CommitSummary>* history_rows = nullptr;
  std::optional<HistoryFilterView> history_filter;
  // More commits follow the list's last (a "Load more" row), and are being read.
  bool history_continues = false;
  bool history_loading_more = false;
  bool history_current_branch = false;
  std::optional<std::string> notice;
  bool notice_is_report = false;  // what went well, not what failed
  // The notice tells of a discard that its "Undo" button puts back.
  bool notice_offers_undo = false;
  // The changes screen's controls for putting things back.
  UndoView undo;
  // Set while a remote operation runs, with the text the status shows then.
  std::optional<RemoteKind> running_remote;
  std::string remote_running_text;
  bool has_repository_root = false;
  float flap_openness = 1;  // already animated for this frame
  bool flap_open = true;    // where the animation is heading
  bool file_discard_armed = false;
  std::optional<std::size_t> armed_hunk;
  std::optional<std::size_t> hovered_hunk;
  std::optional<std::size_t> armed_stash_drop;  // the stash whose "Drop" asks
  // The save row's check, and the selected stash with its files as read so
  // far (null while they are read, `stash_changes_loading`), the file of it
  // whose diff is shown and how far the list and that diff are scrolled.
  bool stash_include_untracked = false;
  std::optional<repo::StashEntry> selected_stash;
  const repo::CommitChanges* stash_changes = nullptr;
  bool stash_changes_loading = false;
  std::optional<std::string> selected_stash_file;
  float stash_list_scroll = 0;
  float stash_file_diff_scroll = 0;
  // What the selected untracked file holds, shown read-only when the snapshot
  // has no diff for it, with the note that says when it was cut.
  const diff::FileDiff* untracked_preview = nullptr;
  std::optional<std::string> preview_note;
  // The lines chosen in the unified diff, and a line to bring into view.
  std::optional<LinePick> picked_lines;
  std::optional<std::size_t> reveal_line;
  // Shown once the keyboard moved there with Tab; never after a press.
  std::optional<FocusRing> focus_ring;
  // The welcome card: the repositories opened lately, and whether a folder
  // chooser is there to offer.
  std::vector<RecentRepository> recent;
  bool offer_folder_chooser = false;
};

// The text inputs the frame lays out and draws.
struct FrameInputs {
  host::ui::TextInput& commit_message;
  host::ui::TextInput& branch_name;
  host::ui::TextInput& repository_path;
  host::ui::TextInput& ref_filter;
  host::ui::TextInput& history_filter;
  host::ui::TextInput& stash_message;
};

[[nodiscard]] inline bool is_narrow_layout(const Rect& content, Screen screen) {
  return content.width() < kNarrowContent && screen != Screen::Branches;
}

// What the status line says while the repository called `name` is read.
[[nodiscard]] std::string loading_text(std::string_view name);

// The status line: the loading line while the first snapshot is read, the
// remote operation's text while one runs, else the notice, else the number
// of pending changes.
[[nodiscard]] std::string status_text(const FrameView& view);

void paint_frame(host::ui::Scene& scene, host::ui::TextRenderer& text, const host::ui::Theme& theme,
                 const FrameView& view, FrameInputs inputs, FrameMemory& memory);

}  // namespace draw
