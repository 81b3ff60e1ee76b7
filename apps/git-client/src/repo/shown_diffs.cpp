/*
 * Rebuilds one file's diff when it is first read and caches the result for the whole process.
 * file_makeups records for each file an identity (side, context, paths, delta header, status and
 * blob ids) and a stamp (ids, plus stat data on the unstaged side). WorkTreeDiffBuilder::build
 * first looks the identity up in KeptDiffs. Otherwise it reopens the repository, reruns the staged
 * or unstaged diff limited to the file's paths, parses it and compares the new stamp with the
 * snapshot's. A diff is kept only when the stamps match and the identity is not marked "!";
 * KeptDiffs drops the least recently read entries to stay under max_kept_lines.
 */
#include "repo/shown_diffs.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <iterator>
#include <list>
#include <mutex>
#include <utility>

#include <fmt/format.h>

#include "model/snapshot.hpp"
#include "repo/load_snapshot.hpp"
#include "repo/open.hpp"
#include "util/utf8.hpp"

namespace repo {
namespace {

// The lines of the diffs kept for reuse, at most; a few large diffs must not
// hold on to more memory than the snapshot itself.
constexpr std::size_t max_kept_lines = 200'000;

// Diffs kept by the work tree they belong to and their identity, the one
// read last at the back. One for the process, shared by every thread that
// builds.
class KeptDiffs {
public:
  // A hit moves the entry to the back of order_, so eviction from the front drops the diff read
  // longest ago; the caller gets a copy, and the kept entry stays in the list.
  std::optional<diff::FileDiff> find(const std::string& key) {
    const std::lock_guard lock(mutex_);
    const auto it = index_.find(key);
    if (it == index_.end()) return std::nullopt;
    order_.splice(order_.end(), order_, it->second);
    ++counts_.reused;
    return it->second->second;
  }

  // Each entry costs its line count plus one, so even a diff with no lines counts toward the
  // limit. A diff costing more than max_kept_lines on its own is counted as made but never kept.
  // Example: with 199,990 lines kept and a 20-line diff (cost 21), entries are dropped from the
  // front until the total plus 21 is at most 200,000.
  void keep(const std::string& key, const diff::FileDiff& file) {
    const std::lock_guard lock(mutex_);
    ++counts_.made;
    const std::size_t cost = file.lines.size() + 1;
    if (cost > max_kept_lines) return;
    // A key already present is dropped first, so the emplace below really inserts and lines_ no
    // longer counts the old copy.
    if (const auto it = index_.find(key); it != index_.end()) drop(it->second);
    while (!order_.empty() && lines_ + cost > max_kept_lines) drop(order_.begin());
    order_.emplace_back(key, file);
    // index_ stores list iterators, which std::list keeps valid while other entries are spliced or
    // erased.
    index_.emplace(key, std::prev(order_.end()));
    lines_ += cost;
  }

  // Counts a diff that was built but not kept, so made covers every build and reused every cache
  // hit.
  void made_uncached() {
    const std::lock_guard lock(mutex_);
    ++counts_.made;
  }

  DiffBuildCounts counts() {
    const std::lock_guard lock(mutex_);
    return counts_;
  }

private:
  using Item = std::pair<std::string, diff::FileDiff>;

  // Subtracts exactly what keep added, lines plus one, so lines_ stays the sum of the kept
  // entries' costs.
  void drop(std::list<Item>::iterator it) {
    lines_ -= it->second.lines.size() + 1;
    index_.erase(it->first);
    order_.erase(it);
  }

