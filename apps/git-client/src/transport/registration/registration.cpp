/*
 * Registers libgit2 transport factories for the HTTP and SSH schemes once per process, and
 * remembers the outcome for every later call.
 */
#include "transport/registration/registration.hpp"

#include <git2.h>
#include <git2/sys/transport.h>

#include <mutex>
#include <optional>
#include <string>

#include "git/error.hpp"
#include "http_transport/factory.hpp"
#include "ssh_transport/factory.hpp"

namespace transport {

util::Result<void> register_transports() {
  static std::once_flag once;
  static std::optional<std::string> failure;
  // call_once runs the loop exactly once, even with concurrent callers, and makes failure visible
  // to later calls, which only read it. A failing scheme stops the loop, so no scheme after it
  // gets registered here.
  std::call_once(once, [] {
    const struct {
      const char* scheme;
      git_transport_cb factory;
    } schemes[] = {
        {"http", http_transport::create_transport},   {"https", http_transport::create_transport},
        {"ssh", ssh_transport::create_transport},     {"git+ssh", ssh_transport::create_transport},
        {"ssh+git", ssh_transport::create_transport},
    };
    for (const auto& s : schemes) {
      if (git_transport_register(s.scheme, s.factory, nullptr) < 0) {
        failure = git::last_git_error_message(std::string("could not register the transport for ") + s.scheme);
        return;
      }
    }
  });
  if (failure) return util::fail(*failure);
  return {};
}

}  // namespace transport
