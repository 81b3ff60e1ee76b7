#include "transport/context.hpp"

namespace transport {
namespace {

thread_local git_config* t_config = nullptr;

}  // namespace

ContextGuard::ContextGuard(git_config* config) : previous_(t_config) { t_config = config; }

ContextGuard::~ContextGuard() { t_config = previous_; }

util::Result<ConfigHandle> current_config() {
  if (t_config == nullptr) return util::fail("network operation has no repository context");
  git_config* snapshot = nullptr;
  if (git_config_snapshot(&snapshot, t_config) < 0) {
    const git_error* error = git_error_last();
    util::Error failure(error != nullptr && error->message != nullptr ? error->message : "configuration snapshot failed");
    git_error_clear();
    return util::fail(std::move(failure).context("read repository configuration"));
  }
  return ConfigHandle(snapshot);
}

}  // namespace transport
