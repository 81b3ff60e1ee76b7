#include "app/git_client_app.hpp"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <utility>

#include "actions/actions.hpp"
#include "app/demo_changes.hpp"
#include "app/environment.hpp"
#include "draw/frame.hpp"
#include "host/i18n.hpp"
#include "host/text.hpp"
#include "host/widgets.hpp"
#include "repo/branches.hpp"
#include "repo/commit.hpp"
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
TextInputOptions path_input_options() {
  return {"git.repository-path", "Repository path", "/path/to/repository", InputKind::Path};
}

std::int64_t unix_now() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

std::string trimmed(const std::string& text) { return std::string(util::trim(text)); }

}  // namespace

GitClientApp::GitClientApp(repo::RepoSnapshot snap, std::optional<std::string> root)
    : commit_message_input(commit_input_options()),
      branch_name_input(branch_input_options()),
      repository_path_input(path_input_options()),
      snapshot(std::move(snap)),
      root_path(std::move(root)) {
  init_common();
}

GitClientApp::GitClientApp()
    : commit_message_input(commit_input_options()),
      branch_name_input(branch_input_options()),
      repository_path_input(path_input_options()) {
  if (env_switch_on("GIT_CLIENT_SAMPLE")) {
    snapshot = repo::demo_snapshot();
  } else {
    const std::string path = start_repository_path();
    const std::optional<std::string> root = repo::repository_root(path);
    if (auto loaded = repo::load_snapshot(path)) {
      snapshot = std::move(*loaded);
      root_path = root_for(root, snapshot, path);
      start_root_ = root;
    } else {
      no_repository = true;
      repository_path_input.set_text(current_directory_text());
    }
  }
  init_common();
}

std::unique_ptr<GitClientApp> GitClientApp::without_repository(const std::string& path_text) {
  auto app = std::make_unique<GitClientApp>(repo::RepoSnapshot{}, std::nullopt);
  app->no_repository = true;
  app->repository_path_input.set_text(path_text);
  return app;
}

void GitClientApp::set_document(std::shared_ptr<host::persist::Document> document) {
  document_ = std::move(document);
  if (auto root = std::exchange(start_root_, std::nullopt)) remember_repository(*root);
}

void GitClientApp::remember_repository(const std::string& root) {
  // A failed save only loses the entry for later runs; opening goes on.
  (void)settings::remember_recent(*document_, root);
}

