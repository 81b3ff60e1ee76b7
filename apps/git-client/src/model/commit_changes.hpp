#pragma once

// What one commit changed, as the history screen lists it: the files against
// the commit's first parent (a root commit against the empty tree) with their
// counts and diffs. Read off the user-interface thread (repo/commit_changes)
// and handed over whole; plain data, so painting reads it without libgit2.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "diff/diff_model.hpp"
#include "model/snapshot.hpp"

namespace repo {

// What is read of a commit: what it changed against its first parent, or, for
// a stash, what `git stash show --include-untracked` lists: the same plus
// the untracked files its third parent holds, as added files.
enum class ChangesOf : std::uint8_t { Commit, Stash };

struct CommitChanges {
  std::string commit;                 // full hexadecimal id
  ChangesOf of = ChangesOf::Commit;
  std::optional<std::string> parent;  // the first parent's full id; nothing for a root commit
  // More than one parent: the files are those against the first one only
  // (never set for a stash, whose other parents are its index and untracked files).
  bool merge = false;
  // In the order git lists them (a stash's untracked files among the others by path). `kind` is Added, Modified, Deleted or
  // Renamed (with `old_path`); a binary file counts nothing, its diff says it
  // is binary.
  std::vector<FileEntry> files;
  std::vector<diff::FileDiff> diffs;  // one per file, in the same order
  // Files of a very large commit left out past the bounds.
  std::size_t more_files = 0;
  // Why the changes could not be read; the lists are then empty.
  std::optional<std::string> error;

  friend bool operator==(const CommitChanges&, const CommitChanges&) = default;
};

// The name a file list shows: "old → new" for a rename, else the path.
[[nodiscard]] inline std::string shown_name(const FileEntry& file) {
  if (file.kind == ChangeKind::Renamed && file.old_path) return *file.old_path + " \u2192 " + file.path;
  return file.path;
}

}  // namespace repo
