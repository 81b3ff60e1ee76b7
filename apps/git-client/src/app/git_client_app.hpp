#pragma once

// The one application object: the snapshot being shown, which screen, what is
// selected, the three text inputs, the navigation flap, the notice line, the
// view settings and the slot of a running remote operation. Every key, press,
// scroll and typed operation ends in one of the state operations below; every
// change of the repository is followed by a fresh snapshot, never a patch.
// The repository itself is a Workspace, asked the same way whether it is on
// disk or the demonstration one; the state is private, read through the
// accessors and changed only through the operations.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "actions/actions.hpp"
#include "app/change_selection.hpp"
#include "app/commit_files.hpp"
#include "app/history_loader.hpp"
#include "app/live_reload.hpp"
#include "app/remote_worker.hpp"
#include "app/row_menus.hpp"
#include "app/workspace.hpp"
#include "draw/frame.hpp"
#include "draw/regions.hpp"
#include "host/app.hpp"
#include "host/clipboard.hpp"
#include "host/persist.hpp"
#include "host/popup_menu.hpp"
#include "host/prompt.hpp"
#include "host/text_input.hpp"
#include "model/history_graph.hpp"
#include "model/snapshot.hpp"
#include "repo/staging.hpp"
#include "repo/untracked_preview.hpp"
#include "settings/settings.hpp"
#include "host/dispatch.hpp"
#include "util/error.hpp"

namespace app {

using draw::Screen;

enum class InputId : std::uint8_t { CommitMessage, BranchName, RepositoryPath, RefFilter, HistoryFilter, StashMessage };
enum class FlapOverride : std::uint8_t { Open, Closed };

// The question a destructive button is asking, if any.
struct DiscardConfirmation {
  // Lines: the lines chosen in the hunk, as they are chosen while it asks.
  enum class Kind : std::uint8_t { None, File, Hunk, Lines };
  Kind kind = Kind::None;
  std::size_t hunk = 0;

  static DiscardConfirmation none() { return {}; }
  static DiscardConfirmation file() { return {Kind::File, 0}; }
  static DiscardConfirmation for_hunk(std::size_t h) { return {Kind::Hunk, h}; }
  static DiscardConfirmation for_lines(std::size_t h) { return {Kind::Lines, h}; }
  friend bool operator==(const DiscardConfirmation&, const DiscardConfirmation&) = default;
};

// A branch or stash operation as the branches screen asks for it.
struct SaveStashRequest {
  std::string message;
  bool include_untracked = false;
  friend bool operator==(const SaveStashRequest&, const SaveStashRequest&) = default;
};
using BranchRequest = std::variant<draw::CheckoutBranch, draw::DeleteBranch, draw::ApplyStash, SaveStashRequest,
                                   draw::PopStash, draw::DropStash>;

// Where a remote operation came from: the window's buttons, or an
// automation host whose lifecycle-aware dispatch follows it by invocation id.
struct DispatchRecord {
  bool lifecycle_aware = false;
  host::actions::InvocationId invocation_id{};
};

// The running remote operation. Present exactly while one is in flight or its
// result waits to be collected; every repository change is refused meanwhile.
struct PendingRemote {
  RemoteKind kind = RemoteKind::Fetch;
  RemoteResultReceiver receiver;
  // Not yet received, or the received result (nothing for success).
  std::optional<RemoteResult> result;
  // Started by lifecycle-aware dispatch: the slot then stays, result and
  // all, until the status query for `invocation_id` has collected it.
  bool lifecycle_aware = false;
  host::actions::InvocationId invocation_id{};
  bool running_reported = false;
};

namespace testing {
struct StateAccess;
}

// A scroll wheel line, in logical pixels.
inline constexpr float kScrollLine = 36;

class GitClientApp : public host::app::Application {
public:
  // Builds the application from the environment: the demonstration repository
  // when GIT_CLIENT_SAMPLE is on, otherwise the repository at GIT_CLIENT_REPO or
  // the current directory, otherwise the page for no open repository.
  GitClientApp() : GitClientApp(FirstLoad::Done) {}
  // With FirstLoad::Pending a repository found there is read on the window's
  // snapshot worker once a host attaches; the window shows its name and that
  // it is loading meanwhile, and takes no input that needs the snapshot.
  explicit GitClientApp(FirstLoad first);