std::vector<draw::RecentRepository> GitClientApp::recent_repositories() const {
  std::vector<draw::RecentRepository> out;
  for (std::string& path : settings::read_recent(*document_)) {
    draw::RecentRepository entry;
    const std::filesystem::path p(path);
    entry.name = util::lossy_utf8(std::string_view(p.filename().native()));
    if (entry.name.empty()) entry.name = path;
    std::error_code error;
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
  if (index >= recent.size()) return;
  repository_path_input.set_text(recent[index].path);
  open_repository_from_input();
}

void GitClientApp::choose_folder() {
  if (folder_chooser_ && no_repository && !is_busy()) folder_chooser_();
}

void GitClientApp::init_common() {
  offer_prepared_message();
  history_layout = repo::assign_lanes(snapshot.commits);
  selected_change = first_non_empty(snapshot);
  settings = settings::SettingsState::from(settings::start_settings_from_environment());
  if (auto value = env_text("GIT_CLIENT_SCREEN")) {
    if (*value == "history") screen = Screen::History;
    else if (*value == "panels") screen = Screen::Branches;
  }
  if (env_switch_on("GIT_CLIENT_FLAP_OPEN")) flap_override = FlapOverride::Open;
}

host::ui::TextInput& GitClientApp::input(InputId which) {
  switch (which) {
    case InputId::CommitMessage: return commit_message_input;
    case InputId::BranchName: return branch_name_input;
    case InputId::RepositoryPath: return repository_path_input;
  }
  return commit_message_input;
}

host::ui::Clipboard& GitClientApp::clipboard() { return host_ ? host_->clipboard() : fallback_clipboard_; }

host::ui::TextRenderer& GitClientApp::measurer() {
  if (last_text_) return *last_text_;
  if (!fallback_text_) fallback_text_ = std::make_unique<host::ui::FixedAdvanceText>();
  return *fallback_text_;
}

// ---------------------------------------------------------------- frame

void GitClientApp::update() {
  poll_remote();
  (void)settings::sync_settings(settings, *document_);
  // The diffs without white space come with the first frame that asks for
  // them after each load; the demonstration has no repository to ask.
  if (settings.settings.ignore_whitespace && root_path && !snapshot.diffs_ignoring_whitespace_asked)
    repo::load_diffs_ignoring_whitespace(*root_path, snapshot);
}

void GitClientApp::layout(const Rect& bounds, const host::ui::Theme& theme) {
  content_rect = theme.content_rect(bounds);
}

void GitClientApp::paint(host::ui::Scene& scene, host::ui::TextRenderer& text, host::ui::Size size,
                         const host::ui::Theme& theme) {
  last_text_ = &text;
  if (content_rect.empty()) content_rect = theme.content_rect(Rect{0, 0, size.width, size.height});
  if (!no_repository) advance_flap(std::chrono::steady_clock::now());

  painted_view_ = view_state();
  draw::paint_frame(scene, text, theme, *painted_view_, {commit_message_input, branch_name_input, repository_path_input}, frame);
  // An input that is no longer shown (its pane closed on a resize, say) must
  // not keep the keyboard: typing would go into text the user cannot see.
  if (focused_input && input(*focused_input).rect().empty()) unfocus();
}

draw::FrameView GitClientApp::view_state() const {
  draw::FrameView view;
  view.content = content_rect;
  view.screen = screen;
  view.no_repository = no_repository;
  view.snapshot = &snapshot;
  view.graph = &history_layout;
  view.selected_change = selected_change;
  view.file_list_scroll = file_list_scroll;
  view.diff_scroll = diff_scroll;
  view.selected_commit = selected_commit;
  view.history_list_scroll = history_list_scroll;
  view.commit_diff_scroll = commit_diff_scroll;
  view.side_by_side = settings.settings.side_by_side;
  view.syntax_highlight = settings.settings.syntax_highlight;
  view.show_whitespace = settings.settings.show_whitespace;
  view.wrap_lines = settings.settings.wrap_lines;
  view.ignore_whitespace = settings.settings.ignore_whitespace;
  view.notice = notice;
  if (pending_remote) {
    view.running_remote = pending_remote->kind;
    view.remote_running_text = host::i18n::I18nManager::lookup("git-remote-running");
  }
  view.has_repository_root = root_path.has_value();
  view.flap_openness = flap_openness;
  view.flap_open = flap_is_open();
  view.file_discard_armed = discard_confirmation.kind == DiscardConfirmation::Kind::File;
  if (discard_confirmation.kind == DiscardConfirmation::Kind::Hunk) view.armed_hunk = discard_confirmation.hunk;
  view.hovered_hunk = hovered_hunk;
  if (no_repository) {
    view.recent = recent_repositories();
    view.offer_folder_chooser = offers_folder_chooser();
  }
  return view;
}

void GitClientApp::advance_flap(std::chrono::steady_clock::time_point now) {
  float dt = 0;
  if (frame.previous_frame) dt = std::chrono::duration<float>(now - *frame.previous_frame).count();
  frame.previous_frame = now;
  const float target = flap_is_open() ? 1.0f : 0.0f;
  float next = flap_openness + (1.0f - std::exp(-14.0f * std::min(std::max(dt, 0.0f), 0.1f))) * (target - flap_openness);
  if (std::abs(next - target) < 0.001f) next = target;
  flap_openness = next;
}

bool GitClientApp::wants_another_frame() const {
  const float target = flap_is_open() ? 1.0f : 0.0f;
  if (!no_repository && std::abs(flap_openness - target) >= 0.001f) return true;
  if (pending_remote && !pending_remote->result) return true;
  return host::app::Application::wants_another_frame();
}

std::optional<Rect> GitClientApp::text_cursor_rect() const {
  if (!focused_input) return std::nullopt;
  return const_cast<GitClientApp*>(this)->input(*focused_input).caret_rect();
}

// ---------------------------------------------------------------- screens and flap

bool GitClientApp::is_narrow() const { return draw::is_narrow_layout(content_rect, screen); }

bool GitClientApp::flap_is_open() const {
  if (flap_override) return *flap_override == FlapOverride::Open;
  return flap_preference && !is_narrow();
}

bool GitClientApp::flap_covers_content() const { return is_narrow() && flap_is_open(); }

void GitClientApp::set_screen(Screen next) {
  screen = next;
  unfocus();
  discard_confirmation = DiscardConfirmation::none();
  // The flap's target follows from flap_is_open for the new screen; the
  // animation picks it up on the next frame.
}

void GitClientApp::select_change(ChangeArea area, std::size_t index) {
  if (index >= entries_of(snapshot, area).size()) return;
  selected_change = {area, index};
  diff_scroll = 0;
}

void GitClientApp::move_change_selection(long delta) {
  const ChangeSelection moved = moved_selection(snapshot, selected_change, delta);
  if (moved == selected_change && snapshot.staged.empty() && snapshot.unstaged.empty() && snapshot.untracked.empty())
    return;
  selected_change = moved;
  diff_scroll = 0;
}

void GitClientApp::select_commit(std::size_t index) {
  if (index >= snapshot.commits.size()) return;
  selected_commit = index;
  commit_diff_scroll = 0;
}

void GitClientApp::focus_input(InputId which) {
  if (focused_input && *focused_input != which) input(*focused_input).unfocus();
  focused_input = which;
  input(which).focus();
}

void GitClientApp::unfocus() {
  if (focused_input) input(*focused_input).unfocus();
  focused_input.reset();
}

const diff::FileDiff* GitClientApp::selected_diff() const {
  const repo::FileEntry* entry = selected_file();
  if (!entry) return nullptr;
  auto it = snapshot.diffs.find({entry->path, selected_change.area == ChangeArea::Staged});
  return it == snapshot.diffs.end() ? nullptr : &it->second;
}

// ---------------------------------------------------------------- repository changes

bool GitClientApp::is_busy() {
  if (!pending_remote) return false;
  notice = host::i18n::I18nManager::lookup("git-remote-busy");
  return true;
}

void GitClientApp::finish_change(const util::Result<void>& result) {
  if (!result) {
    notice = result.error().message();
    return;
  }
  notice.reset();
  reload();
}

void GitClientApp::offer_prepared_message() {
  if (snapshot.prepared_message == offered_message_) return;
  offered_message_ = snapshot.prepared_message;
  if (!offered_message_.empty() && commit_message_input.text().empty()) commit_message_input.set_text(offered_message_);
}

void GitClientApp::replace_snapshot(repo::RepoSnapshot next) {
  // A question asked about the old picture is not one about the new: the
  // file or hunk it named may be another one now, or gone.
  discard_confirmation = DiscardConfirmation::none();
  snapshot = std::move(next);
  offer_prepared_message();
  history_layout = repo::assign_lanes(snapshot.commits);
  selected_change = first_non_empty(snapshot);
  if (selected_commit >= snapshot.commits.size()) selected_commit = 0;
  diff_scroll = 0;
}

void GitClientApp::reload() {
  if (!root_path) return;
  if (auto loaded = repo::load_snapshot(*root_path)) replace_snapshot(std::move(*loaded));
}

void GitClientApp::after_demo_change() {
  selected_change = first_non_empty(snapshot);
  diff_scroll = 0;
}

void GitClientApp::stage_file(ChangeArea area, std::size_t index) {
  if (is_busy()) return;
  const auto& list = entries_of(snapshot, area);
  if (index >= list.size()) return;
  if (!root_path) {
    if (no_repository) return;
    demo::toggle_stage(snapshot, area, index);
    after_demo_change();
    return;
  }
  const repo::FileEntry& entry = list[index];
  finish_change(area == ChangeArea::Staged
                    ? repo::unstage_file(*root_path, repo::operation_path(entry), repo::operation_old_path(entry))
                    : repo::stage_file(*root_path, repo::operation_path(entry)));
}

void GitClientApp::unstage_file(std::size_t index) { stage_file(ChangeArea::Staged, index); }

void GitClientApp::discard_file(ChangeArea area, std::size_t index) {
  discard_confirmation = DiscardConfirmation::none();
  if (is_busy()) return;
  const auto& list = entries_of(snapshot, area);
  if (index >= list.size() || !root_path || area == ChangeArea::Staged) return;
  const std::string path = list[index].path;
  finish_shown_change(repo::discard_file(*root_path, repo::operation_path(list[index]), shown_diff(path, false)), area,
                      path);
}

void GitClientApp::stage_hunk(std::size_t hunk) {
  if (is_busy()) return;
  const repo::FileEntry* entry = selected_file();
  if (!entry || !root_path) return;
  const bool staged = selected_change.area == ChangeArea::Staged;
  const std::string path = entry->path;
  const ChangeArea area = *selected_change.area;
  finish_shown_change(repo::stage_hunk(*root_path, repo::operation_path(*entry), hunk,
                                       staged ? repo::Unstage::Yes : repo::Unstage::No, shown_diff(path, staged)),
                      area, path);
}

void GitClientApp::discard_hunk(std::size_t hunk) {
  discard_confirmation = DiscardConfirmation::none();
  if (is_busy()) return;
  const repo::FileEntry* entry = selected_file();
  if (!entry || !root_path || selected_change.area == ChangeArea::Staged) return;
  const std::string path = entry->path;
  const ChangeArea area = *selected_change.area;
  finish_shown_change(repo::discard_hunk(*root_path, repo::operation_path(*entry), hunk, shown_diff(path, false)),
                      area, path);
}

repo::ShownDiff GitClientApp::shown_diff(const std::string& path, bool staged) const {
  auto it = snapshot.diffs.find({path, staged});
  if (it == snapshot.diffs.end()) return std::nullopt;
  return it->second;
}

void GitClientApp::finish_shown_change(const util::Result<void>& result, ChangeArea area, const std::string& path) {
  finish_change(result);
  if (result || result.error().kind() != util::ErrorKind::ChangedOnDisk) return;
  // The refusal says the picture was reloaded: show the file as it is now,
  // still selected, so that the user sees what changed before trying again.
  reload();
  const auto& list = entries_of(snapshot, area);
  for (std::size_t i = 0; i < list.size(); ++i)
    if (list[i].path == path) {
      select_change(area, i);
      break;
    }
}

void GitClientApp::stage_all() {
  if (is_busy() || no_repository) return;
  if (!root_path) {
    demo::stage_all(snapshot);
    after_demo_change();
    return;
  }
  auto staged = repo::stage_all(*root_path);
  if (!staged) {
    finish_change(std::unexpected(staged.error()));
    return;
  }
  finish_change({});
  // What git would have warned about (an embedded repository added as a
  // gitlink, paths outside a sparse checkout) stays readable after the reload.
  for (const std::string& warning : *staged) notice = notice ? *notice + "; " + warning : warning;
}

void GitClientApp::unstage_all() {
  if (is_busy() || no_repository) return;
  if (!root_path) {
    demo::unstage_all(snapshot);
    after_demo_change();
    return;
  }
  finish_change(repo::unstage_all(*root_path));
}

void GitClientApp::commit_from_input() {
  if (is_busy() || no_repository) return;
  const std::string message = trimmed(commit_message_input.text());
  if (!has_something_to_commit() || message.empty()) return;
  if (!root_path) {
    demo::commit(snapshot, message, unix_now());
    history_layout = repo::assign_lanes(snapshot.commits);
    commit_message_input.set_text("");
    unfocus();
    after_demo_change();
    return;
  }
  auto committed = repo::commit(*root_path, message);
  if (!committed) {
    finish_change(std::unexpected(committed.error()));
    return;
  }
  commit_message_input.set_text("");
  set_screen(Screen::History);
  finish_change({});
}

void GitClientApp::create_branch_from_input() {
  if (is_busy() || !root_path) return;
  const std::string name = trimmed(branch_name_input.text());
  if (name.empty()) return;
  auto created = repo::create_branch(*root_path, name, std::nullopt, repo::Checkout::Yes);
  if (created) {
    branch_name_input.set_text("");
    unfocus();
  }
  finish_change(created);
}

void GitClientApp::branch_or_stash(const BranchRequest& request) {
  if (is_busy() || !root_path) return;
  const std::string& root = *root_path;
  util::Result<void> result = std::visit(
      [&](const auto& r) -> util::Result<void> {
        using T = std::decay_t<decltype(r)>;
        if constexpr (std::is_same_v<T, draw::CheckoutBranch>) return repo::checkout_branch(root, r.name);
        else if constexpr (std::is_same_v<T, draw::DeleteBranch>) return repo::delete_branch(root, r.name);
        else if constexpr (std::is_same_v<T, draw::ApplyStash>) return repo::apply_stash(root, r.index);
        else {
          auto saved = repo::save_stash(root, r.message);
          if (!saved) return std::unexpected(saved.error());
          return {};
        }
      },
      request);
  finish_change(result);
}

void GitClientApp::open_repository_from_input() {
  if (is_busy()) return;
  const std::string path = trimmed(repository_path_input.text());
  if (path.empty()) return;
  auto loaded = repo::load_snapshot(path);
  if (!loaded) {
    notice = "No git repository at " + path;
    return;
  }
  const std::optional<std::string> root = repo::repository_root(path);
  root_path = root_for(root, *loaded, path);
  if (root) remember_repository(*root);
  no_repository = false;
  notice.reset();
  unfocus();
  replace_snapshot(std::move(*loaded));
}

// ---------------------------------------------------------------- remote operations

std::optional<std::string> GitClientApp::start_remote(RemoteKind kind, std::optional<std::string> remote,
                                                      DispatchRecord record) {
  if (pending_remote) return host::i18n::I18nManager::lookup("git-remote-busy");
  if (!root_path) return "remote operation requires a repository";
  auto [sender, receiver] = make_remote_channel();
  if (auto failure = spawn_remote_worker(RemoteRequest{*root_path, std::move(remote), kind}, std::move(sender)))
    return failure;
  notice.reset();
  PendingRemote slot;
  slot.kind = kind;
  slot.receiver = std::move(receiver);
  slot.lifecycle_aware = record.lifecycle_aware;
  slot.invocation_id = record.invocation_id;
  pending_remote = std::move(slot);
  return std::nullopt;
}

void GitClientApp::poll_remote() {
  if (!pending_remote || pending_remote->result) return;
  RemoteResultReceiver::Polled polled = pending_remote->receiver.try_receive();
  RemoteResult result;
  switch (polled.state) {
    case RemoteResultReceiver::Poll::Empty: return;
    case RemoteResultReceiver::Poll::Disconnected:
      result = host::i18n::I18nManager::lookup("git-remote-worker-stopped");
      break;
    case RemoteResultReceiver::Poll::Received: result = std::move(polled.result); break;
  }
  notice = result;
  if (pending_remote->lifecycle_aware)
    pending_remote->result = std::move(result);
  else
    pending_remote.reset();
  // Also after a failure: a pull that fetched before it failed has moved the
  // remote-tracking branches.
  reload();
}

std::optional<host::actions::DispatchStatus> GitClientApp::remote_status(const host::actions::InvocationId& id) {
  using State = host::actions::DispatchStatus::State;
  if (!pending_remote || !pending_remote->lifecycle_aware || pending_remote->invocation_id != id) return std::nullopt;
  poll_remote();
  if (pending_remote->result) {
    const RemoteResult result = std::move(*pending_remote->result);
    pending_remote.reset();
    if (!result) return host::actions::DispatchStatus{State::Completed, "", ""};
    return host::actions::DispatchStatus{State::Failed, "git.remote_failed", *result};
  }
  if (!pending_remote->running_reported) {
    pending_remote->running_reported = true;
    return host::actions::DispatchStatus{State::Running, "git.remote",
                                         host::i18n::I18nManager::lookup("git-remote-running")};
  }
  return std::nullopt;
}

// ---------------------------------------------------------------- settings

void GitClientApp::toggle_diff_layout() {
  const auto before = settings.settings;
  settings.settings.side_by_side = !settings.settings.side_by_side;
  diff_scroll = 0;
  dispatch_settings_action(before);
}

void GitClientApp::toggle_syntax_highlight() {
  const auto before = settings.settings;
  settings.settings.syntax_highlight = !settings.settings.syntax_highlight;
  dispatch_settings_action(before);
}

void GitClientApp::toggle_view_setting(bool settings::ViewSettings::*which) {
  const auto before = settings.settings;
  settings.settings.*which = !(settings.settings.*which);
  // Wrapping and ignoring white space change what the rows are.
  if (which != &settings::ViewSettings::show_whitespace) diff_scroll = 0;
  dispatch_settings_action(before);
}

// ---------------------------------------------------------------- keyboard

void GitClientApp::submit_focused_input() {
  switch (*focused_input) {
    case InputId::RepositoryPath: open_repository_from_input(); break;
    case InputId::BranchName: create_branch_from_input(); break;
    case InputId::CommitMessage: commit_from_input(); break;
  }
}

bool GitClientApp::key(const host::ui::KeyEvent& event) {
  // The desktop's reload keys, also while typing: a message being written
  // is kept, only the picture of the repository is read again.
  const bool only_control = event.modifiers.control && !event.modifiers.alt && !event.modifiers.meta;
  if (event.key == Key::F5 || (only_control && !event.modifiers.shift && event.letter == 'r')) {
    if (no_repository) return false;
    reload();
    return true;
  }
  if (focused_input) {
    // Enter and Ctrl+Enter submit; Shift+Enter breaks the line of a field
    // that has lines.
    const bool line_break = event.modifiers.shift && !event.modifiers.control && !event.modifiers.alt &&
                            input(*focused_input).options().multiline;
    if (event.key == Key::Enter && !line_break) {
      submit_focused_input();
      return true;
    }
    if (event.key == Key::Escape) {
      unfocus();
      return true;
    }
    return input(*focused_input).handle_key(event, clipboard());
  }
  if (no_repository) return false;

  if (event.key == Key::Escape && flap_covers_content()) {
    flap_override = FlapOverride::Closed;
    return true;
  }
  const bool plain = !event.modifiers.control && !event.modifiers.alt && !event.modifiers.meta;
  if (!flap_covers_content() && plain) {
    if (event.text == "1") return set_screen(Screen::Changes), true;
    if (event.text == "2") return set_screen(Screen::History), true;
    if (event.text == "3") return set_screen(Screen::Branches), true;
    if (event.text == "d") return toggle_diff_layout(), true;
  }
  if (event.key == Key::Down || event.key == Key::Up) {
    const long delta = event.key == Key::Down ? 1 : -1;
    if (screen == Screen::History) {
      if (snapshot.commits.empty()) return true;
      const long next = std::clamp(static_cast<long>(selected_commit) + delta, 0L,
                                   static_cast<long>(snapshot.commits.size()) - 1);
      selected_commit = static_cast<std::size_t>(next);
      commit_diff_scroll = 0;
    } else if (screen == Screen::Changes) {
      move_change_selection(delta);
    }
    return true;
  }
  return false;
}

bool GitClientApp::compose(const host::ui::ComposeEvent& event) {
  if (!focused_input) return false;
  return input(*focused_input).handle_compose(event);
}

// ---------------------------------------------------------------- pointer

bool GitClientApp::pointer(const host::ui::PointerEvent& event) {
  pointer_position = event.position;
  using Kind = host::ui::PointerEvent::Kind;
  switch (event.kind) {
    case Kind::Move: {
      if (focused_input && event.button == host::ui::PointerButton::Left)
        input(*focused_input).handle_drag(event, measurer());
      hovered_hunk.reset();
      for (const auto& region : frame.hunk_buttons)
        if (region.rect.contains(event.position)) {
          hovered_hunk = region.hunk;
          break;
        }
      return true;
    }
    case Kind::Release:
      if (focused_input) input(*focused_input).handle_drag(event, measurer());
      return false;
    case Kind::Press:
      if (event.button != host::ui::PointerButton::Left) return false;
      // The host delivers a double click as the second click's own press
      // followed by one with a click count of 2. Only a text input has a use
      // for the second (it selects a word); anywhere else it would repeat the
      // press on regions the first one already acted on.
      if (event.click_count >= 2) {
        if (!focused_input || !input(*focused_input).rect().contains(event.position)) return false;
        input(*focused_input).handle_press(event, measurer());
        return true;
      }
      press(event);
      return true;
  }
  return false;
}

void GitClientApp::press(const host::ui::PointerEvent& event) {
  const Point p = event.position;
  if (no_repository) {
    if (frame.open_button.contains(p)) {
      open_repository_from_input();
    } else if (frame.choose_folder_button.contains(p)) {
      unfocus();
      choose_folder();
    } else if (const auto row = std::ranges::find_if(frame.recent_rows, [&](const Rect& r) { return r.contains(p); });
               row != frame.recent_rows.end()) {
      unfocus();
      open_recent(static_cast<std::size_t>(row - frame.recent_rows.begin()));
    } else if (frame.repository_path_input.contains(p)) {
      focus_input(InputId::RepositoryPath);
      repository_path_input.handle_press(event, measurer());
    } else {
      unfocus();
    }
    return;
  }
  if (screen == Screen::Changes && frame.commit_message_box.contains(p)) {
    focus_input(InputId::CommitMessage);
    commit_message_input.handle_press(event, measurer());
    return;
  }
  if (screen == Screen::Branches && frame.branch_name_input.contains(p)) {
    focus_input(InputId::BranchName);
    branch_name_input.handle_press(event, measurer());
    return;
  }
  unfocus();

  // Any press other than a second one on the asking button cancels the question.
  const DiscardConfirmation asked = discard_confirmation;
  discard_confirmation = DiscardConfirmation::none();

  if (frame.navigation_button.contains(p)) {
    flap_override = flap_is_open() ? FlapOverride::Closed : FlapOverride::Open;
    return;
  }
  // What the last frame painted decides: the flap lay over its content there.
  if (frame.narrow && flap_is_open()) {
    if (frame.toolbar_band.contains(p)) return;
    if (p.x > frame.pane.right) {
      flap_override = FlapOverride::Closed;
      return;
    }
    discard_confirmation = asked;
    if (screen == Screen::Changes) press_changes(p, event.quick_repeat);
    else if (screen == Screen::History) press_history(p);
    return;
  }
  for (const auto& tab : frame.tabs)
    if (tab.rect.contains(p)) {
      set_screen(tab.screen);
      return;
    }
  if (frame.diff_layout_control.contains(p)) {
    toggle_diff_layout();
    return;
  }
  if (frame.syntax_toggle.contains(p)) {
    toggle_syntax_highlight();
    return;
  }
  if (!flap_covers_content()) {
    for (const auto& [rect, which] : {std::pair{frame.show_whitespace_toggle, &settings::ViewSettings::show_whitespace},
                                      std::pair{frame.wrap_lines_toggle, &settings::ViewSettings::wrap_lines},
                                      std::pair{frame.ignore_whitespace_toggle, &settings::ViewSettings::ignore_whitespace}})
      if (rect.contains(p)) {
        toggle_view_setting(which);
        return;
      }
  }
  discard_confirmation = asked;
  switch (screen) {
    case Screen::Changes: press_changes(p, event.quick_repeat); break;
    case Screen::History: press_history(p); break;
    case Screen::Branches: press_branches(p); break;
  }
}

void GitClientApp::press_changes(Point p, bool quick_repeat) {
  const DiscardConfirmation asked = discard_confirmation;
  discard_confirmation = DiscardConfirmation::none();
  if (!flap_covers_content()) {
    // The answer to a question must be a press of its own, not the second
    // half of the double click that asked it: such a press keeps asking.
    if (frame.discard_file_button.contains(p)) {
      if (asked.kind != DiscardConfirmation::Kind::File) {
        discard_confirmation = DiscardConfirmation::file();
      } else if (quick_repeat) {
        discard_confirmation = asked;
      } else if (selected_change.area) {
        discard_file(*selected_change.area, selected_change.index);
      }
      return;
    }
    for (const auto& region : frame.hunk_buttons) {
      if (!region.rect.contains(p)) continue;
      if (region.which == 0) {
        stage_hunk(region.hunk);
      } else if (asked != DiscardConfirmation::for_hunk(region.hunk)) {
        discard_confirmation = DiscardConfirmation::for_hunk(region.hunk);
      } else if (quick_repeat) {
        discard_confirmation = asked;
      } else {
        discard_hunk(region.hunk);
      }
      return;
    }
  }
  for (const auto& region : frame.change_regions) {
    if (!region.rect.contains(p)) continue;
    const auto area = static_cast<ChangeArea>(region.area);
    switch (region.kind) {
      case draw::HitKind::FileRow: select_change(area, region.index); break;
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
  // Rows scrolled out of the list keep their rectangles; only the list answers.
  if (!frame.history_list.contains(p)) return;
  for (std::size_t i = 0; i < frame.commit_rows.size(); ++i)
    if (frame.commit_rows[i].contains(p)) {
      select_commit(i);
      return;
    }
}

void GitClientApp::press_branches(Point p) {
  if (frame.branch_button.contains(p)) {
    create_branch_from_input();
    return;
  }
  for (const auto& region : frame.branch_regions) {
    if (!region.rect.contains(p)) continue;
    if (const auto* kind = std::get_if<RemoteKind>(&region.action)) {
      if (is_demo()) {
        if (is_busy()) return;
        if (*kind == RemoteKind::Pull) demo::pull(snapshot);
        if (*kind == RemoteKind::Push) demo::push(snapshot);
        return;
      }
      if (auto failure = start_remote(*kind, std::nullopt)) notice = *failure;
      return;
    }
    std::visit(
        [&](const auto& action) {
          using T = std::decay_t<decltype(action)>;
          if constexpr (!std::is_same_v<T, RemoteKind>) branch_or_stash(BranchRequest{action});
        },
        region.action);
    return;
  }
}

// ---------------------------------------------------------------- scrolling

bool GitClientApp::scroll(const host::ui::ScrollEvent& event) {
  if (no_repository) return false;
  float dy = event.pixel_delta ? event.pixel_delta->y / std::max(event.scale_factor, 0.01f)
                               : event.line_delta.y * kScrollLine;
  // The wheel goes to what the last frame painted under the pointer.
  const bool over_pane = !frame.pane.empty() && event.position.x < frame.pane.right;
  if (screen == Screen::Changes) {
    if (over_pane) {
      file_list_scroll = std::clamp(file_list_scroll + dy, 0.0f, frame.file_list_extent.limit);
    } else {
      diff_scroll = std::clamp(diff_scroll + dy, 0.0f, frame.diff_extent.limit);
    }
    return true;
  }
  if (screen == Screen::History) {
    if (over_pane) {
      const float max_scroll = std::max(0.0f, frame.history_content_height - frame.history_list.height());
      history_list_scroll = std::clamp(history_list_scroll + dy, 0.0f, max_scroll);
    } else {
      commit_diff_scroll = std::max(0.0f, commit_diff_scroll + dy);
    }
    return true;
  }
  return false;
}

}  // namespace app