  std::mutex mutex_;
  std::list<Item> order_;
  std::unordered_map<std::string, std::list<Item>::iterator> index_;
  std::size_t lines_ = 0;
  DiffBuildCounts counts_;
};

KeptDiffs& kept_diffs() {
  // A function-local static is initialised once, even when several threads make their first call
  // together; its mutex guards every later access.
  static KeptDiffs kept;
  return kept;
}

// A submodule's diff says whether its work tree is dirty, which no id shows:
// such an identity names no one diff.
constexpr std::string_view not_reusable = "!";

bool is_gitlink(std::uint16_t mode) { return mode == GIT_FILEMODE_COMMIT; }

// A rename is filed under its new name; the old path is used only when the new side's path is
// null.
std::string delta_path(const git_diff_delta& delta) {
  return util::lossy_utf8(delta.new_file.path ? delta.new_file.path : delta.old_file.path);
}

// Stands in when the diff cannot be rebuilt or the file has left it: only the path and detected
// language, no lines.
diff::FileDiff empty_diff(const DiffKey& key) {
  diff::FileDiff file;
  file.path = key.first;
  file.language = diff::detect_language(key.first);
  return file;
}

// key.second picks the side: false diffs the index against the work tree, true diffs HEAD's tree
// against the index. The pathspec points into `paths`, which outlives every use here.
DiffPtr make_diff(git_repository* repository, const DiffKey& key, const std::vector<std::string>& paths) {
  std::vector<char*> pathspec;
  pathspec.reserve(paths.size());
  for (const std::string& path : paths) pathspec.push_back(const_cast<char*>(path.c_str()));
  IndexPtr index;
  if (git_repository_index(out(index), repository) < 0) return nullptr;
  DiffPtr diff;
  if (!key.second) {
    const git_diff_options options = unstaged_diff_options(&pathspec);
    if (git_diff_index_to_workdir(out(diff), repository, index.get(), &options) < 0) return nullptr;
    return diff;
  }
  TreePtr head_tree;
  ReferencePtr head;
  // With no HEAD, as on an unborn branch, head_tree stays null and libgit2 diffs the index against
  // an empty tree, so every staged file shows as added.
  if (git_repository_head(out(head), repository) == 0)
    (void)git_reference_peel(out<git_object>(head_tree), head.get(), GIT_OBJECT_TREE);
  const git_diff_options options = staged_diff_options(&pathspec);
  if (git_diff_tree_to_index(out(diff), repository, head_tree.get(), index.get(), &options) < 0) return nullptr;
  // A failed rename search is not fatal: the diff is returned without renames and the error is
  // cleared.
  if (find_staged_renames(diff.get()) < 0) git_error_clear();
  return diff;
}

class WorkTreeDiffBuilder final : public DiffBuilder {
public:
  explicit WorkTreeDiffBuilder(std::string path) : path_(std::move(path)) {}

  // The cache is consulted only for reusable identities; a hit skips opening the repository
  // altogether.
  diff::FileDiff build(const DiffKey& key, const DiffSource& source) const override {
    const bool reusable = !source.identity.starts_with(not_reusable);
    if (reusable)
      if (auto kept = kept_diffs().find(kept_key(source.identity))) return std::move(*kept);
    Made file = make(key, source);
    // The file changed since the snapshot was read: what is made now is not
    // what the snapshot counted, and no guarded operation may take it for that.
    if (file.stamp != source.stamp) {
      file.diff.stale = true;
      kept_diffs().made_uncached();
      return std::move(file.diff);
    }
    // make's failure paths return an empty identity, so a diff made after an error is never kept.
    if (file.identity.empty() || file.identity.starts_with(not_reusable)) kept_diffs().made_uncached();
    else kept_diffs().keep(kept_key(file.identity), file.diff);
    return std::move(file.diff);
  }

private:
  // The work tree's path leads the key, so equal identities in different repositories never share
  // an entry.
  std::string kept_key(const std::string& identity) const { return path_ + '\n' + identity; }