  // Shows `snapshot`; `root` is the repository's working directory, nothing for
  // the demonstration repository (which then starts from `snapshot`).
  GitClientApp(repo::RepoSnapshot snapshot, std::optional<std::string> root);
  ~GitClientApp() override;

  // The page for no open repository, with `path_text` in the path input.
  [[nodiscard]] static std::unique_ptr<GitClientApp> without_repository(const std::string& path_text);

  // --- what the host drives ---
  [[nodiscard]] std::string type_name() const override { return "git_client::app::GitClientApp"; }
  [[nodiscard]] std::string display_name() const override { return "GitClientApp"; }
  void attach(host::app::App& host) override;
  void update() override;
  void layout(const host::ui::Rect& bounds, const host::ui::Theme& theme) override;
  void paint(host::ui::Scene& scene, host::ui::TextRenderer& text, host::ui::Size size,
             const host::ui::Theme& theme) override;
  bool key(const host::ui::KeyEvent& event) override;
  bool compose(const host::ui::ComposeEvent& event) override;
  bool pointer(const host::ui::PointerEvent& event) override;
  bool scroll(const host::ui::ScrollEvent& event) override;
  [[nodiscard]] std::optional<host::ui::Rect> text_cursor_rect() const override;
  [[nodiscard]] bool wants_another_frame() const override;
  // The accessibility tree and semantic actions (accessibility.cpp).
  [[nodiscard]] std::optional<host::a11y::AccessNode> access_tree() override;
  bool perform_access_action(std::string_view id, const host::a11y::AccessAction& action) override;
  [[nodiscard]] std::vector<host::a11y::SemanticBinding> semantic_action_bindings() override;
  // Automation: the resource tree (resources.cpp) and the typed operations
  // handed back by the host (dispatch.cpp).
  [[nodiscard]] std::vector<host::actions::Resource> resources() override;
  [[nodiscard]] std::vector<std::string> handled_operation_types() const override;
  [[nodiscard]] host::actions::OperationOutcome handle_typed_operation(
      host::actions::OperationKind kind, std::string_view type, std::string_view payload,
      const std::optional<host::actions::InvocationId>& invocation) override;
  [[nodiscard]] std::optional<host::actions::DispatchStatus> dispatch_status(
      const host::actions::InvocationId& id) override;
  [[nodiscard]] std::optional<std::string> take_dispatch_note() override;

  // The persisted document the settings live in; an in-memory one until the
  // host hands over the user's.
  // The repository the run started on is remembered as recent once the
  // document is there.
  void set_document(std::shared_ptr<host::persist::Document> document);
  [[nodiscard]] host::persist::Document& document() { return *document_; }

  // --- state operations ---
  void set_screen(Screen screen);
  void select_change(repo::ChangeArea area, std::size_t index);
  void move_change_selection(long delta);
  void select_commit(std::size_t index);
  // Shows the diff of the selected commit's file `path` in the detail panel,
  // or the details again when that diff is shown already.
  void toggle_commit_file(const std::string& path);
  void focus_input(InputId which);
  void unfocus();

