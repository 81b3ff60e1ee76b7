/*
 * Keeps the calling thread's configuration pointer behind ContextGuard and gives transports a
 * snapshot of it.
 */
#include "transport/context.hpp"

#include "git/error.hpp"

namespace transport {
namespace {

thread_local git_config* t_config = nullptr;

}  // namespace

ContextGuard::ContextGuard(git_config* config) : previous_(t_config) { t_config = config; }

ContextGuard::~ContextGuard() { t_config = previous_; }

util::Result<git::ConfigPtr> current_config() {
  if (t_config == nullptr) return util::fail("network operation has no repository context");
  git::ConfigPtr snapshot;
  // On failure, libgit2's last error message becomes the error, with the configuration context
  // added.
  if (git_config_snapshot(git::out(snapshot), t_config) < 0) {
    util::Error failure(git::last_git_error_message("configuration snapshot failed"));
    return util::fail(std::move(failure).context("read repository configuration"));
  }
  return snapshot;
}

}  // namespace transport
