#pragma once

// Moving changes between the work tree, the index and HEAD, one file or one
// hunk at a time. Each function opens the repository from `repo_path`, does its
// work, writes what it changed and releases everything before returning.
//
// A file path is relative to the work tree, byte for byte as the index and
// the work tree hold it (repo::operation_path of a snapshot entry). A path
// that is empty, absolute, or has a "." or ".." first component or any ".."
// component is refused before libgit2 sees it; the error then carries the
// operation's usual context message with the reason as its cause.
//
// Both discards first keep what they throw away and note it in the discard
// log (repo/discard_log.hpp), from which it can be restored.
//
// Hunks are counted from 0 in the order of the file's diff as the snapshot
// shows it: the index-to-work-tree diff for staging and discarding, the
// HEAD-to-index diff for unstaging (against no tree on an unborn branch).
//
// Every function can fail with "no git repository at or above " + repo_path.
//
// The hunk operations and discard_file act on what the user was shown:
// `shown` is the file's diff as the caller's snapshot holds it (the unstaged
// one, or the staged one for unstaging), or nothing when the snapshot holds
// none. When the file's diff made now no longer shows the same (for a hunk:
// its header and lines; for a whole file: everything), the operation changes
// nothing and fails with "<path> changed on disk — reloaded, try again" and
// the kind util::ErrorKind::ChangedOnDisk; the caller is to reload.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "diff/diff_model.hpp"
#include "util/error.hpp"

namespace repo {

enum class Unstage : bool { No, Yes };

using ShownDiff = std::optional<diff::FileDiff>;

// Adds the work-tree file to the index, or records its deletion when it is gone.
// Fails with "git add " + path or "git add (deletion) " + path.
[[nodiscard]] util::Result<void> stage_file(const std::string& repo_path, const std::string& path);

// Restores the path's index entry from HEAD (removing it when HEAD lacks it);
// on an unborn branch removes the path from the index. A staged rename gives
// its `old_path` too, and both paths are restored together. Fails with
// "git reset HEAD -- " + path.
[[nodiscard]] util::Result<void> unstage_file(const std::string& repo_path, const std::string& path,
                                              const std::optional<std::string>& old_path = std::nullopt);

// Applies exactly hunk `hunk` of the file's diff to the index; an untracked file
// is staged whole instead. Fails with "diff index..workdir for stage" or
// "diff HEAD..index for unstage" when the diff cannot be made, with
// "git apply  hunk N of path" / "git apply (reverse) hunk N of path" when the
// hunk does not apply, and with "hunk N not found for path" when the diff has
// no such hunk (out of range, binary file, nothing left to apply). A failure
// leaves the index as it was. An untracked file, of which no hunks are shown,
// is staged whole whatever `shown` holds. A hunk of a staged rename is not
// unstaged on its own: that fails with "<path> is a rename: unstage the whole
// file" and changes nothing.
[[nodiscard]] util::Result<void> stage_hunk(const std::string& repo_path, const std::string& path, std::size_t hunk,
                                            Unstage unstage, const ShownDiff& shown);

// Throws away the work-tree changes of one file: an untracked file is deleted,
// a tracked one is checked out from the index. Touches no other path. Fails
// with "remove untracked " + path or "git restore " + path. Of an untracked
// file no diff is shown, so all that is checked is that it still shows none.
[[nodiscard]] util::Result<void> discard_file(const std::string& repo_path, const std::string& path,
                                              const ShownDiff& shown);

// Reverts exactly hunk `hunk` of the file's index-to-work-tree diff in the work
// tree; the index is not touched. Fails with "diff index..workdir for discard",
// "git discard hunk N of path" or "hunk N not found for path".
[[nodiscard]] util::Result<void> discard_hunk(const std::string& repo_path, const std::string& path, std::size_t hunk,
                                              const ShownDiff& shown);

// Makes the index equal to HEAD's tree, leaving the work tree alone; on an
// unborn branch empties the index. Fails with "git reset HEAD".
[[nodiscard]] util::Result<void> unstage_all(const std::string& repo_path);

// The check every file path passes before it reaches libgit2; the error is the
// bare reason, without an operation's context.
[[nodiscard]] util::Result<void> check_repo_path(std::string_view path);

}  // namespace repo
