#pragma once

// Reloading a snapshot after changes made outside the program, looking again
// only at what changed. The result always equals what load_snapshot gives at
// that moment; whatever cannot be re-examined path by path (HEAD, references,
// ignore rules, conflicts and renames in the index, too many paths) is
// loaded whole.

#include <git2/types.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <string_view>
#include <optional>
#include <string>
#include <vector>

#include "model/snapshot.hpp"
#include "repo/kept_repository.hpp"

namespace repo {

// What the index held when a snapshot was loaded: enough to tell whether a
// rewritten index differs only in the file times and sizes it caches.
struct IndexStamp {
  struct Entry {
    std::string path;
    std::array<unsigned char, 20> id{};
    std::uint32_t mode = 0;
    std::uint32_t flags = 0;  // stage and the flags that change what status says
    // The cached file data, which a refresh rewrites.
    std::int64_t ctime = 0, mtime = 0;
    std::uint64_t ctime_ns = 0, mtime_ns = 0, dev = 0, ino = 0, size = 0;
    std::uint32_t uid = 0, gid = 0;
  };
  std::vector<Entry> entries;
  bool valid = false;
};

// Reads the index of the repository at or above `path`; not valid when it
// cannot be read.
[[nodiscard]] IndexStamp read_index_stamp(const std::string& path);
// The index an open repository holds now.
[[nodiscard]] IndexStamp index_stamp(git_repository* repository);

// What changed outside, as a watcher reports it.
struct OutsideChanges {
  std::vector<std::string> work_tree;  // relative to the work tree; a directory stands for all below it
  std::vector<std::string> git_dir;    // relative to the Git directory
  bool everything = false;             // unknown: load everything
};

enum class ReloadKind : std::uint8_t { Incremental, Full };

struct Reloaded {
  RepoSnapshot snapshot;
  ReloadKind kind = ReloadKind::Full;
  // Of an incremental reload: the paths that entered the index. A file
  // added by force inside an ignored directory is tracked now, and that
  // directory worth watching.
  std::vector<std::string> entered_index;
};

// More changed paths than this are loaded whole: one pass over the work tree
// costs less than many small ones.
inline constexpr std::size_t max_incremental_paths = 256;

// The snapshot of the repository at `path` after `changes`, built from
// `previous` (loaded from the same repository, with `index` read just before
// it) where nothing changed. `index` is brought up to date. Nothing when no
// repository is found there any more. `cancel` gives up a whole load as it
// does for load_snapshot.
[[nodiscard]] std::optional<Reloaded> reload_snapshot(const std::string& path, const RepoSnapshot& previous,
                                                      const OutsideChanges& changes, IndexStamp& index,
                                                      const std::atomic<bool>* cancel = nullptr);
// The same through a handle kept from one reload to the next, which spares
// reading the whole index again for each.
[[nodiscard]] std::optional<Reloaded> reload_snapshot(KeptRepository& repository, const RepoSnapshot& previous,
                                                      const OutsideChanges& changes, IndexStamp& index,
                                                      const std::atomic<bool>* cancel = nullptr);

// The part of a reload that looks again only at what changed: the snapshot
// after `changes`, built from `previous` (read with `index`) through an open
// handle, with `index` brought up to date. Nothing when the changes cannot be
// re-examined path by path; `index` is then no longer valid, and the whole
// load that must follow stamps it again before it reads.
[[nodiscard]] std::optional<Reloaded> reload_changed_paths(git_repository* repository, const RepoSnapshot& previous,
                                                           const OutsideChanges& changes, IndexStamp& index);

// Whether a change of this Git directory entry leaves every snapshot as it
// was: lock files, what git keeps for itself, and our own git-client folder.
[[nodiscard]] bool git_dir_entry_is_irrelevant(const std::string& name);

// What to watch for outside changes of the repository at or above `path`.
struct WatchPlan {
  std::string work_tree;              // without a trailing slash
  std::vector<std::string> git_dirs;  // the Git directory, and the common one when it is another
  // Work-tree directories left out: the Git directory, repositories of their
  // own, and ignored directories that hold no tracked file.
  std::function<bool(std::string_view relative)> skip_work_tree;
  // Git-directory folders whose changes no snapshot shows (the object store).
  std::function<bool(std::string_view relative)> skip_git_dir;
};
// Nothing for a repository without a work tree or one that cannot be opened.
[[nodiscard]] std::optional<WatchPlan> watch_plan(const std::string& path);

}  // namespace repo
