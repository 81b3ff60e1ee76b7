#include "repo/live_snapshot.hpp"

#include <algorithm>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <string_view>
#include <unordered_set>
#include <utility>

#include "repo/git.hpp"
#include "repo/load_snapshot.hpp"
#include "repo/open.hpp"
#include "repo/snapshot_parts.hpp"
#include "util/utf8.hpp"

namespace repo {
namespace {

constexpr std::uint32_t stage_mask = GIT_INDEX_ENTRY_STAGEMASK;

// The entry's stamp, its path given separately so that an unchanged one can
// be moved over from the previous stamp instead of copied.
IndexStamp::Entry stamp_entry(const git_index_entry& e, std::string path) {
  IndexStamp::Entry entry;
  entry.path = std::move(path);
  std::memcpy(entry.id.data(), e.id.id, entry.id.size());
  entry.mode = e.mode;
  entry.flags = (e.flags & (GIT_INDEX_ENTRY_STAGEMASK | GIT_INDEX_ENTRY_VALID)) |
                (static_cast<std::uint32_t>(e.flags_extended &
                                            (GIT_INDEX_ENTRY_INTENT_TO_ADD | GIT_INDEX_ENTRY_SKIP_WORKTREE))
                 << 16);
  entry.ctime = e.ctime.seconds;
  entry.ctime_ns = e.ctime.nanoseconds;
  entry.mtime = e.mtime.seconds;
  entry.mtime_ns = e.mtime.nanoseconds;
  entry.dev = e.dev;
  entry.ino = e.ino;
  entry.size = e.file_size;
  entry.uid = e.uid;
  entry.gid = e.gid;
  return entry;
}

// Of two entries under one path.
bool same_content(const IndexStamp::Entry& a, const IndexStamp::Entry& b) {
  return a.id == b.id && a.mode == b.mode && a.flags == b.flags;
}

bool same_stat(const IndexStamp::Entry& a, const IndexStamp::Entry& b) {
  return a.ctime == b.ctime && a.ctime_ns == b.ctime_ns && a.mtime == b.mtime && a.mtime_ns == b.mtime_ns &&
         a.dev == b.dev && a.ino == b.ino && a.size == b.size && a.uid == b.uid && a.gid == b.gid;
}

// How the index now differs from the one stamped before.
struct IndexChanges {
  IndexStamp now;
  std::vector<std::string> content;  // entries added, removed, or holding other content
  std::vector<std::string> added;    // of those, the paths new to the index
  std::vector<std::string> stat;     // entries whose cached file data alone moved
  bool conflicts = false;
};

// Walks the index and the old stamp side by side, both sorted by path and
// stage as libgit2 keeps the index. `before` gives up its paths.
IndexChanges compare_index(git_index* index, IndexStamp& before) {
  IndexChanges changes;
  std::vector<IndexStamp::Entry>& old = before.entries;
  const std::size_t count = git_index_entrycount(index);
  changes.now.entries.reserve(count);
  std::size_t j = 0;
  const auto removed = [&](IndexStamp::Entry& entry) { changes.content.push_back(std::move(entry.path)); };
  for (std::size_t i = 0; i < count; ++i) {
    const git_index_entry* e = git_index_get_byindex(index, i);
    if (e == nullptr || e->path == nullptr) return {};
    if (e->flags & stage_mask) changes.conflicts = true;
    const std::string_view path = e->path;
    const std::uint32_t stage = e->flags & stage_mask;
    while (j < old.size() && (old[j].path < path || (old[j].path == path && (old[j].flags & stage_mask) < stage)))
      removed(old[j++]);
    if (j < old.size() && old[j].path == path && (old[j].flags & stage_mask) == stage) {
      // The paths are the same: the one kept moves over.
      const IndexStamp::Entry& was = old[j];
      IndexStamp::Entry entry = stamp_entry(*e, std::move(old[j++].path));
      if (!same_content(entry, was)) changes.content.push_back(entry.path);
      else if (!same_stat(entry, was)) changes.stat.push_back(entry.path);
      changes.now.entries.push_back(std::move(entry));
    } else {
      changes.content.emplace_back(path);
      changes.added.emplace_back(path);
      changes.now.entries.push_back(stamp_entry(*e, std::string(path)));
    }
  }
  while (j < old.size()) removed(old[j++]);
  changes.now.valid = true;
  before = {};
  return changes;
}

std::string_view base_name(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// Paths whose change reaches beyond themselves: ignore rules, attributes
// (filters, line endings, binary detection), submodules, and a Git directory
// in the work tree, ours or one that makes a folder a repository of its own
// (status then lists the folder, not its files).
bool changes_other_paths(std::string_view path) {
  if (path.empty() || path.starts_with(".git/") || path.find("/.git/") != std::string_view::npos) return true;
  const std::string_view name = base_name(path);
  return name == ".git" || name == ".gitignore" || name == ".gitattributes" || name == ".gitmodules";
}

// The previous snapshot can be taken apart path by path only when each path
// has one place in each list, sorted as the status sorts them.
bool splittable(const RepoSnapshot& previous) {
  if (previous.unreadable || previous.operation != RepoOperation::None || previous.path.empty()) return false;
  for (const FileEntry& entry : previous.staged)
    if (entry.kind == ChangeKind::Renamed || entry.kind == ChangeKind::Conflicted) return false;
  const auto by_path = [](const FileEntry& a, const FileEntry& b) { return operation_path(a) < operation_path(b); };
  return std::is_sorted(previous.unstaged.begin(), previous.unstaged.end(), by_path) &&
         std::is_sorted(previous.untracked.begin(), previous.untracked.end(), by_path);
}

class Covered {
public:
  explicit Covered(const std::vector<std::string>& paths) : paths_(paths.begin(), paths.end()) {}
  // The path is one of the changed ones or lies below one.
  [[nodiscard]] bool operator()(std::string_view path) const {
    for (;;) {
      if (paths_.contains(path)) return true;
      const std::size_t slash = path.rfind('/');
      if (slash == std::string_view::npos) return false;
      path = path.substr(0, slash);
    }
  }

private:
  // Looked up by views, without a string made for each question.
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view path) const { return std::hash<std::string_view>{}(path); }
  };
  std::unordered_set<std::string, Hash, std::equal_to<>> paths_;
};

void splice(std::vector<FileEntry>& into, std::vector<FileEntry> fresh, const Covered& covered) {
  std::erase_if(into, [&](const FileEntry& e) { return covered(operation_path(e)); });
  const auto by_path = [](const FileEntry& a, const FileEntry& b) { return operation_path(a) < operation_path(b); };
  std::vector<FileEntry> merged;
  merged.reserve(into.size() + fresh.size());
  std::merge(std::make_move_iterator(into.begin()), std::make_move_iterator(into.end()),
             std::make_move_iterator(fresh.begin()), std::make_move_iterator(fresh.end()),
             std::back_inserter(merged), by_path);
  into = std::move(merged);
}

bool ignores_case(git_repository* repository) {
  ConfigPtr config;
  if (git_repository_config_snapshot(out(config), repository) < 0) return true;
  int value = 0;
  const int rc = git_config_get_bool(&value, config.get(), "core.ignorecase");
  if (rc == GIT_ENOTFOUND) return false;
  return rc < 0 || value != 0;
}

}  // namespace

