#include "repo/commit_changes.hpp"

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <vector>

#include "repo/open.hpp"
#include "util/utf8.hpp"

namespace repo {
namespace {

ChangeKind kind_of(git_delta_t status) {
  switch (status) {
    case GIT_DELTA_ADDED: return ChangeKind::Added;
    case GIT_DELTA_DELETED: return ChangeKind::Deleted;
    case GIT_DELTA_RENAMED: return ChangeKind::Renamed;
    default: return ChangeKind::Modified;
  }
}

// The shown name and, when the bytes are not UTF-8, the exact ones.
void set_path(const char* raw, std::string& shown, std::string& exact) {
  const std::string_view bytes = raw == nullptr ? std::string_view() : std::string_view(raw);
  shown = util::lossy_utf8(bytes);
  if (shown != bytes) exact = std::string(bytes);
}

// The entry and the parsed diff of one delta. `budget` is what is left of the
// bytes of patch text a commit may show; a patch past it is cut at a line
// break, for the first file only: later files are not listed at all.
struct FileChange {
  FileEntry entry;
  diff::FileDiff diff;
};

util::Result<FileChange> file_change(git_diff* diff, std::size_t index, std::size_t budget, bool first,
                                     bool& over_budget, std::size_t& used) {
  PatchPtr patch;
  GC_TRY(check(git_patch_from_diff(out(patch), diff, index)));
  const git_diff_delta* delta = git_diff_get_delta(diff, index);
  FileChange change;
  FileEntry& entry = change.entry;
  entry.area = ChangeArea::Staged;
  entry.kind = kind_of(delta->status);
  std::string exact;
  set_path(delta->new_file.path != nullptr ? delta->new_file.path : delta->old_file.path, entry.path, exact);
  entry.raw_path = std::move(exact);
  if (entry.kind == ChangeKind::Renamed) {
    std::string old_path, old_exact;
    set_path(delta->old_file.path, old_path, old_exact);
    entry.old_path = std::move(old_path);
    if (!old_exact.empty()) entry.raw_old_path = std::move(old_exact);
  }

  GitBuf text;
  if (patch) GC_TRY(check(git_patch_to_buf(text.get(), patch.get())));
  std::string_view shown = text.view();
  over_budget = shown.size() > budget;
  if (over_budget) {
    if (!first) return change;
    shown = shown.substr(0, budget);
    shown = shown.substr(0, shown.rfind('\n') + 1);
  }
  used += shown.size();
  // Parsed as every other diff of the program is, from its patch text.
  change.diff = diff::file_diff_from_patch(entry.path, util::lossy_utf8(shown));
  const bool binary = patch && (git_patch_get_delta(patch.get())->flags & GIT_DIFF_FLAG_BINARY) != 0;
  if (binary) {
    change.diff.is_binary = true;
  } else if (patch) {
    std::size_t context = 0, additions = 0, deletions = 0;
    GC_TRY(check(git_patch_line_stats(&context, &additions, &deletions, patch.get())));
    entry.additions = static_cast<std::uint32_t>(std::min<std::size_t>(additions, UINT32_MAX));
    entry.deletions = static_cast<std::uint32_t>(std::min<std::size_t>(deletions, UINT32_MAX));
  }
  change.diff.is_new = entry.kind == ChangeKind::Added;
  change.diff.is_deleted = entry.kind == ChangeKind::Deleted;
  if (entry.kind == ChangeKind::Renamed) change.diff.old_path = entry.old_path;
  return change;
}

util::Result<DiffPtr> diff_trees(git_repository* repository, git_tree* from, git_tree* to, bool renames) {
  git_diff_options options;
  GC_TRY(check(git_diff_options_init(&options, GIT_DIFF_OPTIONS_VERSION)));
  options.context_lines = 3;
  DiffPtr diff;
  GC_TRY(check(git_diff_tree_to_tree(out(diff), repository, from, to, &options)));
  if (!renames) return diff;
  git_diff_find_options find;
  GC_TRY(check(git_diff_find_options_init(&find, GIT_DIFF_FIND_OPTIONS_VERSION)));
  // Renames only, at libgit2's default similarity of 50%, which is git's; set
  // explicitly so that no configuration turns copies or rewrites on.
  find.flags = GIT_DIFF_FIND_RENAMES;
  find.rename_limit = 1000;  // git's diff.renameLimit default
  GC_TRY(check(git_diff_find_similar(diff.get(), &find)));
  return diff;
}

// One delta of one of the diffs read.
struct Delta {
  git_diff* diff;
  std::size_t index;
};

std::string_view delta_path(const Delta& d) {
  const git_diff_delta* delta = git_diff_get_delta(d.diff, d.index);
  const char* path = delta->new_file.path != nullptr ? delta->new_file.path : delta->old_file.path;
  return path == nullptr ? std::string_view() : std::string_view(path);
}

util::Result<CommitChanges> read_changes(git_repository* repository, std::string_view id, ChangesOf of) {
  git_oid oid;
  const std::string id_text(id);
  GC_TRY(check(git_oid_fromstr(&oid, id_text.c_str())));
  CommitPtr commit;
  GC_TRY(check(git_commit_lookup(out(commit), repository, &oid)));
  TreePtr tree;
  GC_TRY(check(git_commit_tree(out(tree), commit.get())));

  CommitChanges changes;
  changes.commit = full_id(*git_commit_id(commit.get()));
  changes.of = of;
  const unsigned parents = git_commit_parentcount(commit.get());
  changes.merge = of == ChangesOf::Commit && parents > 1;
  TreePtr parent_tree;  // empty for a root commit: every file is added
  if (parents > 0) {
    CommitPtr parent;
    GC_TRY(check(git_commit_parent(out(parent), commit.get(), 0)));
    changes.parent = full_id(*git_commit_id(parent.get()));
    GC_TRY(check(git_commit_tree(out(parent_tree), parent.get())));
  }

  std::vector<DiffPtr> diffs;
  diffs.push_back(GC_TRY(diff_trees(repository, parent_tree.get(), tree.get(), /*renames=*/true)));
  // A stash saved with its untracked files holds them as the whole tree of
  // its third parent.
  if (of == ChangesOf::Stash && parents > 2) {
    CommitPtr untracked;
    GC_TRY(check(git_commit_parent(out(untracked), commit.get(), 2)));
    TreePtr untracked_tree;
    GC_TRY(check(git_commit_tree(out(untracked_tree), untracked.get())));
    diffs.push_back(GC_TRY(diff_trees(repository, nullptr, untracked_tree.get(), /*renames=*/false)));
  }
  std::vector<Delta> deltas;
  for (const DiffPtr& diff : diffs)
    for (std::size_t i = 0; i < git_diff_num_deltas(diff.get()); ++i) deltas.push_back({diff.get(), i});
  // git lists both sets as one, by path.
  if (diffs.size() > 1)
    std::ranges::stable_sort(deltas, [](const Delta& a, const Delta& b) { return delta_path(a) < delta_path(b); });

  std::size_t used = 0;
  for (std::size_t i = 0; i < deltas.size(); ++i) {
    if (changes.files.size() == kCommitFilesListed) {
      changes.more_files = deltas.size() - i;
      break;
    }
    bool over_budget = false;
    FileChange change = GC_TRY(file_change(deltas[i].diff, deltas[i].index, kCommitPatchBytes - used,
                                           changes.files.empty(), over_budget, used));
    if (over_budget && !changes.files.empty()) {
      changes.more_files = deltas.size() - i;
      break;
    }
    changes.files.push_back(std::move(change.entry));
    changes.diffs.push_back(std::move(change.diff));
    if (over_budget) {
      changes.more_files = deltas.size() - i - 1;
      break;
    }
  }
  return changes;
}

}  // namespace

util::Result<CommitChanges> CommitChangesReader::read(std::string_view id, ChangesOf of) {
  const std::string context = "changes of " + std::string(id.substr(0, 7));
  if (!repository_) repository_ = GC_TRY_CTX(open_repository(root_), context);
  return GC_TRY_CTX(read_changes(repository_.get(), id, of), context);
}

}  // namespace repo
