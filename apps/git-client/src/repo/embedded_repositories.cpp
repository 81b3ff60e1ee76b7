#include "repo/embedded_repositories.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "repo/git.hpp"
#include "repo/tree_write.hpp"

namespace repo {
namespace {

bool is_directory(int parent, const dirent& entry) {
  if (entry.d_type == DT_DIR) return true;
  if (entry.d_type != DT_UNKNOWN) return false;
  struct stat status {};
  return ::fstatat(parent, entry.d_name, &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(status.st_mode);
}

// The paths of the index in byte order, and the part of them a walk is in.
struct Tracked {
  const std::vector<IndexPath>* paths = nullptr;
  std::size_t begin = 0;
  std::size_t end = 0;
};

// The folders that the tracked paths [begin, end) below `relative` make
// directly in it, each with its own range.
std::vector<std::pair<std::string, Tracked>> tracked_folders(const Tracked& tracked, std::size_t prefix) {
  std::vector<std::pair<std::string, Tracked>> folders;
  for (std::size_t i = tracked.begin; i < tracked.end;) {
    const std::string_view rest = (*tracked.paths)[i].path.substr(prefix);
    const std::size_t slash = rest.find('/');
    if (slash == std::string_view::npos) {
      ++i;
      continue;
    }
    const std::string_view folder = (*tracked.paths)[i].path.substr(0, prefix + slash + 1);
    std::size_t j = i + 1;
    while (j < tracked.end && (*tracked.paths)[j].path.starts_with(folder)) ++j;
    folders.push_back({std::string(rest.substr(0, slash)), Tracked{tracked.paths, i, j}});
    i = j;
  }
  return folders;
}

struct Walk {
  int root;  // the top of the work tree
  std::vector<std::string> found;
};

void walk(Walk& state, int fd, const std::string& relative, const Tracked& tracked);

void walk_into(Walk& state, int parent, const std::string& name, const std::string& relative, const Tracked& tracked) {
  const int child = ::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (child >= 0) walk(state, child, relative + name + "/", tracked);
}

// A tracked folder whose link count `links` shows no folders but the
// tracked ones, and without a `.git`, holds no repository of its own: only
// its tracked folders are looked at, without reading it. Reading (and even
// opening) every folder of a large work tree costs more than the rest of the
// walk. A file system that does not count a folder's subfolders in its links
// (one link) has each folder read.
void walk_tracked(Walk& state, const std::string& relative, const Tracked& tracked, nlink_t links) {
  if (links >= 2 && ::faccessat(state.root, (relative + ".git").c_str(), F_OK, AT_SYMLINK_NOFOLLOW) != 0) {
    struct Folder {
      std::string name;
      Tracked below;
      nlink_t links;
    };
    std::vector<Folder> folders;
    for (auto& [name, below] : tracked_folders(tracked, relative.size())) {
      struct stat status {};
      if (::fstatat(state.root, (relative + name).c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(status.st_mode))
        folders.push_back({std::move(name), below, status.st_nlink});
    }
    if (links - 2 == folders.size()) {
      for (const Folder& folder : folders) walk_tracked(state, relative + folder.name + "/", folder.below, folder.links);
      return;
    }
  }
  const int fd = ::openat(state.root, relative.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd >= 0) walk(state, fd, relative, tracked);
}

// Walks below `fd` (the folder `relative`, "" for the root), which the walk
// owns from here on. A folder with a `.git` and other entries is one libgit2
// reports itself, so the walk does not go into it.
void walk(Walk& state, int fd, const std::string& relative, const Tracked& tracked) {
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
    if (!has_other) state.found.push_back(relative);
    ::closedir(dir);
    return;
  }
  std::unordered_map<std::string, Tracked> below;
  for (auto& [name, range] : tracked_folders(tracked, relative.size())) below.emplace(std::move(name), range);
  for (const std::string& name : folders) {
    const auto it = below.find(name);
    struct stat status {};
    if (it == below.end() || ::fstatat(::dirfd(dir), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0)
      walk_into(state, ::dirfd(dir), name, relative, it != below.end() ? it->second : Tracked{tracked.paths});
    else
      walk_tracked(state, relative + name + "/", it->second, status.st_nlink);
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
  const std::vector<IndexPath> paths = sorted_index_paths(index);
  Walk candidates{root, {}};
  walk(candidates, ::dup(root), "", Tracked{&paths, 0, paths.size()});
  ::close(root);

  std::vector<std::string> found;
  for (const std::string& folder : candidates.found) {
    if (in_index(index, folder)) continue;
    int ignored = 0;
    GC_TRY(check(git_ignore_path_is_ignored(&ignored, repository, folder.c_str()), "read ignore rules"));
    if (!ignored) found.push_back(folder);
  }
  return found;
}

}  // namespace repo
