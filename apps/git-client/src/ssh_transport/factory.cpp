#include "ssh_transport/factory.hpp"

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include "git/handles.hpp"
#include "ssh_transport/subtransport.hpp"
#include "transport/context.hpp"
#include "transport/smart.hpp"
#include "util/utf8.hpp"

namespace ssh_transport {
namespace {

// A value that is missing or cannot be read as text is no value.
std::optional<std::string> config_text(git_config* config, const char* name) {
  git::ConfigEntryPtr entry;
  const int found = git_config_get_entry(git::out(entry), config, name);
  if (found < 0 || entry == nullptr) {
    git_error_clear();
    return std::nullopt;
  }
  return util::strict_utf8(entry->value);
}

}  // namespace

int create_transport(git_transport** out, git_remote* owner, void* param) {
  const Limits limits = param != nullptr ? *static_cast<const Limits*>(param) : Limits{};
  *out = nullptr;
  auto config = transport::current_config();
  if (!config) return transport::report_to_libgit2(config.error());
  // We never run an ssh program, so a configured one would be silently
  // ignored; refusing says so instead.
  if (config_text(config->get(), "core.sshCommand") || std::getenv("GIT_SSH_COMMAND") != nullptr ||
      std::getenv("GIT_SSH") != nullptr)
    return transport::report_to_libgit2(
        util::Error("custom SSH commands are unsupported by the built-in SSH transport"));
  auto username = config_text(config->get(), "credential.username");
  return transport::make_smart_transport(out, owner, std::make_unique<SshSubtransport>(std::move(username), limits),
                                         transport::Mode::Stateful, limits.advertisement);
}

}  // namespace ssh_transport