  struct Made {
    diff::FileDiff diff;
    std::string identity;
    std::string stamp;
  };
  // The file's diff as a load now prints and parses it, its identity and its
  // stamp now (which differ from the source's when the file changed since).
  Made make(const DiffKey& key, const DiffSource& source) const {
    // A fresh handle is opened on each build, because the builder holds only a path and runs on
    // whichever thread reads the diff.
    auto opened = open_repository(path_);
    if (!opened) {
      git_error_clear();
      return {empty_diff(key), std::string(), source.stamp};
    }
    DiffPtr diff = make_diff(opened->get(), key, source.paths);
    if (!diff) {
      git_error_clear();
      return {empty_diff(key), std::string(), source.stamp};
    }
    // The headers are taken before collect_diffs reads any content, as the load took them, so the
    // identity is built the same way both times.
    const DeltaHeaders headers = delta_headers(diff.get());
    RepoSnapshot scratch;
    // collect_diffs fills a throwaway snapshot; only the file named by key is taken from it.
    collect_diffs(diff.get(), scratch, key.second);
    const diff::FileDiff* file = scratch.diffs.shown(key);
    auto makeups = file_makeups(diff.get(), headers, key.second, git_repository_workdir(opened->get()));
    const auto makeup = makeups.find(key.first);
    git_error_clear();
    // Gone from the diff: nothing of what the snapshot counted is left.
    if (file == nullptr || makeup == makeups.end()) return {empty_diff(key), std::string(), std::string("gone")};
    return {*file, std::move(makeup->second.identity), std::move(makeup->second.stamp)};
  }

  std::string path_;
};

}  // namespace

bool prints_patch(const git_diff_delta& delta) {
  return !S_ISDIR(delta.new_file.mode) && delta.status != GIT_DELTA_UNMODIFIED && delta.status != GIT_DELTA_IGNORED &&
         delta.status != GIT_DELTA_UNREADABLE && delta.status != GIT_DELTA_UNTRACKED;
}

// Each header joins the status, both modes in octal, both full ids and only the binary and
// not-binary flags; a modified regular file gives "3:100644:100644:<old id>:<new id>:0". A null
// delta still gets an empty string, so index i matches delta i.
DeltaHeaders delta_headers(git_diff* diff) {
  DeltaHeaders headers;
  const std::size_t count = git_diff_num_deltas(diff);
  headers.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    const git_diff_delta* delta = git_diff_get_delta(diff, i);
    if (delta == nullptr) {
      headers.emplace_back();
      continue;
    }
    headers.push_back(fmt::format("{}:{:o}:{:o}:{}:{}:{}", static_cast<int>(delta->status), delta->old_file.mode,
                                  delta->new_file.mode, full_id(delta->old_file.id), full_id(delta->new_file.id),
                                  delta->flags & (GIT_DIFF_FLAG_BINARY | GIT_DIFF_FLAG_NOT_BINARY)));
  }
  return headers;
}

namespace {

// A work-tree file's stat data as git's own racy checks use it.
std::string stat_stamp(const char* workdir, const char* raw) {
  struct stat st {};
  // workdir ends with a slash, so appending the repository-relative path gives the file's path;
  // lstat stamps a symlink itself, not its target.
  if (workdir == nullptr || raw == nullptr || ::lstat((std::string(workdir) + raw).c_str(), &st) != 0) return "-";
  return fmt::format("{}.{}:{}.{}:{}:{}:{:o}", st.st_mtim.tv_sec, st.st_mtim.tv_nsec, st.st_ctim.tv_sec,
                     st.st_ctim.tv_nsec, st.st_size, st.st_ino, st.st_mode);
}

}  // namespace