  void stage_file(repo::ChangeArea area, std::size_t index);
  void unstage_file(std::size_t index);
  void discard_file(repo::ChangeArea area, std::size_t index);
  void stage_hunk(std::size_t hunk);
  void discard_hunk(std::size_t hunk);
  // Choosing lines of the selected file's unified diff, which then has the
  // keyboard. `line` indexes the diff's lines and must be an added or
  // removed one; `extend` (Shift, or a drag) runs the choice on to it from
  // the line it started at, within one hunk, else the choice starts anew.
  void pick_line(std::size_t line, bool extend);
  // Moves the line cursor to the next added or removed line (`delta` 1) or
  // the one before (-1): alone it chooses that line, with `extend` it runs
  // the choice on, never out of its hunk. Without a choice it starts at the
  // first (or last) such line in view.
  void move_line_cursor(long delta, bool extend);
  // Drops the choice; the diff gives up the keyboard.
  void clear_line_pick();
  // The chosen lines' operations, as their buttons run them.
  void stage_lines(repo::ChangeArea area, const std::string& path, const repo::HunkLines& lines);
  void discard_lines(const std::string& path, const repo::HunkLines& lines);
  void stage_all();
  void unstage_all();
  void commit_from_input();
  // Puts back the discard the notice offers to undo, else the newest one.
  bool undo_discard();
  // Puts back the discard the log lists under `id`.
  // These four say whether they did it; a refusal is in the notice.
  bool restore_discarded(std::uint64_t id);
  // Opens or closes the "Recently discarded" list.
  void toggle_discarded_list() { discarded_open_ = !discarded_open_; }
  // Resets the branch to HEAD's parent, keeping the changes staged.
  bool undo_commit();
  // Turns the composer's amend on (with the last commit's message) or off
  // (with the message that was there before).
  void toggle_amend();
  // Replaces the last commit with one of the staged tree and `message`.
  bool amend_commit(const std::string& message);
  void create_branch_from_input();
  // Says whether the operation was done; a refusal is in the notice.
  bool branch_or_stash(const BranchRequest& request);
  // Saves a stash with the stash input's message (git's own when it is
  // empty) and, with the check ticked, the untracked files.
  void save_stash_from_input();
  void toggle_stash_untracked() { stash_include_untracked_ = !stash_include_untracked_; }
  [[nodiscard]] bool stash_include_untracked() const { return stash_include_untracked_; }
  // Shows the files of the stash listed at `index` in its card, or none.
  void select_stash(std::optional<std::size_t> index);
  // Shows the diff of the selected stash's file `path`, or its list again
  // when that diff is shown already.
  void toggle_stash_file(const std::string& path);
  // The stash whose files are shown, as the snapshot lists it now.
  [[nodiscard]] const repo::StashEntry* selected_stash() const;
  [[nodiscard]] std::optional<std::string> selected_stash_file() const;
  // What the selected stash holds, once read; null before.
  [[nodiscard]] const repo::CommitChanges* selected_stash_changes() const;
  void open_repository_from_input();
  // Opens the remembered repository listed at `index`, as if its path had
  // been typed.
  void open_recent(std::size_t index);
  // The repositories the welcome card lists, from the document, with whether
  // each is still there.
  [[nodiscard]] std::vector<draw::RecentRepository> recent_repositories() const;
  // Offers the welcome card's folder chooser; pressing it calls `ask`, whose
  // answer comes back later through the open-repository path. An empty
  // function withdraws the offer.
  void set_folder_chooser(std::function<void()> ask) { folder_chooser_ = std::move(ask); }
  [[nodiscard]] bool offers_folder_chooser() const { return static_cast<bool>(folder_chooser_); }
  void choose_folder();
  // Starts a remote operation; a failure to start comes back as its text.
  [[nodiscard]] std::optional<std::string> start_remote(RemoteKind kind, std::optional<std::string> remote,
                                                      DispatchRecord record = {});
  // Pushes a tag, or a local branch that then tracks what it was pushed to,
  // on the remote worker as start_remote does.
  [[nodiscard]] std::optional<std::string> start_push(PushOf what, std::optional<std::string> remote,
                                                    DispatchRecord record = {});
  // Runs an operation of the commit, branch and tag menus other than the
  // pushes (app/menu_operations.cpp) and reloads; what it did, or why not,
  // is the notice. Says whether it did it.
  bool run_menu_operation(const GitClientOperation& op);
  // Takes the worker's result when it has arrived: shows it as the notice and
  // reloads. Called once per frame and by the status query; never waits.
  void poll_remote();
  // Where the remote operation started by dispatch `id` stands: running (told
  // once), completed or failed (told once, then the slot is free again), or
  // nothing when there is nothing new or the operation is not that dispatch's.
  [[nodiscard]] std::optional<host::actions::DispatchStatus> remote_status(const host::actions::InvocationId& id);

