#pragma once

// Reading the repository away from the user-interface thread, so that the
// window keeps painting while a large work tree is examined. One thread per
// window takes one request at a time, through a repository handle it keeps
// on that thread (so no libgit2 object ever crosses threads, and a reload
// does not read the whole index again), and each comes back as a complete
// snapshot for the window to swap in whole. A
// descriptor turns readable while a result waits, which wakes the window
// without polling.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "model/snapshot.hpp"
#include "repo/kept_repository.hpp"
#include "repo/live_snapshot.hpp"
#include "util/error.hpp"
#include "util/unique_fd.hpp"

namespace app {

// What the worker is asked to read.
struct SnapshotRequest {
  // Handed back with the result, to tell which request it answers.
  std::uint64_t ticket = 0;
  std::string root;
  // A reload starts from the picture shown (read with `index`) and looks
  // again at `changes`; without one the whole repository is read.
  std::optional<repo::RepoSnapshot> previous;
  repo::OutsideChanges changes;
  // Shared with the window, which keeps it for the picture shown; the worker
  // works on a copy of its own.
  std::shared_ptr<const repo::IndexStamp> index;
  // The diffs without white space are read too, while the window shows them.
  bool diffs_ignoring_whitespace = false;
};

struct SnapshotResult {
  std::uint64_t ticket = 0;
  // Nothing when no repository was found there (any more).
  std::optional<repo::Reloaded> reloaded;
  // What the index held when that snapshot was read.
  repo::IndexStamp index;
};

// The worker's whole job on the calling thread; once `cancel` is set the
// result is incomplete, for nobody. A reload goes through `kept` when given,
// a handle of the calling thread for the request's repository.
[[nodiscard]] SnapshotResult run_snapshot_request(SnapshotRequest request, const std::atomic<bool>* cancel = nullptr,
                                                  repo::KeptRepository* kept = nullptr);

class SnapshotWorker {
public:
  // Starts the "git-load" thread; the reason when no thread or descriptor
  // could be had.
  [[nodiscard]] static util::Result<std::unique_ptr<SnapshotWorker>> start();
  // Drops what is queued and the result not yet taken, cuts the request
  // being read short after its current step and waits for that: its handles
  // are closed on its own thread.
  ~SnapshotWorker();
  SnapshotWorker(const SnapshotWorker&) = delete;
  SnapshotWorker& operator=(const SnapshotWorker&) = delete;

  // Queued behind the request being read; it replaces one queued before,
  // which nobody waits for any more.
  void submit(SnapshotRequest request);
  // Readable while a result waits to be taken.
  [[nodiscard]] int fd() const { return wake_.get(); }
  // The results not taken yet, oldest first, each once; whether one is
  // still worth showing is the caller's to judge. Never waits.
  [[nodiscard]] std::vector<SnapshotResult> take();
  // Waits until nothing is queued or being read, at most `limit`; whether
  // that came. For tests that need a result to be there before going on.
  bool wait_until_done(std::chrono::milliseconds limit);

private:
  SnapshotWorker() = default;
  void run();

  util::UniqueFd wake_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::optional<SnapshotRequest> queued_;
  std::vector<SnapshotResult> results_;
  bool reading_ = false;
  bool stop_ = false;
  std::atomic<bool> cancel_{false};
  std::thread thread_;
};

}  // namespace app