bool git_dir_entry_is_irrelevant(const std::string& name) {
  if (name.ends_with(".lock") || name == "git-client" || name.starts_with("git-client/")) return true;
  static const std::unordered_set<std::string> irrelevant = {
      "FETCH_HEAD", "ORIG_HEAD", "COMMIT_EDITMSG", "gc.pid", "gc.log", "logs/HEAD", "objects", "description"};
  return irrelevant.contains(name);
}

IndexStamp index_stamp(git_repository* repository) {
  IndexPtr index;
  if (git_repository_index(out(index), repository) < 0) {
    git_error_clear();
    return {};
  }
  IndexStamp stamp;
  const std::size_t count = git_index_entrycount(index.get());
  stamp.entries.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    const git_index_entry* e = git_index_get_byindex(index.get(), i);
    if (e == nullptr || e->path == nullptr) return {};
    stamp.entries.push_back(stamp_entry(*e, e->path));
  }
  stamp.valid = true;
  return stamp;
}

IndexStamp read_index_stamp(const std::string& path) {
  auto opened = open_repository(path);
  if (!opened) {
    git_error_clear();
    return {};
  }
  return index_stamp(opened->get());
}

std::optional<Reloaded> reload_changed_paths(git_repository* repository, const RepoSnapshot& previous,
                                             const OutsideChanges& changes, IndexStamp& index) {
  const auto whole = [&]() -> std::optional<Reloaded> {
    index = {};
    git_error_clear();
    return std::nullopt;
  };
  if (changes.everything || !splittable(previous)) return whole();
  bool index_changed = false;
  for (const std::string& name : changes.git_dir) {
    if (name == "index") index_changed = true;
    else if (!git_dir_entry_is_irrelevant(name)) return whole();
  }
  std::vector<std::string> paths;
  paths.reserve(changes.work_tree.size());
  for (const std::string& p : changes.work_tree) {
    if (changes_other_paths(p) || !util::is_valid_utf8(p)) return whole();
    paths.push_back(p);
  }
  const char* workdir = git_repository_workdir(repository);
  if (workdir == nullptr || util::lossy_utf8(workdir) != previous.path || ignores_case(repository)) return whole();

  // Entries whose content changed show on the staged side as well.
  std::vector<std::string> staged_paths;
  std::vector<std::string> entered;
  IndexStamp now;
  if (index_changed) {
    IndexPtr index_handle;
    if (!index.valid || git_repository_index(out(index_handle), repository) < 0) return whole();
    IndexChanges changed = compare_index(index_handle.get(), index);
    if (!changed.now.valid || changed.conflicts) return whole();
    for (std::vector<std::string>* list : {&changed.content, &changed.stat})
      for (const std::string& p : *list)
        if (!util::is_valid_utf8(p) || changes_other_paths(p)) return whole();
    paths.insert(paths.end(), changed.content.begin(), changed.content.end());
    paths.insert(paths.end(), changed.stat.begin(), changed.stat.end());
    staged_paths = std::move(changed.content);
    entered = std::move(changed.added);
    now = std::move(changed.now);
  }

  std::sort(paths.begin(), paths.end());
  paths.erase(std::unique(paths.begin(), paths.end()), paths.end());
  // A file below a directory also named loses it in libgit2's path list:
  // the directory stands for it already.
  {
    const Covered all(paths);
    std::erase_if(paths, [&](const std::string& p) {
      const std::size_t slash = p.rfind('/');
      return slash != std::string::npos && all(std::string_view(p).substr(0, slash));
    });
  }
  if (paths.size() > max_incremental_paths) return whole();
  std::sort(staged_paths.begin(), staged_paths.end());
  staged_paths.erase(std::unique(staged_paths.begin(), staged_paths.end()), staged_paths.end());

  Reloaded out{previous, ReloadKind::Incremental, std::move(entered)};
  RepoSnapshot& next = out.snapshot;
  // The diffs without white space are read on request for the picture they
  // came with; kept, they would show the files as they were before the edit.
  next.diffs_ignoring_whitespace.clear();
  next.has_diffs_ignoring_whitespace = false;
  next.diffs_ignoring_whitespace_asked = false;
  if (!paths.empty()) {
    RepoSnapshot part;
    if (!load_work_tree_part(repository, paths, part)) return whole();
    const Covered covered(paths);
    splice(next.unstaged, std::move(part.unstaged), covered);
    splice(next.untracked, std::move(part.untracked), covered);
    next.diffs.erase_if([&](const DiffKey& key) { return !key.second && covered(key.first); });
    next.diffs.take_from(std::move(part.diffs), [](const DiffKey& key) { return !key.second; });
    if (!staged_paths.empty()) {
      // Neither HEAD nor the other entries moved: only these paths can
      // change the staged list.
      const Covered restaged(staged_paths);
      std::erase_if(part.staged, [&](const FileEntry& e) { return !restaged(operation_path(e)); });
      std::erase_if(next.staged, [&](const FileEntry& e) { return restaged(operation_path(e)); });
      if (!load_index_part(repository, staged_paths, next.staged, part)) return whole();
      splice(next.staged, std::move(part.staged), restaged);
      next.diffs.erase_if([&](const DiffKey& key) { return key.second && restaged(key.first); });
      next.diffs.take_from(std::move(part.diffs),
                           [&](const DiffKey& key) { return key.second && restaged(key.first); });
    }
  }
  if (index_changed) index = std::move(now);
  // The ages of the commits move on with the clock, as a fresh load reads it.
  const auto seconds = static_cast<std::int64_t>(std::time(nullptr));
  for (CommitSummary& commit : next.commits) commit.relative_time = relative_time(commit.time, seconds);
  git_error_clear();
  return out;
}

