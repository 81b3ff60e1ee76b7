#include "main/stage_commit.hpp"

#include <cstddef>
#include <iostream>

#include "app/environment.hpp"
#include "repo/commit.hpp"
#include "repo/git.hpp"
#include "repo/open.hpp"
#include "repo/readability.hpp"

namespace entry {

host::launch::HeadlessOutcome run_stage_commit(const std::string& message) {
  using host::launch::HeadlessOutcome;
  const std::string path = app::start_repository_path();
  // One commit reads each tree at most once, so libgit2's cache of parsed
  // trees and commits only holds memory here; and the pack is read in
  // windows small enough that the pages of those read before leave memory.
  repo::ensure_libgit2();
  git_libgit2_opts(GIT_OPT_SET_CACHE_OBJECT_LIMIT, GIT_OBJECT_TREE, std::size_t{0});
  git_libgit2_opts(GIT_OPT_SET_CACHE_OBJECT_LIMIT, GIT_OBJECT_COMMIT, std::size_t{0});
  git_libgit2_opts(GIT_OPT_SET_MWINDOW_SIZE, std::size_t{4} << 20);
  git_libgit2_opts(GIT_OPT_SET_MWINDOW_MAPPED_LIMIT, std::size_t{16} << 20);
  // Run from the command line, the repository is found as git would find it,
  // GIT_DIR, GIT_WORK_TREE and GIT_INDEX_FILE included.
  auto repository = repo::open_repository(path, repo::GitEnvironment::from_process());
  if (!repository) return HeadlessOutcome::failure("could not stage changes: " + repository.error().message());
  // An index or history libgit2 cannot read would be staged over as if it
  // were empty; refuse before anything is written.
  if (auto reason = repo::unreadable_reason(repository->get()))
    return HeadlessOutcome::failure("could not stage changes: " + *reason);
  auto staged = repo::stage_all(repository->get());
  if (!staged) return HeadlessOutcome::failure("could not stage changes: " + staged.error().message());
  for (const std::string& warning : *staged) std::cerr << "warning: " << warning << "\n";
  std::cerr << std::flush;
  auto id = repo::commit(repository->get(), message, path);
  if (!id) return HeadlessOutcome::failure("could not create commit: " + id.error().message());
  std::cout << "git_client: committed " << *id << " to " << path << "\n" << std::flush;
  return HeadlessOutcome::handled();
}

}  // namespace entry