  // After a change of the window's own only what changed is looked at
  // again, where the watcher can tell it; a reload the user asks for, or
  // one a refusal promises, reads everything.
  enum class ReloadScope : std::uint8_t { ChangedPaths, Everything };
  void reload(ReloadScope scope = ReloadScope::Everything);
  void finish_change(const util::Result<void>& result);
  // Puts `text` on the notice line, as an error of the window's own would.
  void show_notice(std::string text) { notice_ = std::move(text); }
  // True (with the busy notice shown) while a remote operation runs.
  bool is_busy();
  [[nodiscard]] bool flap_is_open() const;
  // Narrow content on a screen with a navigation flap.
  [[nodiscard]] bool is_narrow() const;
  // The flap lies over the content: narrow and open.
  [[nodiscard]] bool flap_covers_content() const;

  // Moves the flap's openness towards its target by the time passed since
  // the previous frame.
  void advance_flap(std::chrono::steady_clock::time_point now);

  void toggle_diff_layout();
  void toggle_syntax_highlight();
  void toggle_view_setting(bool settings::ViewSettings::*which);

  // What a frame shows of the state, as one value: painting reads it, and the
  // accessibility tree reads the one of the frame painted last, so that both
  // describe the same picture as the regions that frame stored.
  [[nodiscard]] draw::FrameView view_state() const;

  // Before the first synchronisation: start from `start` instead of the
  // settings the environment asks for (the screenshot scenes do).
  void use_start_settings(const settings::StartSettings& start);
  // Asks whether to discard the selected file, as a first press on its
  // discard button does; nothing without a selected file.
  void ask_discard_file();

  [[nodiscard]] host::ui::TextInput& input(InputId which);
  [[nodiscard]] const host::ui::TextInput& input(InputId which) const;
  [[nodiscard]] const repo::FileEntry* selected_file() const { return selected_entry(snapshot_, selected_change_); }
  // The diff of the selected file, or null.
  [[nodiscard]] const diff::FileDiff* selected_diff() const;
  [[nodiscard]] float content_width() const { return content_rect_.width(); }
  // Staged changes, or a merge to conclude (whose result may equal HEAD), or
  // an amend (which may only reword).
  [[nodiscard]] bool has_something_to_commit() const {
    return amending_ || !snapshot_.staged.empty() || snapshot_.operation == repo::RepoOperation::Merge;
  }
  [[nodiscard]] bool amending() const { return amending_; }
  // The discards that can be put back, newest first, as last read.
  [[nodiscard]] const std::vector<repo::DiscardedFile>& discarded() const { return discarded_; }
  [[nodiscard]] bool discarded_list_open() const { return discarded_open_; }
  // The notice offers to undo a discard (its "Undo" button).
  [[nodiscard]] bool notice_offers_undo() const { return undo_offer_ && notice_ == undo_offer_->notice; }