std::optional<Reloaded> reload_snapshot(KeptRepository& kept, const RepoSnapshot& previous,
                                        const OutsideChanges& changes, IndexStamp& index,
                                        const std::atomic<bool>* cancel) {
  auto repository = kept.acquire();
  if (repository) {
    if (auto next = reload_changed_paths(*repository, previous, changes, index)) return next;
    // Stamped before the load, so that an index written meanwhile differs
    // from the stamp rather than hiding behind it.
    index = index_stamp(*repository);
    RepoSnapshot loaded = load_snapshot(*repository, history_options_of(previous), nullptr, nullptr, cancel);
    return Reloaded{std::move(loaded), ReloadKind::Full, {}};
  }
  // The load tells a repository that is gone from one it refuses to read.
  git_error_clear();
  index = {};
  auto loaded = load_snapshot(kept.path(), nullptr, cancel, history_options_of(previous));
  if (!loaded) return std::nullopt;
  return Reloaded{std::move(*loaded), ReloadKind::Full, {}};
}

std::optional<Reloaded> reload_snapshot(const std::string& path, const RepoSnapshot& previous,
                                        const OutsideChanges& changes, IndexStamp& index,
                                        const std::atomic<bool>* cancel) {
  KeptRepository repository(path);
  return reload_snapshot(repository, previous, changes, index, cancel);
}

