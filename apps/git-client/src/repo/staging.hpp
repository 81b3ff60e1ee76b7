#pragma once

// Moving changes between the work tree, the index and HEAD, one file or one
// hunk at a time. Each function opens the repository from `repo_path`, does its
// work, writes what it changed and releases everything before returning. The
// overloads on an open repository do the same on it (a kept handle, whose
// index they bring up to date with the file first: see repo/kept_repository).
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
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <git2/types.h>

#include "diff/diff_model.hpp"
#include "util/error.hpp"

namespace repo {

enum class Unstage : bool { No, Yes };

using ShownDiff = std::optional<diff::FileDiff>;

// Adds the work-tree file to the index, or records its deletion when it is gone.
// Fails with "git add " + path or "git add (deletion) " + path.
[[nodiscard]] util::Result<void> stage_file(const std::string& repo_path, const std::string& path);
[[nodiscard]] util::Result<void> stage_file(git_repository* repository, const std::string& path);

// Restores the path's index entry from HEAD (removing it when HEAD lacks it);
// on an unborn branch removes the path from the index. A staged rename gives
// its `old_path` too, and both paths are restored together. Fails with
// "git reset HEAD -- " + path.
[[nodiscard]] util::Result<void> unstage_file(const std::string& repo_path, const std::string& path,
                                              const std::optional<std::string>& old_path = std::nullopt);
[[nodiscard]] util::Result<void> unstage_file(git_repository* repository, const std::string& path,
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
[[nodiscard]] util::Result<void> stage_hunk(git_repository* repository, const std::string& path, std::size_t hunk,
                                            Unstage unstage, const ShownDiff& shown);

// Throws away the work-tree changes of one file: an untracked file is deleted,
// a tracked one is checked out from the index. Touches no other path. Fails
// with "remove untracked " + path or "git restore " + path. Of an untracked
// file no diff is shown, so all that is checked is that it still shows none.
[[nodiscard]] util::Result<void> discard_file(const std::string& repo_path, const std::string& path,
                                              const ShownDiff& shown);
[[nodiscard]] util::Result<void> discard_file(git_repository* repository, const std::string& path,
                                              const ShownDiff& shown);

// Reverts exactly hunk `hunk` of the file's index-to-work-tree diff in the work
// tree; the index is not touched. Fails with "diff index..workdir for discard",
// "git discard hunk N of path" or "hunk N not found for path".
[[nodiscard]] util::Result<void> discard_hunk(const std::string& repo_path, const std::string& path, std::size_t hunk,
                                              const ShownDiff& shown);
[[nodiscard]] util::Result<void> discard_hunk(git_repository* repository, const std::string& path, std::size_t hunk,
                                              const ShownDiff& shown);

// Some lines of one hunk, as the file's diff in the snapshot shows them: the
// lines of hunk `hunk` after its header line, counted from 0, from `first`
// up to but not including `end`. Of these only the added and removed lines
// count; context and "\ No newline at end of file" lines in the run are
// passed over.
struct HunkLines {
  std::size_t hunk = 0;
  std::size_t first = 0;
  std::size_t end = 0;
  friend bool operator==(const HunkLines&, const HunkLines&) = default;
};

// Where a run of lines goes: into the index, out of it, or out of the work tree.
enum class LinesTarget : std::uint8_t { Stage, Unstage, Discard };

// The one-hunk patch that moves exactly the chosen lines, as `git add -p`
// makes it when its hunk is edited: the hunk is first turned to lead where
// the lines go (HEAD..index reversed to unstage, index..workdir reversed to
// discard), then a removed line left out becomes context, an added line left
// out is dropped, and the header is counted again. An unchosen line without
// a final newline that the kept lines now follow gets one, as it must no
// longer end the file. The diffs are made now, checked against `shown` as
// stage_hunk checks them. Fails with "hunk N not found for path" when there
// is no such hunk, "lines F..E are not in hunk N of path" when the run leaves
// it, and "no added or removed line chosen in hunk N of path" when the run
// holds neither.
[[nodiscard]] util::Result<std::string> lines_patch(const std::string& repo_path, const std::string& path,
                                                    const HunkLines& lines, LinesTarget target,
                                                    const ShownDiff& shown);
[[nodiscard]] util::Result<std::string> lines_patch(git_repository* repository, const std::string& path,
                                                    const HunkLines& lines, LinesTarget target,
                                                    const ShownDiff& shown);

// Applies lines_patch to the index (staging, unstaging) or, for discarding, to
// the work-tree file, through libgit2; nothing is written when it does not
// apply. Untracked files are staged whole and a staged rename unstaged whole:
// lines of either are refused with "<path> is untracked: stage the whole file"
// or "<path> is a rename: unstage the whole file". Contexts: "git apply lines
// of path", "git apply (reverse) lines of path", "git discard lines of path".
[[nodiscard]] util::Result<void> stage_lines(const std::string& repo_path, const std::string& path,
                                             const HunkLines& lines, Unstage unstage, const ShownDiff& shown);
[[nodiscard]] util::Result<void> stage_lines(git_repository* repository, const std::string& path,
                                             const HunkLines& lines, Unstage unstage, const ShownDiff& shown);
[[nodiscard]] util::Result<void> discard_lines(const std::string& repo_path, const std::string& path,
                                               const HunkLines& lines, const ShownDiff& shown);
[[nodiscard]] util::Result<void> discard_lines(git_repository* repository, const std::string& path,
                                               const HunkLines& lines, const ShownDiff& shown);

// Makes the index equal to HEAD's tree, leaving the work tree alone; on an
// unborn branch empties the index. Fails with "git reset HEAD".
[[nodiscard]] util::Result<void> unstage_all(const std::string& repo_path);
[[nodiscard]] util::Result<void> unstage_all(git_repository* repository);

// The check every file path passes before it reaches libgit2; the error is the
// bare reason, without an operation's context.
[[nodiscard]] util::Result<void> check_repo_path(std::string_view path);

}  // namespace repo