  // --- the state, as painting, the accessibility tree and tests read it ---
  [[nodiscard]] const repo::RepoSnapshot& snapshot() const { return snapshot_; }
  [[nodiscard]] const repo::HistoryGraph& history_layout() const { return history_layout_; }
  [[nodiscard]] Screen screen() const { return screen_; }
  [[nodiscard]] bool no_repository() const { return !workspace_; }
  // The first snapshot is still being read.
  [[nodiscard]] bool loading() const { return loading_; }
  // The work tree of the open repository; nothing for the demonstration
  // repository and when none is open.
  [[nodiscard]] std::optional<std::string> root_path() const;
  [[nodiscard]] const std::optional<std::string>& notice() const { return notice_; }
  [[nodiscard]] const std::optional<PendingRemote>& pending_remote() const { return pending_remote_; }
  [[nodiscard]] const DiscardConfirmation& discard_confirmation() const { return discard_confirmation_; }
  [[nodiscard]] const ChangeSelection& selected_change() const { return selected_change_; }
  [[nodiscard]] std::size_t selected_commit() const { return selected_commit_; }
  [[nodiscard]] std::optional<InputId> focused_input() const { return focused_input_; }
  [[nodiscard]] std::optional<std::size_t> hovered_hunk() const { return hovered_hunk_; }
  [[nodiscard]] const std::optional<draw::LinePick>& line_pick() const { return line_pick_; }
  // Up, Down and Escape go to the diff's line cursor.
  [[nodiscard]] bool diff_has_keyboard() const { return diff_keyboard_; }
  [[nodiscard]] bool list_has_keyboard() const { return list_keyboard_; }
  // Where the ring shows the keyboard to be, if it shows.
  [[nodiscard]] std::optional<draw::FocusRing> focus_ring() const;
  [[nodiscard]] const settings::SettingsState& settings() const { return settings_; }
  [[nodiscard]] const host::ui::Rect& content_rect() const { return content_rect_; }
  [[nodiscard]] float file_list_scroll() const { return file_list_scroll_; }
  [[nodiscard]] float diff_scroll() const { return diff_scroll_; }
  [[nodiscard]] float history_list_scroll() const { return history_list_scroll_; }
  [[nodiscard]] float commit_diff_scroll() const { return commit_diff_scroll_; }
  // The file of the selected commit whose diff the detail panel shows.
  [[nodiscard]] std::optional<std::string> selected_commit_file() const;
  // What the selected commit changed, once read; null before, and for
  // commits whose files are literal (the demonstration's).
  [[nodiscard]] const repo::CommitChanges* selected_commit_changes() const;
  // The commit whose changes the worker is reading for the window.
  [[nodiscard]] const std::optional<std::string>& commit_changes_in_flight() const { return commit_in_flight_; }
  [[nodiscard]] const CommitChangesCache& commit_changes_cache() const { return commit_changes_; }
  // The stash whose files the worker is reading for the window.
  [[nodiscard]] const std::optional<std::string>& stash_changes_in_flight() const { return stash_in_flight_; }
  [[nodiscard]] const draw::CardScrolls& branch_card_scroll() const { return branch_card_scroll_; }
  [[nodiscard]] float flap_openness() const { return flap_openness_; }
  [[nodiscard]] std::optional<FlapOverride> flap_override() const { return flap_override_; }
  // What the last frame painted and where: the regions presses are tested on.
  [[nodiscard]] const draw::FrameMemory& frame() const { return frame_; }

  // --- the history list past its first rows, and its filter (history_list.cpp) ---
  // Asks for the next commits of the list; false when it holds them all
  // already or they cannot be read here.
  bool load_more_history();
  // Filters the history by `text` as typing it into the filter input does;
  // an empty text ends the filter and puts the list's selection back.
  void filter_history(const std::string& text);
  // A filter applied: its text, the matches found so far, whether the walk
  // ended, and the list's selection and scroll to go back to.
  struct HistoryFilterState {
    std::string text;
    bool current_branch = false;
    std::uint64_t ticket = 0;
    std::vector<repo::CommitSummary> rows;
    bool done = false;
    std::size_t saved_selection = 0;
    float saved_scroll = 0;
  };
  [[nodiscard]] const std::optional<HistoryFilterState>& history_filter() const { return filter_; }
  // The rows the history list shows: the filter's matches while one
  // applies, else the snapshot's commits. The selection indexes these.
  [[nodiscard]] const std::vector<repo::CommitSummary>& history_rows() const {
    return filter_ ? filter_->rows : snapshot_.commits;
  }
  [[nodiscard]] bool history_loading_more() const { return extension_in_flight_.has_value(); }

  // --- row menus and their prompts (menus.cpp) ---
  // Opens the menu of `target` with its corner at `anchor`, closing any
  // other; false when the snapshot no longer has that row. From the keyboard
  // its first entry is highlighted.
  bool open_row_menu(const draw::MenuTarget& target, host::ui::Point anchor, bool from_keyboard);
  // The keyboard's menu keys: the selected commit's menu on the history; on
  // the branches screen the menu of the row under the pointer, else the
  // selected stash's, else the current branch's.
  bool open_menu_from_keyboard();
  // A right press: the menu of the row under `p`, selecting a commit first.
  bool open_menu_at(host::ui::Point p, bool from_keyboard = false);
  void close_row_menu() { row_menu_.reset(); }
  // Runs entry `index` of the open menu as choosing it does once its
  // question, if any, was answered; the menu closes.
  void choose_menu_entry(std::size_t index);
  [[nodiscard]] const host::ui::PopupMenu* row_menu() const { return row_menu_ ? &row_menu_->popup : nullptr; }
  [[nodiscard]] std::optional<draw::MenuTarget> row_menu_target() const {
    return row_menu_ ? std::optional(row_menu_->target) : std::nullopt;
  }
  [[nodiscard]] host::ui::Prompt* prompt() { return prompt_ ? &prompt_->prompt : nullptr; }
  // Runs the open prompt's operation with its texts (Accepted) or drops it.
  void answer_prompt(host::ui::PromptReply reply);

