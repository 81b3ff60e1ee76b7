#include "app/snapshot_worker.hpp"

#include <pthread.h>
#include <sys/eventfd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <system_error>
#include <utility>

#include "repo/load_snapshot.hpp"

namespace app {

SnapshotResult run_snapshot_request(SnapshotRequest request, const std::atomic<bool>* cancel,
                                    repo::KeptRepository* kept) {
  SnapshotResult out;
  out.ticket = request.ticket;
  if (request.previous) {
    if (request.index) out.index = *request.index;
    out.reloaded = kept ? repo::reload_snapshot(*kept, *request.previous, request.changes, out.index, cancel)
                        : repo::reload_snapshot(request.root, *request.previous, request.changes, out.index, cancel);
  } else {
    // Read before the load, as the window's own reload does: a later change
    // of the index then shows as one.
    out.index = repo::read_index_stamp(request.root);
    if (auto loaded = repo::load_snapshot(request.root, nullptr, cancel))
      out.reloaded = repo::Reloaded{std::move(*loaded), repo::ReloadKind::Full, {}};
  }
  const bool cancelled = cancel && cancel->load(std::memory_order_relaxed);
  if (out.reloaded && request.diffs_ignoring_whitespace && !cancelled)
    repo::load_diffs_ignoring_whitespace(request.root, out.reloaded->snapshot);
  return out;
}

util::Result<std::unique_ptr<SnapshotWorker>> SnapshotWorker::start() {
  std::unique_ptr<SnapshotWorker> worker(new SnapshotWorker);
  worker->wake_.reset(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
  if (!worker->wake_) return util::fail(std::string("no descriptor to wake the window: ") + std::strerror(errno));
  try {
    worker->thread_ = std::thread([raw = worker.get()] { raw->run(); });
  } catch (const std::system_error& error) {
    return util::fail("no thread to read the repository on: " + error.code().message());
  }
  return worker;
}

SnapshotWorker::~SnapshotWorker() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
    queued_.reset();
  }
  cancel_.store(true, std::memory_order_relaxed);
  changed_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void SnapshotWorker::submit(SnapshotRequest request) {
  {
    std::lock_guard lock(mutex_);
    queued_ = std::move(request);
  }
  changed_.notify_all();
}

std::vector<SnapshotResult> SnapshotWorker::take() {
  std::uint64_t count = 0;
  // Nothing to read is the usual answer of a descriptor that is not ready.
  (void)!::read(wake_.get(), &count, sizeof count);
  std::lock_guard lock(mutex_);
  return std::exchange(results_, {});
}

bool SnapshotWorker::wait_until_done(std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, limit, [&] { return !queued_ && !reading_; });
}

void SnapshotWorker::run() {
  pthread_setname_np(pthread_self(), "git-load");
  // Closed on this thread, with the loop.
  std::optional<repo::KeptRepository> kept;
  for (;;) {
    SnapshotRequest request;
    {
      std::unique_lock lock(mutex_);
      changed_.wait(lock, [&] { return stop_ || queued_; });
      if (stop_) return;
      request = std::move(*std::exchange(queued_, std::nullopt));
      reading_ = true;
    }
    SnapshotResult result;
    result.ticket = request.ticket;
    // A failure that throws (memory running out) answers with no snapshot,
    // so that the window does not wait for one for ever.
    try {
      if (!kept || kept->path() != request.root) kept.emplace(request.root);
      result = run_snapshot_request(std::move(request), &cancel_, &*kept);
    } catch (...) {
      result.reloaded.reset();
      kept.reset();  // it may hold what the failed request left half done
    }
    {
      std::lock_guard lock(mutex_);
      reading_ = false;
      if (stop_) return;
      results_.push_back(std::move(result));
    }
    changed_.notify_all();
    const std::uint64_t one = 1;
    (void)!::write(wake_.get(), &one, sizeof one);
  }
}

}  // namespace app
