/*
 * Opens a repository for the app, either by searching up from a path or the way git does under
 * GIT_DIR, GIT_WORK_TREE and GIT_INDEX_FILE. The environment-aware open either opens the given git
 * directory without searching or falls back to the plain search. It then sets the work tree in
 * git's order and can swap in another index file. When an open fails, a readable reason from
 * unopenable_reason or index_file_problem is preferred to libgit2's error. repository_root reports
 * the found work tree.
 */
#include "repo/open.hpp"

#include <git2/sys/repository.h>

#include "repo/readability.hpp"

#include <cstdlib>
#include <filesystem>

namespace repo {

util::Result<RepositoryPtr> open_repository(const std::string& path) {
  ensure_libgit2();
  const std::string context = "no git repository at or above " + path;
  GitBuf found;
  // The search may cross filesystem boundaries and has no ceiling directories.
  GC_TRY(check(git_repository_discover(found.get(), path.c_str(), /*across_fs=*/1, /*ceiling_dirs=*/nullptr), context));
  RepositoryPtr repository;
  const std::string git_dir(found.view());
  if (auto opened = check(git_repository_open(out(repository), git_dir.c_str()), context); !opened) {
    // A known reason the directory cannot be opened replaces libgit2's generic error.
    if (auto reason = unopenable_reason(git_dir)) return util::fail(*reason);
    return std::unexpected(std::move(opened.error()));
  }
  // Environment configuration is added only once the repository has opened.
  GC_TRY(add_environment_config(repository.get()));
  return repository;
}

namespace {

std::optional<std::string> env_value(const char* name) {
  const char* value = std::getenv(name);
  // A variable set to the empty string counts as unset.
  if (value == nullptr || *value == '\0') return std::nullopt;
  return std::string(value);
}

std::string resolve(const std::string& base, const std::string& path) {
  const std::filesystem::path p(path);
  // An absolute path is returned as given. A relative one is joined to `base` and normalised: base
  // "/w/app" with "../.git" gives "/w/.git".
  if (p.is_absolute()) return path;
  return (std::filesystem::path(base) / p).lexically_normal().string();
}

bool configured_bare(git_repository* repository) {
  ConfigPtr config;
  // Any failure to read the configuration counts as not bare; the error libgit2 leaves is cleared
  // after both probes.
  if (git_repository_config_snapshot(out(config), repository) < 0) return false;
  int bare = 0;
  return git_config_get_bool(&bare, config.get(), "core.bare") == 0 && bare != 0;
}

bool configured_work_tree(git_repository* repository) {
  ConfigPtr config;
  if (git_repository_config_snapshot(out(config), repository) < 0) return false;
  GitBuf value;
  // Only whether core.worktree is set matters here, not its value.
  return git_config_get_string_buf(value.get(), config.get(), "core.worktree") == 0;
}

}  // namespace

GitEnvironment GitEnvironment::from_process() {
  return {env_value("GIT_DIR"), env_value("GIT_WORK_TREE"), env_value("GIT_INDEX_FILE")};
}

util::Result<RepositoryPtr> open_repository(const std::string& path, const GitEnvironment& environment) {
  ensure_libgit2();
  RepositoryPtr repository;
  if (environment.git_dir) {
    const std::string git_dir = resolve(path, *environment.git_dir);
    // NO_SEARCH opens exactly this directory, never a parent.
    if (auto opened = check(git_repository_open_ext(out(repository), git_dir.c_str(), GIT_REPOSITORY_OPEN_NO_SEARCH, nullptr),
                            "no git repository at " + *environment.git_dir);
        !opened) {
      // The readability reason is given only when a HEAD file shows this is a git directory.
      if (std::filesystem::exists(std::filesystem::path(git_dir) / "HEAD"))
        if (auto reason = unopenable_reason(git_dir)) return util::fail(*reason);
      return std::unexpected(std::move(opened.error()));
    }
  } else {
    repository = GC_TRY(open_repository(path));
  }

  // git's order: GIT_WORK_TREE, then a bare repository stays bare, then
  // core.worktree (which libgit2 has applied), then with GIT_DIR the
  // directory git runs in.
  std::optional<std::string> work_tree;
  // With GIT_DIR set and neither GIT_WORK_TREE, core.bare nor core.worktree, the work tree is
  // `path` itself. Without GIT_DIR and GIT_WORK_TREE, the work tree found by the search stands.
  if (environment.work_tree) work_tree = resolve(path, *environment.work_tree);
  else if (environment.git_dir && !configured_bare(repository.get()) && !configured_work_tree(repository.get()))
    work_tree = path;
  git_error_clear();
  if (work_tree)
    GC_TRY(check(git_repository_set_workdir(repository.get(), work_tree->c_str(), /*update_gitlink=*/0),
                 "work tree " + *work_tree));

  if (environment.index_file) {
    // git reads a relative index path from the top of the work tree, where
    // it has moved by then.
    const char* top = git_repository_workdir(repository.get());
    // Read after the work tree is set, so a relative index path resolves against that new top; a
    // bare repository falls back to `path`.
    const std::string index_path = resolve(top ? std::string(top) : path, *environment.index_file);
    IndexPtr index;
    if (auto opened = check(git_index_open(out(index), index_path.c_str()), "index " + index_path); !opened) {
      return util::fail(index_file_problem(index_path, opened.error().causes().front()));
    }
    GC_TRY(check(git_repository_set_index(repository.get(), index.get()), "index " + index_path));
  }
  return repository;
}

// Any open failure, and a bare repository with no work tree, both give nothing.
std::optional<std::string> repository_root(const std::string& path) {
  auto repo = open_repository(path);
  if (!repo) return std::nullopt;
  const char* workdir = git_repository_workdir(repo->get());
  if (workdir == nullptr) return std::nullopt;
  return std::string(workdir);
}

}  // namespace repo
