#include "repo/branches.hpp"

#include <cstdint>

#include <fmt/format.h>

#include "repo/filters.hpp"
#include "repo/index_write.hpp"
#include "repo/open.hpp"
#include "util/outside_text.hpp"
#include "util/utf8.hpp"

namespace repo {
namespace {

util::Result<CommitPtr> peel_to_commit(git_object* object) {
  CommitPtr commit;
  GC_TRY(check(git_object_peel(out<git_object>(commit), object, GIT_OBJECT_COMMIT)));
  return commit;
}

// The paths a safe check-out refused to overwrite, as libgit2 names them
// while it plans, before it writes anything.
int note_conflict(git_checkout_notify_t, const char* path, const git_diff_file*, const git_diff_file*,
                  const git_diff_file*, void* payload) {
  if (path != nullptr) static_cast<std::vector<std::string>*>(payload)->emplace_back(path);
  return 0;
}

// "a.txt, b.txt", at most five names and a count of the rest: the notice
// line holds one line.
std::string name_paths(const std::vector<std::string>& paths) {
  constexpr std::size_t kNamed = 5;
  std::string out;
  for (std::size_t i = 0; i < paths.size() && i < kNamed; ++i) {
    if (i > 0) out += ", ";
    out += util::sanitize_outside_text(paths[i]);
  }
  if (paths.size() > kNamed) out += fmt::format(" and {} more", paths.size() - kNamed);
  return out;
}

util::Result<CommitPtr> head_commit(git_repository* repository) {
  ReferencePtr head;
  GC_TRY(check(git_repository_head(out(head), repository), "no HEAD to branch from"));
  CommitPtr commit;
  GC_TRY(check(git_reference_peel(out<git_object>(commit), head.get(), GIT_OBJECT_COMMIT)));
  return commit;
}

// libgit2 applies a stash whose changes conflict with the index as a merge
// with conflicts and reports success. That merge is tried in memory first
// (the same three trees libgit2 merges: the stash's base, the index and the
// stash's work tree), so a conflicting stash is refused before anything is
// written. Without a stash at `index` nothing is checked; the apply itself
// reports that.
util::Result<void> check_stash_merges_cleanly(git_repository* repository, std::size_t index) {
  ReflogPtr reflog;
  if (git_reflog_read(out(reflog), repository, "refs/stash") < 0) {
    git_error_clear();
    return {};
  }
  const git_reflog_entry* entry = git_reflog_entry_byindex(reflog.get(), index);
  if (entry == nullptr) return {};

  CommitPtr stash;
  GC_TRY(check(git_commit_lookup(out(stash), repository, git_reflog_entry_id_new(entry))));
  CommitPtr base;
  GC_TRY(check(git_commit_parent(out(base), stash.get(), 0)));

  TreePtr stash_tree;
  GC_TRY(check(git_commit_tree(out(stash_tree), stash.get())));
  TreePtr base_tree;
  GC_TRY(check(git_commit_tree(out(base_tree), base.get())));

  IndexPtr index_now;
  GC_TRY(check(git_repository_index(out(index_now), repository)));
  git_oid ours_id;
  // An index that is already conflicted is left for the apply to refuse.
  if (git_index_write_tree(&ours_id, index_now.get()) < 0) {
    git_error_clear();
    return {};
  }
  TreePtr ours_tree;
  GC_TRY(check(git_tree_lookup(out(ours_tree), repository, &ours_id)));

  IndexPtr merged;
  GC_TRY(check(git_merge_trees(out(merged), repository, base_tree.get(), ours_tree.get(), stash_tree.get(), nullptr)));
  if (git_index_has_conflicts(merged.get())) return util::fail("the stash conflicts with the current index");
  return {};
}

// Whether deleting `branch` keeps its commits reachable, as `git branch -d`
// judges it: its tip must be contained in its upstream when it has one that
// resolves, otherwise in HEAD. Without a commit at HEAD nothing counts as
// merged.
util::Result<bool> fully_merged(git_repository* repository, git_reference* branch) {
  ObjectPtr tip;
  GC_TRY(check(git_reference_peel(out(tip), branch, GIT_OBJECT_COMMIT)));

  ReferencePtr head;
  if (git_repository_head(out(head), repository) < 0) {
    git_error_clear();
    return false;
  }
  ObjectPtr target;
  if (git_reference_peel(out(target), head.get(), GIT_OBJECT_COMMIT) < 0) {
    git_error_clear();
    return false;
  }

  ReferencePtr upstream;
  if (git_branch_upstream(out(upstream), branch) == 0) {
    if (git_reference_peel(out(target), upstream.get(), GIT_OBJECT_COMMIT) < 0) git_error_clear();
  } else {
    git_error_clear();
  }

  const git_oid* tip_id = git_object_id(tip.get());
  const git_oid* target_id = git_object_id(target.get());
  if (git_oid_equal(tip_id, target_id)) return true;
  const int descendant = git_graph_descendant_of(repository, target_id, tip_id);
  GC_TRY(check(descendant));
  return descendant == 1;
}

}  // namespace

util::Result<void> create_branch(const std::string& repo_path, const std::string& name,
                                 const std::optional<std::string>& start_point, Checkout checkout) {
  if (util::trim(name).empty()) return util::fail("empty branch name");
  {
    auto repository = GC_TRY(open_repository(repo_path));
    CommitPtr target;
    if (start_point) {
      ObjectPtr object;
      GC_TRY(check(git_revparse_single(out(object), repository.get(), start_point->c_str()), "bad start point " + *start_point));
      target = GC_TRY(peel_to_commit(object.get()));
    } else {
      target = GC_TRY(head_commit(repository.get()));
    }

    // Without force an existing branch is an error, never moved. libgit2 also
    // refuses names git would refuse ("..", "-x", "x.lock", "HEAD").
    ReferencePtr branch;
    GC_TRY(check(git_branch_create(out(branch), repository.get(), name.c_str(), target.get(), /*force=*/0),
                 "create branch " + name));
  }
  if (checkout == Checkout::Yes) return checkout_branch(repo_path, name);
  return {};
}

util::Result<void> checkout_branch(const std::string& repo_path, const std::string& name) {
  auto repository = GC_TRY(open_repository(repo_path));

  ObjectPtr object;
  ReferencePtr reference;
  GC_TRY(check(git_revparse_ext(out(object), out(reference), repository.get(), name.c_str()), "no such branch " + name));

  // Checked before the tree is checked out: failing afterwards would leave the
  // work tree and index on the new tree while HEAD stays where it was.
  std::optional<std::string> reference_name;
  if (reference) {
    reference_name = util::strict_utf8(git_reference_name(reference.get()));
    if (!reference_name) return util::fail("branch ref name is not valid UTF-8");
  }

  git_checkout_options options;
  git_checkout_options_init(&options, GIT_CHECKOUT_OPTIONS_VERSION);
  options.checkout_strategy = GIT_CHECKOUT_SAFE;
  // libgit2 writes file after file; a required smudge filter failing half
  // way would leave a work tree of both branches.
  GC_TRY_CTX(check_checkout_smudge(repository.get(), object.get(), options), "checkout tree for " + name);
  GC_TRY(smudge_racily_clean_on_disk(repository.get()));
  std::vector<std::string> in_the_way;
  options.notify_flags = GIT_CHECKOUT_NOTIFY_CONFLICT;
  options.notify_cb = git_callback<note_conflict>;
  options.notify_payload = &in_the_way;
  if (auto done = check(git_checkout_tree(repository.get(), object.get(), &options), "checkout tree for " + name);
      !done) {
    if (in_the_way.empty()) return util::fail(std::move(done).error());
    return util::fail(std::move(done).error().context(fmt::format(
        "checkout would overwrite local changes to {} \u2014 commit or stash them first", name_paths(in_the_way))));
  }

  // libgit2 attaches HEAD to a local branch and detaches it at the target of
  // any other reference (a remote-tracking branch, a tag).
  if (reference_name) {
    GC_TRY(check(git_repository_set_head(repository.get(), reference_name->c_str())));
  } else {
    GC_TRY(check(git_repository_set_head_detached(repository.get(), git_object_id(object.get()))));
  }
  return {};
}

util::Result<void> delete_branch(const std::string& repo_path, const std::string& name) {
  auto repository = GC_TRY(open_repository(repo_path));

  ReferencePtr head;
  if (git_repository_head(out(head), repository.get()) == 0) {
    if (util::strict_utf8(git_reference_shorthand(head.get())) == name)
      return util::fail(fmt::format("cannot delete the checked-out branch {}", name));
  } else {
    git_error_clear();
  }

  ReferencePtr branch;
  GC_TRY(check(git_branch_lookup(out(branch), repository.get(), name.c_str(), GIT_BRANCH_LOCAL),
               "no such local branch " + name));
  const std::string refused = fmt::format("branch {} is not fully merged", name);
  if (!GC_TRY_CTX(fully_merged(repository.get(), branch.get()), refused)) return util::fail(refused);
  GC_TRY(check(git_branch_delete(branch.get()), "delete branch " + name));
  return {};
}

util::Result<std::string> save_stash(const std::string& repo_path, const std::string& message,
                                     StashUntracked untracked) {
  auto repository = GC_TRY(open_repository(repo_path));

  SignaturePtr signature;
  GC_TRY(check(git_signature_default(out(signature), repository.get()),
               "no identity \xE2\x80\x94 set user.name and user.email"));

  // Without a message libgit2 writes git's default one, naming the branch and
  // HEAD's summary.
  const char* text = util::trim(message).empty() ? nullptr : message.c_str();
  const std::uint32_t flags = untracked == StashUntracked::Yes ? GIT_STASH_INCLUDE_UNTRACKED : GIT_STASH_DEFAULT;
  git_oid stash_id;
  if (const int code = git_stash_save(&stash_id, repository.get(), signature.get(), text, flags);
      code == GIT_ENOTFOUND) {
    git_error_clear();
    return util::fail("No local changes to save");
  } else {
    GC_TRY(check(code, "git stash push"));
  }
  // libgit2 leaves an added file whose work-tree copy is gone in the index;
  // git's stash ends with a hard reset to HEAD, and the stash already holds
  // the file. That reset leaves a line in HEAD's reflog, which libgit2 skips
  // when HEAD does not move.
  AnnotatedCommitPtr head;
  GC_TRY(check(git_annotated_commit_from_revspec(out(head), repository.get(), "HEAD"), "git stash push"));
  GC_TRY(check(git_reset_from_annotated(repository.get(), head.get(), GIT_RESET_HARD, nullptr), "git stash push"));
  ReflogPtr reflog;
  GC_TRY(check(git_reflog_read(out(reflog), repository.get(), "HEAD"), "git stash push"));
  GC_TRY(check(git_reflog_append(reflog.get(), git_annotated_commit_id(head.get()), signature.get(),
                                 "reset: moving to HEAD"),
               "git stash push"));
  GC_TRY(check(git_reflog_write(reflog.get()), "git stash push"));
  return short_id(stash_id);
}

namespace {

// Whether stash@{index} is still the stash with `expected_id`.
util::Result<void> check_stash_is(git_repository* repository, std::size_t index, const std::string& expected_id) {
  ReflogPtr reflog;
  const git_reflog_entry* entry = nullptr;
  if (git_reflog_read(out(reflog), repository, "refs/stash") == 0) entry = git_reflog_entry_byindex(reflog.get(), index);
  else git_error_clear();
  if (entry == nullptr || full_id(*git_reflog_entry_id_new(entry)) != expected_id)
    return util::fail(fmt::format("stash@{{{}}} changed \u2014 reloaded, try again", index),
                      util::ErrorKind::ChangedOnDisk);
  return {};
}

util::Result<std::string> drop_checked(git_repository* repository, std::size_t index, const std::string& id) {
  GC_TRY(check(git_stash_drop(repository, index), fmt::format("git stash drop stash@{{{}}}", index)));
  return fmt::format("Dropped stash@{{{}}} ({})", index, id.substr(0, 7));
}

}  // namespace

util::Result<std::string> drop_stash(const std::string& repo_path, std::size_t index, const std::string& expected_id) {
  auto repository = GC_TRY(open_repository(repo_path));
  GC_TRY(check_stash_is(repository.get(), index, expected_id));
  return drop_checked(repository.get(), index, expected_id);
}

util::Result<std::string> pop_stash(const std::string& repo_path, std::size_t index, const std::string& expected_id) {
  {
    auto repository = GC_TRY(open_repository(repo_path));
    GC_TRY(check_stash_is(repository.get(), index, expected_id));
  }
  GC_TRY(apply_stash(repo_path, index));
  auto repository = GC_TRY(open_repository(repo_path));
  // The apply kept the stash; the same check again, in case it moved meanwhile.
  GC_TRY(check_stash_is(repository.get(), index, expected_id));
  return drop_checked(repository.get(), index, expected_id);
}

util::Result<void> apply_stash(const std::string& repo_path, std::size_t index) {
  auto repository = GC_TRY(open_repository(repo_path));
  git_stash_apply_options options;
  git_stash_apply_options_init(&options, GIT_STASH_APPLY_OPTIONS_VERSION);
  const std::string context = fmt::format("git stash apply stash@{{{}}}", index);
  GC_TRY_CTX(check_stash_merges_cleanly(repository.get(), index), context);
  GC_TRY(smudge_racily_clean_on_disk(repository.get()));
  GC_TRY(check(git_stash_apply(repository.get(), index, &options), context));
  return {};
}

}  // namespace repo
