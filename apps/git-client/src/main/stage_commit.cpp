#include "main/stage_commit.hpp"

#include <iostream>

#include "app/environment.hpp"
#include "repo/commit.hpp"

namespace entry {

host::launch::HeadlessOutcome run_stage_commit(const std::string& message) {
  using host::launch::HeadlessOutcome;
  const std::string path = app::start_repository_path();
  if (auto staged = repo::stage_all(path); !staged)
    return HeadlessOutcome::failure("could not stage changes: " + staged.error().message());
  auto id = repo::commit(path, message);
  if (!id) return HeadlessOutcome::failure("could not create commit: " + id.error().message());
  std::cout << "git_client: committed " << *id << " to " << path << "\n" << std::flush;
  return HeadlessOutcome::handled();
}

}  // namespace entry