  // --- changes made outside the program (live_reload.cpp) ---
  void window_focus_changed(bool focused) override;
  // Watches the open repository, or stops watching when none is open.
  void start_live_reload();
  // Shows a snapshot read after outside changes, keeping the selected file
  // and commit, and their scroll positions, where they still exist.
  void show_outside_snapshot(repo::RepoSnapshot next);
  // Ends the first load with its snapshot; nothing when the repository was
  // gone by then.
  void show_loaded_snapshot(std::optional<repo::RepoSnapshot> loaded);

private:
  // Tests set up a state that painting or the worker would make.
  friend struct testing::StateAccess;

  void init_common();
  // The demonstration repository, the one place whose picture differs: a
  // commit there stays on the changes screen.
  [[nodiscard]] bool is_demo() const { return workspace_ && !workspace_->root(); }
  // Why the open repository does not offer `capability`; nothing when it
  // does, or when none is open.
  [[nodiscard]] std::optional<std::string> unavailable(Capability capability) const {
    return workspace_ ? workspace_->unavailable(capability) : std::nullopt;
  }
  void replace_snapshot(repo::RepoSnapshot next);
  // Puts the message git prepared for a merge, cherry-pick or revert into an
  // empty composer, once per prepared message.
  void offer_prepared_message();
  // Remembers the repository whose work tree (or git directory) is `root`.
  void remember_repository(const std::string& root);
  host::ui::Clipboard& clipboard();
  host::ui::TextRenderer& measurer();
  void press(const host::ui::PointerEvent& event);
  [[nodiscard]] host::a11y::AccessNode build_access_tree() const;
  [[nodiscard]] host::ui::Point reveal_commit_row(host::ui::Point centre, const host::ui::Rect& row);
  // `quick_repeat`: the press is the second of a double click (PointerEvent);
  // `shift`: it extends the lines chosen.
  void press_changes(host::ui::Point p, bool quick_repeat, bool shift = false);
  // The diff the snapshot shows for a file, which an operation on it must
  // still find on disk.
  [[nodiscard]] repo::ShownDiff shown_diff(const std::string& path, bool staged) const;
  // finish_change for an operation on what the snapshot showed of `path`; a
  // refusal because the file changed on disk also reloads.
  void finish_shown_change(const util::Result<void>& result, repo::ChangeArea area, const std::string& path);
  // The notice after a discard of `path`, with the undo of the newest
  // discard the log holds for it.
  void offer_undo_discard(const std::string& path, std::string notice);
  bool commit_message(const std::string& message, repo::Amend amend);
  // Presses on the list of discards and the composer's undo controls.
  bool press_undo_controls(host::ui::Point p);
  void press_history(host::ui::Point p);
  // The selected file's diff while lines of it may be chosen: the unified
  // layout of a staged or unstaged file, white space not ignored.
  [[nodiscard]] const diff::FileDiff* pickable_diff() const;
  // The chosen lines as the operations count them.
  [[nodiscard]] std::optional<repo::HunkLines> picked_hunk_lines() const;
  // A press on the chosen lines' stage (0) or discard (1) button.
  void press_lines_button(std::uint8_t which, const DiscardConfirmation& asked, bool quick_repeat);
  // Collects the worker's results and asks for the selected commit's (or
  // stash's) changes when the history (or branches) screen needs them.
  void poll_commit_changes();
  // Asks the worker for `id` read as `of`, unless it is read or asked for.
  void request_changes(const std::string& root, const std::string& id, repo::ChangesOf of);
  // The files a commit lists: its literal ones, else those read, if any.
  [[nodiscard]] const std::vector<repo::FileEntry>* commit_files(const repo::CommitSummary& commit) const;
  [[nodiscard]] std::optional<std::string> begin_remote(RemoteKind kind, std::optional<std::string> remote,
                                                        DispatchRecord record, RemoteOrigin origin,
                                                        std::optional<PushOf> push_of = std::nullopt);
  void press_branches(host::ui::Point p);
  void submit_focused_input();
  void dispatch_settings_action(const settings::ViewSettings& before);
  void dispatch_view_action(const GitClientAction& action);
  // The host's registry, or one of the application's own before attach.
  host::actions::ActionRegistry& action_registry();
  // Plain handling: checks the kind, then carries the operation out.
  host::actions::OperationOutcome handle_plain_operation(host::actions::OperationKind kind, std::string_view type,
                                                         std::string_view payload);
  host::actions::OperationOutcome carry_out(const GitClientOperation& op);
  // A menu's or prompt's operation: carried out, a failure in the notice.
  void run_chosen_operation(const GitClientOperation& op);
  // The open menu or prompt takes every key and press; true when one did.
  bool overlay_key(const host::ui::KeyEvent& event);
  bool overlay_pointer(const host::ui::PointerEvent& event);
  void paint_overlays(host::ui::Scene& scene, host::ui::TextRenderer& text, host::ui::Size size,
                      const host::ui::Theme& theme);
  [[nodiscard]] std::optional<host::a11y::AccessNode> overlay_access_node() const;
  // Carries out an action on the open menu's or prompt's nodes; nothing when
  // `id` is not one of theirs.
  std::optional<bool> perform_overlay_action(std::string_view id, const host::a11y::AccessAction& action);

