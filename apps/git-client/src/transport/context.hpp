#pragma once

// Which repository a network operation belongs to. libgit2 creates the
// transports deep inside a fetch or push and passes them nothing of the
// repository, so the operation leaves the repository's configuration in a
// slot of its own thread for the transports to read. Two threads running
// operations on different repositories never see each other's slot.

#include <git2.h>

#include "git/handles.hpp"
#include "util/error.hpp"

namespace transport {

// Fills the calling thread's slot with `config` (borrowed: it must outlive the
// guard) and puts back what was there before when it goes, so guards nest.
class ContextGuard {
public:
  explicit ContextGuard(git_config* config);
  ~ContextGuard();
  ContextGuard(const ContextGuard&) = delete;
  ContextGuard& operator=(const ContextGuard&) = delete;

private:
  git_config* previous_;
};

// A read-only snapshot of the calling thread's repository configuration, so a
// transport sees fixed values while it runs. Fails with "network operation
// has no repository context" outside a guard.
[[nodiscard]] util::Result<git::ConfigPtr> current_config();

}  // namespace transport