// Deltas that file under the same path add to one makeup: the identity gets the side and context
// once, then each delta appends its paths, header and status with ids, each field after a NUL
// byte.
std::unordered_map<std::string, FileMakeup> file_makeups(git_diff* diff, const DeltaHeaders& headers, bool staged,
                                                         const char* workdir, const ReadContents* read) {
  std::unordered_map<std::string, FileMakeup> makeups;
  const std::size_t count = git_diff_num_deltas(diff);
  for (std::size_t i = 0; i < count; ++i) {
    const git_diff_delta* delta = git_diff_get_delta(diff, i);
    if (delta == nullptr) continue;
    const std::string path = delta_path(*delta);
    if (path.empty()) continue;
    auto [it, inserted] = makeups.try_emplace(path);
    FileMakeup& makeup = it->second;
    // The options that shape the text: the side and three lines of context.
    if (inserted) makeup.identity = staged ? "staged u3" : "unstaged u3";
    const ReadContent* read_here = nullptr;
    if (read != nullptr)
      if (const auto found = read->find(i); found != read->end()) read_here = &found->second;
    // Content the load read itself supplies the new id and the binary flag, taking the place of
    // the delta's, whose id may not be filled in.
    const git_oid& new_id = read_here ? read_here->id : delta->new_file.id;
    // Work-tree content whose id reading it did not give away cannot be
    // told from other content.
    const bool id_known = read_here != nullptr || (delta->new_file.flags & GIT_DIFF_FLAG_VALID_ID);
    const bool binary = read_here ? read_here->binary : (delta->flags & GIT_DIFF_FLAG_BINARY) != 0;
    // A new side with mode 0 has no content to tell apart, so it does not make the diff
    // unreusable.
    const bool unknown_content = !id_known && delta->new_file.mode != 0 && !binary;
    if ((is_gitlink(delta->old_file.mode) || is_gitlink(delta->new_file.mode) || unknown_content) &&
        !makeup.identity.starts_with(not_reusable))
      makeup.identity.insert(0, not_reusable);
    for (const char* raw : {delta->old_file.path, delta->new_file.path}) {
      if (raw == nullptr || *raw == '\0') continue;
      makeup.identity.append(1, '\0').append(raw);
      if (std::ranges::find(makeup.paths, raw) == makeup.paths.end()) makeup.paths.emplace_back(raw);
    }
    // A missing header still appends an empty field, so the identity keeps the same shape.
    makeup.identity.append(1, '\0').append(i < headers.size() ? headers[i] : std::string());
    makeup.identity.append(1, '\0').append(fmt::format("{}:{}:{}", static_cast<int>(delta->status),
                                                      full_id(delta->old_file.id), full_id(new_id)));
    // On the staged side both ids are the stamp. On the unstaged side the work-tree file's stat
    // data replaces the new id, so an edit after the load changes the stamp even when no id was
    // computed.
    makeup.stamp.append(1, '\0').append(full_id(delta->old_file.id));
    if (staged) makeup.stamp.append(1, ':').append(full_id(new_id));
    else makeup.stamp.append(1, ':').append(stat_stamp(workdir, delta->new_file.path));
  }
  return makeups;
}

std::shared_ptr<const DiffBuilder> diff_builder(git_repository* repository) {
  const char* workdir = git_repository_workdir(repository);
  // A bare repository has no work tree, so the builder keeps the repository's own path and opens
  // that.
  return std::make_shared<WorkTreeDiffBuilder>(workdir ? workdir : git_repository_path(repository));
}

git_diff_options unstaged_diff_options(const std::vector<char*>* paths) {
  git_diff_options options = GIT_DIFF_OPTIONS_INIT;
  // Untracked files, and the files inside untracked folders, are included so new files appear on
  // the unstaged side; the staged options leave them out.
  options.flags |= GIT_DIFF_INCLUDE_UNTRACKED | GIT_DIFF_RECURSE_UNTRACKED_DIRS;
  options.context_lines = 3;
  if (paths) {
    // DISABLE_PATHSPEC_MATCH makes each entry an exact path, so a name with glob characters
    // matches only itself.
    options.flags |= GIT_DIFF_DISABLE_PATHSPEC_MATCH;
    options.pathspec = {const_cast<char**>(paths->data()), paths->size()};
  }
  return options;
}

git_diff_options staged_diff_options(const std::vector<char*>* paths) {
  git_diff_options options = GIT_DIFF_OPTIONS_INIT;
  options.context_lines = 3;
  if (paths) {
    options.flags |= GIT_DIFF_DISABLE_PATHSPEC_MATCH;
    options.pathspec = {const_cast<char**>(paths->data()), paths->size()};
  }
  return options;
}

DiffBuildCounts diff_build_counts() { return kept_diffs().counts(); }

}  // namespace repo
