#pragma once

// Keeps the window's snapshot up to date with changes made outside the
// program: a watcher on the work tree and the Git directory wakes it, a short
// pause lets a burst of writes settle, and the reload looks again only at
// what changed. When the system's watch limit rules watching out, the whole
// repository is read again on focus and every few seconds instead. The
// reading happens on the window's snapshot worker, and so does the first
// load of a window that opens with the repository still to be read.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "app/snapshot_worker.hpp"
#include "host/app.hpp"
#include "repo/live_snapshot.hpp"
#include "watch/watcher.hpp"

namespace app {

class GitClientApp;

// Whether the window still waits for its first snapshot, which is then read
// here before anything else.
enum class FirstLoad : std::uint8_t { Done, Pending };

// How long writes must have stopped before a reload.
inline constexpr std::chrono::milliseconds kSettleTime{40};
// The longest a reload waits for writes to stop.
inline constexpr std::chrono::milliseconds kLongestSettle{500};
// How often the repository is read whole when it cannot be watched.
inline constexpr std::chrono::milliseconds kRescanPeriod{5000};

class LiveReload {
public:
  // The most directories one window watches, to leave the rest of the
  // user's watches to other programs; more counts as the watch limit.
  static inline std::size_t max_watches = 200'000;
  // A reload made stale by newer changes is dropped, unless what it shows
  // has waited this long: changes that never stop must not hide the rest.
  static inline std::chrono::milliseconds longest_unshown = kLongestSettle;

  // `host` may be null (nothing then wakes the application: update() looks).
  LiveReload(GitClientApp& app, host::app::App* host, std::string root, FirstLoad first = FirstLoad::Done);
  ~LiveReload();
  LiveReload(const LiveReload&) = delete;
  LiveReload& operator=(const LiveReload&) = delete;

  // Once a frame: takes what the watcher has when nothing else wakes us.
  void poll();
  void focus_in();
  // The application is about to load the snapshot itself: what happened so
  // far is in that load. What changed since the picture shown was read, when
  // the watcher can tell it all; the load then needs to look only there.
  [[nodiscard]] std::optional<repo::OutsideChanges> before_own_load();
  // What the index held when the picture shown was read, for the
  // application's own load to compare with and bring up to date.
  [[nodiscard]] repo::IndexStamp& index_stamp();
  // The application's own load is shown.
  void after_own_load(const repo::Reloaded& loaded);

  // A reload (or the first load) is being read and its result not shown yet.
  [[nodiscard]] bool reading() const { return in_flight_.has_value(); }
  // Nothing wakes the application when a result is there: it must look
  // once a frame.
  [[nodiscard]] bool needs_frames() const { return in_flight_ && !loaded_sub_; }
  // The worker, when one could be started; tests wait on it.
  [[nodiscard]] SnapshotWorker* worker() const { return worker_.get(); }
  // Watching failed for the watch limit: reads on focus and on a timer.
  [[nodiscard]] bool scanning() const { return scanning_; }
  // How many reloads looked only at what changed, and how many at everything.
  [[nodiscard]] int incremental_reloads() const { return incremental_; }
  [[nodiscard]] int full_reloads() const { return full_; }
  // How many of the application's own loads looked only at what changed.
  [[nodiscard]] int own_incremental_loads() const { return own_incremental_; }

private:
  // `restarting`: watching stood before, so a repository that cannot be
  // planned any more is scanned instead.
  void start_watching(bool restarting = false);
  // `scan_now`: the watcher's unread changes are lost with it, so read at once.
  void fall_back(const std::string& reason, bool scan_now = false);
  void readable();
  void settle();
  void reload_pending();
  // `may_rewatch`: changes that move the watches start the watcher anew on
  // the next frame; reads of everything that follow such a start, or stand
  // for a watcher, do not.
  void reload(repo::OutsideChanges changes, bool may_rewatch = true);
  void take_into_pending();
  void full_scan();
  // What a request being read stands for, to judge its result by.
  struct Job {
    std::uint64_t ticket = 0;
    repo::OutsideChanges changes;
    bool may_rewatch = false;
    bool first_load = false;
    // When the oldest change it reads again was taken.
    std::chrono::steady_clock::time_point since;
  };
  void submit(Job job, SnapshotRequest request);
  void take_result();
  void accept(SnapshotResult result);
  // Files that entered the index below a directory left unwatched (ignored)
  // need new watches.
  void watch_entered(const repo::Reloaded& loaded);

  GitClientApp& app_;
  host::app::App* host_;
  std::string root_;
  // Declared before what subscribes to its descriptor, so that it goes last.
  std::unique_ptr<SnapshotWorker> worker_;
  std::unique_ptr<host::app::App::Subscription> loaded_sub_;
  std::optional<watch::Watcher> watcher_;
  std::unique_ptr<host::app::App::Subscription> readable_sub_;
  std::unique_ptr<host::app::App::Subscription> rescan_sub_;
  watch::Changes pending_;
  // Shared with the request the worker reads, which copies it there.
  std::shared_ptr<repo::IndexStamp> index_ = std::make_shared<repo::IndexStamp>();
  bool settle_scheduled_ = false;
  bool scanning_ = false;
  bool rewatch_ = false;
  bool submodules_ = false;
  // When the oldest change not yet reloaded arrived.
  std::optional<std::chrono::steady_clock::time_point> pending_since_;
  int incremental_ = 0;
  int full_ = 0;
  int own_incremental_ = 0;
  // The latest request handed to the worker, until its result is shown.
  std::optional<Job> in_flight_;
  std::uint64_t last_ticket_ = 0;
  // Results of requests up to this one were read before the application's
  // own load, which shows more than they do.
  std::uint64_t own_load_after_ = 0;
  // Timers the host keeps may fire after this object is gone; they hold this.
  std::shared_ptr<LiveReload*> alive_;
};

}  // namespace app
