#pragma once

// The diffs of a snapshot's changed files. A load only notes what each file's
// diff is made of; the diff itself is built the first time something reads it
// (the file shown, an operation, automation), since the window shows one file
// at a time and building every diff of a large change would cost more than
// the rest of the load. Plain data like the rest of the snapshot: a file not
// built yet is a `DiffSource`, and the builder that turns it into a diff is
// handed in by whoever loaded it (repo), so painting never sees libgit2.
//
// Reading builds, so a snapshot is read by one thread at a time; copies share
// nothing that changes.

#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "diff/diff_model.hpp"

namespace repo {

// The file's new-side path and whether the diff is the staged one (HEAD to
// index) rather than the unstaged one (index to work tree).
using DiffKey = std::pair<std::string, bool>;

class DiffBuilder;

// What a diff not built yet is built from.
struct DiffSource {
  // Everything the diff's text depends on (ids, modes, paths, kind of
  // change, options): two sources with equal identities give equal diffs.
  std::string identity;
  // The paths the file's diff names, byte for byte, to limit a new diff to.
  std::vector<std::string> paths;
  std::shared_ptr<const DiffBuilder> builder;
  // What the files it is made of were when the snapshot was read: the ids
  // of the staged side, the index side's ids and the work-tree files' stat
  // data for the unstaged side (whose content ids a load does not always
  // know). A diff built when they differ is marked stale.
  std::string stamp = {};
};

class DiffBuilder {
public:
  virtual ~DiffBuilder() = default;
  // Never fails: a diff that cannot be made any more is an empty one under
  // the key's path.
  [[nodiscard]] virtual diff::FileDiff build(const DiffKey& key, const DiffSource& source) const = 0;
};

class SnapshotDiffs {
public:
  using Map = std::map<DiffKey, diff::FileDiff>;
  using const_iterator = Map::const_iterator;

  // The file's diff, built now if it was not yet; null when there is none.
  [[nodiscard]] const diff::FileDiff* shown(const DiffKey& key) const;
  // Map-like reading; each builds what it hands out. Walking them all
  // builds every diff.
  [[nodiscard]] const_iterator find(const DiffKey& key) const;
  [[nodiscard]] const diff::FileDiff& at(const DiffKey& key) const;
  [[nodiscard]] const_iterator begin() const;
  [[nodiscard]] const_iterator end() const { return built_.end(); }
  // These build nothing.
  [[nodiscard]] bool contains(const DiffKey& key) const { return built_.contains(key) || pending_.contains(key); }
  [[nodiscard]] std::size_t size() const { return built_.size() + pending_.size(); }
  [[nodiscard]] bool empty() const { return built_.empty() && pending_.empty(); }
  // How many have been built so far.
  [[nodiscard]] std::size_t built_count() const { return built_.size(); }

  void insert_or_assign(const DiffKey& key, diff::FileDiff file);
  void insert_pending(const DiffKey& key, DiffSource source);
  std::size_t erase(const DiffKey& key);
  template <class Predicate>
  void erase_if(Predicate&& remove_key) {
    const auto by_key = [&](const auto& item) { return remove_key(item.first); };
    std::erase_if(built_, by_key);
    std::erase_if(pending_, by_key);
    std::erase_if(identities_, by_key);
  }
  // Files the diff of `from` under `to`, unless `to` has one already.
  void move(const DiffKey& from, const DiffKey& to);
  // Takes over `other`'s entries whose keys `take` accepts, replacing its own.
  template <class Predicate>
  void take_from(SnapshotDiffs&& other, Predicate&& take) {
    for (auto& [key, file] : other.built_)
      if (take(key)) replace(key, std::move(file), std::nullopt, other);
    for (auto& [key, source] : other.pending_)
      if (take(key)) replace(key, std::nullopt, std::move(source), other);
  }

  // Equal keys, and for each one equal identities where both sides know
  // theirs, else equal diffs. Comparing builds nothing a load noted.
  friend bool operator==(const SnapshotDiffs& a, const SnapshotDiffs& b);

private:
  void replace(const DiffKey& key, std::optional<diff::FileDiff> file, std::optional<DiffSource> source,
               const SnapshotDiffs& from);
  const diff::FileDiff* build(const DiffKey& key) const;

  mutable Map built_;
  mutable std::map<DiffKey, DiffSource> pending_;
  // The identity of every file a load noted, built or not.
  std::map<DiffKey, std::string> identities_;
};

}  // namespace repo
