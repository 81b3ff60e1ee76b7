#pragma once

// Keeps the window's snapshot up to date with changes made outside the
// program: a watcher on the work tree and the Git directory wakes it, a short
// pause lets a burst of writes settle, and the reload looks again only at
// what changed. When the system's watch limit rules watching out, the whole
// repository is read again on focus and every few seconds instead.

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>

#include "host/app.hpp"
#include "repo/live_snapshot.hpp"
#include "watch/watcher.hpp"

namespace app {

class GitClientApp;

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

  // `host` may be null (nothing then wakes the application: update() looks).
  LiveReload(GitClientApp& app, host::app::App* host, std::string root);
  ~LiveReload();
  LiveReload(const LiveReload&) = delete;
  LiveReload& operator=(const LiveReload&) = delete;

  // Once a frame: takes what the watcher has when nothing else wakes us.
  void poll();
  void focus_in();
  // The application is about to load the whole snapshot itself: what
  // happened so far is in that load.
  void before_own_load();

  // Watching failed for the watch limit: reads on focus and on a timer.
  [[nodiscard]] bool scanning() const { return scanning_; }
  // How many reloads looked only at what changed, and how many at everything.
  [[nodiscard]] int incremental_reloads() const { return incremental_; }
  [[nodiscard]] int full_reloads() const { return full_; }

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

  GitClientApp& app_;
  host::app::App* host_;
  std::string root_;
  std::optional<watch::Watcher> watcher_;
  std::unique_ptr<host::app::App::Subscription> readable_sub_;
  std::unique_ptr<host::app::App::Subscription> rescan_sub_;
  watch::Changes pending_;
  repo::IndexStamp index_;
  bool settle_scheduled_ = false;
  bool scanning_ = false;
  bool rewatch_ = false;
  bool submodules_ = false;
  // When the oldest change not yet reloaded arrived.
  std::optional<std::chrono::steady_clock::time_point> pending_since_;
  int incremental_ = 0;
  int full_ = 0;
  // Timers the host keeps may fire after this object is gone; they hold this.
  std::shared_ptr<LiveReload*> alive_;
};

}  // namespace app
