#pragma once

// What painting hands back to the application: the clickable regions of each
// screen, the rectangles of the frame's own controls and of the areas that
// scroll, and how tall their content is. The application keeps the last
// frame's values, tests presses and the wheel against them (the first region
// that contains the point wins) and builds the accessibility tree from them;
// nothing outside painting works out where something is.

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "draw/code_text.hpp"
#include "host/geometry.hpp"

namespace draw {

using host::ui::Point;
using host::ui::Rect;

enum class Screen : std::uint8_t { Changes, History, Branches };

// Changes screen: file rows, their stage buttons, the bulk actions and the
// composer's commit button and message box.
enum class HitKind : std::uint8_t {
  FileRow = 0,
  StageButton = 1,
  StageAll = 2,
  UnstageAll = 3,
  Commit = 4,
  MessageBox = 5,
};

struct HitRegion {
  HitKind kind = HitKind::FileRow;
  std::uint8_t area = 0;  // 0 staged, 1 unstaged, 2 untracked
  std::uint32_t index = 0;
  Rect rect;

  friend bool operator==(const HitRegion&, const HitRegion&) = default;
};

// Diff view: the stage/unstage button (which 0) and the discard button
// (which 1) of a hunk header; `lines` when they act on the lines chosen in
// the hunk rather than on all of it.
struct HunkButtonRegion {
  std::size_t hunk = 0;
  Rect rect;
  std::uint8_t which = 0;
  bool lines = false;

  friend bool operator==(const HunkButtonRegion&, const HunkButtonRegion&) = default;
};

// A row of the changes screen's "Recently discarded" list: its restore
// button and the discard log's id for it.
struct DiscardedRow {
  Rect rect;
  std::uint64_t id = 0;
  std::string path;

  friend bool operator==(const DiscardedRow&, const DiscardedRow&) = default;
};

// The changes screen's controls for putting things back: the list of recent
// discards with its toggle, and the composer's amend toggle and undo button.
struct UndoControls {
  Rect discarded_toggle;
  std::vector<DiscardedRow> discarded_rows;
  Rect amend_toggle;
  Rect undo_commit_button;

  friend bool operator==(const UndoControls&, const UndoControls&) = default;
};

// Diff view, unified layout: an added or removed line as painted, `row`
// the band of all its rows and `gutter` the part of it left of the code,
// where a press chooses the line; both clipped to what was visible. `line`
// indexes the file diff's lines.
struct DiffLineRegion {
  std::size_t line = 0;
  std::size_t hunk = 0;
  Rect row;
  Rect gutter;

  friend bool operator==(const DiffLineRegion&, const DiffLineRegion&) = default;
};

// Lines chosen in one hunk of the unified diff: the file diff's lines from
// `first` to `last`, both included, of which the added and removed ones
// count; `cursor` is the line the keyboard moves, one end of the run.
struct LinePick {
  std::size_t hunk = 0;
  std::size_t first = 0;
  std::size_t last = 0;
  std::size_t cursor = 0;

  friend bool operator==(const LinePick&, const LinePick&) = default;
};

// Branches screen. The remote buttons name the operation they start, which
// is also what the remote worker is asked to run.
// PushAndTrack pushes a branch that has no upstream and makes the pushed
// branch its upstream.
enum class RemoteKind : std::uint8_t { Fetch = 0, Pull = 1, Push = 2, PushAndTrack = 3 };
struct CheckoutBranch {
  std::string name;
  friend bool operator==(const CheckoutBranch&, const CheckoutBranch&) = default;
};
struct DeleteBranch {
  std::string name;
  friend bool operator==(const DeleteBranch&, const DeleteBranch&) = default;
};
struct ApplyStash {
  std::size_t index = 0;
  friend bool operator==(const ApplyStash&, const ApplyStash&) = default;
};
struct PopStash {
  std::size_t index = 0;
  friend bool operator==(const PopStash&, const PopStash&) = default;
};
// Asks first: the first press arms it, the next one drops.
struct DropStash {
  std::size_t index = 0;
  friend bool operator==(const DropStash&, const DropStash&) = default;
};
// A stash row's name and message: selects the stash, or deselects it.
struct SelectStash {
  std::size_t index = 0;
  friend bool operator==(const SelectStash&, const SelectStash&) = default;
};
using BranchAction =
    std::variant<RemoteKind, CheckoutBranch, DeleteBranch, ApplyStash, PopStash, DropStash, SelectStash>;

struct BranchRegion {
  Rect rect;
  BranchAction action;

