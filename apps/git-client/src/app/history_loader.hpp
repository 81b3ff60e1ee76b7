#pragma once

// The history list's reads that may take long, on a thread of their own:
// more rows of the list, and the filter's walk over the whole history. Each
// job opens its repository handles on that thread, so none crosses threads;
// results come back as plain data, which the user-interface thread collects
// once a frame without waiting. A filter streams its matches in batches, and
// a newer filter or its cancelling stops the one under way between two
// commits.

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "model/snapshot.hpp"
#include "repo/load_snapshot.hpp"
#include "util/error.hpp"

namespace app {

// Rows of the list from `from` on; see repo::load_history_rows.
struct HistoryExtension {
  std::uint64_t ticket = 0;
  std::size_t from = 0;
  bool current_branch = false;
  util::Result<repo::HistoryRows> rows;
};

// Matches found since the last batch; `done` on the last one of a walk that
// ran to its end (`error` when it could not start).
struct FilterBatch {
  std::uint64_t ticket = 0;
  std::vector<repo::CommitSummary> rows;
  bool done = false;
  std::optional<std::string> error;
};

class HistoryLoader {
public:
  // Starts the thread; fails with the system's text when none can be made.
  [[nodiscard]] static util::Result<std::unique_ptr<HistoryLoader>> start(std::string root);
  // Cancels a filter under way and waits for the job in hand.
  ~HistoryLoader();
  HistoryLoader(const HistoryLoader&) = delete;
  HistoryLoader& operator=(const HistoryLoader&) = delete;

  [[nodiscard]] const std::string& root() const { return root_; }
  // Rows from `from` on, up to `history.length` in all; replaces an
  // extension not yet begun.
  void extend(std::uint64_t ticket, repo::HistoryOptions history, std::size_t from);
  // Cancels the filter under way, if any, and starts this one.
  void filter(std::uint64_t ticket, std::string text, bool current_branch);
  void cancel_filter();

  [[nodiscard]] std::vector<HistoryExtension> take_extensions();
  [[nodiscard]] std::vector<FilterBatch> take_filter_batches();

private:
  explicit HistoryLoader(std::string root) : root_(std::move(root)) {}
  void run(std::stop_token stop);

  struct Extend {
    std::uint64_t ticket;
    repo::HistoryOptions history;
    std::size_t from;
  };
  struct Filter {
    std::uint64_t ticket;
    std::string text;
    bool current_branch;
  };

  const std::string root_;
  std::mutex mutex_;
  std::condition_variable_any wake_;
  std::optional<Extend> wanted_extension_;
  std::optional<Filter> wanted_filter_;
  std::vector<HistoryExtension> extensions_;
  std::vector<FilterBatch> batches_;
  std::atomic<bool> cancel_filter_{false};
  // Last, so that it stops before the members it uses go.
  std::jthread thread_;
};

}  // namespace app
