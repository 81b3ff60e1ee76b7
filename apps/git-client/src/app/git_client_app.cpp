/*
 * Holds the whole window state of the git client: the repository snapshot, the workspace that
 * changes it, selections, scroll offsets, inputs and background reads. Each frame, update polls
 * the live reload, the remote worker and the history and commit-file readers. paint then builds a
 * FrameView from the state and records the hit regions in frame_, which key, pointer and scroll
 * consult on the following events. Every repository change goes through workspace_ and then
 * finish_change, which reloads and swaps in the new snapshot with replace_snapshot. Remote
 * operations wait in pending_remote_ until poll_remote collects their result.
 */
#include "app/git_client_app.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <utility>

#include "actions/actions.hpp"
#include "app/environment.hpp"
#include "draw/frame.hpp"
#include "draw/history_screen.hpp"
#include "host/i18n.hpp"
#include "host/text.hpp"
#include "host/widgets.hpp"
#include "repo/demo.hpp"
#include "repo/load_snapshot.hpp"
#include "repo/open.hpp"
#include "repo/staging.hpp"
#include "settings/recent.hpp"
#include "util/utf8.hpp"

namespace app {

using host::ui::InputKind;
using host::ui::Key;
using host::ui::Point;
using host::ui::Rect;
using host::ui::TextInputOptions;
using repo::ChangeArea;

namespace {

// The path later operations receive. A repository that cannot be opened has
// no root that libgit2 reports, but its snapshot names the work tree found.
std::string root_for(const std::optional<std::string>& root, const repo::RepoSnapshot& loaded,
                     const std::string& path) {
  // Example: a path inside an unreadable work tree has no root, so the snapshot's own path is
  // used; if that path is empty too, the path that was typed is used.
  if (root) return *root;
  if (loaded.unreadable && !loaded.path.empty()) return loaded.path;
  return path;
}

TextInputOptions commit_input_options() {
  // Several lines, so that a commit can have a body.
  return {"git.commit-message", "Commit message", "Summary of changes\u2026", InputKind::Text, /*multiline=*/true};
}
TextInputOptions branch_input_options() {
  return {"git.branch-name", "New branch name", "new branch name\u2026", InputKind::Name};
}
TextInputOptions ref_filter_options() {
  return {"git.ref-filter", "Filter branches, tags, stashes and remotes", "Filter\u2026", InputKind::Search};
}
TextInputOptions stash_input_options() {
  return {"git.stash-message", "Stash message", "Stash message", InputKind::Text};
}
TextInputOptions path_input_options() {
  return {"git.repository-path", "Repository path", "/path/to/repository", InputKind::Path};
}
TextInputOptions history_filter_input_options() {
  return {"git.history-filter", "Filter history", "Filter\u2026  text, id or path:", InputKind::Search};
}

// Used for every message and name read from an input, so surrounding white space never reaches
// git.
std::string trimmed(const std::string& text) { return std::string(util::trim(text)); }

}  // namespace

// With a root, the workspace opens at that root. Without one, the given snapshot backs a
// demonstration workspace that has no repository behind it.
GitClientApp::GitClientApp(repo::RepoSnapshot snap, std::optional<std::string> root)
    : commit_message_input_(commit_input_options()),
      branch_name_input_(branch_input_options()),
      ref_filter_input_(ref_filter_options()),
      repository_path_input_(path_input_options()),
      history_filter_input_(history_filter_input_options()),
      stash_message_input_(stash_input_options()),
      workspace_(root ? open_workspace(std::move(*root)) : demonstration_workspace(snap)),
      snapshot_(std::move(snap)) {
  // Runs after the snapshot and workspace exist, because it reads both.
  init_common();
}

// Chooses one of three starts. The sample snapshot is used when GIT_CLIENT_SAMPLE is on. A found
// repository with a pending first load gets only its name and path now. Otherwise the snapshot is
// loaded at once, or, failing that, the window starts without a repository.
GitClientApp::GitClientApp(FirstLoad first)
    : commit_message_input_(commit_input_options()),
      branch_name_input_(branch_input_options()),
      ref_filter_input_(ref_filter_options()),
      repository_path_input_(path_input_options()),
      history_filter_input_(history_filter_input_options()),
      stash_message_input_(stash_input_options()) {
  // The sample replaces any repository found through GIT_CLIENT_REPO or the current directory.
  if (env_switch_on("GIT_CLIENT_SAMPLE")) {
    snapshot_ = repo::demo_snapshot();
    workspace_ = demonstration_workspace(snapshot_);
  } else {
    const std::string path = start_repository_path();
    const std::optional<std::string> root = repo::repository_root(path);
    // loading_ stays true until replace_snapshot swaps in the real snapshot. Until then, key input
    // and typed operations are refused.
    if (root && first == FirstLoad::Pending) {
      // Finding the repository is quick; reading it may not be. A repository
      // that cannot be opened is read here below, which is quick too.
      workspace_ = open_workspace(*root);
      // Kept until set_document, which records the root among the recent repositories once there
      // is a document to write to.
      start_root_ = root;
      snapshot_.path = util::lossy_utf8(*root);
      snapshot_.name = repo::work_tree_name(*root);
      loading_ = true;
    } else if (auto loaded = repo::load_snapshot(path)) {
      snapshot_ = std::move(*loaded);
      workspace_ = open_workspace(root_for(root, snapshot_, path));
      start_root_ = root;
    } else {
      // With nothing to open, the path input starts at the current directory so the user can edit
      // it.
      repository_path_input_.set_text(current_directory_text());
    }
  }
  init_common();
}

GitClientApp::~GitClientApp() = default;

// The workspace is dropped after construction, so root_path() is nullopt and the repository
// actions return early until a path is opened.
std::unique_ptr<GitClientApp> GitClientApp::without_repository(const std::string& path_text) {
  auto app = std::make_unique<GitClientApp>(repo::RepoSnapshot{}, std::nullopt);
  app->workspace_.reset();
  app->repository_path_input_.set_text(path_text);
  return app;
}

std::optional<std::string> GitClientApp::root_path() const {
  // A window without a workspace, or one whose workspace has no root, has no path for the readers.
  return workspace_ ? workspace_->root() : std::nullopt;
}

void GitClientApp::set_document(std::shared_ptr<host::persist::Document> document) {
  document_ = std::move(document);
  // The exchange clears start_root_, so giving the window another document later does not record
  // the start repository a second time.
  if (auto root = std::exchange(start_root_, std::nullopt)) remember_repository(*root);
}

// Dereferences document_, so it relies on set_document having run.
void GitClientApp::remember_repository(const std::string& root) {
  // A failed save only loses the entry for later runs; opening goes on.
  (void)settings::remember_recent(*document_, root);
}

std::vector<draw::RecentRepository> GitClientApp::recent_repositories() const {
  std::vector<draw::RecentRepository> out;
  // The name is the path's last component. Example: "/home/u/proj" gives "proj", while a path
  // ending in a separator has an empty last component and shows the whole path instead.
  for (std::string& path : settings::read_recent(*document_)) {
    draw::RecentRepository entry;
    const std::filesystem::path p(path);
    entry.name = util::lossy_utf8(std::string_view(p.filename().native()));
    if (entry.name.empty()) entry.name = path;
    std::error_code error;
    // The error_code overload makes an unreadable entry count as missing instead of throwing.
    entry.exists = std::filesystem::is_directory(p, error);
    entry.path = std::move(path);
    out.push_back(std::move(entry));
  }
  return out;
}

void GitClientApp::open_recent(std::size_t index) {
  // The rows are those of the frame painted last, which the list in the
  // document may have moved on from since.
  const std::vector<draw::RecentRepository> recent = painted_view_ ? painted_view_->recent : recent_repositories();
  // An index past the painted rows is ignored.
  if (index >= recent.size()) return;
  repository_path_input_.set_text(recent[index].path);
  open_repository_from_input();
}

void GitClientApp::choose_folder() {
  // is_busy also leaves the remote-busy notice when it returns true.
  if (folder_chooser_ && no_repository() && !is_busy()) folder_chooser_();
}

// The order matters. The discard list and prepared message come from the workspace and snapshot;
// the history layout must exist before the first selection; the settings and screen come from the
// environment last.
void GitClientApp::init_common() {
  if (workspace_) discarded_ = workspace_->discarded();
  offer_prepared_message();
  lay_out_history();
  selected_change_ = first_non_empty(snapshot_);
  settings_ = settings::SettingsState::from(settings::start_settings_from_environment());
  // Only "history" and "panels" change the starting screen; any other value keeps the default.
  if (auto value = env_text("GIT_CLIENT_SCREEN")) {
    if (*value == "history") screen_ = Screen::History;
    else if (*value == "panels") screen_ = Screen::Branches;
  }
  if (env_switch_on("GIT_CLIENT_FLAP_OPEN")) flap_override_ = FlapOverride::Open;
}

const host::ui::TextInput& GitClientApp::input(InputId which) const {
  // The const overload reuses the switch of the non-const one, which only selects a member.
  return const_cast<GitClientApp*>(this)->input(which);
}

void GitClientApp::use_start_settings(const settings::StartSettings& start) {
  settings_ = settings::SettingsState::from(start);
}

void GitClientApp::ask_discard_file() {
  // Nothing is armed while no file is selected.
  if (selected_file()) discard_confirmation_ = DiscardConfirmation::file();
}

host::ui::TextInput& GitClientApp::input(InputId which) {
  switch (which) {
    case InputId::CommitMessage: return commit_message_input_;
    case InputId::BranchName: return branch_name_input_;
    case InputId::RepositoryPath: return repository_path_input_;
    case InputId::RefFilter: return ref_filter_input_;
    case InputId::HistoryFilter: return history_filter_input_;
    case InputId::StashMessage: return stash_message_input_;
  }
  // Reached only for an InputId value that no case names.
  return commit_message_input_;
}

// Before attach, a clipboard owned by the application stands in for the host's.
host::ui::Clipboard& GitClientApp::clipboard() { return host_ ? host_->clipboard() : fallback_clipboard_; }

// The renderer from the last paint is used. Before the first paint, a fixed-advance renderer is
// made once and kept for later calls.
host::ui::TextRenderer& GitClientApp::measurer() {
  if (last_text_) return *last_text_;
  if (!fallback_text_) fallback_text_ = std::make_unique<host::ui::FixedAdvanceText>();
  return *fallback_text_;
}

// ---------------------------------------------------------------- frame

void GitClientApp::update() {
  // The polls come first, so the snapshot that the later steps read is the one any finished reload
  // produced.
  if (live_reload_) live_reload_->poll();
  poll_remote();
  (void)settings::sync_settings(settings_, *document_);
  // The diffs without white space come with the first frame that asks for
  // them after each load; the demonstration has no repository to ask.
  if (settings_.settings.ignore_whitespace && !snapshot_.diffs_ignoring_whitespace_asked && !loading_)
    if (const auto root = root_path()) repo::load_diffs_ignoring_whitespace(*root, snapshot_);
  refresh_untracked_preview();
  poll_history();
  poll_commit_changes();
}

// First stores every finished read. Then it asks for the changes the current screen needs: the
// selected stash on the branches screen, or, in history, the selected commit when its summary
// carries no file list.
void GitClientApp::poll_commit_changes() {
  if (commit_loader_)
    for (CommitChangesPtr& changes : commit_loader_->take()) {
      // A result for a commit no longer selected is kept all the same.
      auto& in_flight = changes->of == repo::ChangesOf::Stash ? stash_in_flight_ : commit_in_flight_;
      // The in-flight marker is cleared only when it names this result; a newer request stays
      // marked.
      if (in_flight == changes->commit) in_flight.reset();
      commit_changes_.put(std::move(changes));
    }
  const std::optional<std::string> root = root_path();
  if (!root) return;
  if (screen_ == Screen::Branches) {
    if (const repo::StashEntry* stash = selected_stash()) request_changes(*root, stash->id, repo::ChangesOf::Stash);
    return;
  }
  // Nothing is requested outside the history screen or when the selection is past the rows.
  if (screen_ != Screen::History || selected_commit_ >= history_rows().size()) return;
  const repo::CommitSummary& commit = history_rows()[selected_commit_];
  if (!commit.files.empty()) return;
  request_changes(*root, commit.id, repo::ChangesOf::Commit);
}

// Reads the changes of one commit or stash in the background. Switching repositories drops the
// loader, the cache and both in-flight markers first, so ids from the old repository are never
// looked up in the new one.
void GitClientApp::request_changes(const std::string& root, const std::string& id, repo::ChangesOf of) {
  if (commit_loader_ && commit_loader_->root() != root) {
    // Another repository is open: what was read belongs to the old one.
    commit_loader_.reset();
    commit_changes_.clear();
    commit_in_flight_.reset();
    stash_in_flight_.reset();
  }
  auto& in_flight = of == repo::ChangesOf::Stash ? stash_in_flight_ : commit_in_flight_;
  // One request per id: an id that is already on its way or already cached is not asked for again.
  if (in_flight == id || commit_changes_.find(id, of) != nullptr) return;
  if (!commit_loader_) {
    auto started = CommitFilesLoader::start(root);
    if (!started) {
      // Without a thread the window waits for the read rather than show nothing.
      commit_changes_.put(read_commit_changes(root, id, of));
      return;
    }
    commit_loader_ = std::move(*started);
  }
  commit_loader_->request(id, of);
  in_flight = id;
}

// The selection is held by stash id, not position, so it follows the same stash when a reload
// renumbers the list, and it yields nullptr once that stash is gone.
const repo::StashEntry* GitClientApp::selected_stash() const {
  if (!selected_stash_) return nullptr;
  const auto it = std::ranges::find(snapshot_.stashes, *selected_stash_, &repo::StashEntry::id);
  return it == snapshot_.stashes.end() ? nullptr : &*it;
}

std::optional<std::string> GitClientApp::selected_stash_file() const {
  return selected_stash() != nullptr ? selected_stash_file_ : std::nullopt;
}

const repo::CommitChanges* GitClientApp::selected_stash_changes() const {
  const repo::StashEntry* stash = selected_stash();
  return stash == nullptr ? nullptr : commit_changes_.find(stash->id, repo::ChangesOf::Stash);
}

// The index is matched against each entry's index field. No match, or a match whose id is empty,
// deselects. A change of stash also clears the open file and both stash scroll offsets.
void GitClientApp::select_stash(std::optional<std::size_t> index) {
  std::optional<std::string> id;
  if (index)
    for (const repo::StashEntry& entry : snapshot_.stashes)
      if (entry.index == *index && !entry.id.empty()) id = entry.id;
  if (id != selected_stash_) {
    selected_stash_file_.reset();
    stash_list_scroll_ = stash_file_diff_scroll_ = 0;
  }
  selected_stash_ = std::move(id);
}

// Choosing the open file again closes it; either way the file's diff starts at the top.
void GitClientApp::toggle_stash_file(const std::string& path) {
  if (selected_stash() == nullptr) return;
  if (selected_stash_file_ == path) selected_stash_file_.reset();
  else selected_stash_file_ = path;
  stash_file_diff_scroll_ = 0;
}

// Only a commit whose summary lacks its files relies on the worker's read; a commit that already
// lists its files yields nullptr here.
const repo::CommitChanges* GitClientApp::selected_commit_changes() const {
  if (selected_commit_ >= history_rows().size()) return nullptr;
  const repo::CommitSummary& commit = history_rows()[selected_commit_];
  return commit.files.empty() ? commit_changes_.find(commit.id) : nullptr;
}

// nullptr means the files are not known yet, which callers such as OpenCommitFile treat as not
// able to refuse the path.
const std::vector<repo::FileEntry>* GitClientApp::commit_files(const repo::CommitSummary& commit) const {
  if (!commit.files.empty()) return &commit.files;
  const repo::CommitChanges* changes = commit_changes_.find(commit.id);
  return changes == nullptr ? nullptr : &changes->files;
}

// The file choice remembers its commit id, so it disappears when the row at selected_commit_
// becomes another commit, after a filter or a reload say.
std::optional<std::string> GitClientApp::selected_commit_file() const {
  if (!selected_commit_file_ || selected_commit_ >= history_rows().size() ||
      history_rows()[selected_commit_].id != selected_commit_file_->commit)
    return std::nullopt;
  return selected_commit_file_->path;
}

void GitClientApp::toggle_commit_file(const std::string& path) {
  if (selected_commit_ >= history_rows().size()) return;
  if (selected_commit_file() == path) selected_commit_file_.reset();
  else selected_commit_file_ = CommitFileSelection{history_rows()[selected_commit_].id, path};
  commit_file_diff_scroll_ = 0;
}

// A preview is kept only for a selected untracked file that the snapshot has no diff for; any
// other selection drops it.
void GitClientApp::refresh_untracked_preview() {
  const repo::FileEntry* entry = selected_file();
  const std::optional<std::string> root = root_path();
  if (!root || entry == nullptr || selected_change_.area != ChangeArea::Untracked ||
      snapshot_.diffs.contains({entry->path, false})) {
    untracked_preview_.reset();
    return;
  }
  // One lstat a frame tells whether the file changed since it was read.
  std::optional<repo::FileStamp> stamp = repo::file_stamp(*root, entry->path);
  // Example: the same path with an unchanged stamp keeps the preview it has; a new modification
  // time gives a different stamp and the file is read again.
  if (untracked_preview_ && untracked_preview_->path == entry->path && untracked_preview_->stamp == stamp) return;
  auto preview = repo::untracked_preview(*root, entry->path);
  untracked_preview_ = PreviewCache{entry->path, stamp,
                                    preview ? std::optional<repo::UntrackedPreview>(std::move(*preview)) : std::nullopt};
}

void GitClientApp::layout(const Rect& bounds, const host::ui::Theme& theme) {
  // The content rectangle is computed here, but paint computes it itself if layout never ran.
  content_rect_ = theme.content_rect(bounds);
}

void GitClientApp::paint(host::ui::Scene& scene, host::ui::TextRenderer& text, host::ui::Size size,
                         const host::ui::Theme& theme) {
  // Kept so that measurer and toggle_compact_history can measure text between frames.
  last_text_ = &text;
  last_theme_ = &theme;
  if (content_rect_.empty()) content_rect_ = theme.content_rect(Rect{0, 0, size.width, size.height});
  // Without a repository the flap does not animate, so its clock is not advanced either.
  if (!no_repository()) advance_flap(std::chrono::steady_clock::now());

  // The view is kept, so open_recent can act on the rows the user actually saw.
  painted_view_ = view_state();
  // Clears the flag that makes press ignore clicks until the newly swapped-in picture has been
  // painted.
  outside_unpainted_ = false;
  draw::paint_frame(scene, text, theme, *painted_view_,
                    {commit_message_input_, branch_name_input_, repository_path_input_, ref_filter_input_,
                     history_filter_input_, stash_message_input_},
                    frame_);
  // Overlays are painted after the frame, so they lie on top of it.
  paint_overlays(scene, text, size, theme);
  // The line cursor was brought into view at the offset painted.
  if (std::exchange(reveal_line_, std::nullopt) && !frame_.diff_body.empty()) diff_scroll_ = frame_.diff_scroll_painted;
  // An input that is no longer shown (its pane closed on a resize, say) must
  // not keep the keyboard: typing would go into text the user cannot see.
  if (focused_input_ && input(*focused_input_).rect().empty()) unfocus();
}

// A snapshot of the window state for painting. Its pointers point into this object's members and
// stay valid only until the state they point at changes.
draw::FrameView GitClientApp::view_state() const {
  draw::FrameView view;
  view.content = content_rect_;
  view.screen = screen_;
  view.no_repository = no_repository();
  view.loading = loading_;
  view.snapshot = &snapshot_;
  view.graph = &history_layout_;
  view.selected_change = selected_change_;
  view.file_list_scroll = file_list_scroll_;
  view.diff_scroll = diff_scroll_;
  view.selected_commit = selected_commit_;
  view.history_list_scroll = history_list_scroll_;
  view.commit_diff_scroll = commit_diff_scroll_;
  view.commit_changes = selected_commit_changes();
  // Shows the loading state only when there is a repository to read from and the selected commit's
  // summary carries no files.
  view.commit_changes_loading = view.commit_changes == nullptr && root_path() &&
                                selected_commit_ < history_rows().size() &&
                                history_rows()[selected_commit_].files.empty();
  view.selected_commit_file = selected_commit_file();
  view.commit_file_diff_scroll = commit_file_diff_scroll_;
  view.branch_card_scroll = branch_card_scroll_;
  view.side_by_side = settings_.settings.side_by_side;
  view.syntax_highlight = settings_.settings.syntax_highlight;
  view.show_whitespace = settings_.settings.show_whitespace;
  view.wrap_lines = settings_.settings.wrap_lines;
  view.ignore_whitespace = settings_.settings.ignore_whitespace;
  view.compact_history = settings_.settings.compact_history;
  // While a filter is active, the list painted is the filter's matches, together with their count
  // and whether the search has finished.
  if (filter_) {
    view.history_rows = &filter_->rows;
    view.history_filter = draw::HistoryFilterView{filter_->rows.size(), filter_->done};
  }
  view.history_continues = snapshot_.history_continues;
  view.history_loading_more = extension_in_flight_.has_value();
  view.history_current_branch = settings_.settings.history_current_branch;
  view.notice = notice_;
  // A notice equal to report_ is a success report, not a warning.
  view.notice_is_report = notice_ && notice_ == report_;
  view.notice_offers_undo = notice_offers_undo();
  view.undo.discarded = &discarded_;
  view.undo.discarded_open = discarded_open_;
  // Undoing or amending a commit is offered only with a real repository that has at least one
  // commit.
  view.undo.offer_rewrite = root_path().has_value() && !snapshot_.commits.empty();
  view.undo.amend = amending_;
  if (pending_remote_) {
    view.running_remote = pending_remote_->kind;
    view.remote_running_text = host::i18n::I18nManager::lookup("git-remote-running");
  }
  view.has_repository_root = root_path().has_value();
  view.flap_openness = flap_openness_;
  view.flap_open = flap_is_open();
  view.file_discard_armed = discard_confirmation_.kind == DiscardConfirmation::Kind::File;
  // Hunk and line discards both arm a hunk, and the painter marks that hunk's button.
  if (discard_confirmation_.kind == DiscardConfirmation::Kind::Hunk ||
      discard_confirmation_.kind == DiscardConfirmation::Kind::Lines)
    view.armed_hunk = discard_confirmation_.hunk;
  view.armed_stash_drop = armed_stash_drop_;
  view.stash_include_untracked = stash_include_untracked_;
  if (const repo::StashEntry* stash = selected_stash()) view.selected_stash = *stash;
  view.stash_changes = selected_stash_changes();
  // Still loading means a stash is selected, its changes are not cached, and there is a repository
  // to read them from.
  view.stash_changes_loading = view.selected_stash && view.stash_changes == nullptr && root_path();
  view.selected_stash_file = selected_stash_file();
  view.stash_list_scroll = stash_list_scroll_;
  view.stash_file_diff_scroll = stash_file_diff_scroll_;
  view.hovered_hunk = hovered_hunk_;
  view.picked_lines = line_pick_;
  view.reveal_line = reveal_line_;
  view.focus_ring = focus_ring();
  // The preview is used only if it was read for the file that is selected now.
  if (const repo::FileEntry* entry = selected_file();
      entry != nullptr && untracked_preview_ && untracked_preview_->preview && untracked_preview_->path == entry->path) {
    view.untracked_preview = &untracked_preview_->preview->diff;
    view.preview_note = untracked_preview_->preview->note;
  }
  if (no_repository()) {
    // The recent list and the folder chooser belong only to the start screen without a repository.
    view.recent = recent_repositories();
    view.offer_folder_chooser = offers_folder_chooser();
  }
  return view;
}

// Eases flap_openness_ toward its target. dt is clamped to 0..0.1 s, and the first frame moves
// nothing. Example: at 60 fps, dt is about 0.0167, so the step is 1 - e^-0.233, about 0.21 of the
// remaining distance. Within 0.001 of the target, it snaps there.
void GitClientApp::advance_flap(std::chrono::steady_clock::time_point now) {
  float dt = 0;
  if (frame_.previous_frame) dt = std::chrono::duration<float>(now - *frame_.previous_frame).count();
  frame_.previous_frame = now;
  const float target = flap_is_open() ? 1.0f : 0.0f;
  float next =
      flap_openness_ + (1.0f - std::exp(-14.0f * std::min(std::max(dt, 0.0f), 0.1f))) * (target - flap_openness_);
  if (std::abs(next - target) < 0.001f) next = target;
  flap_openness_ = next;
}

// Frames continue while the flap moves, a remote result is outstanding, the live reload needs
// them, or a commit, stash, history or filter read is still on its way; otherwise the host's
// default decides.
bool GitClientApp::wants_another_frame() const {
  const float target = flap_is_open() ? 1.0f : 0.0f;
  if (!no_repository() && std::abs(flap_openness_ - target) >= 0.001f) return true;
  if (pending_remote_ && !pending_remote_->result) return true;
  if (live_reload_ && live_reload_->needs_frames()) return true;
  // Polling for the worker's read of the selected commit's (or stash's) changes.
  if (commit_in_flight_ || stash_in_flight_) return true;
  // And for the history's further rows and the filter's matches.
  if (extension_in_flight_ || (filter_ && !filter_->done)) return true;
  return host::app::Application::wants_another_frame();
}

std::optional<Rect> GitClientApp::text_cursor_rect() const {
  // An open prompt owns the caret ahead of any focused input.
  if (prompt_) return prompt_->prompt.caret_rect();
  if (!focused_input_) return std::nullopt;
  return input(*focused_input_).caret_rect();
}

// ---------------------------------------------------------------- screens and flap

bool GitClientApp::is_narrow() const { return draw::is_narrow_layout(content_rect_, screen_); }

bool GitClientApp::flap_is_open() const {
  // An explicit open or close from the user wins; otherwise the flap is open when preferred and
  // the layout is not narrow.
  if (flap_override_) return *flap_override_ == FlapOverride::Open;
  return flap_preference_ && !is_narrow();
}

bool GitClientApp::flap_covers_content() const { return is_narrow() && flap_is_open(); }

// Leaving a screen closes its row menu, gives the keyboard back, and drops any armed discard or
// line choice, since those name things on the old screen.
void GitClientApp::set_screen(Screen next) {
  screen_ = next;
  unfocus();
  row_menu_.reset();
  discard_confirmation_ = DiscardConfirmation::none();
  clear_line_pick();
  // The flap's target follows from flap_is_open for the new screen; the
  // animation picks it up on the next frame.
}

// An index past the list is ignored. Line choices and discard questions are dropped only when the
// selection actually changes.
void GitClientApp::select_change(ChangeArea area, std::size_t index) {
  if (index >= entries_of(snapshot_, area).size()) return;
  if (selected_change_ != ChangeSelection{area, index}) {
    clear_line_pick();
    // The question was about the file that was selected.
    discard_confirmation_ = DiscardConfirmation::none();
  }
  selected_change_ = {area, index};
  diff_scroll_ = 0;
}

void GitClientApp::move_change_selection(long delta) {
  const ChangeSelection moved = moved_selection(snapshot_, selected_change_, delta);
  // With every list empty there is nothing to move to, and the diff scroll is left as it was.
  if (moved == selected_change_ && snapshot_.staged.empty() && snapshot_.unstaged.empty() &&
      snapshot_.untracked.empty())
    return;
  if (moved != selected_change_) {
    clear_line_pick();
    discard_confirmation_ = DiscardConfirmation::none();
  }
  selected_change_ = moved;
  diff_scroll_ = 0;
}

void GitClientApp::select_commit(std::size_t index) {
  if (index >= history_rows().size()) return;
  if (index != selected_commit_) selected_commit_file_.reset();
  selected_commit_ = index;
  commit_diff_scroll_ = 0;
}

// Only one input holds the keyboard at a time. Focusing an input also takes the keyboard away from
// the diff and the file list.
void GitClientApp::focus_input(InputId which) {
  if (focused_input_ && *focused_input_ != which) input(*focused_input_).unfocus();
  focused_input_ = which;
  input(which).focus();
  diff_keyboard_ = false;
  list_keyboard_ = false;
}

void GitClientApp::unfocus() {
  if (focused_input_) input(*focused_input_).unfocus();
  focused_input_.reset();
}

const diff::FileDiff* GitClientApp::selected_diff() const {
  const repo::FileEntry* entry = selected_file();
  if (!entry) return nullptr;
  // Diffs are keyed by path and by whether the staged side is meant, so a partly staged file has
  // two.
  return snapshot_.diffs.shown({entry->path, selected_change_.area == ChangeArea::Staged});
}

// ---------------------------------------------------------------- repository changes

bool GitClientApp::is_busy() {
  if (!pending_remote_) return false;
  notice_ = host::i18n::I18nManager::lookup("git-remote-busy");
  return true;
}

// A failure keeps the snapshot and shows the error. A success clears the notice and rereads the
// changed paths, so callers that set a notice after a success must set it after this call.
void GitClientApp::finish_change(const util::Result<void>& result) {
  if (!result) {
    notice_ = result.error().message();
    return;
  }
  notice_.reset();
  reload(ReloadScope::ChangedPaths);
}

// offered_message_ remembers the last offer, so the same prepared message is not offered again on
// every reload. It fills only an empty composer, so text the user typed is never replaced.
void GitClientApp::offer_prepared_message() {
  if (snapshot_.prepared_message == offered_message_) return;
  offered_message_ = snapshot_.prepared_message;
  if (!offered_message_.empty() && commit_message_input_.text().empty())
    commit_message_input_.set_text(offered_message_);
}

void GitClientApp::replace_snapshot(repo::RepoSnapshot next) {
  // A question asked about the old picture is not one about the new: the
  // file or hunk it named may be another one now, or gone.
  discard_confirmation_ = DiscardConfirmation::none();
  clear_line_pick();
  // History reads are dropped only when another repository's snapshot arrives.
  if (next.path != snapshot_.path) forget_history_reads();
  // Rows on their way were read for the list being replaced.
  extension_in_flight_.reset();
  snapshot_ = std::move(next);
  loading_ = false;
  offer_prepared_message();
  lay_out_history();
  selected_change_ = first_non_empty(snapshot_);
  // A selected commit past the new history falls back to the first row.
  if (selected_commit_ >= history_rows().size()) selected_commit_ = 0;
  diff_scroll_ = 0;
}

// With live reload, before_own_load tells the watcher that this reload is the window's own, and it
// yields the changed paths. ReloadScope::Everything drops those paths so the load reads
// everything. A failed load keeps the old snapshot, but the discard list is refreshed either way.
void GitClientApp::reload(ReloadScope scope) {
  if (!workspace_) return;
  const repo::HistoryOptions options = repo::history_options_of(snapshot_);
  if (live_reload_) {
    auto changes = live_reload_->before_own_load();
    if (scope == ReloadScope::Everything) changes.reset();
    if (auto loaded = workspace_->load_after(options, snapshot_, changes, live_reload_->index_stamp())) {
      live_reload_->after_own_load(*loaded);
      replace_snapshot(std::move(loaded->snapshot));
    }
  } else if (auto loaded = workspace_->load(options)) {
    replace_snapshot(std::move(*loaded));
  }
  discarded_ = workspace_->discarded();
}

// Toggles the entry: a staged one leaves the index, while an unstaged or untracked one enters it.
void GitClientApp::stage_file(ChangeArea area, std::size_t index) {
  if (is_busy()) return;
  const auto& list = entries_of(snapshot_, area);
  if (index >= list.size() || !workspace_) return;
  finish_change(workspace_->toggle_stage(area, list[index]));
}

void GitClientApp::unstage_file(std::size_t index) { stage_file(ChangeArea::Staged, index); }

// The question is cleared first, even when the discard is then refused. Staged entries cannot be
// discarded.
void GitClientApp::discard_file(ChangeArea area, std::size_t index) {
  discard_confirmation_ = DiscardConfirmation::none();
  if (is_busy()) return;
  const auto& list = entries_of(snapshot_, area);
  if (index >= list.size() || !workspace_ || area == ChangeArea::Staged) return;
  if (workspace_->unavailable(Capability::DiscardChanges)) return;
  // The path is copied because the reload in finish_shown_change replaces the list this entry
  // lives in, and the undo offer still needs the path afterwards.
  const std::string path = list[index].path;
  const auto discarded = workspace_->discard_file(list[index], shown_diff(path, false));
  finish_shown_change(discarded, area, path);
  if (discarded) offer_undo_discard(path, "Discarded " + path);
}

// From the staged list the hunk is unstaged; from the others it is staged. The diff the user saw
// goes with the request, and a ChangedOnDisk refusal is handled by finish_shown_change.
void GitClientApp::stage_hunk(std::size_t hunk) {
  if (is_busy()) return;
  const repo::FileEntry* entry = selected_file();
  if (!entry || !workspace_ || workspace_->unavailable(Capability::StageHunks)) return;
  const bool staged = selected_change_.area == ChangeArea::Staged;
  const std::string path = entry->path;
  // Copied before the call because the reload resets selected_change_.
  const ChangeArea area = *selected_change_.area;
  finish_shown_change(
      workspace_->stage_hunk(*entry, hunk, staged ? repo::Unstage::Yes : repo::Unstage::No, shown_diff(path, staged)),
      area, path);
}

void GitClientApp::discard_hunk(std::size_t hunk) {
  discard_confirmation_ = DiscardConfirmation::none();
  if (is_busy()) return;
  const repo::FileEntry* entry = selected_file();
  if (!entry || !workspace_ || selected_change_.area == ChangeArea::Staged) return;
  if (workspace_->unavailable(Capability::DiscardChanges)) return;
  const std::string path = entry->path;
  const ChangeArea area = *selected_change_.area;
  const auto discarded = workspace_->discard_hunk(*entry, hunk, shown_diff(path, false));
  finish_shown_change(discarded, area, path);
  if (discarded) offer_undo_discard(path, "Discarded a hunk of " + path);
}

void GitClientApp::offer_undo_discard(const std::string& path, std::string notice) {
  // The newest entry is this discard's unless another program logged one
  // in between, which this one must not undo by mistake.
  if (discarded_.empty() || discarded_.front().path != path) return;
  // Keeps the id of the discard to undo, along with the notice text that offers it.
  undo_offer_ = UndoOffer{discarded_.front().id, notice};
  notice_ = std::move(notice);
}

// Restores the discard the notice offers while it still offers one; otherwise the newest listed
// discard.
bool GitClientApp::undo_discard() {
  if (notice_offers_undo()) return restore_discarded(undo_offer_->id);
  if (!discarded_.empty()) return restore_discarded(discarded_.front().id);
  notice_ = "nothing to undo: no discard is listed";
  return false;
}

// A failed restore also rereads the discard list, so an entry that can no longer be restored
// leaves the rows.
bool GitClientApp::restore_discarded(std::uint64_t id) {
  if (is_busy() || !workspace_) return false;
  if (auto why = unavailable(Capability::DiscardChanges)) {
    notice_ = *why;
    return false;
  }
  auto restored = workspace_->restore_discarded(id);
  if (!restored) {
    notice_ = restored.error().message();
    discarded_ = workspace_->discarded();
    return false;
  }
  undo_offer_.reset();
  // finish_change clears notice_, so the restored message is set only after it.
  finish_change({});
  notice_ = "Restored " + util::lossy_utf8(*restored);
  return true;
}

void GitClientApp::stage_lines(ChangeArea area, const std::string& path, const repo::HunkLines& lines) {
  if (is_busy() || !workspace_ || workspace_->unavailable(Capability::StageHunks)) return;
  // Single lines can only be picked from tracked files, so untracked files are refused here.
  if (area == ChangeArea::Untracked) return;
  const auto& list = entries_of(snapshot_, area);
  const auto entry = std::ranges::find(list, path, &repo::FileEntry::path);
  if (entry == list.end()) return;
  const bool staged = area == ChangeArea::Staged;
  finish_shown_change(workspace_->stage_lines(*entry, lines, staged ? repo::Unstage::Yes : repo::Unstage::No,
                                              shown_diff(path, staged)),
                      area, path);
}

// Lines can only be discarded from the unstaged list; the path is looked up there again, since the
// snapshot may have changed.
void GitClientApp::discard_lines(const std::string& path, const repo::HunkLines& lines) {
  discard_confirmation_ = DiscardConfirmation::none();
  if (is_busy() || !workspace_ || workspace_->unavailable(Capability::DiscardChanges)) return;
  const auto entry = std::ranges::find(snapshot_.unstaged, path, &repo::FileEntry::path);
  if (entry == snapshot_.unstaged.end()) return;
  finish_shown_change(workspace_->discard_lines(*entry, lines, shown_diff(path, false)), ChangeArea::Unstaged, path);
}

// ---------------------------------------------------------------- choosing lines

const diff::FileDiff* GitClientApp::pickable_diff() const {
  // Lines can be picked only in the unified layout on the changes screen, while white space is not
  // ignored, for a staged or unstaged text diff.
  if (screen_ != Screen::Changes || settings_.settings.side_by_side || settings_.settings.ignore_whitespace)
    return nullptr;
  if (selected_change_.area != ChangeArea::Staged && selected_change_.area != ChangeArea::Unstaged) return nullptr;
  const diff::FileDiff* diff = selected_diff();
  return diff && !diff->is_binary ? diff : nullptr;
}

namespace {

// Only an added or removed line that belongs to a known hunk can be picked; context lines and
// lines outside any hunk cannot.
bool is_changed_line(const diff::FileDiff& diff, std::size_t line) {
  if (line >= diff.lines.size()) return false;
  const diff::DiffLineKind kind = diff.lines[line].kind;
  return (kind == diff::DiffLineKind::Added || kind == diff::DiffLineKind::Removed) &&
         diff.lines[line].hunk < diff.hunks.size();
}

// The end of the choice that the cursor is not at.
std::size_t anchor_of(const draw::LinePick& pick) { return pick.cursor == pick.first ? pick.last : pick.first; }

// Example: an anchor of 12 and a cursor of 9 give first 9, last 12, with the cursor at 9. The
// cursor must be a valid line of the diff.
draw::LinePick pick_between(const diff::FileDiff& diff, std::size_t anchor, std::size_t cursor) {
  return {diff.lines[cursor].hunk, std::min(anchor, cursor), std::max(anchor, cursor), cursor};
}

}  // namespace

// Extending keeps the far end of the current choice, but only within the same hunk; a line in
// another hunk starts a new one-line choice.
void GitClientApp::pick_line(std::size_t line, bool extend) {
  const diff::FileDiff* diff = pickable_diff();
  if (!diff || !is_changed_line(*diff, line)) return;
  const bool same_hunk = line_pick_ && line_pick_->hunk == diff->lines[line].hunk;
  line_pick_ = pick_between(*diff, extend && same_hunk ? anchor_of(*line_pick_) : line, line);
  diff_keyboard_ = true;
  // A question about other lines is not one about these.
  if (discard_confirmation_.kind == DiscardConfirmation::Kind::Lines) discard_confirmation_ = DiscardConfirmation::none();
}

// With no choice yet, moving down starts at the first painted line and moving up at the last; that
// line is taken only if it is a changed one. With nothing painted, the first or last changed line
// of the whole diff is used. With a choice, the cursor steps over context lines, and an extending
// move stops at the hunk's edge.
void GitClientApp::move_line_cursor(long delta, bool extend) {
  const diff::FileDiff* diff = pickable_diff();
  if (!diff || delta == 0) return;
  std::optional<std::size_t> next;
  if (!line_pick_) {
    // From the lines in view, when the last frame painted any.
    if (!frame_.diff_lines.empty()) {
      next = delta > 0 ? frame_.diff_lines.front().line : frame_.diff_lines.back().line;
    } else {
      for (std::size_t k = 0; k < diff->lines.size() && !next; ++k) {
        const std::size_t i = delta > 0 ? k : diff->lines.size() - 1 - k;
        if (is_changed_line(*diff, i)) next = i;
      }
    }
    if (!next || !is_changed_line(*diff, *next)) return;
    pick_line(*next, false);
  } else {
    const std::size_t from = line_pick_->cursor;
    // The loop stops at either end of the diff; with no further changed line found, the choice
    // stays as it is.
    for (std::size_t i = from; delta > 0 ? i + 1 < diff->lines.size() : i > 0;) {
      i = delta > 0 ? i + 1 : i - 1;
      if (extend && diff->lines[i].hunk != line_pick_->hunk) break;
      if (is_changed_line(*diff, i)) {
        next = i;
        break;
      }
    }
    if (!next) return;
    pick_line(*next, extend);
  }
  // paint reads this to bring the cursor's line into view, then clears it.
  reveal_line_ = line_pick_ ? std::optional(line_pick_->cursor) : std::nullopt;
}

void GitClientApp::clear_line_pick() {
  line_pick_.reset();
  diff_keyboard_ = false;
  picking_drag_ = false;
  reveal_line_.reset();
  if (discard_confirmation_.kind == DiscardConfirmation::Kind::Lines) discard_confirmation_ = DiscardConfirmation::none();
}

std::optional<repo::HunkLines> GitClientApp::picked_hunk_lines() const {
  const diff::FileDiff* diff = selected_diff();
  if (!line_pick_ || !diff || line_pick_->hunk >= diff->hunks.size()) return std::nullopt;
  const std::size_t body = diff->hunks[line_pick_->hunk].first_line + 1;
  if (line_pick_->first < body) return std::nullopt;
  return repo::HunkLines{line_pick_->hunk, line_pick_->first - body, line_pick_->last + 1 - body};
}

// Button 0 stages the chosen lines. Any other button asks first, and discards on a later, separate
// press while the same question is still armed.
void GitClientApp::press_lines_button(std::uint8_t which, const DiscardConfirmation& asked, bool quick_repeat) {
  const repo::FileEntry* entry = selected_file();
  const auto lines = picked_hunk_lines();
  if (!entry || !lines || !selected_change_.area) return;
  const std::string path = entry->path;
  if (which == 0) {
    stage_lines(*selected_change_.area, path, *lines);
  } else if (asked != DiscardConfirmation::for_lines(lines->hunk)) {
    discard_confirmation_ = DiscardConfirmation::for_lines(lines->hunk);
  } else if (quick_repeat) {
    discard_confirmation_ = asked;
  } else {
    discard_lines(path, *lines);
  }
}

repo::ShownDiff GitClientApp::shown_diff(const std::string& path, bool staged) const {
  // A copy of the diff as shown, or nullopt when the snapshot holds none for that side.
  const diff::FileDiff* file = snapshot_.diffs.shown({path, staged});
  if (file == nullptr) return std::nullopt;
  return *file;
}

// Only a ChangedOnDisk refusal gets more than finish_change. There, everything is reread and the
// same path is selected again in its area if it is still listed.
void GitClientApp::finish_shown_change(const util::Result<void>& result, ChangeArea area, const std::string& path) {
  finish_change(result);
  if (result || result.error().kind() != util::ErrorKind::ChangedOnDisk) return;
  // The refusal says the picture was reloaded: show the file as it is now,
  // still selected, so that the user sees what changed before trying again.
  reload(ReloadScope::Everything);
  const auto& list = entries_of(snapshot_, area);
  for (std::size_t i = 0; i < list.size(); ++i)
    if (list[i].path == path) {
      select_change(area, i);
      break;
    }
}

void GitClientApp::stage_all() {
  if (is_busy() || !workspace_) return;
  // The result carries any warnings, which are shown after the reload clears the notice.
  auto staged = workspace_->stage_all();
  if (!staged) {
    finish_change(std::unexpected(staged.error()));
    return;
  }
  finish_change({});
  // What git would have warned about (an embedded repository added as a
  // gitlink, paths outside a sparse checkout) stays readable after the reload.
  for (const std::string& warning : *staged) notice_ = notice_ ? *notice_ + "; " + warning : warning;
}

void GitClientApp::unstage_all() {
  if (is_busy() || !workspace_) return;
  finish_change(workspace_->unstage_all());
}

void GitClientApp::commit_from_input() {
  if (is_busy() || !workspace_) return;
  const std::string message = trimmed(commit_message_input_.text());
  // Nothing is committed without staged changes or with a message that is empty after trimming.
  if (!has_something_to_commit() || message.empty()) return;
  commit_message(message, amending_ ? repo::Amend::Yes : repo::Amend::No);
}

// Amends even when the window's toggle is off; the toggle's saved text is cleared afterwards by
// commit_message.
bool GitClientApp::amend_commit(const std::string& message) {
  if (is_busy() || !workspace_) return false;
  if (auto why = unavailable(Capability::RewriteCommits)) {
    notice_ = *why;
    return false;
  }
  return commit_message(message, repo::Amend::Yes);
}

// Turning amend off restores the text typed before. Turning it on saves that text, fills the
// composer with the last commit's message, and warns when that commit has already been published.
void GitClientApp::toggle_amend() {
  if (amending_) {
    amending_ = false;
    commit_message_input_.set_text(std::exchange(message_before_amend_, {}));
    return;
  }
  if (is_busy() || !workspace_) return;
  if (auto why = unavailable(Capability::RewriteCommits)) {
    notice_ = *why;
    return;
  }
  auto start = workspace_->start_amend();
  if (!start) {
    notice_ = start.error().message();
    return;
  }
  // Saved before the composer is overwritten, so turning amend off can bring it back.
  message_before_amend_ = commit_message_input_.text();
  commit_message_input_.set_text(trimmed(start->message));
  amending_ = true;
  if (start->published_on)
    notice_ = "The last commit is already on " + *start->published_on + " \u2014 amending replaces it";
}

// The undone commit's changes stay staged. A failure leaves the notice with the reason, and the
// return value tells carry_out whether to report a refusal.
bool GitClientApp::undo_commit() {
  if (is_busy() || !workspace_) return false;
  if (auto why = unavailable(Capability::RewriteCommits)) {
    notice_ = *why;
    return false;
  }
  auto undone = workspace_->undo_commit();
  if (!undone) {
    notice_ = undone.error().message();
    return false;
  }
  // The undone commit's message waits in the composer for the next commit.
  if (amending_) toggle_amend();
  // The old message fills the composer only when the composer is empty, so text being written is
  // kept.
  if (trimmed(commit_message_input_.text()).empty()) commit_message_input_.set_text(trimmed(undone->message));
  finish_change({});
  // Set after finish_change, which clears the notice.
  notice_ = "Undid commit " + undone->id + " \u2014 its changes are staged";
  return true;
}

// For an amend, start_amend is asked only for where the old commit was published. A failed commit
// leaves the composer and the amend toggle as they were.
bool GitClientApp::commit_message(const std::string& message, repo::Amend amend) {
  // Whoever has the commit an amend replaces keeps the old one: said once
  // more after the amend, which an automation host makes without the toggle.
  std::optional<std::string> published;
  if (amend == repo::Amend::Yes) {
    auto start = workspace_->start_amend();
    if (!start) {
      notice_ = start.error().message();
      return false;
    }
    published = start->published_on;
  }
  auto committed = workspace_->commit(message, amend);
  if (!committed) {
    finish_change(committed);
    return false;
  }
  amending_ = false;
  message_before_amend_.clear();
  commit_message_input_.set_text("");
  // The demonstration's history holds made-up commits; its changes screen
  // stays, to go on staging.
  if (is_demo()) unfocus();
  else set_screen(Screen::History);
  finish_change({});
  // Set after finish_change clears the notice, so the warning is what stays in view.
  if (published) notice_ = "Amended the last commit, which " + *published + " already has";
  return true;
}

// The input is emptied and the keyboard released only when the branch was created; a failure keeps
// the name for correction.
void GitClientApp::create_branch_from_input() {
  if (is_busy() || !workspace_ || workspace_->unavailable(Capability::CreateBranch)) return;
  const std::string name = trimmed(branch_name_input_.text());
  if (name.empty()) return;
  auto created = workspace_->create_branch(name);
  if (created) {
    branch_name_input_.set_text("");
    unfocus();
  }
  finish_change(created);
}

void GitClientApp::save_stash_from_input() {
  if (is_busy() || !workspace_ || workspace_->unavailable(Capability::Stash)) return;
  // The message and the untracked switch come from the window's own controls; the input is emptied
  // only when the stash was saved.
  if (branch_or_stash(SaveStashRequest{stash_message_input_.text(), stash_include_untracked_})) {
    stash_message_input_.set_text("");
    unfocus();
  }
}

// Runs one branch or stash request from the window or a typed operation. Checkout and delete need
// branch switching; every other request needs stash support. It returns whether the workspace call
// succeeded.
bool GitClientApp::branch_or_stash(const BranchRequest& request) {
  if (is_busy() || !workspace_) return false;
  const bool stash = !std::holds_alternative<draw::CheckoutBranch>(request) &&
                     !std::holds_alternative<draw::DeleteBranch>(request);
  if (workspace_->unavailable(stash ? Capability::Stash : Capability::SwitchBranches)) return false;
  Workspace& workspace = *workspace_;
  // The stash the user saw at that position: a drop or pop removes only it.
  const auto shown_id = [&](std::size_t index) {
    for (const repo::StashEntry& entry : snapshot_.stashes)
      if (entry.index == index) return entry.id;
    return std::string();
  };
  std::optional<std::string> said;
  util::Result<void> result = std::visit(
      [&](const auto& r) -> util::Result<void> {
        using T = std::decay_t<decltype(r)>;
        if constexpr (std::is_same_v<T, draw::CheckoutBranch>) return workspace.checkout_branch(r.name);
        else if constexpr (std::is_same_v<T, draw::DeleteBranch>) return workspace.delete_branch(r.name);
        else if constexpr (std::is_same_v<T, draw::ApplyStash>) return workspace.apply_stash(r.index);
        else if constexpr (std::is_same_v<T, SaveStashRequest>) return workspace.save_stash(r.message, r.include_untracked);
        else {
          constexpr bool pop = std::is_same_v<T, draw::PopStash>;
          // Pop and drop pass the id the user saw, together with the index. On success they return
          // text, which becomes the status line below.
          auto done = pop ? workspace.pop_stash(r.index, shown_id(r.index))
                          : workspace.drop_stash(r.index, shown_id(r.index));
          if (!done) return std::unexpected(std::move(done).error());
          said = std::move(*done);
          return {};
        }
      },
      request);
  finish_change(result);
  // What was dropped and its id stay in the status line: the id brings it back.
  if (result && said) notice_ = report_ = said;
  // The failure's notice stays in place, and the whole snapshot is reread.
  if (!result && result.error().kind() == util::ErrorKind::ChangedOnDisk) reload(ReloadScope::Everything);
  return result.has_value();
}

// A path that does not load keeps the current repository. A successful open resets the undo offer
// and amend state that belonged to the old repository before swapping in the snapshot and
// restarting the watcher.
void GitClientApp::open_repository_from_input() {
  if (is_busy()) return;
  const std::string path = trimmed(repository_path_input_.text());
  if (path.empty()) return;
  auto loaded = repo::load_snapshot(path);
  if (!loaded) {
    notice_ = "No git repository at " + path;
    return;
  }
  const std::optional<std::string> root = repo::repository_root(path);
  workspace_ = open_workspace(root_for(root, *loaded, path));
  discarded_ = workspace_->discarded();
  undo_offer_.reset();
  amending_ = false;
  message_before_amend_.clear();
  if (root) remember_repository(*root);
  notice_.reset();
  unfocus();
  replace_snapshot(std::move(*loaded));
  start_live_reload();
}

// ---------------------------------------------------------------- remote operations

std::optional<std::string> GitClientApp::start_remote(RemoteKind kind, std::optional<std::string> remote,
                                                      DispatchRecord record) {
  return begin_remote(kind, std::move(remote), record, RemoteOrigin::Request);
}

std::optional<std::string> GitClientApp::start_push(PushOf what, std::optional<std::string> remote,
                                                    DispatchRecord record) {
  // A tag push is shown as a plain push, and a branch push as push-and-track.
  const RemoteKind kind = what.what == PushOf::What::Tag ? RemoteKind::Push : RemoteKind::PushAndTrack;
  return begin_remote(kind, std::move(remote), record, RemoteOrigin::Request, std::move(what));
}

// Only one remote operation runs at a time. The returned text is the reason it did not start, and
// nullopt means it started or finished at once.
std::optional<std::string> GitClientApp::begin_remote(RemoteKind kind, std::optional<std::string> remote,
                                                      DispatchRecord record, RemoteOrigin origin,
                                                      std::optional<PushOf> push_of) {
  if (pending_remote_) return host::i18n::I18nManager::lookup("git-remote-busy");
  if (!workspace_) return "remote operation requires a repository";
  auto started = push_of ? workspace_->start_push(std::move(*push_of), std::move(remote))
                         : workspace_->start_remote(kind, std::move(remote), origin);
  if (!started) return std::move(started).error();
  // A workspace without a real remote can settle the operation at once.
  if (auto* finished = std::get_if<RemoteFinished>(&*started)) {
    // Settled at once (the demonstration's counts): only the branch rows
    // change, so the picture is swapped in like one changed from outside,
    // keeping the selection and the diff's place.
    if (!finished->result)
      notice_ = finished->result.error().message();
    else if (auto loaded = workspace_->load(repo::history_options_of(snapshot_)))
      show_outside_snapshot(std::move(*loaded));
    return std::nullopt;
  }
  // A started operation clears the old notice, and its slot is where poll_remote looks for the
  // result.
  notice_.reset();
  PendingRemote slot;
  slot.kind = kind;
  slot.receiver = std::move(std::get<RemoteResultReceiver>(*started));
  slot.lifecycle_aware = record.lifecycle_aware;
  slot.invocation_id = record.invocation_id;
  pending_remote_ = std::move(slot);
  return std::nullopt;
}

// Does nothing while the result is not there yet, or while a kept result waits for remote_status.
// A worker that went away counts as a failure.
void GitClientApp::poll_remote() {
  if (!pending_remote_ || pending_remote_->result) return;
  RemoteResultReceiver::Polled polled = pending_remote_->receiver.try_receive();
  RemoteResult result;
  switch (polled.state) {
    case RemoteResultReceiver::Poll::Empty: return;
    case RemoteResultReceiver::Poll::Disconnected:
      result = RemoteResult::failed(host::i18n::I18nManager::lookup("git-remote-worker-stopped"));
      break;
    case RemoteResultReceiver::Poll::Received: result = std::move(polled.result); break;
  }
  // A failure becomes the notice; a success clears it unless a summary replaces it below.
  notice_ = result.failure;
  // What went well stays in the status line, in its quiet colour, until the
  // next notice replaces it.
  report_.reset();
  if (!result.failure && !result.summary.empty()) notice_ = report_ = result.summary;
  // A lifecycle-aware slot keeps its result until remote_status hands it to the host; any other
  // slot is freed at once.
  if (pending_remote_->lifecycle_aware)
    pending_remote_->result = std::move(result);
  else
    pending_remote_.reset();
  // Also after a failure: a pull that fetched before it failed has moved the
  // remote-tracking branches.
  reload(ReloadScope::ChangedPaths);
}

// Answers only for the invocation that started the pending operation. The first call while it runs
// reports running once, and later calls give nullopt until the end. The final status frees the
// slot.
std::optional<host::actions::DispatchStatus> GitClientApp::remote_status(const host::actions::InvocationId& id) {
  using State = host::actions::DispatchStatus::State;
  if (!pending_remote_ || !pending_remote_->lifecycle_aware || pending_remote_->invocation_id != id)
    return std::nullopt;
  poll_remote();
  if (pending_remote_->result) {
    const RemoteResult result = std::move(*pending_remote_->result);
    pending_remote_.reset();
    if (!result.failure) return host::actions::DispatchStatus{State::Completed, "", result.summary};
    return host::actions::DispatchStatus{State::Failed, "git.remote_failed", *result.failure};
  }
  if (!pending_remote_->running_reported) {
    pending_remote_->running_reported = true;
    return host::actions::DispatchStatus{State::Running, "git.remote",
                                         host::i18n::I18nManager::lookup("git-remote-running")};
  }
  return std::nullopt;
}

// ---------------------------------------------------------------- settings

void GitClientApp::toggle_diff_layout() {
  // The previous settings are copied before the flip, so dispatch_settings_action can see which
  // field changed.
  const auto before = settings_.settings;
  settings_.settings.side_by_side = !settings_.settings.side_by_side;
  diff_scroll_ = 0;
  clear_line_pick();
  dispatch_settings_action(before);
}

void GitClientApp::toggle_syntax_highlight() {
  const auto before = settings_.settings;
  settings_.settings.syntax_highlight = !settings_.settings.syntax_highlight;
  dispatch_settings_action(before);
}

// One toggle for any boolean view setting. A change to wrapping, whitespace ignoring or any
// setting other than whitespace display resets the diff scroll.
void GitClientApp::toggle_view_setting(bool settings::ViewSettings::*which) {
  const auto before = settings_.settings;
  settings_.settings.*which = !(settings_.settings.*which);
  // Wrapping and ignoring white space change what the rows are.
  if (which != &settings::ViewSettings::show_whitespace) diff_scroll_ = 0;
  if (which == &settings::ViewSettings::ignore_whitespace) clear_line_pick();
  dispatch_settings_action(before);
}

// Keeps the same row at the top. Example: a pitch of 30 with a scroll of 300 puts row 10 on top;
// with a compact pitch of 20 the new scroll is 200. Before the first paint, the list simply goes
// back to the top.
void GitClientApp::toggle_compact_history() {
  // The commit at the top of the list stays at the top.
  const draw::HistoryRowMetrics& before = frame_.history_metrics;
  const float first_row = history_list_scroll_ / std::max(before.row_height + before.row_gap, 1.0f);
  toggle_view_setting(&settings::ViewSettings::compact_history);
  history_list_scroll_ = 0;
  if (last_theme_ != nullptr) {
    const draw::HistoryRowMetrics after =
        draw::history_row_metrics(measurer(), *last_theme_, settings_.settings.compact_history);
    history_list_scroll_ = first_row * (after.row_height + after.row_gap);
  }
}

// ---------------------------------------------------------------- keyboard

void GitClientApp::submit_focused_input() {
  // Must only be called with an input focused.
  switch (*focused_input_) {
    case InputId::RepositoryPath: open_repository_from_input(); break;
    case InputId::BranchName: create_branch_from_input(); break;
    case InputId::RefFilter: break;  // it filters as it is typed
    case InputId::CommitMessage: commit_from_input(); break;
    // The filter applies as it is typed; Enter gives the keyboard back.
    case InputId::HistoryFilter: unfocus(); break;
    case InputId::StashMessage: save_stash_from_input(); break;
  }
}

// The order of checks sets precedence: loading swallows nothing, overlays first, then the reload
// keys, Tab between zones, the focused input, menus, Escape's steps back, the diff and list
// keyboards, screen shortcuts, and finally list navigation.
bool GitClientApp::key(const host::ui::KeyEvent& event) {
  if (loading_) return false;
  if (overlay_key(event)) return true;
  // The desktop's reload keys, also while typing: a message being written
  // is kept, only the picture of the repository is read again.
  const bool only_control = event.modifiers.control && !event.modifiers.alt && !event.modifiers.meta;
  // F5 or Ctrl+R without Shift, Alt or Meta rereads everything.
  if (event.key == Key::F5 || (only_control && !event.modifiers.shift && event.letter == 'r')) {
    if (no_repository()) return false;
    reload(ReloadScope::Everything);
    return true;
  }
  const bool plain = !event.modifiers.control && !event.modifiers.alt && !event.modifiers.meta;
  if (event.key == Key::Tab && plain && screen_ == Screen::Changes && !no_repository())
    return move_keyboard_zone(event.modifiers.shift);
  if (focused_input_) {
    // Enter and Ctrl+Enter submit; Shift+Enter breaks the line of a field
    // that has lines.
    const bool line_break = event.modifiers.shift && !event.modifiers.control && !event.modifiers.alt &&
                            input(*focused_input_).options().multiline;
    // Enter submits, unless it is Shift+Enter in a field that has several lines.
    if (event.key == Key::Enter && !line_break) {
      submit_focused_input();
      return true;
    }
    if (event.key == Key::Escape) {
      // Escape in the history filter also clears the filter, not only the focus.
      if (*focused_input_ == InputId::HistoryFilter) filter_history("");
      unfocus();
      return true;
    }
    return input(*focused_input_).handle_key(event, clipboard());
  }
  if (no_repository()) return false;
  const bool shift_only = event.modifiers.shift && !event.modifiers.control && !event.modifiers.alt;
  // The menu key or Shift+F10 opens the context menu, as a right click would.
  if (event.key == Key::Menu || (event.key == Key::F10 && shift_only)) return open_menu_from_keyboard();

  if (event.key == Key::Escape && flap_covers_content()) {
    flap_override_ = FlapOverride::Closed;
    return true;
  }
  if (event.key == Key::Escape && screen_ == Screen::History && selected_commit_file()) {
    selected_commit_file_.reset();
    return true;
  }
  if (event.key == Key::Escape && screen_ == Screen::History && filter_) {
    filter_history("");
    return true;
  }
  // Escape steps back: from a stash's file to its list, then from the stash.
  if (event.key == Key::Escape && screen_ == Screen::Branches && selected_stash()) {
    if (selected_stash_file()) selected_stash_file_.reset();
    else select_stash(std::nullopt);
    return true;
  }
  // While the diff holds the keyboard, the arrows move the line cursor in a pickable diff and
  // scroll any other diff.
  if (diff_keyboard_ && screen_ == Screen::Changes && !flap_covers_content() && plain) {
    if (event.key == Key::Escape) {
      clear_line_pick();
      focus_visible_ = false;
      list_keyboard_ = true;
      return true;
    }
    if (pickable_diff() == nullptr) {
      if (scroll_diff_by_key(event.key)) return true;
    } else if (event.key == Key::Down || event.key == Key::Up) {
      move_line_cursor(event.key == Key::Down ? 1 : -1, event.modifiers.shift);
      return true;
    }
  }
  if (list_keyboard_ && screen_ == Screen::Changes && plain && list_key(event)) return true;
  if (!flap_covers_content() && plain) {
    // Screen shortcuts apply only with no modifier held and no flap covering the content.
    if (event.text == "1") return set_screen(Screen::Changes), true;
    if (event.text == "2") return set_screen(Screen::History), true;
    if (event.text == "3") return set_screen(Screen::Branches), true;
    if (event.text == "d") return toggle_diff_layout(), true;
  }
  if (screen_ == Screen::Branches && scroll_branch_card_by_key(event.key)) return true;
  if (screen_ == Screen::History && !history_rows().empty() &&
      (event.key == Key::Home || event.key == Key::End || event.key == Key::PageUp || event.key == Key::PageDown)) {
    // The page size is the rows that fit, less one. Example: a 600 px list with a 40 px pitch
    // gives 15 rows, so a page moves 14 commits.
    const draw::HistoryRowMetrics& m = frame_.history_metrics;
    const float pitch = m.row_height + m.row_gap;
    // A page keeps one row of the last one in view, as the scrolled lists do.
    const long page = pitch > 0 ? std::max(1L, static_cast<long>(frame_.history_list.height() / pitch) - 1) : 1L;
    const long last = static_cast<long>(history_rows().size()) - 1;
    long next = static_cast<long>(selected_commit_);
    switch (event.key) {
      case Key::Home: next = 0; break;
      case Key::End: next = last; break;
      case Key::PageDown: next += page; break;
      default: next -= page; break;
    }
    select_commit(static_cast<std::size_t>(std::clamp(next, 0L, last)));
    keep_selected_commit_in_view();
    return true;
  }
  if (event.key == Key::Down || event.key == Key::Up) {
    const long delta = event.key == Key::Down ? 1 : -1;
    if (screen_ == Screen::History) {
      if (history_rows().empty()) return true;
      const long next = std::clamp(static_cast<long>(selected_commit_) + delta, 0L,
                                   static_cast<long>(history_rows().size()) - 1);
      select_commit(static_cast<std::size_t>(next));
      keep_selected_commit_in_view();
    } else if (screen_ == Screen::Changes) {
      move_change_selection(delta);
      keep_selected_change_in_view();
    }
    return true;
  }
  return false;
}

// Example: with a 40 px pitch and a 32 px row in a 400 px list scrolled to 0, selecting row 12
// puts its top at 480, so the scroll becomes 480 + 32 - 400 = 112.
void GitClientApp::keep_selected_commit_in_view() {
  // The list scrolls just enough for the row the keyboard moved to.
  const draw::HistoryRowMetrics& m = frame_.history_metrics;
  const float pitch = m.row_height + m.row_gap;
  const float height = frame_.history_list.height();
  if (pitch <= 0 || height <= 0) return;
  const float top = static_cast<float>(selected_commit_) * pitch;
  if (top < history_list_scroll_) history_list_scroll_ = top;
  else if (top + m.row_height > history_list_scroll_ + height) history_list_scroll_ = top + m.row_height - height;
}

// The card under the pointer scrolls, or the branches card when none is. A page is the viewport
// less one line, and never less than one line.
bool GitClientApp::scroll_branch_card_by_key(Key key) {
  // The card under the pointer, else the branches.
  auto card = static_cast<std::size_t>(draw::BranchCard::Branches);
  for (std::size_t k = 0; k < frame_.branch_cards.size(); ++k)
    if (frame_.branch_cards[k].viewport.contains(pointer_position_)) card = k;
  const draw::ScrollExtent& extent = frame_.branch_cards[card];
  float& offset = branch_card_scroll_[card];
  const float page = std::max(extent.viewport.height() - kScrollLine, kScrollLine);
  switch (key) {
    case Key::Down: offset += kScrollLine; break;
    case Key::Up: offset -= kScrollLine; break;
    case Key::PageDown: offset += page; break;
    case Key::PageUp: offset -= page; break;
    case Key::Home: offset = 0; break;
    case Key::End: offset = extent.limit; break;
    default: return false;
  }
  offset = std::clamp(offset, 0.0f, extent.limit);
  return true;
}

bool GitClientApp::compose(const host::ui::ComposeEvent& event) {
  // A prompt takes composed text ahead of the inputs.
  if (prompt_ && !loading_) return prompt_->prompt.handle_compose(event), true;
  if (!focused_input_ || loading_) return false;
  return input(*focused_input_).handle_compose(event);
}

// ---------------------------------------------------------------- pointer

bool GitClientApp::pointer(const host::ui::PointerEvent& event) {
  // The position is recorded before anything else, so the keyboard scroll of branch cards knows
  // which card is under the pointer, even while loading.
  pointer_position_ = event.position;
  if (loading_) return false;
  if (overlay_pointer(event)) return true;
  using Kind = host::ui::PointerEvent::Kind;
  switch (event.kind) {
    case Kind::Move: {
      if (focused_input_ && event.button == host::ui::PointerButton::Left)
        input(*focused_input_).handle_drag(event, measurer());
      // Dragging a line choice extends it within its hunk to the row under the pointer.
      if (picking_drag_ && event.button == host::ui::PointerButton::Left && line_pick_) {
        // Dragged over another line of the hunk: the choice runs on to it.
        for (const auto& region : frame_.diff_lines)
          if (region.row.top <= event.position.y && event.position.y < region.row.bottom) {
            if (region.hunk == line_pick_->hunk && region.line != line_pick_->cursor) pick_line(region.line, true);
            break;
          }
      }
      // The hovered hunk button is found again on every move, so it clears when the pointer
      // leaves.
      hovered_hunk_.reset();
      for (const auto& region : frame_.hunk_buttons)
        if (region.rect.contains(event.position)) {
          hovered_hunk_ = region.hunk;
          break;
        }
      return true;
    }
    case Kind::Release:
      picking_drag_ = false;
      if (focused_input_) input(*focused_input_).handle_drag(event, measurer());
      return false;
    case Kind::Press:
      // A single right click opens the context menu; a right double click is ignored.
      if (event.button == host::ui::PointerButton::Right && event.click_count < 2) return open_menu_at(event.position);
      if (event.button != host::ui::PointerButton::Left) return false;
      // The host delivers a double click as the second click's own press
      // followed by one with a click count of 2. Only a text input has a use
      // for the second (it selects a word); anywhere else it would repeat the
      // press on regions the first one already acted on.
      if (event.click_count >= 2) {
        if (!focused_input_ || !input(*focused_input_).rect().contains(event.position)) return false;
        input(*focused_input_).handle_press(event, measurer());
        return true;
      }
      press(event);
      return true;
  }
  return false;
}

void GitClientApp::press(const host::ui::PointerEvent& event) {
  // A picture swapped in from outside has not been painted yet: the regions
  // of the last frame name rows and hunks of the old one, and a press on
  // them could act on a file the user never saw there.
  if (outside_unpainted_) {
    if (host_) host_->request_frame();
    return;
  }
  const Point p = event.position;
  // A pointer press hides the keyboard focus ring.
  focus_visible_ = false;
  // Without a repository only the start screen's controls, rows and path input respond; any other
  // press releases the keyboard.
  if (no_repository()) {
    if (frame_.open_button.contains(p)) {
      open_repository_from_input();
    } else if (frame_.choose_folder_button.contains(p)) {
      unfocus();
      choose_folder();
    } else if (const auto row = std::ranges::find_if(frame_.recent_rows, [&](const Rect& r) { return r.contains(p); });
               row != frame_.recent_rows.end()) {
      unfocus();
      open_recent(static_cast<std::size_t>(row - frame_.recent_rows.begin()));
    } else if (frame_.repository_path_input.contains(p)) {
      focus_input(InputId::RepositoryPath);
      repository_path_input_.handle_press(event, measurer());
    } else {
      unfocus();
    }
    return;
  }
  // A press inside a visible input focuses it and places the caret there, before any other control
  // is considered.
  if (screen_ == Screen::Changes && frame_.commit_message_box.contains(p)) {
    focus_input(InputId::CommitMessage);
    commit_message_input_.handle_press(event, measurer());
    return;
  }
  if (screen_ == Screen::History && frame_.history_filter_input.contains(p)) {
    focus_input(InputId::HistoryFilter);
    history_filter_input_.handle_press(event, measurer());
    return;
  }
  if (screen_ == Screen::Branches && frame_.branch_name_input.contains(p)) {
    focus_input(InputId::BranchName);
    branch_name_input_.handle_press(event, measurer());
    return;
  }
  if (screen_ == Screen::Branches && frame_.ref_filter_input.contains(p)) {
    focus_input(InputId::RefFilter);
    ref_filter_input_.handle_press(event, measurer());
    return;
  }
  if (screen_ == Screen::Branches && frame_.stash_message_input.contains(p)) {
    focus_input(InputId::StashMessage);
    stash_message_input_.handle_press(event, measurer());
    return;
  }
  unfocus();

  // Any press other than a second one on the asking button cancels the question.
  const DiscardConfirmation asked = discard_confirmation_;
  // The question is cleared here and put back only for presses handed to a screen, which decides
  // itself whether to answer it.
  discard_confirmation_ = DiscardConfirmation::none();

  // The navigation button flips the flap's current state into an explicit override.
  if (frame_.navigation_button.contains(p)) {
    flap_override_ = flap_is_open() ? FlapOverride::Closed : FlapOverride::Open;
    return;
  }
  // What the last frame painted decides: the flap lay over its content there.
  if (frame_.narrow && flap_is_open()) {
    // Over a narrow layout with the flap open, presses on the toolbar band do nothing, and a press
    // to the right of the pane closes the flap.
    if (frame_.toolbar_band.contains(p)) return;
    if (p.x > frame_.pane.right) {
      flap_override_ = FlapOverride::Closed;
      return;
    }
    // Presses inside the open flap still reach the list, with the question restored.
    discard_confirmation_ = asked;
    if (screen_ == Screen::Changes) press_changes(p, event.quick_repeat, event.modifiers.shift);
    else if (screen_ == Screen::History) press_history(p);
    return;
  }
  for (const auto& tab : frame_.tabs)
    if (tab.rect.contains(p)) {
      set_screen(tab.screen);
      return;
    }
  if (frame_.diff_layout_control.contains(p)) {
    toggle_diff_layout();
    return;
  }
  if (frame_.undo_button.contains(p)) {
    undo_discard();
    return;
  }
  if (frame_.syntax_toggle.contains(p)) {
    toggle_syntax_highlight();
    return;
  }
  if (!flap_covers_content()) {
    for (const auto& [rect, which] : {std::pair{frame_.show_whitespace_toggle, &settings::ViewSettings::show_whitespace},
                                      std::pair{frame_.wrap_lines_toggle, &settings::ViewSettings::wrap_lines},
                                      std::pair{frame_.ignore_whitespace_toggle, &settings::ViewSettings::ignore_whitespace}})
      if (rect.contains(p)) {
        toggle_view_setting(which);
        return;
      }
  }
  // The question is restored for the screen's own handler.
  discard_confirmation_ = asked;
  switch (screen_) {
    case Screen::Changes: press_changes(p, event.quick_repeat, event.modifiers.shift); break;
    case Screen::History: press_history(p); break;
    case Screen::Branches: press_branches(p); break;
  }
}

// Returns true when the press landed on one of the undo controls and was handled.
bool GitClientApp::press_undo_controls(Point p) {
  const draw::UndoControls& undo = frame_.undo;
  if (undo.discarded_toggle.contains(p)) {
    toggle_discarded_list();
    return true;
  }
  for (const draw::DiscardedRow& row : undo.discarded_rows)
    if (row.rect.contains(p)) {
      restore_discarded(row.id);
      return true;
    }
  if (undo.amend_toggle.contains(p)) {
    toggle_amend();
    return true;
  }
  if (undo.undo_commit_button.contains(p)) {
    undo_commit();
    return true;
  }
  return false;
}

// The question is read and cleared again, so any press that does not answer it drops it.
void GitClientApp::press_changes(Point p, bool quick_repeat, bool shift) {
  const DiscardConfirmation asked = discard_confirmation_;
  discard_confirmation_ = DiscardConfirmation::none();
  if (press_undo_controls(p)) return;
  if (!flap_covers_content()) {
    // The answer to a question must be a press of its own, not the second
    // half of the double click that asked it: such a press keeps asking.
    if (frame_.discard_file_button.contains(p)) {
      // The first press arms the question; a later, separate press on the same button discards the
      // selected file.
      if (asked.kind != DiscardConfirmation::Kind::File) {
        discard_confirmation_ = DiscardConfirmation::file();
      } else if (quick_repeat) {
        discard_confirmation_ = asked;
      } else if (selected_change_.area) {
        discard_file(*selected_change_.area, selected_change_.index);
      }
      return;
    }
    // Hunk buttons come in two sets. Line buttons act on the chosen lines, while whole-hunk button
    // 0 stages; any other button asks before discarding, as the file button does.
    for (const auto& region : frame_.hunk_buttons) {
      if (!region.rect.contains(p)) continue;
      if (region.lines) {
        press_lines_button(region.which, asked, quick_repeat);
      } else if (region.which == 0) {
        stage_hunk(region.hunk);
      } else if (asked != DiscardConfirmation::for_hunk(region.hunk)) {
        discard_confirmation_ = DiscardConfirmation::for_hunk(region.hunk);
      } else if (quick_repeat) {
        discard_confirmation_ = asked;
      } else {
        discard_hunk(region.hunk);
      }
      return;
    }
    // A press in a line's gutter chooses that line, or extends the choice with Shift, and starts a
    // drag that may extend it further.
    for (const auto& region : frame_.diff_lines) {
      if (!region.gutter.contains(p)) continue;
      pick_line(region.line, shift);
      picking_drag_ = line_pick_.has_value();
      return;
    }
    // Elsewhere in the diff: the choice goes, the keyboard stays with the diff.
    if (frame_.diff_body.contains(p)) {
      clear_line_pick();
      diff_keyboard_ = pickable_diff() != nullptr;
      list_keyboard_ = false;
      return;
    }
  }
  diff_keyboard_ = false;
  list_keyboard_ = false;
  // A press on a file row selects it and hands the keyboard to the list; the other regions run
  // their action directly.
  for (const auto& region : frame_.change_regions) {
    if (!region.rect.contains(p)) continue;
    // Each region stores its area as a number, cast back to ChangeArea here.
    const auto area = static_cast<ChangeArea>(region.area);
    switch (region.kind) {
      case draw::HitKind::FileRow:
        select_change(area, region.index);
        list_keyboard_ = true;
        break;
      case draw::HitKind::StageButton: stage_file(area, region.index); break;
      case draw::HitKind::StageAll: stage_all(); break;
      case draw::HitKind::UnstageAll: unstage_all(); break;
      case draw::HitKind::Commit: commit_from_input(); break;
      case draw::HitKind::MessageBox: focus_input(InputId::CommitMessage); break;
    }
    return;
  }
}

void GitClientApp::press_history(Point p) {
  if (frame_.compact_history_toggle.contains(p)) {
    toggle_compact_history();
    return;
  }
  if (frame_.current_branch_toggle.contains(p)) {
    toggle_view_setting(&settings::ViewSettings::history_current_branch);
    return;
  }
  // The load-more row answers only inside the list's visible rectangle.
  if (frame_.load_more_row.contains(p) && frame_.history_list.contains(p)) {
    (void)load_more_history();
    return;
  }
  // Rows scrolled out of the list keep their rectangles; only the list answers.
  if (frame_.history_list.contains(p)) {
    for (std::size_t i = 0; i < frame_.commit_rows.size(); ++i)
      if (frame_.commit_rows[i].contains(p)) {
        select_commit(i);
        return;
      }
    return;
  }
  // Under an open flap the details lie beneath the list and its scrim.
  if (frame_.narrow && flap_is_open()) return;
  // A press on one of the commit's files opens that file's diff, or closes it if it is already
  // open.
  for (const auto& row : frame_.commit_files)
    if (row.rect.contains(p)) {
      toggle_commit_file(row.path);
      return;
    }
}

// Any press here disarms a pending stash drop; a drop needs two separate presses on the same
// stash.
void GitClientApp::press_branches(Point p) {
  // Any other press takes the question back.
  const std::optional<std::size_t> asked = std::exchange(armed_stash_drop_, std::nullopt);
  if (frame_.branch_button.contains(p)) {
    create_branch_from_input();
    return;
  }
  if (frame_.stash_button.contains(p)) {
    save_stash_from_input();
    return;
  }
  if (frame_.stash_untracked_toggle.contains(p)) {
    toggle_stash_untracked();
    return;
  }
  for (const auto& row : frame_.stash_files)
    if (row.rect.contains(p)) {
      toggle_stash_file(row.path);
      return;
    }
  for (const auto& region : frame_.branch_regions) {
    if (!region.rect.contains(p)) continue;
    // Remote buttons start the operation without an invocation, so poll_remote frees the slot as
    // soon as the result arrives.
    if (const auto* kind = std::get_if<RemoteKind>(&region.action)) {
      if (auto failure = begin_remote(*kind, std::nullopt, {}, RemoteOrigin::Button)) notice_ = *failure;
      return;
    }
    if (const auto* pick = std::get_if<draw::SelectStash>(&region.action)) {
      const repo::StashEntry* shown = selected_stash();
      // Pressing the selected stash again deselects it.
      select_stash(shown != nullptr && shown->index == pick->index ? std::nullopt : std::optional(pick->index));
      return;
    }
    if (const auto* drop = std::get_if<draw::DropStash>(&region.action)) {
      // The answer must be a press of its own on the same stash.
      if (asked == drop->index) branch_or_stash(draw::DropStash{drop->index});
      else armed_stash_drop_ = drop->index;
      return;
    }
    // The remaining region actions are branch or stash requests. Remote kinds and stash selection
    // are excluded only so that the visit compiles, as both returned above.
    std::visit(
        [&](const auto& action) {
          using T = std::decay_t<decltype(action)>;
          if constexpr (!std::is_same_v<T, RemoteKind> && !std::is_same_v<T, draw::SelectStash>)
            (void)branch_or_stash(BranchRequest{action});
        },
        region.action);
    return;
  }
}

// ---------------------------------------------------------------- scrolling

bool GitClientApp::scroll(const host::ui::ScrollEvent& event) {
  // A pixel delta is divided by the scale factor, which is floored at 0.01; a line delta is
  // multiplied by kScrollLine.
  if (no_repository() || loading_) return false;
  float dy = event.pixel_delta ? event.pixel_delta->y / std::max(event.scale_factor, 0.01f)
                               : event.line_delta.y * kScrollLine;
  // The wheel goes to what the last frame painted under the pointer.
  const bool over_pane = !frame_.pane.empty() && event.position.x < frame_.pane.right;
  // Left of the pane's right edge the file list scrolls; otherwise the diff does. Both are clamped
  // to the limits the last frame painted.
  if (screen_ == Screen::Changes) {
    if (over_pane) {
      file_list_scroll_ = std::clamp(file_list_scroll_ + dy, 0.0f, frame_.file_list_extent.limit);
    } else {
      diff_scroll_ = std::clamp(diff_scroll_ + dy, 0.0f, frame_.diff_extent.limit);
    }
    return true;
  }
  if (screen_ == Screen::History) {
    if (over_pane) {
      // The history list's limit is its content height minus its visible height, and never below
      // zero.
      const float max_scroll = std::max(0.0f, frame_.history_content_height - frame_.history_list.height());
      history_list_scroll_ = std::clamp(history_list_scroll_ + dy, 0.0f, max_scroll);
    } else if (!frame_.commit_file_diff_extent.viewport.empty()) {
      commit_file_diff_scroll_ = std::clamp(commit_file_diff_scroll_ + dy, 0.0f, frame_.commit_file_diff_extent.limit);
    } else {
      commit_diff_scroll_ = std::max(0.0f, commit_diff_scroll_ + dy);
    }
    return true;
  }
  if (screen_ == Screen::Branches) {
    // On the branches screen the stash file diff takes the wheel first, then the stash list, then
    // whichever branch card lies under the pointer.
    if (frame_.stash_file_diff_extent.viewport.contains(event.position)) {
      stash_file_diff_scroll_ = std::clamp(stash_file_diff_scroll_ + dy, 0.0f, frame_.stash_file_diff_extent.limit);
      return true;
    }
    if (frame_.stash_list_extent.viewport.contains(event.position)) {
      stash_list_scroll_ = std::clamp(stash_list_scroll_ + dy, 0.0f, frame_.stash_list_extent.limit);
      return true;
    }
    for (std::size_t k = 0; k < frame_.branch_cards.size(); ++k) {
      const draw::ScrollExtent& card = frame_.branch_cards[k];
      if (!card.viewport.contains(event.position)) continue;
      branch_card_scroll_[k] = std::clamp(branch_card_scroll_[k] + dy, 0.0f, card.limit);
      return true;
    }
  }
  return false;
}

}  // namespace app
