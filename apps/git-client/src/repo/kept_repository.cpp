#include "repo/kept_repository.hpp"

#include <sys/stat.h>

#include <cstdlib>
#include <string_view>

#include "repo/filters.hpp"
#include "repo/open.hpp"

namespace repo {
namespace {

std::string with_slash(std::string dir) {
  if (!dir.empty() && dir.back() != '/') dir += '/';
  return dir;
}

// The files libgit2 reads a repository's configuration from, whether they
// exist now or not: one created later changes the configuration as much as
// one edited.
std::vector<std::string> configuration_files(git_repository* repository) {
  std::vector<std::string> files;
  if (const char* common = git_repository_commondir(repository)) files.push_back(with_slash(common) + "config");
  if (const char* git_dir = git_repository_path(repository)) files.push_back(with_slash(git_dir) + "config.worktree");
  struct Level {
    git_config_level_t level;
    const char* name;
  };
  for (const Level& level : {Level{GIT_CONFIG_LEVEL_SYSTEM, "gitconfig"}, Level{GIT_CONFIG_LEVEL_XDG, "config"},
                             Level{GIT_CONFIG_LEVEL_GLOBAL, ".gitconfig"}}) {
    GitBuf search;
    if (git_libgit2_opts(GIT_OPT_GET_SEARCH_PATH, level.level, search.get()) < 0) {
      git_error_clear();
      continue;
    }
    std::string_view dirs = search.view();
    while (!dirs.empty()) {
      const std::size_t colon = dirs.find(':');
      const std::string_view dir = dirs.substr(0, colon);
      if (!dir.empty()) files.push_back(with_slash(std::string(dir)) + level.name);
      if (colon == std::string_view::npos) break;
      dirs.remove_prefix(colon + 1);
    }
  }
  // The files git's variables name, which add_environment_config adds.
  for (const char* variable : {"GIT_CONFIG_GLOBAL", "GIT_CONFIG_SYSTEM"}) {
    const char* value = std::getenv(variable);
    if (value != nullptr && *value != '\0') files.emplace_back(value);
  }
  return files;
}

// Only which directory it is: its own time changes whenever git writes a
// file in it.
DiskStamp directory_identity(const std::string& path) {
  DiskStamp stamp = DiskStamp::of(path);
  stamp.size = 0;
  stamp.mtime_seconds = 0;
  stamp.mtime_nanoseconds = 0;
  return stamp;
}

}  // namespace

DiskStamp DiskStamp::of(const std::string& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) return {};
  return {true,
          static_cast<std::uint64_t>(status.st_dev),
          static_cast<std::uint64_t>(status.st_ino),
          static_cast<std::int64_t>(status.st_size),
          static_cast<std::int64_t>(status.st_mtim.tv_sec),
          static_cast<std::int64_t>(status.st_mtim.tv_nsec)};
}

KeptRepository::KeptRepository(std::string path) : path_(std::move(path)) {}

bool KeptRepository::outdated() const {
  for (std::size_t i = 0; i < watched_.size(); ++i) {
    const auto& [path, stamp] = watched_[i];
    if ((i == 0 ? directory_identity(path) : DiskStamp::of(path)) != stamp) return true;
  }
  return false;
}

util::Result<git_repository*> KeptRepository::acquire() {
  if (repository_ && outdated()) release();
  if (!repository_) {
    // Which files to stamp only an open handle tells; the handle kept is
    // opened after they are stamped, so that a change in between shows as
    // outdated next time rather than hiding behind the new file's stamp.
    {
      auto probe = open_repository(path_);
      if (!probe) return std::unexpected(std::move(probe).error());
      const char* git_dir = git_repository_path(probe->get());
      const std::string dir = git_dir != nullptr ? git_dir : "";
      watched_.clear();
      watched_.emplace_back(dir, directory_identity(dir));
      for (std::string& file : configuration_files(probe->get())) {
        DiskStamp stamp = DiskStamp::of(file);
        watched_.emplace_back(std::move(file), stamp);
      }
    }
    auto opened = open_repository(path_);
    if (!opened) {
      watched_.clear();
      return std::unexpected(std::move(opened).error());
    }
    repository_ = std::move(*opened);
    ++generation_;
    return repository_.get();
  }
  // libgit2 reads the index again only when the file's time, size or inode
  // differ from those it read; a file that cannot be read now is left for
  // the operation to fail on, as it would with a fresh handle.
  // An index file that is gone it does not notice: that one empties the
  // index, as a fresh handle would find it.
  IndexPtr index;
  const auto read = [&] {
    const char* file = git_index_path(index.get());
    const bool gone = file != nullptr && !DiskStamp::of(file).exists;
    return git_index_read(index.get(), /*force=*/gone ? 1 : 0);
  };
  // Two statements: the handle receives the index only once the expression
  // that made it is over.
  const bool found = git_repository_index(out(index), repository_.get()) == 0;
  if (!found || read() < 0) {
    git_error_clear();
    index.reset();
    release();
    return acquire();
  }
  return repository_.get();
}

void KeptRepository::finish(bool succeeded) {
  if (!repository_) return;
  if (succeeded) end_filter_processes(repository_.get());
  else release();
}

void KeptRepository::release() {
  repository_.reset();
  watched_.clear();
}

}  // namespace repo
