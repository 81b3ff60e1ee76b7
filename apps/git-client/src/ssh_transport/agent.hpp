#pragma once

// Proves the user's identity with the keys the running SSH agent holds. There
// are no passwords, no prompts and no private-key files.

#include <libssh/libssh.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "util/error.hpp"

namespace ssh_transport {

// Connects to the agent named by SSH_AUTH_SOCK and offers its plain public
// keys (certificates are left out), in the agent's order, as `user` until the
// server accepts one. The agent gets until `deadline` to answer. Fails with
// "cannot connect to SSH agent" (variable unset or not text, or the socket
// refuses), "SSH agent has no accepted public-key identity", or the SSH
// library's message.
[[nodiscard]] util::Result<void> authenticate_with_agent(ssh_session session, const std::string& user,
                                                         std::chrono::steady_clock::time_point deadline);

// The body of an identities answer (message number first) with the
// certificates left out and the count adjusted, or nothing when it is cut
// short. Declared here only so that the fuzz harness can reach it.
[[nodiscard]] std::optional<std::string> without_certificates(std::string_view body);

}  // namespace ssh_transport
