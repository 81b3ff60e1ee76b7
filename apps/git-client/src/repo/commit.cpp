#include "repo/commit.hpp"

#include "repo/hooks.hpp"
#include "repo/index_write.hpp"
#include "repo/open.hpp"
#include "repo/signing.hpp"
#include "util/utf8.hpp"

namespace repo {

util::Result<void> stage_all(const std::string& repo_path) {
  auto repository = GC_TRY(open_repository(repo_path));
  git_index* raw_index = nullptr;
  GC_TRY(check(git_repository_index(&raw_index, repository.get())));
  IndexPtr index(raw_index);

  char pattern[] = "*";
  char* patterns[] = {pattern};
  const git_strarray pathspec{patterns, 1};
  GC_TRY(check(git_index_add_all(index.get(), &pathspec, GIT_INDEX_ADD_DEFAULT, nullptr, nullptr)));
  GC_TRY(check(git_index_update_all(index.get(), &pathspec, nullptr, nullptr)));
  GC_TRY(write_index(repository.get(), index.get()));
  return {};
}

util::Result<std::string> commit(const std::string& repo_path, const std::string& message) {
  if (util::trim(message).empty()) return util::fail("empty commit message");

  auto repository = GC_TRY(open_repository(repo_path));

  git_signature* raw_signature = nullptr;
  GC_TRY(check(git_signature_default(&raw_signature, repository.get()),
               "no committer identity \xE2\x80\x94 set user.name and user.email"));
  SignaturePtr signature(raw_signature);

  git_index* raw_index = nullptr;
  GC_TRY(check(git_repository_index(&raw_index, repository.get())));
  IndexPtr index(raw_index);

  const CommitHooks hooks = GC_TRY(commit_hooks(repository.get(), repo_path, *signature));
  GC_TRY(run_pre_commit(hooks, index.get()));

  git_oid tree_id;
  GC_TRY(check(git_index_write_tree(&tree_id, index.get()), "write index tree"));
  git_tree* raw_tree = nullptr;
  GC_TRY(check(git_tree_lookup(&raw_tree, repository.get(), &tree_id)));
  TreePtr tree(raw_tree);

  // No parent when HEAD does not resolve to a commit: that is the root commit
  // of an unborn branch.
  CommitPtr parent;
  git_reference* raw_head = nullptr;
  if (git_repository_head(&raw_head, repository.get()) == 0) {
    ReferencePtr head(raw_head);
    git_object* peeled = nullptr;
    if (git_reference_peel(&peeled, head.get(), GIT_OBJECT_COMMIT) == 0)
      parent.reset(reinterpret_cast<git_commit*>(peeled));
  }
  git_error_clear();

  const std::string edited = GC_TRY(run_message_hooks(hooks, message));
  const git_commit* parents[] = {parent.get()};
  const git_oid commit_id = GC_TRY(create_commit(repository.get(), *signature, edited, tree.get(),
                                                 std::span(parents, parent ? 1 : 0)));
  run_post_commit(hooks);
  return short_id(commit_id);
}

}  // namespace repo
