#include "watch/watcher.hpp"

#include <dirent.h>
#include <sys/inotify.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <string>
#include <unordered_map>
#include <utility>

#include <fmt/format.h>

#include "util/unique_fd.hpp"

namespace watch {
namespace {

// Everything that can change what a directory lists or what its files hold.
constexpr std::uint32_t kMask = IN_CREATE | IN_DELETE | IN_MODIFY | IN_CLOSE_WRITE | IN_MOVED_FROM | IN_MOVED_TO |
                                IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR | IN_DONT_FOLLOW |
                                IN_EXCL_UNLINK;

struct DirCloser {
  void operator()(DIR* dir) const { ::closedir(dir); }
};
using DirPtr = std::unique_ptr<DIR, DirCloser>;

std::string join(std::string_view base, std::string_view name) {
  if (base.empty()) return std::string(name);
  std::string out(base);
  out += '/';
  out += name;
  return out;
}

bool is_directory(const std::string& absolute, unsigned char type) {
  if (type == DT_DIR) return true;
  if (type != DT_UNKNOWN) return false;
  struct stat st {};
  return ::lstat(absolute.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

std::string limit_reason() {
  return "Outside changes are read on focus and every 5 seconds: the system's limit of watched folders "
         "(fs.inotify.max_user_watches) is reached";
}

bool Changes::empty() const {
  if (lost) return false;
  for (const auto& set : paths)
    if (!set.empty()) return false;
  return true;
}

void Changes::merge(Changes&& other) {
  lost = lost || other.lost;
  if (paths.size() < other.paths.size()) paths.resize(other.paths.size());
  for (std::size_t i = 0; i < other.paths.size(); ++i) paths[i].merge(other.paths[i]);
}

struct Watcher::State {
  struct Watched {
    std::size_t tree = 0;
    std::string relative;
  };

  util::UniqueFd fd;
  std::vector<Tree> trees;
  std::unordered_map<int, Watched> by_wd;
  // How many descriptors watch each directory, to answer whether one is
  // watched without a walk over every watch.
  std::map<std::pair<std::size_t, std::string>, std::size_t, std::less<>> watching;
  std::optional<std::string> incomplete;
  std::size_t max_watches = SIZE_MAX;

  // Watches `relative` of tree `t` and every directory below it that is not
  // skipped. False when the watch limit was reached; other failures (a
  // directory that went meanwhile, one we may not read) only leave it out.
  bool add_tree(std::size_t t, const std::string& relative) {
    const Tree& tree = trees[t];
    const std::string absolute = relative.empty() ? tree.root : join(tree.root, relative);
    if (by_wd.size() >= max_watches) return false;
    const int wd = ::inotify_add_watch(fd.get(), absolute.c_str(), kMask);
    if (wd < 0) {
      if (errno == ENOSPC) return false;
      return true;
    }
    if (const auto [it, added] = by_wd.try_emplace(wd, Watched{t, relative}); added) {
      ++watching[{t, relative}];
    } else if (it->second.tree != t || it->second.relative != relative) {
      forget(it->second);
      it->second = Watched{t, relative};
      ++watching[{t, relative}];
    }
    DirPtr dir(::opendir(absolute.c_str()));
    if (!dir) return true;
    while (const dirent* entry = ::readdir(dir.get())) {
      const std::string_view name = entry->d_name;
      if (name == "." || name == "..") continue;
      const std::string child = join(relative, name);
      if (!is_directory(join(tree.root, child), entry->d_type)) continue;
      if (tree.skip && tree.skip(child)) continue;
      if (!add_tree(t, child)) return false;
    }
    return true;
  }

  void forget(const Watched& watched) {
    const auto it = watching.find(std::pair{watched.tree, watched.relative});
    if (it != watching.end() && --it->second == 0) watching.erase(it);
  }

  // Forgets the watches of a directory that moved away, and of everything
  // below it: their descriptors would report under the old name.
  void drop_below(std::size_t t, const std::string& relative) {
    const std::string prefix = relative + '/';
    for (auto it = by_wd.begin(); it != by_wd.end();) {
      const Watched& w = it->second;
      if (w.tree == t && (w.relative == relative || w.relative.starts_with(prefix))) {
        (void)::inotify_rm_watch(fd.get(), it->first);
        forget(w);
        it = by_wd.erase(it);
      } else {
        ++it;
      }
    }
  }

  void handle(const inotify_event& event, Changes& changes) {
    if (event.mask & IN_Q_OVERFLOW) {
      changes.lost = true;
      return;
    }
    const auto found = by_wd.find(event.wd);
    if (found == by_wd.end()) return;
    const Watched watched = found->second;
    if (event.mask & IN_IGNORED) {
      forget(found->second);
      by_wd.erase(found);
      return;
    }
    const std::string_view name = event.len > 0 ? std::string_view(event.name) : std::string_view();
    if (name.empty()) {
      // The directory itself went or moved; its parent reports the name too,
      // but the root has no parent that is watched.
      if (event.mask & (IN_DELETE_SELF | IN_MOVE_SELF)) changes.paths[watched.tree].insert(watched.relative);
      return;
    }
    const std::string path = join(watched.relative, name);
    const Tree& tree = trees[watched.tree];
    const bool skipped = (event.mask & IN_ISDIR) && tree.skip && tree.skip(path);
    if (skipped && !(event.mask & (IN_CREATE | IN_MOVED_TO | IN_DELETE | IN_MOVED_FROM))) return;
    changes.paths[watched.tree].insert(path);
    if (!(event.mask & IN_ISDIR)) return;
    if (event.mask & IN_MOVED_FROM) drop_below(watched.tree, path);
    if ((event.mask & (IN_CREATE | IN_MOVED_TO)) && !skipped && !incomplete) {
      drop_below(watched.tree, path);
      if (!add_tree(watched.tree, path)) incomplete = limit_reason();
    }
  }
};

std::expected<Watcher, Watcher::StartError> Watcher::start(std::vector<Tree> trees, std::size_t max_watches) {
  auto state = std::make_unique<State>();
  state->max_watches = max_watches;
  state->fd.reset(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
  if (!state->fd) {
    const int error = errno;
    return std::unexpected(StartError{util::Error(fmt::format("inotify: {}", std::strerror(error))),
                                      error == EMFILE || error == ENFILE});
  }
  state->trees = std::move(trees);
  for (std::size_t t = 0; t < state->trees.size(); ++t) {
    if (!state->add_tree(t, "")) return std::unexpected(StartError{util::Error(limit_reason()), true});
  }
  return Watcher(std::move(state));
}

Watcher::Watcher(std::unique_ptr<State> state) : state_(std::move(state)) {}
Watcher::Watcher(Watcher&&) noexcept = default;
Watcher& Watcher::operator=(Watcher&&) noexcept = default;
Watcher::~Watcher() = default;

int Watcher::fd() const { return state_->fd.get(); }

const std::optional<std::string>& Watcher::incomplete() const { return state_->incomplete; }

std::size_t Watcher::watch_count() const { return state_->by_wd.size(); }

bool Watcher::watches_directory_of(std::size_t tree, std::string_view path) const {
  const std::size_t slash = path.rfind('/');
  const std::string_view dir = slash == std::string_view::npos ? std::string_view() : path.substr(0, slash);
  return state_->watching.contains(std::pair{tree, std::string(dir)});
}

Changes Watcher::take() {
  Changes changes;
  changes.paths.resize(state_->trees.size());
  alignas(inotify_event) char buffer[64 * 1024];
  for (;;) {
    const ssize_t n = ::read(state_->fd.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    for (ssize_t offset = 0; offset < n;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + offset);
      state_->handle(*event, changes);
      offset += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
  }
  return changes;
}

}  // namespace watch
