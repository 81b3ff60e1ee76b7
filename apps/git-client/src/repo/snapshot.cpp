#include <algorithm>
#include <atomic>
#include <climits>
#include <ctime>
#include <string_view>
#include <unordered_map>
#include <utility>

#include <fmt/format.h>

#include "model/history_graph.hpp"
#include "repo/history_walk.hpp"
#include "repo/load_snapshot.hpp"
#include "repo/open.hpp"
#include "repo/operation_state.hpp"
#include "repo/plain_content.hpp"
#include "repo/readability.hpp"
#include "repo/shown_diffs.hpp"
#include "repo/snapshot_parts.hpp"
#include "repo/split_status.hpp"
#include "util/utf8.hpp"

namespace repo {
namespace {

using Duration = SnapshotTimings::Duration;

// Runs one step of the load, unless the caller gave up on it. The clock is
// read only when the caller asked for timings, so an ordinary load pays
// nothing for them.
template <class Step>
void run_step(SnapshotTimings* timings, const std::atomic<bool>* cancel, Duration SnapshotTimings::*slot,
              Step&& step) {
  if (cancel && cancel->load(std::memory_order_relaxed)) return;
  if (timings == nullptr) {
    step();
    return;
  }
  const auto start = std::chrono::steady_clock::now();
  step();
  timings->*slot += std::chrono::steady_clock::now() - start;
}

// The last non-empty component of a slash-separated path; libgit2 reports the
// work tree with a trailing slash, so a plain filename() would be empty.
std::string last_component(std::string_view path) {
  while (!path.empty() && path.back() == '/') path.remove_suffix(1);
  const std::size_t slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

void load_work_tree(const char* workdir, RepoSnapshot& snapshot) {
  if (workdir == nullptr) return;
  snapshot.path = util::lossy_utf8(workdir);
  snapshot.name = work_tree_name(workdir);
}

void load_identity(git_repository* repository, RepoSnapshot& snapshot) {
  ConfigPtr config;
  if (git_repository_config(out(config), repository) < 0) return;
  const auto read = [&](const char* key) {
    GitBuf value;
    if (git_config_get_string_buf(value.get(), config.get(), key) < 0) return std::string();
    return util::lossy_utf8(value.view());
  };
  snapshot.user_name = read("user.name");
  snapshot.user_email = read("user.email");
}

void load_head_label(git_repository* repository, RepoSnapshot& snapshot) {
  ReferencePtr head;
  if (git_repository_head(out(head), repository) < 0) {
    snapshot.head = "(no commits yet)";
    return;
  }
  if (git_reference_is_branch(head.get())) {
    snapshot.head = util::strict_utf8(git_reference_shorthand(head.get())).value_or("HEAD");
    return;
  }
  const git_oid* target = git_reference_target(head.get());
  snapshot.head = "detached @ " + (target ? short_id(*target) : std::string("HEAD"));
}

void load_operation(git_repository* repository, RepoSnapshot& snapshot) {
  auto state = read_operation_state(repository);
  if (!state || state->kind == RepoOperation::None) {
    git_error_clear();
    return;
  }
  snapshot.operation = state->kind;
  snapshot.operation_label = describe_operation(repository, *state);
  snapshot.prepared_message = prepared_message(repository);
}

// The raw paths, as the index has them, at which the status found the work
// tree to differ from the index in a way that the index-to-work-tree diff
// prints (untracked files print nothing). Nothing when there is no status.
using WorkTreeChanges = std::optional<std::vector<std::string>>;

constexpr unsigned int printed_work_tree_changes = GIT_STATUS_WT_MODIFIED | GIT_STATUS_WT_DELETED |
                                                   GIT_STATUS_WT_TYPECHANGE | GIT_STATUS_WT_RENAMED |
                                                   GIT_STATUS_CONFLICTED;

void note_work_tree_change(const git_status_entry& entry, std::vector<std::string>& paths) {
  if ((entry.status & printed_work_tree_changes) == 0) return;
  for (const git_diff_delta* delta : {entry.index_to_workdir, entry.head_to_index}) {
    if (delta == nullptr) continue;
    for (const char* path : {delta->old_file.path, delta->new_file.path})
      if (path != nullptr && *path != '\0' && (paths.empty() || paths.back() != path)) paths.emplace_back(path);
  }
}

// Index flags of the entry at `path`, 0 when there is none.
unsigned int index_flags(git_index* index, const char* path) {
  if (index == nullptr || path == nullptr) return 0;
  const git_index_entry* entry = git_index_get_bypath(index, path, 0);
  return entry ? entry->flags_extended : 0;
}

// With `paths`, only those paths (exact files, or directories with all they
// hold) are examined. `staged_paths` receives every path (raw) at which HEAD
// and the index differ, as the status found them.
WorkTreeChanges load_status(git_repository* repository, RepoSnapshot& snapshot,
                            const std::vector<std::string>* paths = nullptr,
                            std::vector<std::string>* staged_paths = nullptr) {
  // libgit2 knows neither sparse checkouts nor intent-to-add entries: a
  // skip-worktree entry would be listed as deleted, and an announced file as
  // staged although the commit leaves it out.
  IndexPtr index;
  if (git_index* raw_index = nullptr; git_repository_index(&raw_index, repository) == 0) index.reset(raw_index);
  git_status_options options = GIT_STATUS_OPTIONS_INIT;
  // Renames are found between HEAD and the index, as git status finds them.
  // A file moved in the work tree stays a deletion and an untracked file, as
  // git lists it: a pair of entries would stand for two paths that no single
  // stage or discard acts on together.
  options.flags |= GIT_STATUS_OPT_INCLUDE_UNTRACKED | GIT_STATUS_OPT_RECURSE_UNTRACKED_DIRS |
                   GIT_STATUS_OPT_RENAMES_HEAD_TO_INDEX;
  std::vector<char*> pathspec;
  if (paths) {
    pathspec.reserve(paths->size());
    for (const std::string& path : *paths) pathspec.push_back(const_cast<char*>(path.c_str()));
    options.flags |= GIT_STATUS_OPT_DISABLE_PATHSPEC_MATCH;
    options.pathspec = {pathspec.data(), pathspec.size()};
  }
  const std::optional<StatusEntries> status = read_status(repository, options, /*may_split=*/paths == nullptr);
  if (!status) return std::nullopt;

  std::vector<std::string> changed;
  for (const git_status_entry* found : status->entries) {
    git_status_entry entry = *found;
    const git_diff_delta* delta = entry.head_to_index ? entry.head_to_index : entry.index_to_workdir;
    if (delta == nullptr) continue;
    if (staged_paths != nullptr) {
      if (entry.head_to_index != nullptr)
        for (const char* path : {entry.head_to_index->old_file.path, entry.head_to_index->new_file.path})
          if (path != nullptr && *path != '\0') staged_paths->emplace_back(path);
      if ((entry.status & GIT_STATUS_CONFLICTED) && delta->old_file.path != nullptr)
        staged_paths->emplace_back(delta->old_file.path);
    }

    bool announced = false;
    if (entry.status & (GIT_STATUS_WT_DELETED | GIT_STATUS_INDEX_NEW)) {
      const unsigned int flags = index_flags(index.get(), delta->old_file.path);
      const auto without = [&](unsigned int flag) { entry.status = static_cast<git_status_t>(entry.status & ~flag); };
      if (flags & GIT_INDEX_ENTRY_SKIP_WORKTREE) without(GIT_STATUS_WT_DELETED);
      if ((flags & GIT_INDEX_ENTRY_INTENT_TO_ADD) && (entry.status & GIT_STATUS_INDEX_NEW)) {
        without(GIT_STATUS_INDEX_NEW);
        announced = true;
      }
    }
    note_work_tree_change(entry, changed);
    // Each side is listed under the path it holds the file at: a staged
    // rename under its new path, with the old one beside it, and the
    // work-tree side under the index's path. A name that is not UTF-8 is
    // shown lossily and kept byte for byte for the operations.
    const char* raw_index_path =
        entry.head_to_index ? entry.head_to_index->new_file.path : entry.index_to_workdir->old_file.path;
    const char* raw_renamed_from = (entry.status & GIT_STATUS_INDEX_RENAMED) && entry.head_to_index
                                       ? entry.head_to_index->old_file.path
                                       : nullptr;
    const char* raw_work_path = entry.index_to_workdir ? entry.index_to_workdir->old_file.path : raw_index_path;
    if (raw_index_path == nullptr || *raw_index_path == '\0') continue;
    if (raw_work_path == nullptr || *raw_work_path == '\0') raw_work_path = raw_index_path;

    const unsigned int status = entry.status;
    const auto add = [&](std::vector<FileEntry>& list_of, ChangeArea area, ChangeKind kind) {
      const bool index_side = &list_of == &snapshot.staged;
      const std::string_view raw = index_side ? raw_index_path : raw_work_path;
      FileEntry file{.path = util::lossy_utf8(raw), .old_path = std::nullopt, .additions = 0, .deletions = 0,
                     .area = area, .kind = kind, .raw_path = {}, .raw_old_path = std::nullopt};
      if (file.path != raw) file.raw_path = raw;
      if (index_side && kind == ChangeKind::Renamed && raw_renamed_from != nullptr) {
        file.old_path = util::lossy_utf8(raw_renamed_from);
        if (*file.old_path != raw_renamed_from) file.raw_old_path = raw_renamed_from;
      }
      list_of.push_back(std::move(file));
    };

    // A conflicted path belongs to the staged list, yet resolving it is work
    // still to be done in the work tree, hence its unstaged area.
    if (status & GIT_STATUS_CONFLICTED) add(snapshot.staged, ChangeArea::Unstaged, ChangeKind::Conflicted);
    else if (status & GIT_STATUS_INDEX_NEW) add(snapshot.staged, ChangeArea::Staged, ChangeKind::Added);
    // A rename whose content changed as well carries the modified flag too;
    // it is still the rename of two paths that git lists.
    else if (status & GIT_STATUS_INDEX_RENAMED) add(snapshot.staged, ChangeArea::Staged, ChangeKind::Renamed);
    else if (status & GIT_STATUS_INDEX_MODIFIED) add(snapshot.staged, ChangeArea::Staged, ChangeKind::Modified);
    else if (status & GIT_STATUS_INDEX_DELETED) add(snapshot.staged, ChangeArea::Staged, ChangeKind::Deleted);

    // An intent-to-add file is still to be added, as git's status shows it.
    if (status & GIT_STATUS_WT_NEW) add(snapshot.untracked, ChangeArea::Untracked, ChangeKind::Untracked);
    else if (announced && !(status & GIT_STATUS_WT_DELETED)) add(snapshot.unstaged, ChangeArea::Unstaged, ChangeKind::Added);
    else if (status & GIT_STATUS_WT_MODIFIED) add(snapshot.unstaged, ChangeArea::Unstaged, ChangeKind::Modified);
    else if (status & GIT_STATUS_WT_DELETED) add(snapshot.unstaged, ChangeArea::Unstaged, ChangeKind::Deleted);
  }
  return changed;
}

// The path a delta is filed under: its new side, else its old side.
std::string delta_path(const git_diff_delta* delta) {
  const char* path = delta->new_file.path ? delta->new_file.path : delta->old_file.path;
  return util::lossy_utf8(path);
}

// Patch texts of one diff, one per file, in the order the files were printed.
struct PatchTexts {
  std::vector<std::pair<std::string, std::string>> files;
  std::unordered_map<std::string, std::size_t> index_of;
  // The printer hands over every line of a delta before the next delta, so
  // remembering the last one avoids a path lookup per line.
  const git_diff_delta* last_delta = nullptr;
  std::string* last_text = nullptr;

  std::string* text_for(const git_diff_delta* delta) {
    if (delta == last_delta) return last_text;
    last_delta = delta;
    last_text = nullptr;
    if (delta == nullptr) return nullptr;
    std::string path = delta_path(delta);
    if (path.empty()) return nullptr;
    auto [it, inserted] = index_of.try_emplace(path, files.size());
    if (inserted) files.emplace_back(std::move(path), std::string());
    last_text = &files[it->second].second;
    return last_text;
  }
};

int append_patch_line(const git_diff_delta* delta, const git_diff_hunk*, const git_diff_line* line, void* payload) {
  auto& texts = *static_cast<PatchTexts*>(payload);
  std::string* text = texts.text_for(delta);
  if (text == nullptr) return 0;
  switch (line->origin) {
    case GIT_DIFF_LINE_CONTEXT:
    case GIT_DIFF_LINE_ADDITION:
    case GIT_DIFF_LINE_DELETION: text->push_back(line->origin); break;
    case GIT_DIFF_LINE_FILE_HDR:
    case GIT_DIFF_LINE_HUNK_HDR:
    case GIT_DIFF_LINE_BINARY:
    case GIT_DIFF_LINE_CONTEXT_EOFNL:
    case GIT_DIFF_LINE_ADD_EOFNL:
    case GIT_DIFF_LINE_DEL_EOFNL: break;
    default: text->push_back(' '); break;
  }
  const std::string_view content(line->content, line->content_len);
  // Content in another encoding is read lossily rather than dropped: dropping
  // it would take its line break along, merge the line into the next one and
  // throw the file's counts and line numbers off.
  if (util::is_valid_utf8(content)) text->append(content);
  else text->append(util::lossy_utf8(content));
  return 0;
}

// The first entry of a file list under each path. The list must not change
// while the index is in use.
using EntriesByPath = std::unordered_map<std::string_view, FileEntry*>;

EntriesByPath first_entries(std::vector<FileEntry>& list) {
  EntriesByPath by_path;
  by_path.reserve(list.size());
  for (FileEntry& entry : list) by_path.try_emplace(entry.path, &entry);
  return by_path;
}

FileEntry* find_entry(const EntriesByPath& entries, const std::string& path) {
  const auto it = entries.find(path);
  return it == entries.end() ? nullptr : it->second;
}

}  // namespace

int find_staged_renames(git_diff* diff) {
  git_diff_find_options options;
  git_diff_find_options_init(&options, GIT_DIFF_FIND_OPTIONS_VERSION);
  // Renames at the default threshold, whatever the configuration says, and
  // no rewrite broken up: git's status and `diff --cached -M` keep a
  // rewritten file one modification even when its new content came from a
  // deleted file, and so do the lists.
  options.flags = GIT_DIFF_FIND_RENAMES;
  return git_diff_find_similar(diff, &options);
}

namespace {

enum class Whitespace : bool { Kept = false, Ignored = true };

void collect(git_diff* diff, RepoSnapshot& snapshot, bool staged, Whitespace whitespace) {
  PatchTexts texts;
  if (git_diff_print(diff, GIT_DIFF_FORMAT_PATCH, git_callback<append_patch_line>, &texts) < 0) {
    // A diff that fails part way still yields the files printed so far.
    git_error_clear();
  }
  if (texts.files.empty()) return;

  // Status of the first delta filed under each path, and the first entry of
  // each list under each path, looked up once instead of per file.
  std::unordered_map<std::string, const git_diff_delta*> first_status;
  const std::size_t deltas = git_diff_num_deltas(diff);
  first_status.reserve(deltas);
  for (std::size_t i = 0; i < deltas; ++i) {
    const git_diff_delta* delta = git_diff_get_delta(diff, i);
    if (delta != nullptr) first_status.try_emplace(delta_path(delta), delta);
  }
  EntriesByPath staged_entries, unstaged_entries, untracked_entries;
  // The lists count what is to be staged, white space and all.
  if (whitespace == Whitespace::Kept) {
    if (staged) {
      staged_entries = first_entries(snapshot.staged);
    } else {
      unstaged_entries = first_entries(snapshot.unstaged);
      untracked_entries = first_entries(snapshot.untracked);
    }
  }

  for (auto& [path, text] : texts.files) {
    diff::FileDiff file = diff::file_diff_from_patch(path, text);
    if (auto it = first_status.find(path); it != first_status.end()) {
      const git_delta_t status = it->second->status;
      if (status == GIT_DELTA_ADDED || status == GIT_DELTA_UNTRACKED) file.is_new = true;
      else if (status == GIT_DELTA_DELETED) file.is_deleted = true;
      else if (status == GIT_DELTA_RENAMED && it->second->old_file.path != nullptr)
        file.old_path = util::lossy_utf8(it->second->old_file.path);
    }

    FileEntry* entry = staged ? find_entry(staged_entries, path) : find_entry(unstaged_entries, path);
    if (entry == nullptr && !staged) entry = find_entry(untracked_entries, path);
    if (entry != nullptr) {
      entry->additions = diff::additions(file);
      entry->deletions = diff::deletions(file);
    }
    // A file whose hunks all went with its white space shows none.
    if (whitespace == Whitespace::Ignored && file.hunks.empty() && !file.is_binary) continue;
    if (whitespace == Whitespace::Ignored) snapshot.diffs_ignoring_whitespace.insert_or_assign(DiffKey{path, staged}, std::move(file));
    else snapshot.diffs.insert_or_assign(DiffKey{path, staged}, std::move(file));
  }
}

}  // namespace

void collect_diffs(git_diff* diff, RepoSnapshot& snapshot, bool staged) {
  collect(diff, snapshot, staged, Whitespace::Kept);
}

namespace {

// What collect does for every file, but only counting the lines of each
// through its patch and noting what its diff is made of, to be built when it
// is first read.
// `plain`, on the unstaged side, tells which files may be read as they are
// on disk rather than through libgit2's patch.
void note_diffs(git_repository* repository, git_diff* diff, RepoSnapshot& snapshot, bool staged,
                PlainContent* plain = nullptr) {
  const DeltaHeaders headers = delta_headers(diff);
  const char* workdir = git_repository_workdir(repository);
  std::vector<std::optional<PlainPatch>> plain_made;
  if (plain != nullptr) {
    std::vector<std::size_t> wanted;
    for (std::size_t i = 0; i < git_diff_num_deltas(diff); ++i) {
      const git_diff_delta* delta = git_diff_get_delta(diff, i);
      if (delta != nullptr && prints_patch(*delta) && delta->new_file.path != nullptr &&
          plain->holds(delta->new_file.path))
        wanted.push_back(i);
    }
    // The options the unstaged diff is made with, but for its path list.
    plain_made = plain_patches(repository, diff, wanted, unstaged_diff_options(nullptr));
  }
  ReadContents read;
  struct Counts {
    std::size_t additions = 0;
    std::size_t deletions = 0;
  };
  std::vector<std::pair<std::string, Counts>> noted;
  std::unordered_map<std::string, std::size_t> index_of;
  const std::size_t deltas = git_diff_num_deltas(diff);
  for (std::size_t i = 0; i < deltas; ++i) {
    const git_diff_delta* delta = git_diff_get_delta(diff, i);
    if (delta == nullptr || !prints_patch(*delta)) continue;
    Counts counts;
    if (i < plain_made.size() && plain_made[i]) {
      counts = {plain_made[i]->additions, plain_made[i]->deletions};
      read.emplace(i, ReadContent{plain_made[i]->new_id, plain_made[i]->binary});
    } else {
      PatchPtr patch;
      // Printing stops at the first file that fails, and so does this.
      if (git_patch_from_diff(out(patch), diff, i) < 0) {
        git_error_clear();
        break;
      }
      if (patch && git_patch_line_stats(nullptr, &counts.additions, &counts.deletions, patch.get()) < 0)
        git_error_clear();
    }
    std::string path = delta_path(delta);
    if (path.empty()) continue;
    auto [it, inserted] = index_of.try_emplace(path, noted.size());
    if (inserted) noted.emplace_back(std::move(path), Counts{});
    noted[it->second].second.additions += counts.additions;
    noted[it->second].second.deletions += counts.deletions;
  }
  if (noted.empty()) return;

  EntriesByPath first, also;
  if (staged) {
    first = first_entries(snapshot.staged);
  } else {
    first = first_entries(snapshot.unstaged);
    also = first_entries(snapshot.untracked);
  }
  auto makeups = file_makeups(diff, headers, staged, workdir, &read);
  const auto builder = diff_builder(repository);
  for (auto& [path, counts] : noted) {
    FileEntry* entry = find_entry(first, path);
    if (entry == nullptr && !staged) entry = find_entry(also, path);
    if (entry != nullptr) {
      entry->additions = static_cast<std::uint32_t>(std::min<std::size_t>(counts.additions, UINT32_MAX));
      entry->deletions = static_cast<std::uint32_t>(std::min<std::size_t>(counts.deletions, UINT32_MAX));
    }
    FileMakeup& makeup = makeups[path];
    snapshot.diffs.insert_pending(DiffKey{path, staged},
                                  DiffSource{std::move(makeup.identity), std::move(makeup.paths), builder,
                                             std::move(makeup.stamp)});
  }
}

void load_unstaged_diff(git_repository* repository, const WorkTreeChanges& changes, RepoSnapshot& snapshot,
                        Whitespace whitespace = Whitespace::Kept) {
  // The status has just compared the whole work tree with the index; the diff
  // only needs to print the paths it found changed. Limiting it to them as
  // exact paths spares a second scan of every file, which would otherwise
  // double the cost of a load in a large work tree.
  if (changes && changes->empty()) return;
  std::vector<char*> pathspec;
  if (changes) {
    pathspec.reserve(changes->size());
    for (const std::string& path : *changes) pathspec.push_back(const_cast<char*>(path.c_str()));
  }

  IndexPtr index;
  if (git_repository_index(out(index), repository) < 0) return;
  git_diff_options options = unstaged_diff_options(changes ? &pathspec : nullptr);
  if (whitespace == Whitespace::Ignored) options.flags |= GIT_DIFF_IGNORE_WHITESPACE;
  DiffPtr diff;
  if (git_diff_index_to_workdir(out(diff), repository, index.get(), &options) < 0) return;
  if (whitespace == Whitespace::Ignored) {
    collect(diff.get(), snapshot, false, whitespace);
    return;
  }
  PlainContent plain(repository, index.get());
  note_diffs(repository, diff.get(), snapshot, false, &plain);
}

// HEAD's tree against the index, renames found as the status finds them;
// only `paths` (exact paths) when given. Nothing when it cannot be read.
DiffPtr staged_diff(git_repository* repository, Whitespace whitespace, const std::vector<std::string>* paths = nullptr) {
  // Without a HEAD tree every index entry is an addition, as on an unborn branch.
  TreePtr head_tree;
  ReferencePtr head;
  if (git_repository_head(out(head), repository) == 0) {
    // The tree stays empty when HEAD names none.
    (void)git_reference_peel(out<git_object>(head_tree), head.get(), GIT_OBJECT_TREE);
  }
  IndexPtr index;
  if (git_repository_index(out(index), repository) < 0) return nullptr;
  std::vector<char*> pathspec;
  if (paths) {
    pathspec.reserve(paths->size());
    for (const std::string& path : *paths) pathspec.push_back(const_cast<char*>(path.c_str()));
  }
  git_diff_options options = staged_diff_options(paths ? &pathspec : nullptr);
  if (whitespace == Whitespace::Ignored) options.flags |= GIT_DIFF_IGNORE_WHITESPACE;
  DiffPtr diff;
  if (git_diff_tree_to_index(out(diff), repository, head_tree.get(), index.get(), &options) < 0) return nullptr;
  if (find_staged_renames(diff.get()) < 0) git_error_clear();
  return diff;
}

// With `paths` (raw), only those: HEAD's tree is then read only along them.
void load_staged_diff(git_repository* repository, RepoSnapshot& snapshot, Whitespace whitespace = Whitespace::Kept,
                      const std::vector<std::string>* paths = nullptr) {
  std::vector<std::string> listed;
  if (paths != nullptr) {
    if (paths->empty()) return;
    listed = status_path_list(*paths);
  }
  const DiffPtr diff = staged_diff(repository, whitespace, paths != nullptr ? &listed : nullptr);
  if (!diff) return;
  if (whitespace == Whitespace::Ignored) collect(diff.get(), snapshot, true, whitespace);
  else note_diffs(repository, diff.get(), snapshot, true);
}

}  // namespace

DecorationMap load_decorations(git_repository* repository) {
  DecorationMap decorations;
  ReferencePtr head;
  if (git_repository_head(out(head), repository) == 0) {
    if (const git_oid* target = git_reference_target(head.get()))
      decorations[full_id(*target)].push_back(Decoration{"HEAD", DecorationKind::Head});
  }

  ReferenceIteratorPtr iterator;
  if (git_reference_iterator_new(out(iterator), repository) < 0) return decorations;
  for (;;) {
    ReferencePtr ref;
    const int rc = git_reference_next(out(ref), iterator.get());
    if (rc == GIT_ITEROVER) break;
    if (rc < 0) {
      // A reference that fails to load is skipped; the iterator has moved on.
      continue;
    }
    const git_oid* target = git_reference_target(ref.get());
    if (target == nullptr) continue;
    std::string label = util::strict_utf8(git_reference_shorthand(ref.get())).value_or(std::string());
    if (label.empty() || label == "HEAD") continue;
    DecorationKind kind = DecorationKind::LocalBranch;
    git_oid decorated = *target;
    if (git_reference_is_tag(ref.get())) {
      kind = DecorationKind::Tag;
      // An annotated tag names its tag object; the label belongs on the
      // commit that object points at, where the history shows it.
      ObjectPtr peeled;
      if (git_reference_peel(out(peeled), ref.get(), GIT_OBJECT_COMMIT) == 0) {
        decorated = *git_object_id(peeled.get());
      } else {
        git_error_clear();
      }
    } else if (git_reference_is_remote(ref.get())) {
      kind = DecorationKind::RemoteBranch;
    }
    decorations[full_id(decorated)].push_back(Decoration{std::move(label), kind});
  }
  return decorations;
}

namespace {

std::string commit_body(const char* message) {
  auto text = util::strict_utf8(message);
  if (!text) return {};
  const std::size_t line_break = text->find('\n');
  if (line_break == std::string::npos) return {};
  return std::string(util::trim(std::string_view(*text).substr(line_break + 1)));
}

}  // namespace

CommitSummary summarize_commit(git_commit* commit, const git_oid& id, const DecorationMap& decorations) {
  CommitSummary summary;
  summary.id = full_id(id);
  if (const git_signature* author = git_commit_author(commit)) {
    summary.author_name = util::strict_utf8(author->name).value_or("?");
    summary.author_email = util::strict_utf8(author->email).value_or(std::string());
  } else {
    summary.author_name = "?";
  }
  summary.summary = util::strict_utf8(git_commit_summary(commit)).value_or(std::string());
  summary.body = commit_body(git_commit_message(commit));
  const unsigned int parents = git_commit_parentcount(commit);
  summary.parents.reserve(parents);
  for (unsigned int p = 0; p < parents; ++p) {
    if (const git_oid* parent = git_commit_parent_id(commit, p)) summary.parents.push_back(full_id(*parent));
  }
  summary.time = git_commit_time(commit);
  summary.relative_time = relative_time(summary.time, static_cast<std::int64_t>(std::time(nullptr)));
  if (auto it = decorations.find(summary.id); it != decorations.end()) summary.decorations = it->second;
  return summary;
}

namespace {

// Whether a commit read from the object database is the one the walk saw in
// the commit-graph.
bool agrees_with_walk(git_commit* commit, const HistoryCommit& walked) {
  if (git_commit_time(commit) != walked.time) return false;
  const unsigned int parents = git_commit_parentcount(commit);
  if (parents != walked.parents.size()) return false;
  for (unsigned int p = 0; p < parents; ++p) {
    const git_oid* parent = git_commit_parent_id(commit, p);
    if (parent == nullptr || !git_oid_equal(parent, &walked.parents[p])) return false;
  }
  return true;
}

// The commits the history walk lists first, each read for its message, up to
// `limit`.
std::vector<std::pair<git_oid, CommitPtr>> read_listed_commits(git_repository* repository, std::size_t limit,
                                                               HistoryScope scope) {
  // The listed commits are read for their messages anyway, which checks the
  // commit-graph where it matters most: one that disagrees with the objects
  // is stale or damaged, and the walk runs again without it.
  std::vector<std::pair<git_oid, CommitPtr>> commits;
  for (const UseCommitGraph use_graph : {UseCommitGraph::Yes, UseCommitGraph::No}) {
    commits.clear();
    bool trusted = true;
    for (const HistoryCommit& walked : walk_history(repository, limit, use_graph, scope)) {
      CommitPtr commit;
      if (git_commit_lookup(out(commit), repository, &walked.id) < 0) {
        if (walked.from_graph) trusted = false;
        if (!trusted) break;
        continue;
      }
      if (walked.from_graph && !agrees_with_walk(commit.get(), walked)) {
        trusted = false;
        break;
      }
      commits.emplace_back(walked.id, std::move(commit));
    }
    if (trusted) break;
  }
  return commits;
}

// The history list's rows from `from` on, and whether more follow.
HistoryRows list_history(git_repository* repository, const DecorationMap& decorations, const HistoryOptions& history,
                         std::size_t from) {
  const HistoryScope scope = history.current_branch ? HistoryScope::CurrentBranch : HistoryScope::AllBranches;
  std::size_t length = std::max(history.length, from);
  // One more than wanted tells whether the list goes on.
  auto commits = read_listed_commits(repository, length + 1, scope);
  if (length > max_snapshot_commits && from == 0) {
    // A longer list is kept only while its first rows stand where they were.
    const std::size_t compared = std::min({max_snapshot_commits, history.shown.size(), commits.size()});
    bool same = compared > 0;
    for (std::size_t i = 0; same && i < compared; ++i) same = full_id(commits[i].first) == history.shown[i];
    if (!same) length = max_snapshot_commits;
  }
  HistoryRows out;
  out.continues = commits.size() > length;
  for (std::size_t i = from; i < std::min(length, commits.size()); ++i)
    out.rows.push_back(summarize_commit(commits[i].second.get(), commits[i].first, decorations));
  return out;
}

void load_commits(git_repository* repository, const DecorationMap& decorations, const HistoryOptions& history,
                  RepoSnapshot& snapshot) {
  HistoryRows listed = list_history(repository, decorations, history, 0);
  snapshot.commits = std::move(listed.rows);
  snapshot.history_continues = listed.continues;
  snapshot.history_current_branch = history.current_branch;
}

// libgit2 1.5 leaks a regex match block (some 20 KB each) for every
// configuration entry that a pattern search passes over, and git_remote_list,
// git_remote_lookup and git_branch_upstream all search that way. A snapshot is
// loaded after every operation, so the remotes and upstreams are read here
// from a configuration snapshot with plain lookups and a plain iteration
// instead, following the same rules.

std::optional<std::string> config_string(git_config* config, const std::string& key) {
  GitBuf value;
  if (git_config_get_string_buf(value.get(), config, key.c_str()) < 0) return std::nullopt;
  return std::string(value.view());
}

bool config_has(git_config* config, const std::string& key) {
  ConfigEntryPtr entry;
  if (git_config_get_entry(out(entry), config, key.c_str()) < 0) return false;
  return true;
}

// Visits every entry; names come with section and variable in lower case.
template <class Visit>
void for_each_config_entry(git_config* config, Visit&& visit) {
  ConfigIteratorPtr iterator;
  if (git_config_iterator_new(out(iterator), config) < 0) return;
  git_config_entry* entry = nullptr;
  while (git_config_next(&entry, iterator.get()) == 0)
    visit(std::string_view(entry->name), entry->value ? std::string_view(entry->value) : std::string_view());
}

// Remote names, sorted and without repeats: every remote.<name>.url and
// remote.<name>.pushurl names one.
std::vector<std::string> remote_names(git_config* config) {
  std::vector<std::string> names;
  for_each_config_entry(config, [&](std::string_view key, std::string_view) {
    constexpr std::string_view prefix = "remote.";
    if (!key.starts_with(prefix)) return;
    const std::size_t last_dot = key.rfind('.');
    if (last_dot < prefix.size()) return;
    const std::string_view variable = key.substr(last_dot + 1);
    if (variable != "url" && variable != "pushurl") return;
    names.emplace_back(key.substr(prefix.size(), last_dot - prefix.size()));
  });
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  return names;
}

// A remote is known when its name is valid and it has a url or a pushurl.
bool remote_exists(git_config* config, const std::string& name) {
  int valid = 0;
  if (git_remote_name_is_valid(&valid, name.c_str()) < 0 || !valid) return false;
  return config_has(config, "remote." + name + ".url") || config_has(config, "remote." + name + ".pushurl");
}

// The url rewritten by the longest matching url.<base>.insteadOf prefix.
std::string apply_instead_of(git_config* config, const std::string& url) {
  std::size_t best = 0;
  std::string replacement;
  for_each_config_entry(config, [&](std::string_view key, std::string_view value) {
    constexpr std::string_view prefix = "url.", suffix = ".insteadof";
    if (!key.starts_with(prefix) || !key.ends_with(suffix) || key.size() < prefix.size() + suffix.size()) return;
    if (!std::string_view(url).starts_with(value) || value.size() <= best) return;
    best = value.size();
    replacement = key.substr(prefix.size(), key.size() - prefix.size() - suffix.size());
  });
  return best == 0 ? url : replacement + url.substr(best);
}

// The full name of the reference a local branch's upstream is: the merge
// reference itself for the remote ".", else the merge reference mapped by the
// first of the remote's fetch refspecs that matches it.
int collect_config_value(const git_config_entry* entry, void* payload) {
  static_cast<std::vector<std::string>*>(payload)->emplace_back(entry->value ? entry->value : "");
  return 0;
}

std::optional<std::string> upstream_reference_name(git_config* config, const std::string& branch) {
  const auto remote = config_string(config, "branch." + branch + ".remote");
  const auto merge = config_string(config, "branch." + branch + ".merge");
  if (!remote || !merge || remote->empty() || merge->empty()) return std::nullopt;
  if (*remote == ".") return merge;
  if (!remote_exists(config, *remote)) return std::nullopt;

  std::vector<std::string> fetch_specs;
  const int rc = git_config_get_multivar_foreach(config, ("remote." + *remote + ".fetch").c_str(), nullptr,
                                                 git_callback<collect_config_value>, &fetch_specs);
  if (rc < 0 && rc != GIT_ENOTFOUND) return std::nullopt;
  for (const std::string& text : fetch_specs) {
    RefspecPtr spec;
    // A remote with a refspec that does not parse cannot be used at all.
    if (git_refspec_parse(out(spec), text.c_str(), /*is_fetch=*/1) < 0) return std::nullopt;
    if (!git_refspec_src_matches(spec.get(), merge->c_str())) continue;
    GitBuf mapped;
    if (git_refspec_transform(mapped.get(), spec.get(), merge->c_str()) < 0) return std::nullopt;
    return std::string(mapped.view());
  }
  return std::nullopt;
}

void load_branches(git_repository* repository, RepoSnapshot& snapshot) {
  ConfigPtr config;
  if (git_repository_config_snapshot(out(config), repository) < 0) return;
  BranchIteratorPtr iterator;
  if (git_branch_iterator_new(out(iterator), repository, GIT_BRANCH_ALL) < 0) return;
  for (;;) {
    ReferencePtr ref;
    git_branch_t type{};
    const int rc = git_branch_next(out(ref), &type, iterator.get());
    if (rc == GIT_ITEROVER) break;
    if (rc < 0) continue;

    const char* raw_name = nullptr;
    if (git_branch_name(&raw_name, ref.get()) < 0) continue;
    auto name = util::strict_utf8(raw_name);
    if (!name) continue;

    BranchEntry branch;
    branch.name = std::move(*name);
    branch.is_remote = type == GIT_BRANCH_REMOTE;
    branch.is_current = !branch.is_remote && branch.name == snapshot.head;
    const git_oid* tip = git_reference_target(ref.get());
    if (tip) branch.tip = short_id(*tip);

    ReferencePtr upstream;
    const auto upstream_ref = branch.is_remote ? std::nullopt : upstream_reference_name(config.get(), raw_name);
    if (upstream_ref && git_reference_lookup(out(upstream), repository, upstream_ref->c_str()) == 0) {
      const char* upstream_name = nullptr;
      if (git_branch_name(&upstream_name, upstream.get()) == 0) branch.upstream = util::lossy_utf8(upstream_name);
      const git_oid* upstream_tip = git_reference_target(upstream.get());
      std::size_t ahead = 0, behind = 0;
      if (tip && upstream_tip && git_graph_ahead_behind(&ahead, &behind, repository, tip, upstream_tip) == 0) {
        branch.ahead = static_cast<std::uint32_t>(std::min<std::size_t>(ahead, UINT32_MAX));
        branch.behind = static_cast<std::uint32_t>(std::min<std::size_t>(behind, UINT32_MAX));
      }
    }
    snapshot.branches.push_back(std::move(branch));
  }
}

void load_tags(git_repository* repository, RepoSnapshot& snapshot) {
  GitStrArray names;
  if (git_tag_list(names.get(), repository) < 0) return;
  snapshot.tags.reserve(names.size());
  for (std::size_t i = 0; i < names.size(); ++i) {
    auto name = util::strict_utf8(names[i]);
    if (!name) continue;
    TagEntry tag;
    tag.name = std::move(*name);
    ObjectPtr object;
    // The tag object itself, not what it points at: an annotated tag shows
    // its own id and message.
    if (git_revparse_single(out(object), repository, ("refs/tags/" + tag.name).c_str()) == 0) {
      tag.target = short_id(*git_object_id(object.get()));
      if (git_object_type(object.get()) == GIT_OBJECT_TAG) {
        if (const char* message = git_tag_message(reinterpret_cast<git_tag*>(object.get())))
          tag.message = std::string(util::trim(util::lossy_utf8(message)));
      }
    }
    snapshot.tags.push_back(std::move(tag));
  }
}

int append_stash(std::size_t index, const char* message, const git_oid* id, void* payload) {
  auto& stashes = *static_cast<std::vector<StashEntry>*>(payload);
  StashEntry stash;
  // A message in another encoding is still listed, readably, so that every
  // stash can be seen and applied by its index.
  stash.message = util::lossy_utf8(message);
  constexpr std::string_view prefix = "WIP on ";
  if (std::string_view(stash.message).starts_with(prefix)) {
    const std::string_view rest = std::string_view(stash.message).substr(prefix.size());
    stash.branch = std::string(rest.substr(0, rest.find(':')));
  }
  stash.index = index;
  if (id != nullptr) stash.id = full_id(*id);
  stashes.push_back(std::move(stash));
  return 0;
}

void load_stashes(git_repository* repository, RepoSnapshot& snapshot) {
  // Stash enumeration gets a handle of its own that nothing else has used.
  const char* git_dir = git_repository_path(repository);
  if (git_dir == nullptr) return;
  RepositoryPtr stash_repository;
  if (git_repository_open(out(stash_repository), git_dir) < 0) return;
  if (!add_environment_config(stash_repository.get())) return;
  (void)git_stash_foreach(stash_repository.get(), git_callback<append_stash>, &snapshot.stashes);
}

void load_remotes(git_repository* repository, RepoSnapshot& snapshot) {
  ConfigPtr config;
  if (git_repository_config_snapshot(out(config), repository) < 0) return;
  for (std::string& raw_name : remote_names(config.get())) {
    auto name = util::strict_utf8(raw_name);
    if (!name || !remote_exists(config.get(), *name)) continue;
    RemoteEntry entry;
    entry.name = std::move(*name);
    const auto url = config_string(config.get(), "remote." + entry.name + ".url");
    if (url && !url->empty()) entry.url = util::strict_utf8(apply_instead_of(config.get(), *url)).value_or(std::string());
    snapshot.remotes.push_back(std::move(entry));
  }
}

}  // namespace

bool load_work_tree_part(git_repository* repository, const std::vector<std::string>& paths, RepoSnapshot& part) {
  const std::vector<std::string> listed = status_path_list(paths);
  const WorkTreeChanges changes = load_status(repository, part, &listed);
  if (!changes) {
    git_error_clear();
    return false;
  }
  load_unstaged_diff(repository, changes, part);
  git_error_clear();
  return true;
}

bool load_index_part(git_repository* repository, const std::vector<std::string>& paths,
                     const std::vector<FileEntry>& others, RepoSnapshot& part) {
  // A rename pairs a file that left HEAD's tree (deleted, or rewritten so
  // far that it counts as one) with one that entered the index (added, or
  // rewritten: the new content of a rewrite pairs as an added file's would).
  // The others were listed without any pair, so a new pair needs one of
  // these paths; the diff of these paths and of every file they could pair
  // with tells.
  const auto kind_in = [](const std::vector<FileEntry>& list, auto&& wanted) {
    return std::ranges::any_of(list, [&](const FileEntry& entry) { return wanted(entry.kind); });
  };
  const auto source = [](ChangeKind kind) { return kind == ChangeKind::Deleted || kind == ChangeKind::Modified; };
  const auto target = [](ChangeKind kind) { return kind == ChangeKind::Added || kind == ChangeKind::Modified; };
  const auto paired = [](ChangeKind kind) { return kind == ChangeKind::Renamed || kind == ChangeKind::Conflicted; };
  if (kind_in(part.staged, paired) || kind_in(others, paired)) return false;
  std::vector<std::string> compared = paths;
  const bool new_source = kind_in(part.staged, source);
  const bool new_target = kind_in(part.staged, target);
  for (const FileEntry& entry : others)
    if ((new_target && source(entry.kind)) || (new_source && target(entry.kind)))
      compared.push_back(operation_path(entry));
  // Beyond that, comparing costs about what the whole staged side does.
  if (compared.size() - paths.size() > 256) return false;

  const DiffPtr diff = staged_diff(repository, Whitespace::Kept, &compared);
  if (!diff) {
    git_error_clear();
    return false;
  }
  for (std::size_t i = 0, n = git_diff_num_deltas(diff.get()); i < n; ++i) {
    const git_diff_delta* delta = git_diff_get_delta(diff.get(), i);
    if (delta == nullptr || delta->status == GIT_DELTA_RENAMED || delta->status == GIT_DELTA_COPIED) return false;
  }
  note_diffs(repository, diff.get(), part, true);
  git_error_clear();
  return true;
}

std::string relative_time(std::int64_t commit_time, std::int64_t now) {
  if (commit_time > now) return "just now";
  // A forged commit time far in the past must not overflow the difference.
  std::int64_t d = 0;
  if (__builtin_sub_overflow(now, commit_time, &d)) d = INT64_MAX;
  struct Unit {
    std::int64_t below;
    std::int64_t seconds;
    const char* name;
  };
  static constexpr Unit units[] = {
      {3600, 60, "minute"},         {86400, 3600, "hour"},        {604800, 86400, "day"},
      {2592000, 604800, "week"},    {31536000, 2592000, "month"}, {INT64_MAX, 31536000, "year"},
  };
  if (d < 60) return "just now";
  for (const Unit& unit : units) {
    if (d < unit.below || unit.below == INT64_MAX) {
      const std::int64_t n = d / unit.seconds;
      return fmt::format("{} {}{} ago", n, unit.name, n >= 2 ? "s" : "");
    }
  }
  return "just now";  // not reached: the last unit takes every remaining age
}

void load_diffs_ignoring_whitespace(const std::string& path, RepoSnapshot& snapshot) {
  snapshot.diffs_ignoring_whitespace.clear();
  snapshot.has_diffs_ignoring_whitespace = false;
  // Asked once per snapshot, whatever comes of it: a repository that cannot
  // be read now would not be read on the next frame either. Without them the
  // view shows the whole diffs, as they are.
  snapshot.diffs_ignoring_whitespace_asked = true;
  if (snapshot.unreadable) return;
  auto opened = open_repository(path);
  if (!opened) {
    git_error_clear();
    return;
  }
  snapshot.has_diffs_ignoring_whitespace = true;
  // The paths the snapshot lists, so that the work tree is not scanned again.
  std::vector<std::string> paths;
  paths.reserve(snapshot.unstaged.size() + snapshot.untracked.size());
  for (const auto* list : {&snapshot.unstaged, &snapshot.untracked})
    for (const FileEntry& entry : *list) paths.push_back(operation_path(entry));
  load_unstaged_diff(opened->get(), WorkTreeChanges(std::move(paths)), snapshot, Whitespace::Ignored);
  load_staged_diff(opened->get(), snapshot, Whitespace::Ignored);
  git_error_clear();
}

std::string work_tree_name(std::string_view workdir) {
  std::string name = util::lossy_utf8(last_component(workdir));
  return name.empty() ? std::string("repository") : name;
}

HistoryOptions history_options_of(const RepoSnapshot& shown) {
  HistoryOptions options;
  options.length = std::max(max_snapshot_commits, shown.commits.size());
  options.current_branch = shown.history_current_branch;
  if (options.length > max_snapshot_commits) {
    const std::size_t kept = std::min(max_snapshot_commits, shown.commits.size());
    options.shown.reserve(kept);
    for (std::size_t i = 0; i < kept; ++i) options.shown.push_back(shown.commits[i].id);
  }
  return options;
}

util::Result<HistoryRows> load_history_rows(const std::string& path, const HistoryOptions& history,
                                            std::size_t from) {
  auto opened = open_repository(path);
  if (!opened) return util::fail(std::move(opened).error());
  HistoryRows rows = list_history(opened->get(), load_decorations(opened->get()), history, from);
  git_error_clear();
  return rows;
}

namespace {

// What opening reads besides the handle: the work tree, identity, head label,
// the operation in progress and whether the repository can be read at all.
void load_opened(git_repository* repository, RepoSnapshot& snapshot) {
  load_work_tree(git_repository_workdir(repository), snapshot);
  load_identity(repository, snapshot);
  load_head_label(repository, snapshot);
  load_operation(repository, snapshot);
  snapshot.unreadable = unreadable_reason(repository);
}

// Everything after opening; the history side is taken over from `history`
// when there is one.
void load_rest(git_repository* repo, RepoSnapshot& snapshot, const RepoSnapshot* history,
               const HistoryOptions& options, SnapshotTimings* timings, const std::atomic<bool>* cancel) {
  WorkTreeChanges work_tree_changes;
  // The status compared HEAD with the index all over already: the staged
  // diff needs only the paths where it found them to differ, and walks only
  // their part of HEAD's tree, much of which a split status read through
  // another handle.
  std::vector<std::string> staged_paths;
  run_step(timings, cancel, &SnapshotTimings::status,
           [&] { work_tree_changes = load_status(repo, snapshot, nullptr, &staged_paths); });
  run_step(timings, cancel, &SnapshotTimings::unstaged_diff, [&] { load_unstaged_diff(repo, work_tree_changes, snapshot); });
  run_step(timings, cancel, &SnapshotTimings::staged_diff, [&] {
    if (work_tree_changes) load_staged_diff(repo, snapshot, Whitespace::Kept, &staged_paths);
    else load_staged_diff(repo, snapshot);
  });
  if (history != nullptr) {
    run_step(timings, cancel, &SnapshotTimings::commits, [&] {
      snapshot.commits = history->commits;
      snapshot.graph_width = history->graph_width;
      snapshot.branches = history->branches;
      snapshot.tags = history->tags;
      snapshot.stashes = history->stashes;
      snapshot.history_continues = history->history_continues;
      snapshot.history_current_branch = history->history_current_branch;
      // The ages move on with the clock, as a fresh load reads it.
      const auto now = static_cast<std::int64_t>(std::time(nullptr));
      for (CommitSummary& commit : snapshot.commits) commit.relative_time = relative_time(commit.time, now);
    });
  } else {
    DecorationMap decorations;
    run_step(timings, cancel, &SnapshotTimings::decorations, [&] { decorations = load_decorations(repo); });
    run_step(timings, cancel, &SnapshotTimings::commits, [&] { load_commits(repo, decorations, options, snapshot); });
    run_step(timings, cancel, &SnapshotTimings::branches, [&] { load_branches(repo, snapshot); });
    run_step(timings, cancel, &SnapshotTimings::tags, [&] { load_tags(repo, snapshot); });
    run_step(timings, cancel, &SnapshotTimings::stashes, [&] { load_stashes(repo, snapshot); });
  }
  run_step(timings, cancel, &SnapshotTimings::remotes, [&] { load_remotes(repo, snapshot); });
  if (history == nullptr)
    run_step(timings, cancel, &SnapshotTimings::lanes, [&] {
      snapshot.graph_width =
          assign_lanes(snapshot.commits, snapshot.history_continues ? HistoryEnd::Continues : HistoryEnd::Complete)
              .width;
    });
  // Failures along the way were expected and dropped; none should linger as
  // libgit2's last error for whatever runs next on this thread.
  git_error_clear();
}

void stamp_reference(HistoryStamp& stamp, git_reference* reference) {
  const char* name = git_reference_name(reference);
  if (name == nullptr) return;
  if (const git_oid* target = git_reference_target(reference)) stamp.references.emplace_back(name, full_id(*target));
  else if (const char* symbolic = git_reference_symbolic_target(reference))
    stamp.references.emplace_back(name, std::string("ref: ") + symbolic);
}

}  // namespace

HistoryStamp history_stamp(git_repository* repository) {
  HistoryStamp stamp;
  ReferencePtr head;
  if (git_reference_lookup(out(head), repository, "HEAD") == 0) stamp_reference(stamp, head.get());
  ReferenceIteratorPtr iterator;
  if (git_reference_iterator_new(out(iterator), repository) < 0) {
    git_error_clear();
    return {};
  }
  for (;;) {
    ReferencePtr ref;
    const int rc = git_reference_next(out(ref), iterator.get());
    if (rc == GIT_ITEROVER) break;
    // A reference that cannot be read now may be readable at the next load,
    // which must then read everything.
    if (rc < 0) {
      git_error_clear();
      return {};
    }
    stamp_reference(stamp, ref.get());
  }
  std::sort(stamp.references.begin(), stamp.references.end());
  const char* common = git_repository_commondir(repository);
  const std::string dir = common != nullptr ? common : "";
  // Dropping a stash other than the newest changes only its log; a shallow
  // or grafted history changes the walk without a reference moving.
  stamp.stash_log = DiskStamp::of(dir + "logs/refs/stash");
  stamp.shallow = DiskStamp::of(dir + "shallow");
  stamp.grafts = DiskStamp::of(dir + "info/grafts");
  stamp.valid = true;
  return stamp;
}

RepoSnapshot load_snapshot(git_repository* repository, const HistoryOptions& options, const RepoSnapshot* history,
                           SnapshotTimings* timings, const std::atomic<bool>* cancel) {
  const auto load_start = timings ? std::chrono::steady_clock::now() : std::chrono::steady_clock::time_point{};
  RepoSnapshot snapshot;
  run_step(timings, nullptr, &SnapshotTimings::open, [&] { load_opened(repository, snapshot); });
  // What a repository that cannot be read shows is no one's to take over.
  if (snapshot.unreadable || (history != nullptr && history->unreadable)) history = nullptr;
  load_rest(repository, snapshot, history, options, timings, cancel);
  if (timings) timings->total += std::chrono::steady_clock::now() - load_start;
  return snapshot;
}

std::optional<RepoSnapshot> load_snapshot(const std::string& path, SnapshotTimings* timings,
                                          const std::atomic<bool>* cancel, const HistoryOptions& history) {
  const auto load_start = timings ? std::chrono::steady_clock::now() : std::chrono::steady_clock::time_point{};
  RepoSnapshot snapshot;
  RepositoryPtr repository;
  bool found = false;
  run_step(timings, cancel, &SnapshotTimings::open, [&] {
    auto opened = open_repository(path);
    if (!opened) {
      if (auto refused = unopenable_repository(path)) {
        found = true;
        load_work_tree(refused->work_tree ? refused->work_tree->c_str() : nullptr, snapshot);
        snapshot.unreadable = std::move(refused->reason);
      }
      return;
    }
    found = true;
    repository = std::move(*opened);
    load_opened(repository.get(), snapshot);
  });
  if (!found || !repository) {
    git_error_clear();
    if (!found) return std::nullopt;
    return snapshot;
  }
  load_rest(repository.get(), snapshot, nullptr, history, timings, cancel);
  if (timings) timings->total += std::chrono::steady_clock::now() - load_start;
  return snapshot;
}

}  // namespace repo
