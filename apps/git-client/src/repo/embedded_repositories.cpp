#include "repo/embedded_repositories.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "repo/git.hpp"

namespace repo {
namespace {

bool is_directory(int parent, const dirent& entry) {
  if (entry.d_type == DT_DIR) return true;
  if (entry.d_type != DT_UNKNOWN) return false;
  struct stat status {};
  return ::fstatat(parent, entry.d_name, &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(status.st_mode);
}

// Walks below `fd` (the folder `relative`, "" for the root), which the walk
// owns from here on. A folder with a `.git` and other entries is one libgit2
// reports itself, so the walk does not go into it.
void walk(int fd, const std::string& relative, std::vector<std::string>& found) {
  DIR* dir = ::fdopendir(fd);
  if (dir == nullptr) {
    ::close(fd);
    return;
  }
  std::vector<std::string> folders;
  bool has_git = false;
  bool has_other = false;
  while (const dirent* entry = ::readdir(dir)) {
    if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
    if (std::strcmp(entry->d_name, ".git") == 0) {
      has_git = true;
      continue;
    }
    has_other = true;
    if (is_directory(::dirfd(dir), *entry)) folders.emplace_back(entry->d_name);
  }
  if (!relative.empty() && has_git) {
    if (!has_other) found.push_back(relative);
    ::closedir(dir);
    return;
  }
  for (const std::string& name : folders) {
    const int child = ::openat(::dirfd(dir), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (child >= 0) walk(child, relative + name + "/", found);
  }
  ::closedir(dir);
}

bool in_index(git_index* index, const std::string& folder) {
  const std::string path = folder.substr(0, folder.size() - 1);
  if (git_index_get_bypath(index, path.c_str(), 0) != nullptr) return true;
  std::size_t at = 0;
  const bool below = git_index_find_prefix(&at, index, folder.c_str()) == 0;
  git_error_clear();
  return below;
}

}  // namespace

util::Result<std::vector<std::string>> repositories_without_files(git_repository* repository, git_index* index) {
  const char* workdir = git_repository_workdir(repository);
  if (workdir == nullptr) return std::vector<std::string>{};
  const int root = ::open(workdir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (root < 0) return util::fail(std::string("could not read the work tree: ") + std::strerror(errno));
  std::vector<std::string> candidates;
  walk(root, "", candidates);

  std::vector<std::string> found;
  for (const std::string& folder : candidates) {
    if (in_index(index, folder)) continue;
    int ignored = 0;
    GC_TRY(check(git_ignore_path_is_ignored(&ignored, repository, folder.c_str()), "read ignore rules"));
    if (!ignored) found.push_back(folder);
  }
  return found;
}

}  // namespace repo
