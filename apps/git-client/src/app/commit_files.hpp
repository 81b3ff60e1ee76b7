#pragma once

// What the selected commit changed, read on a thread of its own so that a
// large commit never stalls the window. The thread owns its repository
// handle (repo::CommitChangesReader); requests go to it as commit ids and
// results come back as plain data, which the user-interface thread collects
// once per frame without waiting. Results are kept by commit id in a small
// bounded cache: a commit's changes never change.

#include <array>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "model/commit_changes.hpp"
#include "util/error.hpp"

namespace app {

using CommitChangesPtr = std::shared_ptr<const repo::CommitChanges>;

// Reads commit changes in the repository whose work tree is `root`.
class CommitFilesLoader {
public:
  // Starts the thread; fails with the system's text when none can be made.
  [[nodiscard]] static util::Result<std::unique_ptr<CommitFilesLoader>> start(std::string root);
  // Stops the thread, waiting for the read it is in (a read is bounded).
  ~CommitFilesLoader();
  CommitFilesLoader(const CommitFilesLoader&) = delete;
  CommitFilesLoader& operator=(const CommitFilesLoader&) = delete;

  [[nodiscard]] const std::string& root() const { return root_; }
  // Asks for the commit `id`, read as `of` says; a request of the same kind
  // the thread has not begun is replaced (one of the other kind waits).
  void request(std::string id, repo::ChangesOf of = repo::ChangesOf::Commit);
  // The results finished since the last call, in order; never waits.
  [[nodiscard]] std::vector<CommitChangesPtr> take();
  // Whether take() would hand anything over now.
  [[nodiscard]] bool has_results();

private:
  explicit CommitFilesLoader(std::string root) : root_(std::move(root)) {}
  void run(std::stop_token stop);

  const std::string root_;
  std::mutex mutex_;
  std::condition_variable_any wake_;
  // The request waiting, one per kind.
  std::array<std::optional<std::string>, 2> wanted_;
  std::vector<CommitChangesPtr> finished_;
  // Last, so that it stops before the members it uses go.
  std::jthread thread_;
};

// The changes read lately, by commit id; the oldest go past `capacity`.
class CommitChangesCache {
public:
  explicit CommitChangesCache(std::size_t capacity = 64) : capacity_(capacity) {}
  [[nodiscard]] const repo::CommitChanges* find(std::string_view id,
                                                repo::ChangesOf of = repo::ChangesOf::Commit) const;
  void put(CommitChangesPtr changes);
  void clear() { entries_.clear(); }
  [[nodiscard]] std::size_t size() const { return entries_.size(); }

private:
  std::size_t capacity_;
  std::vector<CommitChangesPtr> entries_;  // oldest first
};

// The changes of `id` read on the calling thread, or the failure as an entry
// that says why: what the worker hands back for each request.
[[nodiscard]] CommitChangesPtr read_commit_changes(const std::string& root, std::string_view id,
                                                   repo::ChangesOf of = repo::ChangesOf::Commit);

}  // namespace app
