#include "main/stage_commit.hpp"

#include <cstdlib>
#include <filesystem>
#include <iostream>

#include "repo/commit.hpp"
#include "util/utf8.hpp"

namespace entry {

std::string repository_path_from_environment() {
  if (const char* value = std::getenv("GIT_CLIENT_REPO"); value != nullptr && util::is_valid_utf8(value))
    return value;
  std::error_code ec;
  auto cwd = std::filesystem::current_path(ec);
  if (ec) return ".";
  return cwd.string();
}

host::launch::HeadlessOutcome run_stage_commit(const std::string& message) {
  using host::launch::HeadlessOutcome;
  const std::string path = repository_path_from_environment();
  if (auto staged = repo::stage_all(path); !staged)
    return HeadlessOutcome::failure("could not stage changes: " + staged.error().message());
  auto id = repo::commit(path, message);
  if (!id) return HeadlessOutcome::failure("could not create commit: " + id.error().message());
  std::cout << "git_client: committed " << *id << " to " << path << "\n" << std::flush;
  return HeadlessOutcome::handled();
}

}  // namespace entry
