/*
 * Reads what a commit changed on a worker thread and keeps recent results. The caller posts
 * request(id, of). run waits until some slot in wanted_ holds an id, takes it under the lock,
 * reads it with the thread's own reader outside the lock, and appends the result to finished_,
 * which take() empties. A failed read comes back as an entry carrying the error text, not as a
 * gap. CommitChangesCache keeps results by commit id and kind, oldest first.
 */
#include "app/commit_files.hpp"

#include <algorithm>
#include <system_error>
#include <utility>

#include "repo/commit_changes.hpp"

namespace app {
namespace {

// The entry records which commit and kind failed, with the error's chain as its text.
CommitChangesPtr failed(std::string_view id, repo::ChangesOf of, const util::Error& error) {
  auto changes = std::make_shared<repo::CommitChanges>();
  changes->commit = std::string(id);
  changes->of = of;
  changes->error = error.chain();
  return changes;
}

CommitChangesPtr read_with(repo::CommitChangesReader& reader, std::string_view id, repo::ChangesOf of) {
  auto read = reader.read(id, of);
  if (!read) return failed(id, of, read.error());
  return std::make_shared<const repo::CommitChanges>(std::move(*read));
}

}  // namespace

CommitChangesPtr read_commit_changes(const std::string& root, std::string_view id, repo::ChangesOf of) {
  repo::CommitChangesReader reader(root);
  return read_with(reader, id, of);
}

util::Result<std::unique_ptr<CommitFilesLoader>> CommitFilesLoader::start(std::string root) {
  // The loader is made on the heap before its thread starts, so the raw pointer the thread holds
  // stays valid when the unique_ptr is moved into the result.
  std::unique_ptr<CommitFilesLoader> loader(new CommitFilesLoader(std::move(root)));
  try {
    loader->thread_ = std::jthread([raw = loader.get()](std::stop_token stop) { raw->run(std::move(stop)); });
  } catch (const std::system_error& error) {
    return util::fail(std::string("cannot start a thread: ") + error.what());
  }
  return loader;
}

CommitFilesLoader::~CommitFilesLoader() {
  // When the thread never started, nothing is joinable and destruction does not wait.
  if (thread_.joinable()) {
    thread_.request_stop();
    thread_.join();
  }
}

void CommitFilesLoader::request(std::string id, repo::ChangesOf of) {
  {
    const std::lock_guard lock(mutex_);
    // One slot per kind, indexed by the enum value. A newer id overwrites one of the same kind
    // still waiting.
    wanted_[static_cast<std::size_t>(of)] = std::move(id);
  }
  wake_.notify_one();
}

std::vector<CommitChangesPtr> CommitFilesLoader::take() {
  const std::lock_guard lock(mutex_);
  return std::exchange(finished_, {});
}

bool CommitFilesLoader::has_results() {
  const std::lock_guard lock(mutex_);
  return !finished_.empty();
}

void CommitFilesLoader::run(std::stop_token stop) {
  // The reader, and with it the repository handle, lives and dies on this thread.
  repo::CommitChangesReader reader(root_);
  for (;;) {
    std::string id;
    auto of = repo::ChangesOf::Commit;
    {
      std::unique_lock lock(mutex_);
      const auto waiting = [&] { return std::ranges::any_of(wanted_, [](const auto& w) { return w.has_value(); }); };
      // The wait gives false only when a stop is requested while no slot is filled, and that ends
      // the thread.
      if (!wake_.wait(lock, stop, waiting)) return;
      // Slot order is priority: when both kinds wait, the one with the lower enum value is read
      // first.
      const auto next = std::ranges::find_if(wanted_, [](const auto& w) { return w.has_value(); });
      of = static_cast<repo::ChangesOf>(next - wanted_.begin());
      id = std::move(**next);
      next->reset();
    }
    // The read runs with the lock released, so request() and take() go on during it.
    CommitChangesPtr result = read_with(reader, id, of);
    const std::lock_guard lock(mutex_);
    finished_.push_back(std::move(result));
  }
}

const repo::CommitChanges* CommitChangesCache::find(std::string_view id, repo::ChangesOf of) const {
  const auto it =
      std::ranges::find_if(entries_, [&](const CommitChangesPtr& e) { return e->commit == id && e->of == of; });
  return it == entries_.end() ? nullptr : it->get();
}

void CommitChangesCache::put(CommitChangesPtr changes) {
  // An older entry for the same id and kind is removed first, so no duplicates exist and a re-put
  // entry counts as newest. Each put drops at most one entry, the oldest.
  std::erase_if(entries_, [&](const CommitChangesPtr& e) { return e->commit == changes->commit && e->of == changes->of; });
  entries_.push_back(std::move(changes));
  if (entries_.size() > capacity_) entries_.erase(entries_.begin());
}

}  // namespace app
