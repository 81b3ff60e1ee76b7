#pragma once

// Whether an SSH server may be talked to. Its host key must already be listed
// in the user's known-hosts file; nothing is ever added there and nobody is
// asked, and a key marked "@revoked" is refused whatever else the file says.

#include <libssh/libssh.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "util/error.hpp"

namespace ssh_transport {

// The name a known-hosts line lists for the server: the host itself on port
// 22, "[host]:port" on any other.
[[nodiscard]] std::string known_hosts_name(std::string_view host, std::uint16_t port);

// Decides on `server_key` from the text of a known-hosts file. Fails with
// "malformed revoked SSH host key", "SSH host key is explicitly revoked",
// "The server key changed at line N", "unknown SSH host key; verify and add it
// to ~/.ssh/known_hosts first", or a key-decoding error for a line that names
// the host (or revokes a key) but whose key cannot be read.
[[nodiscard]] util::Result<void> check_known_hosts(std::string_view text, std::string_view name,
                                                   ssh_key server_key);

// Reads "<home>/.ssh/known_hosts" afresh and checks `server_key` against it.
// Besides the failures of check_known_hosts, fails with "cannot read
// ~/.ssh/known_hosts; trust the server explicitly first" when the file is
// missing, unreadable or not UTF-8.
[[nodiscard]] util::Result<void> verify_host_key(const std::filesystem::path& home, std::string_view host,
                                                 std::uint16_t port, ssh_key server_key);

}  // namespace ssh_transport
