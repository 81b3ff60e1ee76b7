#pragma once

// Which paths a sparse checkout in cone mode covers. git leaves paths outside
// the cone alone when it stages; so does stage_all.

#include <git2.h>

#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace repo {

class SparseCone {
public:
  // The cone of the repository's work tree; nothing when the checkout is not
  // sparse, or sparse with patterns that are not in cone form (then nothing is
  // held back by pattern, only by the entries' skip-worktree bits).
  [[nodiscard]] static std::optional<SparseCone> read(git_repository* repository);

  // Parses the lines of info/sparse-checkout; nothing when they are not the
  // cone form that `git sparse-checkout set --cone` writes.
  [[nodiscard]] static std::optional<SparseCone> parse(std::string_view patterns);

  // Whether a file at `path` (relative to the work tree, "/"-separated) lies in
  // the cone: at the top level, directly in a parent directory of the cone, or
  // anywhere below one of its directories.
  [[nodiscard]] bool includes(std::string_view path) const;

private:
  std::set<std::string, std::less<>> recursive_;
  std::set<std::string, std::less<>> parents_;
};

}  // namespace repo
