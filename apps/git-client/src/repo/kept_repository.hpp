#pragma once

// One repository handle that a window keeps open across its operations, so
// that each one does not open the repository and read its index and
// configuration again. Before every use the handle is brought up to date
// with the files as they are now, so that what another program did in
// between (git add, git commit, git checkout, git config) is seen exactly as
// a freshly opened handle would see it:
//
// - references, HEAD and the logs libgit2 reads from disk on every look-up;
// - the index is read again when its file changed (libgit2 compares the
//   file's time, size and inode with those it read);
// - when a configuration file or the Git directory itself changed, the
//   handle is opened anew: libgit2 keeps values it derived from the
//   configuration (core.* switches, the work tree) for the handle's life.
//
// A handle is used by one thread only; other threads open their own.

#include <git2/types.h>

#include <cstdint>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "repo/git.hpp"
#include "util/error.hpp"

namespace repo {

// What a file's metadata says about its content: a rewrite by git (through a
// lock file renamed into place) changes at least the inode.
struct DiskStamp {
  bool exists = false;
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::int64_t size = 0;
  std::int64_t mtime_seconds = 0;
  std::int64_t mtime_nanoseconds = 0;

  [[nodiscard]] static DiskStamp of(const std::string& path);
  friend bool operator==(const DiskStamp&, const DiskStamp&) = default;
};

class KeptRepository {
public:
  // The repository at or above `path`, opened on first use.
  explicit KeptRepository(std::string path);

  // The handle, up to date as above; fails as open_repository does.
  [[nodiscard]] util::Result<git_repository*> acquire();

  // Runs `operation` on the handle. Afterwards the long-running filter
  // processes it started end, as they would with a handle of its own; a
  // failed operation also drops the handle, since what it changed in the
  // handle's index without writing it must not reach the next operation.
  template <typename Operation>
  auto run(Operation&& operation) -> std::invoke_result_t<Operation, git_repository*> {
    auto repository = acquire();
    if (!repository) return std::unexpected(std::move(repository).error());
    auto result = std::forward<Operation>(operation)(*repository);
    finish(result.has_value());
    return result;
  }

  // Counts the handles opened so far: a new one means the configuration (or
  // the repository) changed, and with it what was derived from it.
  [[nodiscard]] std::uint64_t generation() const { return generation_; }

  // Closes the handle; the next use opens it again.
  void release();

  // Where the repository was asked for.
  [[nodiscard]] const std::string& path() const { return path_; }

private:
  [[nodiscard]] bool outdated() const;
  void finish(bool succeeded);

  std::string path_;
  RepositoryPtr repository_;
  std::vector<std::pair<std::string, DiskStamp>> watched_;  // configuration files and the Git directory
  std::uint64_t generation_ = 0;
};

}  // namespace repo