  host::ui::TextInput commit_message_input_;
  host::ui::TextInput branch_name_input_;
  // Narrows the branches screen's cards to the refs that match it.
  host::ui::TextInput ref_filter_input_;
  host::ui::TextInput repository_path_input_;
  host::ui::TextInput history_filter_input_;
  host::ui::TextInput stash_message_input_;
  DiscardConfirmation discard_confirmation_;
  // The repository shown; none while no repository is open.
  std::unique_ptr<Workspace> workspace_;
  // Watches the open repository's files; declared after the workspace so it
  // stops first.
  std::unique_ptr<LiveReload> live_reload_;
  // A snapshot from outside replaced the one the last frame painted.
  bool outside_unpainted_ = false;
  // The first snapshot is being read; the one held names the repository only.
  bool loading_ = false;
  repo::RepoSnapshot snapshot_;
  repo::HistoryGraph history_layout_;
  std::optional<std::string> notice_;
  std::optional<PendingRemote> pending_remote_;
  draw::FrameMemory frame_;
  float flap_openness_ = 1;
  std::optional<FlapOverride> flap_override_;
  bool flap_preference_ = true;
  ChangeSelection selected_change_;
  host::ui::Rect content_rect_;
  host::ui::Point pointer_position_;
  float file_list_scroll_ = 0;
  float diff_scroll_ = 0;
  std::size_t selected_commit_ = 0;
  float history_list_scroll_ = 0;
  float commit_diff_scroll_ = 0;
  // The commit file whose diff is shown, by commit id and path: a selection
  // made for one commit never shows for another.
  struct CommitFileSelection {
    std::string commit;
    std::string path;
  };
  std::optional<CommitFileSelection> selected_commit_file_;
  float commit_file_diff_scroll_ = 0;
  std::unique_ptr<CommitFilesLoader> commit_loader_;
  CommitChangesCache commit_changes_;
  std::optional<std::string> commit_in_flight_;
  std::unique_ptr<HistoryLoader> history_loader_;
  std::uint64_t history_ticket_ = 0;
  // The ticket of the rows asked for and not yet shown.
  std::optional<std::uint64_t> extension_in_flight_;
  std::optional<HistoryFilterState> filter_;
  // The stash whose files are shown, by id: one that another took the place
  // of is not shown; and the file of it whose diff is shown.
  std::optional<std::string> selected_stash_;
  std::optional<std::string> selected_stash_file_;
  float stash_list_scroll_ = 0;
  float stash_file_diff_scroll_ = 0;
  std::optional<std::string> stash_in_flight_;
  bool stash_include_untracked_ = false;
  draw::CardScrolls branch_card_scroll_{};
  settings::SettingsState settings_;
  Screen screen_ = Screen::Changes;
  std::optional<InputId> focused_input_;
  std::optional<std::size_t> hovered_hunk_;
  // The stash whose drop the last press asked about.
  std::optional<std::size_t> armed_stash_drop_;
  // The last remote operation's summary: the notice is a report, not a
  // failure, while it still says this.
  std::optional<std::string> report_;
  // The content of the selected untracked file, read again when its stamp
  // changes; no preview when it could not be read.
  struct PreviewCache {
    std::string path;
    std::optional<repo::FileStamp> stamp;
    std::optional<repo::UntrackedPreview> preview;
  };
  std::optional<PreviewCache> untracked_preview_;
  void refresh_untracked_preview();
  // history_list.cpp: collects the history worker's results, follows the
  // filter input and the "Current branch" setting, and reads more rows once
  // the list is scrolled near its end.
  void poll_history();
  [[nodiscard]] HistoryLoader* history_loader();
  void lay_out_history();
  // Another repository is shown: what was read and found belongs to the old one.
  void forget_history_reads();
  void toggle_compact_history();
  void keep_selected_commit_in_view();
  bool scroll_branch_card_by_key(host::ui::Key key);
  // The changes screen's keyboard (keyboard_zones.cpp). Tab moves it to the
  // next list, the diff or the commit message; false when there is none.
  bool move_keyboard_zone(bool backwards);
  void enter_keyboard_zone(std::uint8_t zone);
  // Space, Delete and Escape while a file list has the keyboard.
  bool list_key(const host::ui::KeyEvent& event);
  // The arrows and page keys while the diff has the keyboard and no line
  // can be chosen in it.
  bool scroll_diff_by_key(host::ui::Key key);
  void keep_selected_change_in_view();
  std::optional<draw::LinePick> line_pick_;
  struct OpenRowMenu {
    draw::MenuTarget target;
    host::ui::PopupMenu popup;
    std::vector<MenuCommand> commands;
    host::ui::Point anchor;
  };
  std::optional<OpenRowMenu> row_menu_;
  struct OpenPrompt {
    NameRequest request;
    host::ui::Prompt prompt;
  };
  std::optional<OpenPrompt> prompt_;
  bool diff_keyboard_ = false;
  // The file lists have the keyboard: the selected file's list.
  bool list_keyboard_ = false;
  // The keyboard got there by Tab: a ring shows where it is until a press.
  bool focus_visible_ = false;
  // A press on a line's gutter holds the button: moves extend the choice.
  bool picking_drag_ = false;
  // The line the next frame brings into view.
  std::optional<std::size_t> reveal_line_;

  std::string offered_message_;
  // What the discard log lists, newest first, read with every own load.
  std::vector<repo::DiscardedFile> discarded_;
  bool discarded_open_ = false;
  // The discard the notice offers to undo, while the notice is that one.
  struct UndoOffer {
    std::uint64_t id = 0;
    std::string notice;
  };
  std::optional<UndoOffer> undo_offer_;
  bool amending_ = false;
  // The composer's text before the amend replaced it with HEAD's message.
  std::string message_before_amend_;
  host::app::App* host_ = nullptr;
  host::actions::ActionRegistry fallback_registry_;
  std::optional<std::string> dispatch_note_;
  host::ui::MemoryClipboard fallback_clipboard_;
  std::shared_ptr<host::persist::Document> document_ = std::make_shared<host::persist::Document>();
  std::unique_ptr<host::ui::TextRenderer> fallback_text_;
  host::ui::TextRenderer* last_text_ = nullptr;
  const host::ui::Theme* last_theme_ = nullptr;
  std::optional<draw::FrameView> painted_view_;
  std::function<void()> folder_chooser_;
  // The start repository, to remember once the user's document is set.
  std::optional<std::string> start_root_;
};

}  // namespace app
