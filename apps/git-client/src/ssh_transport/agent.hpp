#pragma once

// Proves the user's identity with the keys the running SSH agent holds. There
// are no passwords, no prompts and no private-key files.

#include <libssh/libssh.h>

#include <chrono>
#include <string>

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

}  // namespace ssh_transport
