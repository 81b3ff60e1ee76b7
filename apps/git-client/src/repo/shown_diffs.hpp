#pragma once

// Building the diffs a snapshot noted when they are first read
// (model/snapshot_diffs): a load counts each file's lines through libgit2's
// patches and keeps what the diff is made of; the diff is made again for that
// file alone, printed and parsed as the load used to do for every file, on
// the thread that reads it, with a repository handle of its own. Diffs once
// built are kept by what they are made of (blob ids, modes, paths, options),
// so that the next snapshot of the same repository reuses them.

#include <git2.h>

#include <cstddef>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "model/snapshot_diffs.hpp"

namespace repo {

// What each file of a diff is made of, under the path the snapshot files it
// (its new side, else its old side; shown lossily). The printed header shows
// the deltas as they were before their content was read, the lines what the
// content is, so both are noted: `headers` before any patch of the diff is
// made, the makeups after, when reading the content has filled in the ids of
// work-tree files.
using DeltaHeaders = std::vector<std::string>;
[[nodiscard]] DeltaHeaders delta_headers(git_diff* diff);
struct FileMakeup {
  std::string identity;
  std::vector<std::string> paths;  // raw, each once
  std::string stamp;               // see DiffSource::stamp
};
// A work-tree side whose content the load read itself (repo/plain_content)
// rather than through the diff, which therefore does not show it: the
// content's id and whether it is binary, by the index of its delta.
struct ReadContent {
  git_oid id{};
  bool binary = false;
};
using ReadContents = std::unordered_map<std::size_t, ReadContent>;
// `workdir`, the work tree's folder with its final slash, gives the unstaged
// side's stat data; without one the stamp holds ids only.
[[nodiscard]] std::unordered_map<std::string, FileMakeup> file_makeups(git_diff* diff, const DeltaHeaders& headers,
                                                                     bool staged, const char* workdir,
                                                                     const ReadContents* read = nullptr);

// Whether libgit2 prints a patch for the delta (it prints none for untracked
// content, directories and what turned out unchanged).
[[nodiscard]] bool prints_patch(const git_diff_delta& delta);

// The builder for diffs of the repository `repository` is: it keeps only the
// work tree's path, and opens the repository again on the thread it builds on.
[[nodiscard]] std::shared_ptr<const DiffBuilder> diff_builder(git_repository* repository);

// The options of the snapshot's diffs: index to work tree (limited to
// `paths` when given, as exact paths) and HEAD to index.
[[nodiscard]] git_diff_options unstaged_diff_options(const std::vector<char*>* paths);
[[nodiscard]] git_diff_options staged_diff_options(const std::vector<char*>* paths);

// How many diffs were made anew and how many were taken from those kept,
// since the process started.
struct DiffBuildCounts {
  std::size_t made = 0;
  std::size_t reused = 0;
};
[[nodiscard]] DiffBuildCounts diff_build_counts();

}  // namespace repo