  friend bool operator==(const BranchRegion&, const BranchRegion&) = default;
};

// A row that offers a menu of what can be done with it: a right press on it,
// or the keyboard's menu keys, open the menu. `name` is the commit's id or
// the branch's or tag's name; `index` the stash's position.
struct MenuTarget {
  enum class Kind : std::uint8_t { Commit, Branch, Tag, Stash };
  Kind kind = Kind::Commit;
  std::string name;
  std::size_t index = 0;

  friend bool operator==(const MenuTarget&, const MenuTarget&) = default;
};

struct MenuRowRegion {
  Rect rect;
  MenuTarget target;

  friend bool operator==(const MenuRowRegion&, const MenuRowRegion&) = default;
};

// A remembered repository as the welcome card lists it.
struct RecentRepository {
  std::string name;  // the folder's own name
  std::string path;
  bool exists = true;

  friend bool operator==(const RecentRepository&, const RecentRepository&) = default;
};

struct TabRegion {
  Screen screen = Screen::Changes;
  Rect rect;

  friend bool operator==(const TabRegion&, const TabRegion&) = default;
};

struct DiffMetrics {
  float row_height = 18;
  float text_dy = 0;
  float old_column = 40;
  float gutter_width = 84;
  float text_x = 96;
  float pad = 4;
};

// A scrolling area as painted: how far it may scroll and where its bar went.
// Input clamps offsets to `limit`; nothing outside painting works it out.
struct ScrollExtent {
  Rect viewport;
  float content_height = 0;
  float limit = 0;  // the largest offset: the last row at the viewport's bottom
  Rect thumb;       // empty when everything fits

  friend bool operator==(const ScrollExtent&, const ScrollExtent&) = default;
};

// The four cards of the branches screen, in the order of their offsets.
enum class BranchCard : std::uint8_t { Branches, Tags, Stashes, Remotes };
using CardScrolls = std::array<float, 4>;
using CardExtents = std::array<ScrollExtent, 4>;

// History screen: a file of the selected commit's changes; pressing it shows
// its diff, pressing the shown one goes back to the list.
struct CommitFileRegion {
  std::string path;
  Rect rect;

  friend bool operator==(const CommitFileRegion&, const CommitFileRegion&) = default;
};

// A filter applied to the history: how many commits matched so far, and
// whether its walk over the history ended.
struct HistoryFilterView {
  std::size_t found = 0;
  bool done = false;
  friend bool operator==(const HistoryFilterView&, const HistoryFilterView&) = default;
};

struct HistoryRowMetrics {
  float row_height = 68;
  float row_gap = 4;
  float chip_height = 18;
  float title_height = 0;
  float meta_height = 0;
  float top_pad = 9;
  float chip_gap = 3;
  float meta_gap = 2;
  float id_top = 10;
  bool compact = false;  // one line a commit
};

// Where the changes panel put its three lists (staged, unstaged, untracked,
// in ChangeArea order) as painted, scrolled, unclipped, and the rows' pitch,
// so that input can bring a row into view.
struct FileListLayout {
  std::array<Rect, 3> sections{};
  float first_row = 0;  // from a section's top to its first row's top
  float row_height = 0;
  float pitch = 0;

