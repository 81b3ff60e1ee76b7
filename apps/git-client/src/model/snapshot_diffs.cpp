/*
 * Holds each file's diff either as a source in pending_ or as a built diff in built_, with every
 * noted identity kept apart in identities_. Reads go through shown(), which builds on demand and
 * moves the entry from pending_ to built_. The writers clear a key from one map when they fill the
 * other, so a key sits in only one of them.
 */
#include "model/snapshot_diffs.hpp"

#include <algorithm>

namespace repo {

const diff::FileDiff* SnapshotDiffs::build(const DiffKey& key) const {
  const auto pending = pending_.find(key);
  if (pending == pending_.end()) return nullptr;
  // `key` may be the pending entry's own, gone with it.
  const DiffKey owned = pending->first;
  diff::FileDiff file;
  // A source without a builder gives an empty diff naming only the path.
  if (pending->second.builder) file = pending->second.builder->build(owned, pending->second);
  else file.path = owned.first;
  pending_.erase(pending);
  return &built_.insert_or_assign(owned, std::move(file)).first->second;
}

const diff::FileDiff* SnapshotDiffs::shown(const DiffKey& key) const {
  if (const auto it = built_.find(key); it != built_.end()) return &it->second;
  return build(key);
}

SnapshotDiffs::const_iterator SnapshotDiffs::find(const DiffKey& key) const {
  if (shown(key) == nullptr) return built_.end();
  return built_.find(key);
}

const diff::FileDiff& SnapshotDiffs::at(const DiffKey& key) const {
  const diff::FileDiff* file = shown(key);
  if (file == nullptr) throw std::out_of_range("no diff under that key");
  return *file;
}

SnapshotDiffs::const_iterator SnapshotDiffs::begin() const {
  while (!pending_.empty()) build(pending_.begin()->first);
  return built_.begin();
}

void SnapshotDiffs::insert_or_assign(const DiffKey& key, diff::FileDiff file) {
  pending_.erase(key);
  identities_.erase(key);
  built_.insert_or_assign(key, std::move(file));
}

void SnapshotDiffs::insert_pending(const DiffKey& key, DiffSource source) {
  built_.erase(key);
  identities_.insert_or_assign(key, source.identity);
  pending_.insert_or_assign(key, std::move(source));
}

std::size_t SnapshotDiffs::erase(const DiffKey& key) {
  identities_.erase(key);
  return built_.erase(key) + pending_.erase(key);
}

void SnapshotDiffs::move(const DiffKey& from, const DiffKey& to) {
  if (!contains(from) || contains(to)) return;
  if (auto node = built_.extract(from)) {
    node.key() = to;
    built_.insert(std::move(node));
  }
  if (auto node = pending_.extract(from)) {
    node.key() = to;
    pending_.insert(std::move(node));
  }
  if (auto node = identities_.extract(from)) {
    node.key() = to;
    identities_.insert(std::move(node));
  }
}

void SnapshotDiffs::replace(const DiffKey& key, std::optional<diff::FileDiff> file, std::optional<DiffSource> source,
                            const SnapshotDiffs& from) {
  // The identity is taken from `from`, the snapshot the entry comes from, since a built diff does
  // not carry its own.
  erase(key);
  if (const auto identity = from.identities_.find(key); identity != from.identities_.end())
    identities_.insert_or_assign(key, identity->second);
  if (file) built_.insert_or_assign(key, std::move(*file));
  if (source) pending_.insert_or_assign(key, std::move(*source));
}

bool operator==(const SnapshotDiffs& a, const SnapshotDiffs& b) {
  if (a.size() != b.size()) return false;
  const auto same = [&](const DiffKey& key) {
    if (!b.contains(key)) return false;
    const auto ia = a.identities_.find(key);
    const auto ib = b.identities_.find(key);
    if (ia != a.identities_.end() && ib != b.identities_.end()) return ia->second == ib->second;
    // Both sides hold the key here, so neither shown() returns null; when one side lacks an
    // identity, both diffs are built and compared.
    return *a.shown(key) == *b.shown(key);
  };
  // Comparing may build, which moves entries between the maps.
  std::vector<DiffKey> keys;
  keys.reserve(a.size());
  for (const auto& item : a.built_) keys.push_back(item.first);
  for (const auto& item : a.pending_) keys.push_back(item.first);
  return std::ranges::all_of(keys, same);
}

}  // namespace repo