std::optional<WatchPlan> watch_plan(const std::string& path) {
  auto opened = open_repository(path);
  if (!opened) {
    git_error_clear();
    return std::nullopt;
  }
  auto repository = std::make_shared<RepositoryPtr>(std::move(*opened));
  const char* workdir = git_repository_workdir(repository->get());
  if (workdir == nullptr) return std::nullopt;
  const auto without_slash = [](std::string dir) {
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    return dir;
  };
  WatchPlan plan;
  plan.work_tree = without_slash(workdir);
  plan.git_dirs.push_back(without_slash(git_repository_path(repository->get())));
  if (const char* common = git_repository_commondir(repository->get())) {
    std::string dir = without_slash(common);
    if (dir != plan.git_dirs.front()) plan.git_dirs.push_back(std::move(dir));
  }

  // Tracked paths, sorted, to tell an ignored directory that still holds
  // tracked files (added by force) from one whose changes never show.
  auto tracked = std::make_shared<std::vector<std::string>>();
  if (IndexPtr index; git_repository_index(out(index), repository->get()) == 0) {
    const std::size_t count = git_index_entrycount(index.get());
    for (std::size_t i = 0; i < count; ++i)
      if (const git_index_entry* e = git_index_get_byindex(index.get(), i)) tracked->emplace_back(e->path);
    std::sort(tracked->begin(), tracked->end());
  }
  const std::string work_tree = plan.work_tree;
  plan.skip_work_tree = [repository, tracked, work_tree](std::string_view relative) {
    if (base_name(relative) == ".git") return true;
    std::error_code error;
    if (std::filesystem::exists(std::filesystem::path(work_tree) / relative / ".git", error)) return true;
    const std::string dir = std::string(relative) + '/';
    int ignored = 0;
    if (git_ignore_path_is_ignored(&ignored, repository->get(), dir.c_str()) < 0) {
      git_error_clear();
      return false;
    }
    if (!ignored) return false;
    const auto it = std::lower_bound(tracked->begin(), tracked->end(), dir);
    return it == tracked->end() || !it->starts_with(dir);
  };
  plan.skip_git_dir = [](std::string_view relative) {
    // git-client: this program's own state (the discard log), in no snapshot.
    return relative == "objects" || relative == "lfs" || relative == "modules" || relative == "worktrees" ||
           relative == "hooks" || relative == "git-client";
  };
  git_error_clear();
  return plan;
}

}  // namespace repo
