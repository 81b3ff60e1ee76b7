#include "repo/commit.hpp"

#include <sys/stat.h>

#include <cstdio>
#include <optional>
#include <string_view>

#include <fmt/format.h>

#include "repo/embedded_repositories.hpp"
#include "repo/git.hpp"
#include "repo/index_write.hpp"
#include "repo/open.hpp"
#include "repo/operation_state.hpp"
#include "repo/sparse_checkout.hpp"
#include "repo/hooks.hpp"
#include "repo/signing.hpp"
#include "repo/tree_write.hpp"
#include "util/utf8.hpp"

namespace repo {
namespace {

std::string join(const std::vector<std::string>& items) {
  std::string out;
  for (const std::string& item : items) {
    if (!out.empty()) out += ", ";
    out += item;
  }
  return out;
}

util::Result<IndexPtr> repository_index(git_repository* repository) {
  IndexPtr index;
  GC_TRY(check(git_repository_index(out(index), repository)));
  return index;
}

bool has_flag(const git_index_entry* entry, unsigned int flag) {
  return entry != nullptr && (entry->flags_extended & flag) != 0;
}

// What the walk over the work tree found that `git add -A` does not simply add.
struct StageScan {
  git_index* index = nullptr;
  const std::optional<SparseCone>* cone = nullptr;
  std::vector<std::string> embedded;     // "inner/", as libgit2 names an embedded repository
  std::vector<std::string> outside_cone;  // untracked files a sparse checkout leaves out
};

int on_add(const char* path, const char*, void* payload) {
  auto& scan = *static_cast<StageScan*>(payload);
  const std::string_view p(path);
  // libgit2 cannot add a directory; git records an embedded repository as a
  // gitlink, which is done after the walk.
  if (p.ends_with('/')) {
    scan.embedded.emplace_back(p);
    return 1;
  }
  // Entries outside the sparse checkout are absent on purpose, not deleted.
  if (const git_index_entry* entry = git_index_get_bypath(scan.index, path, 0)) {
    return has_flag(entry, GIT_INDEX_ENTRY_SKIP_WORKTREE) ? 1 : 0;
  }
  if (*scan.cone && !(*scan.cone)->includes(p)) {
    scan.outside_cone.emplace_back(p);
    return 1;
  }
  return 0;
}

// Records each embedded repository as a gitlink to the commit it has checked
// out, as git does. One without a commit fails the whole staging, as in git.
util::Result<StageWarnings> add_embedded_repositories(git_repository* repository, git_index* index,
                                                      const std::vector<std::string>& embedded) {
  const std::string workdir = git_repository_workdir(repository);
  struct Gitlink {
    std::string path;
    git_oid id;
  };
  std::vector<Gitlink> links;
  for (const std::string& dir : embedded) {
    RepositoryPtr inner;
    git_oid id;
    // Two statements: the handle receives the repository only once the
    // expression that opened it is over.
    const bool opened = git_repository_open(out(inner), (workdir + dir).c_str()) == 0;
    const bool checked_out = opened && git_reference_name_to_id(&id, inner.get(), "HEAD") == 0;
    inner.reset();
    git_error_clear();
    if (!checked_out) return util::fail("'" + dir + "' does not have a commit checked out");
    links.push_back({dir.substr(0, dir.size() - 1), id});
  }
  StageWarnings warnings;
  for (const Gitlink& link : links) {
    git_index_entry entry{};
    entry.mode = GIT_FILEMODE_COMMIT;
    entry.id = link.id;
    entry.path = link.path.c_str();
    GC_TRY(check(git_index_add(index, &entry), "git add " + link.path));
    warnings.push_back("adding embedded git repository: " + util::lossy_utf8(link.path));
  }
  return warnings;
}

// `git add -A` gives an intent-to-add entry its content even when that
// content is empty, which libgit2's walk sees as unchanged.
util::Result<void> add_intent_to_add_entries(git_repository* repository, git_index* index) {
  const std::string workdir = git_repository_workdir(repository);
  std::vector<std::string> paths;
  for (std::size_t i = 0, n = git_index_entrycount(index); i < n; ++i) {
    const git_index_entry* entry = git_index_get_byindex(index, i);
    if (!has_flag(entry, GIT_INDEX_ENTRY_INTENT_TO_ADD) || GIT_INDEX_ENTRY_STAGE(entry) != 0) continue;
    struct stat file {};
    if (::lstat((workdir + entry->path).c_str(), &file) == 0) paths.emplace_back(entry->path);
  }
  for (const std::string& path : paths) {
    GC_TRY(check(git_index_add_bypath(index, path.c_str()), "git add " + path));
    const git_index_entry* added = git_index_get_bypath(index, path.c_str(), 0);
    if (!has_flag(added, GIT_INDEX_ENTRY_INTENT_TO_ADD)) continue;
    git_index_entry copy = *added;
    copy.flags_extended &= static_cast<std::uint16_t>(~GIT_INDEX_ENTRY_INTENT_TO_ADD);
    copy.path = path.c_str();
    GC_TRY(check(git_index_add(index, &copy), "git add " + path));
  }
  return {};
}

util::Result<StageWarnings> stage_into(git_repository* repository, git_index* index) {
  // libgit2's walk refuses a repository without a work tree before the
  // steps below, which need one.
  const std::optional<SparseCone> cone = SparseCone::read(repository);
  StageScan scan{index, &cone, {}, {}};

  char pattern[] = "*";
  char* patterns[] = {pattern};
  const git_strarray pathspec{patterns, 1};
  // One scan of the work tree: libgit2's add-all compares it with the index
  // once and adds, or for a file that is gone removes, each path it found
  // changed, which is all that `git add -A` does to tracked paths too.
  GC_TRY(check(git_index_add_all(index, &pathspec, GIT_INDEX_ADD_DEFAULT, git_callback<on_add>, &scan)));
  for (std::string& folder : GC_TRY(repositories_without_files(repository, index))) {
    if (cone && !cone->includes(folder))
      scan.outside_cone.push_back(std::move(folder));
    else
      scan.embedded.push_back(std::move(folder));
  }
  StageWarnings warnings = GC_TRY(add_embedded_repositories(repository, index, scan.embedded));
  GC_TRY(add_intent_to_add_entries(repository, index));
  if (!scan.outside_cone.empty())
    warnings.push_back("paths outside the sparse-checkout definition were not staged: " + join(scan.outside_cone));
  GC_TRY(write_index(repository, index));
  return warnings;
}

// Everything the new commit is made of, gathered before anything is written,
// so that a step between gathering and creating sees the whole commit.
struct CommitPlan {
  TreePtr tree;
  std::vector<CommitPtr> parents;
  SignaturePtr author;
  SignaturePtr committer;
  std::string message;
};

util::Result<TreePtr> tree_of_index(git_repository* repository, git_index* index) {
  const git_oid tree_id = GC_TRY(write_index_tree(repository, index));
  TreePtr tree;
  GC_TRY(check(git_tree_lookup(out(tree), repository, &tree_id)));
  return tree;
}

bool merge_mode_is_no_ff(git_repository* repository) {
  const std::string path = std::string(git_repository_path(repository)) + "MERGE_MODE";
  FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return false;
  char text[8] = {};
  const std::size_t n = std::fread(text, 1, sizeof text - 1, file);
  std::fclose(file);
  return std::string_view(text, n) == "no-ff";
}

// HEAD's commit; none on an unborn branch.
CommitPtr current_head(git_repository* repository) {
  ReferencePtr head;
  CommitPtr commit;
  if (git_repository_head(out(head), repository) == 0)
    (void)git_reference_peel(out<git_object>(commit), head.get(), GIT_OBJECT_COMMIT);
  git_error_clear();
  return commit;
}

// HEAD's commit (none on an unborn branch), then for a merge each commit of
// MERGE_HEAD that is not already reachable from an earlier parent, as git's
// commit reduces them unless the merge was asked to make a merge commit.
util::Result<std::vector<CommitPtr>> commit_parents(git_repository* repository, const OperationState& state) {
  std::vector<CommitPtr> parents;
  if (CommitPtr head = current_head(repository)) parents.push_back(std::move(head));
  if (state.kind != RepoOperation::Merge) return parents;

  const bool reduce = !merge_mode_is_no_ff(repository);
  for (const git_oid& id : state.merge_heads) {
    CommitPtr parent;
    GC_TRY(check(git_commit_lookup(out(parent), repository, &id), "read MERGE_HEAD"));
    bool redundant = false;
    for (const CommitPtr& earlier : parents) {
      const git_oid* earlier_id = git_commit_id(earlier.get());
      redundant = git_oid_equal(earlier_id, &id) ||
                  (reduce && git_graph_descendant_of(repository, earlier_id, &id) == 1);
      if (redundant) break;
    }
    git_error_clear();
    if (!redundant) parents.push_back(std::move(parent));
  }
  return parents;
}

// The picked commit's author for a cherry-pick, as git keeps it; otherwise
// the committer.
util::Result<SignaturePtr> commit_author(git_repository* repository, const OperationState& state,
                                         const git_signature* committer) {
  SignaturePtr author;
  if (state.kind == RepoOperation::CherryPick) {
    CommitPtr picked;
    GC_TRY(check(git_commit_lookup(out(picked), repository, &*state.picked), "read CHERRY_PICK_HEAD"));
    GC_TRY(check(git_signature_dup(out(author), git_commit_author(picked.get()))));
  } else {
    GC_TRY(check(git_signature_dup(out(author), committer)));
  }
  return author;
}

util::Result<git_oid> create_planned_commit(git_repository* repository, const CommitPlan& plan,
                                            const git_commit* amended) {
  std::vector<const git_commit*> parents;
  for (const CommitPtr& parent : plan.parents) parents.push_back(parent.get());
  return create_commit(repository, *plan.author, *plan.committer, plan.message, plan.tree.get(), parents,
                       amended != nullptr ? git_commit_id(amended) : nullptr);
}

// The commit an amend replaces: HEAD's, outside any merge, pick or revert,
// whose own commit is still to be made.
util::Result<CommitPtr> commit_to_amend(git_repository* repository, const OperationState& state) {
  switch (state.kind) {
    case RepoOperation::None: break;
    case RepoOperation::Merge: return util::fail("cannot amend during a merge");
    case RepoOperation::CherryPick: return util::fail("cannot amend during a cherry-pick");
    case RepoOperation::Revert: return util::fail("cannot amend during a revert");
  }
  CommitPtr head = current_head(repository);
  if (!head) return util::fail("nothing to amend: the branch has no commit yet");
  return head;
}

// The parents of the commit an amend replaces, which the new one takes over.
util::Result<std::vector<CommitPtr>> parents_of(const git_commit* commit) {
  std::vector<CommitPtr> parents;
  for (unsigned int i = 0, n = git_commit_parentcount(commit); i < n; ++i) {
    CommitPtr parent;
    GC_TRY(check(git_commit_parent(out(parent), commit, i), "read parent"));
    parents.push_back(std::move(parent));
  }
  return parents;
}

// The upstream of the branch HEAD names, when it holds `id` already.
std::optional<std::string> upstream_holding(git_repository* repository, const git_oid& id) {
  // One call a statement: a handle receives its object only once the
  // expression that made it is over.
  ReferencePtr head;
  ReferencePtr upstream;
  ReferencePtr resolved;
  std::optional<std::string> name;
  const bool on_branch = git_repository_head(out(head), repository) == 0;
  const bool tracked = on_branch && git_reference_is_branch(head.get()) &&
                       git_branch_upstream(out(upstream), head.get()) == 0;
  const bool found = tracked && git_reference_resolve(out(resolved), upstream.get()) == 0;
  if (found) {
    const git_oid* tip = git_reference_target(resolved.get());
    if (tip != nullptr && (git_oid_equal(tip, &id) || git_graph_descendant_of(repository, tip, &id) == 1))
      name = git_reference_shorthand(upstream.get());
  }
  git_error_clear();
  return name;
}

}  // namespace

util::Result<StageWarnings> stage_all(const std::string& repo_path) {
  auto repository = GC_TRY(open_repository(repo_path));
  return stage_all(repository.get());
}

util::Result<StageWarnings> stage_all(git_repository* repository) {
  IndexPtr index = GC_TRY(repository_index(repository));
  auto staged = stage_into(repository, index.get());
  // The index object outlives this call in the repository handle; what was
  // changed in it before a failure must not reach a later write.
  if (!staged) {
    (void)git_index_read(index.get(), /*force=*/1);
    git_error_clear();
  }
  return staged;
}

util::Result<std::string> commit(const std::string& repo_path, const std::string& message, Amend amend) {
  if (util::trim(message).empty()) return util::fail("empty commit message");
  auto repository = GC_TRY(open_repository(repo_path));
  return commit(repository.get(), message, repo_path, amend);
}

util::Result<std::string> commit(git_repository* repository, const std::string& message,
                                 const std::string& asked_from, Amend amend) {
  if (util::trim(message).empty()) return util::fail("empty commit message");

  SignaturePtr committer;
  GC_TRY(check(git_signature_default(out(committer), repository),
               "no committer identity \xE2\x80\x94 set user.name and user.email"));

  IndexPtr index = GC_TRY(repository_index(repository));
  if (const auto conflicts = conflicted_paths(index.get()); !conflicts.empty())
    return util::fail("resolve conflicts before committing: " + join(conflicts));
  const OperationState state = GC_TRY(read_operation_state(repository));
  // An amend keeps the replaced commit's parents and author, as git's does.
  CommitPtr amended;
  if (amend == Amend::Yes) amended = GC_TRY(commit_to_amend(repository, state));

  CommitPlan plan;
  if (amended) {
    plan.parents = GC_TRY(parents_of(amended.get()));
    GC_TRY(check(git_signature_dup(out(plan.author), git_commit_author(amended.get()))));
  } else {
    plan.parents = GC_TRY(commit_parents(repository, state));
    plan.author = GC_TRY(commit_author(repository, state, committer.get()));
  }

  const CommitHooks hooks = GC_TRY(commit_hooks(repository, asked_from, amended ? *plan.author : *committer));
  GC_TRY(run_pre_commit(hooks, index.get()));

  plan.tree = GC_TRY(tree_of_index(repository, index.get()));
  plan.committer = std::move(committer);
  plan.message = GC_TRY(run_message_hooks(hooks, message));

  const git_oid id = GC_TRY(create_planned_commit(repository, plan, amended.get()));
  // The commit is made; a merge or pick whose state stayed behind would make
  // the next commit a merge again, so this failure is reported.
  GC_TRY_CTX(finish_operation(repository), "committed " + short_id(id) + ", but could not clear the merge state");
  run_post_commit(hooks);
  return short_id(id);
}

util::Result<AmendStart> start_amend(git_repository* repository) {
  const OperationState state = GC_TRY(read_operation_state(repository));
  const CommitPtr head = GC_TRY(commit_to_amend(repository, state));
  AmendStart start;
  const char* message = git_commit_message(head.get());
  start.message = message != nullptr ? message : "";
  start.published_on = upstream_holding(repository, *git_commit_id(head.get()));
  return start;
}

util::Result<AmendStart> start_amend(const std::string& repo_path) {
  return on_repository(repo_path, [](git_repository* repository) { return start_amend(repository); });
}

util::Result<UndoneCommit> undo_commit(git_repository* repo) {
  const CommitPtr head = current_head(repo);
  if (!head) return util::fail("nothing to undo: the branch has no commit yet");
  const OperationState state = GC_TRY(read_operation_state(repo));
  if (state.kind == RepoOperation::Merge) return util::fail("cannot undo a commit during a merge");
  if (git_commit_parentcount(head.get()) == 0) return util::fail("cannot undo the root commit");
  const git_oid& id = *git_commit_id(head.get());
  if (const auto upstream = upstream_holding(repo, id))
    return util::fail(fmt::format("{} is already on {} \u2014 not undone", short_id(id), *upstream));

  CommitPtr parent;
  GC_TRY(check(git_commit_parent(out(parent), head.get(), 0), "git reset --soft HEAD~1"));
  GC_TRY(check(git_reset(repo, reinterpret_cast<git_object*>(parent.get()), GIT_RESET_SOFT, nullptr),
               "git reset --soft HEAD~1"));
  const char* message = git_commit_message(head.get());
  return UndoneCommit{short_id(id), message != nullptr ? message : ""};
}

util::Result<UndoneCommit> undo_commit(const std::string& repo_path) {
  return on_repository(repo_path, [](git_repository* repository) { return undo_commit(repository); });
}

}  // namespace repo
