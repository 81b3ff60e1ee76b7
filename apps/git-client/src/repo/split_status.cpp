#include "repo/split_status.hpp"

#include <git2/sys/repository.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <functional>
#include <future>
#include <iterator>
#include <map>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>

namespace repo {
namespace {

using git::TreeEntryPtr;

// Below this many index entries the second handle, its index and the second
// walk of the top folders cost more than half a status saves.
std::atomic<std::size_t> threshold{20000};
std::atomic<std::size_t> joined_count{0};
std::atomic<std::size_t> redone_count{0};

std::optional<StatusEntries> whole_status(git_repository* repository, const git_status_options& options) {
  StatusListPtr list;
  if (git_status_list_new(out(list), repository, &options) < 0) return std::nullopt;
  StatusEntries result;
  const std::size_t count = git_status_list_entrycount(list.get());
  result.entries.reserve(count);
  for (std::size_t i = 0; i < count; ++i)
    if (const git_status_entry* entry = git_status_byindex(list.get(), i)) result.entries.push_back(entry);
  result.lists.push_back(std::move(list));
  return result;
}

// One name of the partition: a file or a folder with all below it, and about
// how many index entries a status walks for it.
struct Part {
  std::string path;
  std::size_t weight = 0;
};

// What the status compares: the index, HEAD's tree and the work tree. A
// path any of them holds must fall in some part.
struct Sides {
  git_repository* repository = nullptr;
  git_index* index = nullptr;
  TreePtr head;
  std::string workdir;
};

// The names directly below `folder` ("" for the top, else "x/y/") on any of
// the three sides, with the index entries below each.
// Nothing when the folder cannot be listed: a name it holds could be missed.
std::optional<std::vector<Part>> parts_below(const Sides& sides, const std::string& folder) {
  std::map<std::string, std::size_t, std::less<>> weights;
  std::size_t position = 0;
  const std::size_t count = git_index_entrycount(sides.index);
  if (folder.empty() || git_index_find_prefix(&position, sides.index, folder.c_str()) == 0) {
    // The entries of one name mostly follow each other: count a run, then
    // look its name up once.
    std::string_view run;
    std::size_t run_length = 0;
    const auto end_run = [&] {
      if (run_length > 0) weights[std::string(run)] += run_length;
    };
    for (; position < count; ++position) {
      const git_index_entry* entry = git_index_get_byindex(sides.index, position);
      if (entry == nullptr || entry->path == nullptr) continue;
      const std::string_view path(entry->path);
      if (!path.starts_with(folder)) break;
      const std::string_view rest = path.substr(folder.size());
      const std::string_view name = rest.substr(0, rest.find('/'));
      if (name != run) {
        end_run();
        run = name;
        run_length = 0;
      }
      ++run_length;
    }
    end_run();
  }
  git_error_clear();

  // A folder HEAD holds but the index no longer does is a staged deletion.
  TreePtr subtree;
  git_tree* tree = sides.head.get();
  if (tree != nullptr && !folder.empty()) {
    TreeEntryPtr entry;
    const std::string path = folder.substr(0, folder.size() - 1);
    tree = nullptr;
    const bool held = git_tree_entry_bypath(out(entry), sides.head.get(), path.c_str()) == 0;
    if (held && git_tree_entry_type(entry.get()) == GIT_OBJECT_TREE &&
        git_tree_lookup(out(subtree), sides.repository, git_tree_entry_id(entry.get())) == 0)
      tree = subtree.get();
    git_error_clear();
  }
  if (tree != nullptr)
    for (std::size_t i = 0, n = git_tree_entrycount(tree); i < n; ++i)
      if (const char* name = git_tree_entry_name(git_tree_entry_byindex(tree, i))) weights.try_emplace(name, 0);

  std::error_code error;
  std::filesystem::directory_iterator listing(sides.workdir + folder, error);
  for (; !error && listing != std::filesystem::directory_iterator(); listing.increment(error)) {
    std::string name = listing->path().filename().string();
    if (name != ".git") weights.try_emplace(std::move(name), 0);
  }
  if (error) return std::nullopt;

  std::vector<Part> parts;
  parts.reserve(weights.size());
  // Every name costs a look at the disk, untracked ones included.
  for (auto& [name, weight] : weights) parts.push_back({.path = folder + name, .weight = weight + 1});
  return parts;
}

// Whether the parts below `path` cover all `path` covers: only a plain
// folder on every side that holds it, so that no file, link, submodule or
// nested repository sits at `path` itself.
bool divisible(const Sides& sides, const std::string& path) {
  std::size_t position = 0;
  if (git_index_find(&position, sides.index, path.c_str()) == 0) return false;
  git_error_clear();
  if (sides.head) {
    TreeEntryPtr entry;
    const bool held = git_tree_entry_bypath(out(entry), sides.head.get(), path.c_str()) == 0;
    git_error_clear();
    if (held && git_tree_entry_type(entry.get()) != GIT_OBJECT_TREE) return false;
  }
  struct stat info {};
  const std::string on_disk = sides.workdir + path;
  if (lstat(on_disk.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return false;
  return lstat((on_disk + "/.git").c_str(), &info) != 0;
}

// The work tree in two sets of names, each about half the index entries.
// A folder that holds most of them is divided into what it holds.
using Halves = std::pair<std::vector<std::string>, std::vector<std::string>>;
std::optional<Halves> halves(const Sides& sides, std::size_t entries) {
  auto top = parts_below(sides, "");
  if (!top) return std::nullopt;
  std::vector<Part> parts = std::move(*top);
  for (int depth = 0; depth < 8; ++depth) {
    const auto heaviest = std::ranges::max_element(parts, {}, &Part::weight);
    if (heaviest == parts.end() || heaviest->weight * 5 <= entries * 3 || !divisible(sides, heaviest->path)) break;
    auto inner = parts_below(sides, heaviest->path + '/');
    if (!inner) return std::nullopt;
    if (inner->empty()) break;
    parts.erase(heaviest);
    parts.insert(parts.end(), std::make_move_iterator(inner->begin()), std::make_move_iterator(inner->end()));
  }
  std::ranges::sort(parts, std::greater<>{}, &Part::weight);
  Halves result;
  // The second thread opens a handle and reads the index again before its
  // walk, which costs about what a walk of a tenth of the entries does.
  std::size_t first = 0;
  std::size_t second = entries / 10;
  for (Part& part : parts) {
    const bool to_first = first <= second;
    (to_first ? first : second) += part.weight;
    (to_first ? result.first : result.second).push_back(std::move(part.path));
  }
  return result;
}

std::optional<StatusEntries> status_of(git_repository* repository, git_status_options options,
                                       const std::vector<std::string>& names) {
  const std::vector<std::string> listed = status_path_list(names);
  std::vector<char*> pathspec;
  pathspec.reserve(listed.size());
  for (const std::string& path : listed) pathspec.push_back(const_cast<char*>(path.c_str()));
  options.flags |= GIT_STATUS_OPT_DISABLE_PATHSPEC_MATCH;
  options.pathspec = {pathspec.data(), pathspec.size()};
  return whole_status(repository, options);
}

// Where the second handle finds what the first one was opened on, which may
// be other than where a search would lead (GIT_DIR, GIT_WORK_TREE,
// GIT_INDEX_FILE).
struct Location {
  std::string git_dir;
  std::string workdir;
  std::string index;
};

// The second half, on a handle of its own: libgit2 does not share one
// between threads. It reads its own copy of the index, since handing it the
// first handle's index would make that index the second handle's. The names
// come once the first thread has cut the halves, nothing when it found no cut.
std::optional<StatusEntries> second_half(const Location& location, const git_status_options& options,
                                         std::future<const std::vector<std::string>*> names, RepositoryPtr& handle) {
  // out() hands the handle over at the end of its statement.
  const bool opened =
      git_repository_open_ext(out(handle), location.git_dir.c_str(), GIT_REPOSITORY_OPEN_NO_SEARCH, nullptr) == 0;
  IndexPtr index;
  // Setting the work tree it already has leaks libgit2's copy of the path.
  const char* opened_workdir = opened ? git_repository_workdir(handle.get()) : nullptr;
  const bool same_workdir = opened_workdir != nullptr && location.workdir == opened_workdir;
  const bool ready = opened && add_environment_config(handle.get()) &&
                     (same_workdir ||
                      git_repository_set_workdir(handle.get(), location.workdir.c_str(), /*update_gitlink=*/0) == 0) &&
                     git_index_open(out(index), location.index.c_str()) == 0;
  const std::vector<std::string>* listed = names.get();
  if (!ready || listed == nullptr || git_repository_set_index(handle.get(), index.get()) < 0) return std::nullopt;
  return status_of(handle.get(), options, *listed);
}

// The path under which the status's paired walk places an entry.
std::string_view walk_path(const git_status_entry* entry) {
  const char* path = entry->head_to_index ? entry->head_to_index->new_file.path
                     : entry->index_to_workdir ? entry->index_to_workdir->old_file.path
                                               : nullptr;
  return path ? std::string_view(path) : std::string_view();
}

// Renames pair a file that left HEAD's tree with one that entered the index,
// over the whole tree; halves found none across them, nor perhaps the best
// pair within one.
bool may_pair_across(const StatusEntries& joined) {
  bool left = false;
  bool entered = false;
  for (const git_status_entry* entry : joined.entries) {
    left = left || (entry->status & (GIT_STATUS_INDEX_DELETED | GIT_STATUS_INDEX_RENAMED));
    entered = entered || (entry->status & (GIT_STATUS_INDEX_NEW | GIT_STATUS_INDEX_RENAMED));
  }
  return left && entered;
}

std::optional<StatusEntries> split_status(git_repository* repository, const git_status_options& options) {
  if (std::thread::hardware_concurrency() < 2 || (git_libgit2_features() & GIT_FEATURE_THREADS) == 0) return std::nullopt;
  const char* workdir = git_repository_workdir(repository);
  if (workdir == nullptr) return std::nullopt;
  IndexPtr index;
  if (git_repository_index(out(index), repository) < 0) return std::nullopt;
  // What the status would read first, done here so that the halves are cut
  // from the index both of them compare.
  if (git_index_read(index.get(), /*force=*/0) < 0) git_error_clear();
  const std::size_t entries = git_index_entrycount(index.get());
  const char* index_path = git_index_path(index.get());
  if (entries < std::max<std::size_t>(threshold.load(std::memory_order_relaxed), 1) || index_path == nullptr ||
      (git_index_caps(index.get()) & GIT_INDEX_CAPABILITY_IGNORE_CASE) != 0)
    return std::nullopt;

  Sides sides{.repository = repository, .index = index.get(), .head = {}, .workdir = workdir};
  if (ReferencePtr head; git_repository_head(out(head), repository) == 0)
    if (git_reference_peel(out<git_object>(sides.head), head.get(), GIT_OBJECT_TREE) < 0) sides.head.reset();
  git_error_clear();

  // The second handle opens and reads its index while this thread cuts the
  // work tree in halves.
  const Location location{.git_dir = git_repository_path(repository), .workdir = workdir, .index = index_path};
  RepositoryPtr second_handle;
  std::optional<StatusEntries> second;
  std::promise<const std::vector<std::string>*> second_names;
  std::thread worker;
  try {
    worker = std::thread([&, names = second_names.get_future()]() mutable {
      second = second_half(location, options, std::move(names), second_handle);
      git_error_clear();
    });
  } catch (const std::system_error&) {
    return std::nullopt;
  }
  const std::optional<Halves> names = halves(sides, entries);
  const bool cut = names && !names->first.empty() && !names->second.empty();
  second_names.set_value(cut ? &names->second : nullptr);
  std::optional<StatusEntries> first;
  if (cut) {
    git_status_options first_options = options;
    first_options.flags |= GIT_STATUS_OPT_NO_REFRESH;
    first = status_of(repository, first_options, names->first);
  }
  worker.join();
  if (!first || !second) {
    git_error_clear();
    return std::nullopt;
  }

  StatusEntries joined;
  joined.entries.reserve(first->entries.size() + second->entries.size());
  std::ranges::merge(first->entries, second->entries, std::back_inserter(joined.entries), std::less<>{}, walk_path,
                     walk_path);
  if (may_pair_across(joined)) {
    redone_count.fetch_add(1, std::memory_order_relaxed);
    return std::nullopt;
  }
  joined_count.fetch_add(1, std::memory_order_relaxed);
  // The second half's lists go before its handle, as from one status.
  joined.handles.push_back(std::move(second_handle));
  for (auto* half : {&*first, &*second})
    for (StatusListPtr& list : half->lists) joined.lists.push_back(std::move(list));
  return joined;
}

}  // namespace

std::optional<StatusEntries> read_status(git_repository* repository, const git_status_options& options,
                                         bool may_split) {
  if (may_split && options.pathspec.count == 0)
    if (auto split = split_status(repository, options)) return split;
  return whole_status(repository, options);
}

std::vector<std::string> status_path_list(const std::vector<std::string>& names) {
  // libgit2 walks its sorted path list alongside the sorted entries, and a
  // name like "a" sorts before "a-b" and "a.txt" while the files below it,
  // "a/...", sort after them: once past "a-b", it no longer finds "a" for
  // "a/x" and leaves that file out. "a/" sorts where the files below it do.
  std::vector<std::string> listed;
  listed.reserve(2 * names.size());
  for (const std::string& name : names) {
    listed.push_back(name);
    listed.push_back(name + '/');
  }
  std::ranges::sort(listed);
  listed.erase(std::unique(listed.begin(), listed.end()), listed.end());
  return listed;
}

std::size_t set_split_status_threshold(std::size_t entries) noexcept {
  return threshold.exchange(entries, std::memory_order_relaxed);
}

SplitStatusCounts split_status_counts() noexcept {
  return {.joined = joined_count.load(std::memory_order_relaxed), .redone = redone_count.load(std::memory_order_relaxed)};
}

}  // namespace repo
