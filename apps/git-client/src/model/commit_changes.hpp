#pragma once

// What one commit changed, as the history screen lists it: the files against
// the commit's first parent (a root commit against the empty tree) with their
// counts and diffs. Read off the user-interface thread (repo/commit_changes)
// and handed over whole; plain data, so painting reads it without libgit2.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "diff/diff_model.hpp"
#include "model/snapshot.hpp"

namespace repo {

struct CommitChanges {
  std::string commit;                 // full hexadecimal id
  std::optional<std::string> parent;  // the first parent's full id; nothing for a root commit
  // More than one parent: the files are those against the first one only.
  bool merge = false;
  // In the order git lists them. `kind` is Added, Modified, Deleted or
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
