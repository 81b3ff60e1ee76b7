#pragma once

// Tells which paths of a few directory trees changed, through Linux inotify.
// It knows nothing of what the trees hold: whoever starts it names the trees
// and, for each, the directories not worth watching. Directories made later
// are watched as they appear. Reading never blocks; the descriptor can be
// handed to an event loop, which reads when it becomes readable.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "util/error.hpp"

namespace watch {

struct Tree {
  std::string root;  // an absolute path
  // Whether the directory at this path relative to the root (no leading or
  // trailing slash) is left unwatched, and everything below it. Never asked
  // about the root itself.
  std::function<bool(std::string_view relative)> skip;
};

// What changed since the last reading, per tree in the order given: paths
// relative to the tree's root ("" for the root itself). A directory that
// appeared or went stands for everything below it.
struct Changes {
  std::vector<std::set<std::string>> paths;
  // Events were lost (the kernel's queue overflowed): anything may have changed.
  bool lost = false;

  [[nodiscard]] bool empty() const;
  void merge(Changes&& other);
};

class Watcher {
public:
  // Watches every directory of the trees. Fails when inotify cannot be had,
  // and with `limit_reached` set when the per-user watch limit stops it.
  struct StartError {
    util::Error error;
    bool limit_reached = false;
  };
  // `max_watches` caps the watches this watcher takes below the system's
  // limit; reaching it counts as reaching that limit.
  [[nodiscard]] static std::expected<Watcher, StartError> start(std::vector<Tree> trees,
                                                                std::size_t max_watches = SIZE_MAX);

  Watcher(Watcher&&) noexcept;
  Watcher& operator=(Watcher&&) noexcept;
  ~Watcher();

  // Readable whenever events wait to be taken.
  [[nodiscard]] int fd() const;
  // Everything that happened since the last call, coalesced; never blocks.
  [[nodiscard]] Changes take();
  // Why watching stopped being complete: a directory made later could not be
  // watched because the watch limit was reached. Stays once set.
  [[nodiscard]] const std::optional<std::string>& incomplete() const;
  // How many directories are watched.
  [[nodiscard]] std::size_t watch_count() const;
  // Whether the directory holding `path` (relative to the root of tree
  // `tree`) is watched.
  [[nodiscard]] bool watches_directory_of(std::size_t tree, std::string_view path) const;

private:
  struct State;
  explicit Watcher(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

// The reason shown when the watch limit stops watching.
[[nodiscard]] std::string limit_reason();

}  // namespace watch
