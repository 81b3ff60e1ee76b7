#include "app/live_reload.hpp"

#include <algorithm>
#include <filesystem>
#include <utility>

#include "app/git_client_app.hpp"

namespace app {
namespace {

repo::OutsideChanges outside_changes(watch::Changes changes) {
  repo::OutsideChanges out;
  out.everything = changes.lost;
  for (std::size_t tree = 0; tree < changes.paths.size(); ++tree) {
    for (const std::string& path : changes.paths[tree]) {
      // The root itself went or moved: nothing of the picture is certain.
      if (path.empty()) out.everything = true;
      (tree == 0 ? out.work_tree : out.git_dir).push_back(path);
    }
  }
  return out;
}

// Changes after which the watched directories are not the right ones any
// more: other directories may be ignored, or no longer; a folder became a
// repository of its own, or stopped being one; events were lost, among them
// perhaps the creation of directories; the root itself went.
bool moves_watches(const repo::OutsideChanges& changes) {
  if (changes.everything) return true;
  for (const std::string& path : changes.work_tree)
    if (path == ".gitignore" || path.ends_with("/.gitignore") || path == ".git" || path.ends_with("/.git"))
      return true;
  for (const std::string& name : changes.git_dir)
    if (name == "info/exclude" || name == "info") return true;
  return false;
}

// The index's entries may have changed: a file added by force may now be
// tracked inside a directory that was left unwatched as ignored.
bool touches_index(const repo::OutsideChanges& changes) {
  return std::ranges::find(changes.git_dir, std::string("index")) != changes.git_dir.end();
}

// What a reload still being read was to show goes into the next one.
void merge_changes(repo::OutsideChanges& into, const repo::OutsideChanges& from) {
  into.everything = into.everything || from.everything;
  into.work_tree.insert(into.work_tree.end(), from.work_tree.begin(), from.work_tree.end());
  into.git_dir.insert(into.git_dir.end(), from.git_dir.begin(), from.git_dir.end());
}

}  // namespace

LiveReload::LiveReload(GitClientApp& app, host::app::App* host, std::string root, FirstLoad first)
    : app_(app), host_(host), root_(std::move(root)), alive_(std::make_shared<LiveReload*>(this)) {
  // Without a thread of its own the window reads on its own thread, as it
  // always could; slower, but it still shows every change.
  if (auto started = SnapshotWorker::start()) worker_ = std::move(*started);
  if (worker_ && host_) loaded_sub_ = host_->when_readable(worker_->fd(), [this] { take_result(); });
  // The snapshot shown was loaded before this, so no index read now is known
  // to be the one it saw: the first change of the index loads everything.
  // A first load still to come starts after the watches stand, so that
  // nothing changed meanwhile goes unseen.
  start_watching();
  if (first == FirstLoad::Pending) {
    SnapshotRequest request;
    request.root = root_;
    request.diffs_ignoring_whitespace = app_.settings().settings.ignore_whitespace;
    submit(Job{.ticket = 0, .changes = {}, .may_rewatch = false, .first_load = true,
               .since = std::chrono::steady_clock::now()},
           std::move(request));
  }
}

LiveReload::~LiveReload() = default;

void LiveReload::start_watching(bool restarting) {
  auto plan = repo::watch_plan(root_);
  if (!plan) {
    // Gone since the window opened it (deleted, or being cloned again): read
    // it whole from time to time rather than never again.
    if (restarting)
      fall_back("Outside changes are read on focus and every 5 seconds: the repository's folders cannot be watched",
                true);
    return;
  }
  // Changes inside a submodule reach no watch of ours (its folder is a
  // repository of its own), so coming back to the window reads everything.
  submodules_ = std::filesystem::exists(std::filesystem::path(plan->work_tree) / ".gitmodules");
  std::vector<watch::Tree> trees{{plan->work_tree, plan->skip_work_tree}};
  for (std::string& dir : plan->git_dirs) trees.push_back({std::move(dir), plan->skip_git_dir});
  auto started = watch::Watcher::start(std::move(trees), max_watches);
  if (!started) {
    // Without inotify at all there is nothing to fall back on but the
    // user's own reload; only the watch limit is worth a notice.
    if (started.error().limit_reached) fall_back(started.error().error.message());
    return;
  }
  watcher_.emplace(std::move(*started));
  pending_since_.reset();
  if (host_) readable_sub_ = host_->when_readable(watcher_->fd(), [this] { readable(); });
}

void LiveReload::fall_back(const std::string& reason, bool scan_now) {
  readable_sub_.reset();
  watcher_.reset();
  pending_ = {};
  pending_since_.reset();
  if (scanning_) return;
  scanning_ = true;
  app_.show_notice(reason);
  if (host_) rescan_sub_ = host_->every(kRescanPeriod, [this] { full_scan(); });
  // What the watcher held is gone with it: read now, not in a period's time.
  if (scan_now) full_scan();
  if (host_) host_->request_frame();
}

void LiveReload::take_into_pending() {
  if (!watcher_) return;
  watch::Changes more = watcher_->take();
  if (more.empty()) return;
  if (!pending_since_) pending_since_ = std::chrono::steady_clock::now();
  pending_.merge(std::move(more));
}

void LiveReload::readable() {
  // Only reads here: this runs inside the descriptor's own call-back, which
  // must not be dropped from under it by a restart.
  take_into_pending();
  if (pending_.empty() || settle_scheduled_) return;
  std::weak_ptr<LiveReload*> alive = alive_;
  settle_scheduled_ = host_ && host_->after(kSettleTime, [alive] {
                        if (auto self = alive.lock()) (*self)->settle();
                      });
  // A host without timers: the next frame's update takes it.
  if (!settle_scheduled_ && host_) host_->request_frame();
}

void LiveReload::settle() {
  settle_scheduled_ = false;
  if (watcher_ && watcher_->incomplete()) {
    fall_back(*watcher_->incomplete(), true);
    return;
  }
  // Still being written: wait for the writes to stop, so that a checkout of
  // many files ends in one reload rather than dozens; but not for ever, since
  // a log file written without pause must not hide every other change.
  const bool waited_enough =
      pending_since_ && std::chrono::steady_clock::now() - *pending_since_ >= kLongestSettle;
  if (watcher_ && !waited_enough) {
    watch::Changes more = watcher_->take();
    if (!more.empty()) {
      pending_.merge(std::move(more));
      std::weak_ptr<LiveReload*> alive = alive_;
      settle_scheduled_ = host_->after(kSettleTime, [alive] {
        if (auto self = alive.lock()) (*self)->settle();
      });
      if (settle_scheduled_) return;
    }
  }
  reload_pending();
}

void LiveReload::reload_pending() {
  // What changed while the first picture is being read is read again once it
  // is shown: a reload needs a picture to start from.
  if (in_flight_ && in_flight_->first_load) return;
  pending_since_.reset();
  reload(outside_changes(std::exchange(pending_, {})));
}

void LiveReload::poll() {
  if (watcher_ && watcher_->incomplete()) {
    fall_back(*watcher_->incomplete(), true);
    return;
  }
  if (rewatch_) {
    rewatch_ = false;
    // The old watcher stays until the new one stands, so that nothing
    // changed in between goes unseen; the reload that asked for new watches
    // read everything already.
    std::optional<watch::Watcher> old;
    old.swap(watcher_);
    auto old_sub = std::move(readable_sub_);
    start_watching(true);
    if (old) {
      watch::Changes missed = old->take();
      if (!missed.empty() && !scanning_) {
        if (!pending_since_) pending_since_ = std::chrono::steady_clock::now();
        pending_.merge(std::move(missed));
      }
    }
    old_sub.reset();  // the notifier goes before the descriptor it watches
    old.reset();
  }
  if (watcher_ && !readable_sub_) take_into_pending();
  if (!pending_.empty() && !settle_scheduled_) reload_pending();
  // After the changes: a result they made stale is not shown first.
  if (needs_frames()) take_result();
}

void LiveReload::focus_in() {
  if (scanning_ || submodules_) full_scan();
}

void LiveReload::full_scan() {
  // The first load reads everything already.
  if (in_flight_ && in_flight_->first_load) return;
  reload(repo::OutsideChanges{.work_tree = {}, .git_dir = {}, .everything = true}, false);
}

std::optional<repo::OutsideChanges> LiveReload::before_own_load() {
  if (watcher_) pending_.merge(watcher_->take());
  repo::OutsideChanges changes = outside_changes(std::exchange(pending_, {}));
  pending_since_.reset();
  // A reload being read has not been shown: what it reads is still to show.
  const bool first_load = in_flight_ && in_flight_->first_load;
  if (in_flight_) merge_changes(changes, in_flight_->changes);
  if (moves_watches(changes)) rewatch_ = true;
  // Whatever the worker reads now started before this load and shows less.
  own_load_after_ = last_ticket_;
  in_flight_.reset();
  // Only a watcher that saw everything since the picture shown was read can
  // tell what changed; changes inside submodules it never sees.
  const bool complete = watcher_ && !watcher_->incomplete() && !scanning_ && !rewatch_ && !submodules_ &&
                        !first_load && index_->valid;
  if (!complete) return std::nullopt;
  return changes;
}

void LiveReload::reload(repo::OutsideChanges changes, bool may_rewatch) {
  if (may_rewatch && moves_watches(changes)) rewatch_ = true;
  Job job{.ticket = 0, .changes = std::move(changes), .may_rewatch = may_rewatch, .first_load = false,
          .since = std::chrono::steady_clock::now()};
  // A reload still being read is stale now: this one reads its changes again
  // from the same picture, and its result is dropped.
  if (in_flight_) {
    Job& stale = *in_flight_;
    merge_changes(job.changes, stale.changes);
    job.may_rewatch = job.may_rewatch || stale.may_rewatch;
    job.since = std::min(job.since, stale.since);
  }
  for (auto* paths : {&job.changes.work_tree, &job.changes.git_dir}) {
    std::ranges::sort(*paths);
    paths->erase(std::ranges::unique(*paths).begin(), paths->end());
  }
  SnapshotRequest request;
  request.root = root_;
  request.previous = app_.snapshot();
  request.changes = job.changes;
  request.index = index_;
  request.diffs_ignoring_whitespace = app_.settings().settings.ignore_whitespace;
  submit(std::move(job), std::move(request));
}

void LiveReload::submit(Job job, SnapshotRequest request) {
  job.ticket = request.ticket = ++last_ticket_;
  in_flight_ = std::move(job);
  if (worker_) {
    worker_->submit(std::move(request));
    return;
  }
  accept(run_snapshot_request(std::move(request)));
}

void LiveReload::take_result() {
  if (!worker_) return;
  for (SnapshotResult& result : worker_->take()) accept(std::move(result));
}

void LiveReload::accept(SnapshotResult result) {
  if (!in_flight_ || result.ticket <= own_load_after_) return;
  const bool latest = result.ticket == in_flight_->ticket;
  if (!latest && std::chrono::steady_clock::now() - in_flight_->since < longest_unshown) return;
  // A stale result shown for having waited long enough: the request after it
  // goes on, and counts its wait from now.
  const Job job = latest ? *std::exchange(in_flight_, std::nullopt) : *in_flight_;
  if (!latest) in_flight_->since = std::chrono::steady_clock::now();
  if (!result.reloaded) {
    // Gone since the window opened it: the first load still ends, on a
    // picture with nothing in it.
    if (job.first_load) app_.show_loaded_snapshot(std::nullopt);
    return;
  }
  ++(result.reloaded->kind == repo::ReloadKind::Incremental ? incremental_ : full_);
  index_ = std::make_shared<repo::IndexStamp>(std::move(result.index));
  watch_entered(*result.reloaded);
  // A full reload after the index changed: its entries may be others now.
  if (job.may_rewatch && touches_index(job.changes) && result.reloaded->kind == repo::ReloadKind::Full)
    rewatch_ = true;
  if (job.first_load) app_.show_loaded_snapshot(std::move(result.reloaded->snapshot));
  else app_.show_outside_snapshot(std::move(result.reloaded->snapshot));
  if (host_) host_->request_frame();
}

repo::IndexStamp& LiveReload::index_stamp() {
  // A request the worker may still be reading holds it too.
  if (index_.use_count() > 1) index_ = std::make_shared<repo::IndexStamp>(*index_);
  return *index_;
}

void LiveReload::after_own_load(const repo::Reloaded& loaded) {
  if (loaded.kind == repo::ReloadKind::Incremental) ++own_incremental_;
  watch_entered(loaded);
}

void LiveReload::watch_entered(const repo::Reloaded& loaded) {
  if (!watcher_ || rewatch_) return;
  for (const std::string& path : loaded.entered_index)
    if (!watcher_->watches_directory_of(0, path)) {
      rewatch_ = true;
      return;
    }
}

// ---------------------------------------------------------------- the application's side

void GitClientApp::start_live_reload() {
  live_reload_.reset();
  const std::optional<std::string> root = root_path();
  if (!root) return;
  live_reload_ = std::make_unique<LiveReload>(*this, host_, *root, loading_ ? FirstLoad::Pending : FirstLoad::Done);
}

void GitClientApp::window_focus_changed(bool focused) {
  if (focused && live_reload_) live_reload_->focus_in();
}

void GitClientApp::show_loaded_snapshot(std::optional<repo::RepoSnapshot> loaded) {
  if (!loading_) return;
  if (!loaded) {
    notice_ = "No git repository at " + snapshot_.path;
    loading_ = false;
    return;
  }
  // The picture of the loading frame had no rows a press could have aimed at.
  replace_snapshot(std::move(*loaded));
  outside_unpainted_ = true;
}

void GitClientApp::show_outside_snapshot(repo::RepoSnapshot next) {
  if (next == snapshot_) return;
  const repo::FileEntry* file = selected_file();
  const std::optional<std::string> file_path = file ? std::optional(file->path) : std::nullopt;
  const std::optional<repo::ChangeArea> file_area = selected_change_.area;
  const std::optional<std::string> commit_id =
      selected_commit_ < history_rows().size() ? std::optional(history_rows()[selected_commit_].id) : std::nullopt;
  const float kept_diff_scroll = diff_scroll_, kept_commit_diff_scroll = commit_diff_scroll_;
  const diff::FileDiff* shown = selected_diff();
  const std::optional<diff::FileDiff> shown_diff = shown ? std::optional(*shown) : std::nullopt;
  const DiscardConfirmation asked = discard_confirmation_;
  const std::optional<draw::LinePick> pick = line_pick_;
  const bool diff_keyboard = diff_keyboard_;

  replace_snapshot(std::move(next));
  outside_unpainted_ = true;

  if (file_path) {
    // The same file in the same list keeps its place in the diff; moved to
    // another list (staged from outside, say) it stays selected there.
    const auto find_in = [&](repo::ChangeArea area) -> std::optional<std::size_t> {
      const auto& list = entries_of(snapshot_, area);
      for (std::size_t i = 0; i < list.size(); ++i)
        if (list[i].path == *file_path) return i;
      return std::nullopt;
    };
    if (auto at = file_area ? find_in(*file_area) : std::nullopt) {
      selected_change_ = ChangeSelection{file_area, *at};
      diff_scroll_ = kept_diff_scroll;
      // A discard question stands while what it is about is shown unchanged.
      const diff::FileDiff* now = selected_diff();
      if (shown_diff && now && *now == *shown_diff) {
        discard_confirmation_ = asked;
        line_pick_ = pick;
        diff_keyboard_ = diff_keyboard;
      }
    } else {
      for (const repo::ChangeArea area : {repo::ChangeArea::Staged, repo::ChangeArea::Unstaged, repo::ChangeArea::Untracked}) {
        if (auto other = find_in(area)) {
          selected_change_ = ChangeSelection{area, *other};
          break;
        }
      }
    }
  }
  if (commit_id) {
    for (std::size_t i = 0; i < history_rows().size(); ++i) {
      if (history_rows()[i].id == *commit_id) {
        selected_commit_ = i;
        commit_diff_scroll_ = kept_commit_diff_scroll;
        return;
      }
    }
    commit_diff_scroll_ = 0;
  }
}

}  // namespace app