  friend bool operator==(const FileListLayout&, const FileListLayout&) = default;
};

// The part of the changes screen the keyboard is in, when a ring shows it:
// the list of the selected file, or the diff. The commit message field draws
// its own.
enum class FocusRing : std::uint8_t { List, Diff };

// Everything the frame stores between paints. A control that was not painted
// has an empty rectangle.
struct FrameMemory {
  std::optional<std::chrono::steady_clock::time_point> previous_frame;
  // The diff's highlighted lines, laid out once for as long as they are shown.
  CodeLineCache code_lines;
  float toolbar_height = 0;
  // The toolbar's first row, where the navigation button sits.
  Rect toolbar_band;
  // The layout painted: narrow content slides the navigation pane in over a
  // scrim instead of docking it.
  bool narrow = false;
  // The navigation pane (the changes panel or the commit list) as far as it
  // was visible; empty while it was not painted. The wheel goes to it by the
  // pointer's x alone, the toolbar above it included.
  Rect pane;

  Rect navigation_button;
  std::vector<TabRegion> tabs;
  Rect diff_layout_control;
  Rect syntax_toggle;
  Rect status;
  std::string status_text;
  // The notice's "Undo" button, after a discard.
  Rect undo_button;

  // Welcome card.
  Rect repository_path_input;
  Rect open_button;
  // The folder chooser's button, when offered.
  Rect choose_folder_button;
  // One row per remembered repository that fitted, in the listed order.
  std::vector<Rect> recent_rows;

  // Changes screen and diff view.
  std::vector<HitRegion> change_regions;
  Rect commit_message_box;
  Rect file_list;  // the panel's list part, for scrolling
  ScrollExtent file_list_extent;
  FileListLayout file_layout;
  Rect diff_body;
  float diff_content_height = 0;
  ScrollExtent diff_extent;
  Rect show_whitespace_toggle;
  Rect wrap_lines_toggle;
  // The history list's header: the "Compact" and "Current branch" toggles
  // and the filter input; the "Load more" row at the list's end.
  Rect compact_history_toggle;
  Rect current_branch_toggle;
  Rect history_filter_input;
  Rect load_more_row;
  Rect ignore_whitespace_toggle;
  Rect discard_file_button;
  std::vector<HunkButtonRegion> hunk_buttons;
  UndoControls undo;
  std::vector<DiffLineRegion> diff_lines;
  // The offset the diff was painted at, which a line brought into view may
  // have moved from the one asked for.
  float diff_scroll_painted = 0;
  DiffMetrics diff_metrics;

  // History screen.
  Rect history_list;
  float history_content_height = 0;
  Rect commit_detail;
  std::vector<Rect> commit_rows;
  HistoryRowMetrics history_metrics;
  // The rows of the commit's files as far as they were visible, and the
  // selected file's diff (an empty viewport while the list is shown).
  std::vector<CommitFileRegion> commit_files;
  ScrollExtent commit_file_diff_extent;

  // Branches screen.
  std::vector<BranchRegion> branch_regions;
  // The rows of local branches, tags and stashes, cut to their cards; the
  // history's menus go by commit_rows.
  std::vector<MenuRowRegion> menu_rows;
  CardExtents branch_cards{};
  Rect branch_name_input;
  Rect branch_button;
  Rect ref_filter_input;
  // The Stashes card's save row, and the selected stash's card: its file
  // rows (or the shown file's band), its list and the shown file's diff.
  Rect stash_message_input;
  Rect stash_untracked_toggle;
  Rect stash_button;
  std::vector<CommitFileRegion> stash_files;
  ScrollExtent stash_list_extent;
  ScrollExtent stash_file_diff_extent;

  // Regions of screens that are not shown must not answer presses.
  void clear_screen_regions() {
    change_regions.clear();
    hunk_buttons.clear();
    diff_lines.clear();
    commit_rows.clear();
    commit_files.clear();
    commit_file_diff_extent = {};
    branch_regions.clear();
    menu_rows.clear();
    commit_message_box = {};
    discard_file_button = {};
    undo = {};
    branch_name_input = {};
    branch_button = {};
    ref_filter_input = {};
    current_branch_toggle = history_filter_input = load_more_row = {};
    stash_message_input = stash_untracked_toggle = stash_button = {};
    stash_files.clear();
    stash_list_extent = stash_file_diff_extent = {};
  }
};

}  // namespace draw
