#include "repo/open.hpp"

namespace repo {

util::Result<RepositoryPtr> open_repository(const std::string& path) {
  ensure_libgit2();
  const std::string context = "no git repository at or above " + path;
  GitBuf found;
  GC_TRY(check(git_repository_discover(found.get(), path.c_str(), /*across_fs=*/1, /*ceiling_dirs=*/nullptr), context));
  git_repository* raw = nullptr;
  GC_TRY(check(git_repository_open(&raw, std::string(found.view()).c_str()), context));
  RepositoryPtr repository(raw);
  GC_TRY(add_environment_config(repository.get()));
  return repository;
}

std::optional<std::string> repository_root(const std::string& path) {
  auto repo = open_repository(path);
  if (!repo) return std::nullopt;
  const char* workdir = git_repository_workdir(repo->get());
  if (workdir == nullptr) return std::nullopt;
  return std::string(workdir);
}

}  // namespace repo
