#pragma once

// What a discard threw away, kept so that it can be put back. Before a discard
// the content about to be lost is written to the object database as a blob,
// and once the discard is done an entry goes into a small file of our own in
// the Git directory (git-client/discard-log): the path, the kind of discard,
// the work-tree content before (blob, mode, whether the file existed), the
// index entry when the discard changed it, and the work-tree content after,
// which tells whether the file changed again since. The log keeps the last
// kDiscardLogLimit entries and is replaced whole, through a rename, on every
// write. A log this program cannot read (damaged, or written by something
// else) is taken as empty and moved aside to discard-log.unreadable when the
// next entry is written, so nothing in it is lost.
//
// The blobs are not referenced by anything, so `git gc` prunes them once they
// are older than gc.pruneExpire (two weeks by default).

#include <git2.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "model/snapshot.hpp"
#include "util/error.hpp"

namespace repo {

inline constexpr std::size_t kDiscardLogLimit = 50;

// The log's place, relative to the Git directory.
inline constexpr std::string_view kDiscardLogName = "git-client/discard-log";

enum class DiscardKind : std::uint8_t { File, Hunk, Lines };

// What a path of the work tree holds: nothing, or bytes with the mode git
// would give them (0100644, 0100755 for an executable file, 0120000 for a
// symbolic link, whose bytes are its target).
struct WorkTreeContent {
  bool exists = false;
  std::uint32_t mode = 0;
  std::string bytes;
  friend bool operator==(const WorkTreeContent&, const WorkTreeContent&) = default;
};

// An index entry at stage 0: its mode and blob id (hexadecimal).
struct IndexContent {
  std::uint32_t mode = 0;
  std::string id;
  friend bool operator==(const IndexContent&, const IndexContent&) = default;
};

// What a discard is about to throw away, as the caller knows it: the path
// byte for byte, the work-tree content before, and the index entry before
// when the discard is going to change it.
struct LostContent {
  std::string path;
  DiscardKind kind = DiscardKind::File;
  WorkTreeContent work_tree;
  std::optional<IndexContent> index;
};

struct DiscardEntry {
  std::uint64_t id = 0;  // unique in the log, growing
  std::int64_t time = 0;  // seconds since the epoch
  std::string path;
  DiscardKind kind = DiscardKind::File;
  // The work tree before: whether the file existed, its mode and blob.
  bool existed = false;
  std::uint32_t mode = 0;
  std::string before;
  // The index entry before, when the discard changed it.
  std::optional<IndexContent> index;
  // The work tree right after the discard.
  bool exists_after = false;
  std::uint32_t mode_after = 0;
  std::string after;
  friend bool operator==(const DiscardEntry&, const DiscardEntry&) = default;
};

// The content at `path` below `workdir` as it is now (a file that cannot be
// read is an error, a missing one is content that does not exist).
[[nodiscard]] util::Result<WorkTreeContent> read_work_tree(const std::string& workdir, const std::string& path);

// A discard in progress: its content before is in the object database.
struct PendingDiscard {
  DiscardEntry entry;
};

// Writes the content about to be lost to the object database. A discard must
// not go on when this fails.
[[nodiscard]] util::Result<PendingDiscard> keep_lost_content(git_repository* repository, const LostContent& lost);

// After the discard: notes the work tree's content now and appends the entry
// to the log, dropping the oldest beyond the limit. Returns the entry's id.
[[nodiscard]] util::Result<std::uint64_t> log_discard(git_repository* repository, PendingDiscard pending);

// The entries of the log, oldest first; empty when there is none or it cannot
// be read.
[[nodiscard]] std::vector<DiscardEntry> read_discard_log(git_repository* repository);
[[nodiscard]] std::vector<DiscardEntry> read_discard_log(const std::string& repo_path);

// The log as the changes screen lists it, newest first.
[[nodiscard]] std::vector<DiscardedFile> discarded_files(const std::string& repo_path);
[[nodiscard]] std::vector<DiscardedFile> discarded_files(git_repository* repository);

// Puts back the content entry `id` recorded, byte for byte with its mode (and
// its index entry, when the discard changed it), and removes the entry from
// the log. Refused with "<path> changed since it was discarded — nothing
// restored" when the work tree (or the index) no longer holds what the
// discard left there, and with "nothing to restore: the discard is no longer
// listed" for an id the log does not hold. Returns the path.
[[nodiscard]] util::Result<std::string> restore_discarded(const std::string& repo_path, std::uint64_t id);
[[nodiscard]] util::Result<std::string> restore_discarded(git_repository* repository, std::uint64_t id);

}  // namespace repo
