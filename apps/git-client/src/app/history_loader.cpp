/*
 * Runs the history list's slow reads on one worker thread that the user-interface thread feeds and
 * drains. `extend` and `filter` each leave at most one waiting job under the mutex and wake the
 * thread. `run` takes a waiting extension before a waiting filter, does the reading with the lock
 * released, then appends the result for `take_extensions` or `take_filter_batches` to hand back
 * and clear. Every job and result carries the caller's ticket, which the caller uses to drop stale
 * answers. `cancel_filter_` is atomic so that the running walk can read it without the lock.
 */
#include "app/history_loader.hpp"

#include <system_error>
#include <utility>

#include "repo/history_filter.hpp"

namespace app {

util::Result<std::unique_ptr<HistoryLoader>> HistoryLoader::start(std::string root) {
  std::unique_ptr<HistoryLoader> loader(new HistoryLoader(std::move(root)));
  // Making a jthread throws std::system_error when no thread can be had. The loader is then
  // destroyed with nothing to join, and the failure comes back as an error.
  try {
    loader->thread_ = std::jthread([raw = loader.get()](std::stop_token stop) { raw->run(std::move(stop)); });
  } catch (const std::system_error& error) {
    return util::fail(std::string("cannot start a thread: ") + error.what());
  }
  return loader;
}

HistoryLoader::~HistoryLoader() {
  if (thread_.joinable()) {
    // Cancelling first makes a long filter walk return, so the join does not wait for it to
    // finish. The stop request also wakes a thread that is waiting for work.
    cancel_filter_ = true;
    thread_.request_stop();
    thread_.join();
  }
}

void HistoryLoader::extend(std::uint64_t ticket, repo::HistoryOptions history, std::size_t from) {
  {
    const std::lock_guard lock(mutex_);
    // A newer extension replaces one that has not been taken yet, so only the latest one asked for
    // is read.
    wanted_extension_ = Extend{ticket, std::move(history), from};
  }
  wake_.notify_one();
}

void HistoryLoader::filter(std::uint64_t ticket, std::string text, bool current_branch) {
  {
    const std::lock_guard lock(mutex_);
    // This is set in the same locked step that posts the new job, so the walk under way stops.
    // `run` clears it only when it takes the new filter.
    cancel_filter_ = true;
    wanted_filter_ = Filter{ticket, std::move(text), current_branch};
  }
  wake_.notify_one();
}

void HistoryLoader::cancel_filter() {
  const std::lock_guard lock(mutex_);
  cancel_filter_ = true;
  // Dropping the waiting job as well means a cancelled filter never starts. The walk under way
  // ends without a final batch.
  wanted_filter_.reset();
}

std::vector<HistoryExtension> HistoryLoader::take_extensions() {
  const std::lock_guard lock(mutex_);
  return std::exchange(extensions_, {});
}

std::vector<FilterBatch> HistoryLoader::take_filter_batches() {
  const std::lock_guard lock(mutex_);
  return std::exchange(batches_, {});
}

void HistoryLoader::run(std::stop_token stop) {
  for (;;) {
    std::optional<Extend> extend;
    std::optional<Filter> filter;
    {
      std::unique_lock lock(mutex_);
      // The wait returns false only when a stop is requested while no job is waiting. Then the
      // thread ends.
      if (!wake_.wait(lock, stop, [&] { return wanted_extension_ || wanted_filter_; })) return;
      // More rows first: they are quick, and a filter may walk for long.
      if (wanted_extension_) {
        extend = std::move(wanted_extension_);
        wanted_extension_.reset();
      } else {
        filter = std::move(wanted_filter_);
        wanted_filter_.reset();
        // This is cleared only here, while taking the filter under the lock. A cancel made after
        // this point stops this walk, while an earlier one applied to the walk it replaced.
        cancel_filter_ = false;
      }
    }
    if (extend) {
      HistoryExtension result{extend->ticket, extend->from, extend->history.current_branch,
                              repo::load_history_rows(root_, extend->history, extend->from)};
      const std::lock_guard lock(mutex_);
      extensions_.push_back(std::move(result));
      continue;
    }
    const std::uint64_t ticket = filter->ticket;
    auto walked = repo::filter_history(
        root_, repo::parse_history_filter(filter->text), filter->current_branch,
        [&](std::vector<repo::CommitSummary> rows) {
          const std::lock_guard lock(mutex_);
          // Each group of matches is published as soon as the walk yields it, marked not done.
          batches_.push_back(FilterBatch{ticket, std::move(rows), false, std::nullopt});
        },
        &cancel_filter_);
    const std::lock_guard lock(mutex_);
    // This is checked under the lock, so a walk that was cancelled or replaced adds no final
    // batch.
    if (cancel_filter_) continue;  // nobody waits for its end
    FilterBatch last{ticket, {}, true, std::nullopt};
    // A failed walk still ends with `done` set, and it carries the error chain's text.
    if (!walked) last.error = walked.error().chain();
    batches_.push_back(std::move(last));
  }
}

}  // namespace app
