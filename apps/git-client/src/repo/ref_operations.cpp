#include "repo/ref_operations.hpp"

#include <fmt/format.h>

#include "repo/open.hpp"

namespace repo {
namespace {

bool valid_ref(const std::string& full_name) {
  int valid = 0;
  if (git_reference_name_is_valid(&valid, full_name.c_str()) < 0) {
    git_error_clear();
    return false;
  }
  return valid != 0;
}

util::Result<ObjectPtr> resolve(git_repository* repository, const std::string& revision) {
  ObjectPtr object;
  GC_TRY(check(git_revparse_single(out(object), repository, revision.c_str()),
               fmt::format("not a valid object name: '{}'", revision)));
  return object;
}

util::Result<ReferencePtr> local_branch(git_repository* repository, const std::string& name, std::string missing) {
  ReferencePtr branch;
  GC_TRY(check(git_branch_lookup(out(branch), repository, name.c_str(), GIT_BRANCH_LOCAL), std::move(missing)));
  return branch;
}

bool branch_exists(git_repository* repository, const std::string& name) {
  ReferencePtr branch;
  const bool found = git_branch_lookup(out(branch), repository, name.c_str(), GIT_BRANCH_LOCAL) == 0;
  git_error_clear();
  return found;
}

}  // namespace

util::Result<void> check_branch_name(const std::string& name) {
  // git takes a leading '-' for an option and keeps "HEAD" for HEAD itself.
  if (name.empty() || name.front() == '-' || name == "HEAD" || !valid_ref("refs/heads/" + name))
    return util::fail(fmt::format("'{}' is not a valid branch name", name));
  return {};
}

util::Result<void> check_tag_name(const std::string& name) {
  if (name.empty() || name.front() == '-' || !valid_ref("refs/tags/" + name))
    return util::fail(fmt::format("'{}' is not a valid tag name.", name));
  return {};
}

util::Result<void> create_branch_at(const std::string& repo_path, const std::string& name,
                                    const std::string& revision) {
  GC_TRY(check_branch_name(name));
  auto repository = GC_TRY(open_repository(repo_path));
  if (branch_exists(repository.get(), name)) return util::fail(fmt::format("a branch named '{}' already exists", name));
  const ObjectPtr object = GC_TRY(resolve(repository.get(), revision));
  CommitPtr commit;
  GC_TRY(check(git_object_peel(out<git_object>(commit), object.get(), GIT_OBJECT_COMMIT),
               fmt::format("not a valid object name: '{}'", revision)));
  ReferencePtr branch;
  GC_TRY(check(git_branch_create(out(branch), repository.get(), name.c_str(), commit.get(), /*force=*/0),
               "create branch " + name));
  return {};
}

util::Result<void> create_tag(const std::string& repo_path, const std::string& name, const std::string& revision,
                              const std::string& message) {
  GC_TRY(check_tag_name(name));
  auto repository = GC_TRY(open_repository(repo_path));
  ReferencePtr existing;
  if (git_reference_lookup(out(existing), repository.get(), ("refs/tags/" + name).c_str()) == 0)
    return util::fail(fmt::format("tag '{}' already exists", name));
  git_error_clear();
  // Like git, the tag points at what the revision names, a tag included.
  const ObjectPtr target = GC_TRY(resolve(repository.get(), revision));
  git_oid id;
  if (message.empty()) {
    GC_TRY(check(git_tag_create_lightweight(&id, repository.get(), name.c_str(), target.get(), /*force=*/0),
                 "create tag " + name));
    return {};
  }
  SignaturePtr tagger;
  GC_TRY(check(git_signature_default(out(tagger), repository.get()),
               "no identity \xE2\x80\x94 set user.name and user.email"));
  // `git tag -m` cleans the message as a commit's: comment lines, trailing
  // white space and runs of blank lines go, and it ends in one line break.
  git::GitBuf cleaned;
  GC_TRY(check(git_message_prettify(cleaned.get(), message.c_str(), /*strip_comments=*/1, '#'), "clean up message"));
  const std::string text(cleaned.view());
  GC_TRY(check(git_tag_create(&id, repository.get(), name.c_str(), target.get(), tagger.get(), text.c_str(), 0),
               "create tag " + name));
  return {};
}

util::Result<void> delete_tag(const std::string& repo_path, const std::string& name) {
  auto repository = GC_TRY(open_repository(repo_path));
  ReferencePtr tag;
  GC_TRY(check(git_reference_lookup(out(tag), repository.get(), ("refs/tags/" + name).c_str()),
               fmt::format("tag '{}' not found.", name)));
  GC_TRY(check(git_reference_delete(tag.get()), "delete tag " + name));
  return {};
}

util::Result<void> rename_branch(const std::string& repo_path, const std::string& name, const std::string& new_name) {
  auto repository = GC_TRY(open_repository(repo_path));
  ReferencePtr branch = GC_TRY(local_branch(repository.get(), name, fmt::format("No branch named '{}'.", name)));
  GC_TRY(check_branch_name(new_name));
  if (new_name == name) return {};
  if (branch_exists(repository.get(), new_name))
    return util::fail(fmt::format("a branch named '{}' already exists", new_name));
  // libgit2 moves the branch's configuration section and repoints HEAD when
  // it named the branch, as git does.
  ReferencePtr renamed;
  GC_TRY(check(git_branch_move(out(renamed), branch.get(), new_name.c_str(), /*force=*/0), "branch rename failed"));
  return {};
}

util::Result<void> set_upstream(const std::string& repo_path, const std::string& name, const std::string& upstream) {
  auto repository = GC_TRY(open_repository(repo_path));
  ReferencePtr branch =
      GC_TRY(local_branch(repository.get(), name, fmt::format("branch '{}' does not exist", name)));
  if (upstream.empty()) {
    ReferencePtr current;
    if (git_branch_upstream(out(current), branch.get()) < 0) {
      git_error_clear();
      return util::fail(fmt::format("Branch '{}' has no upstream information", name));
    }
  } else {
    // A remote-tracking branch first, then a local one, as git looks them up.
    ReferencePtr found;
    if (git_branch_lookup(out(found), repository.get(), upstream.c_str(), GIT_BRANCH_REMOTE) < 0 &&
        git_branch_lookup(out(found), repository.get(), upstream.c_str(), GIT_BRANCH_LOCAL) < 0) {
      git_error_clear();
      return util::fail(fmt::format("the requested upstream branch '{}' does not exist", upstream));
    }
  }
  GC_TRY(check(git_branch_set_upstream(branch.get(), upstream.empty() ? nullptr : upstream.c_str()),
               "set upstream of " + name));
  return {};
}

}  // namespace repo
