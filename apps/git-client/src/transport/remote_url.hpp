#pragma once

// What the two transports accept as a remote address. SSH remotes come in the
// ssh:// form and the scp-like [user@]host:path form; HTTP remotes are http://
// and https:// URLs without the parts that have no place in a Git remote.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "transport/url.hpp"
#include "util/error.hpp"

namespace transport {

// libgit2's four smart services, in its own numbering.
enum class Service : std::uint8_t { UploadPackLs = 1, UploadPack = 2, ReceivePackLs = 3, ReceivePack = 4 };

// "git-upload-pack" or "git-receive-pack".
[[nodiscard]] std::string_view remote_program(Service service);
// True for the two reference advertisements, which open an exchange.
[[nodiscard]] bool is_advertisement(Service service);

struct SshRemote {
  std::string user;  // never empty
  std::string host;  // never empty, without IPv6 brackets
  std::uint16_t port = 22;
  std::string path;  // never empty; percent escapes of the ssh:// form decoded
  friend bool operator==(const SshRemote&, const SshRemote&) = default;
};

// Parses the address libgit2 hands to the SSH transport. `configured_user` is
// `credential.username`; with no user in the address it is used, then the
// environment's USER and USERNAME. Fails with "invalid SSH URL", "unsupported
// SSH URL components", "SSH URL has no host", "invalid percent escape in SSH
// URL", "SSH URL is not UTF-8", "SSH remote must have host:path or ssh://
// form", "SSH remote needs a username" or "invalid SSH host, username, or
// repository path" (a path starting with '-' could be taken for an option by
// the remote shell, and control characters have no place in any of them).
[[nodiscard]] util::Result<SshRemote> parse_ssh_remote(std::string_view text,
                                                       const std::optional<std::string>& configured_user);

// The command line run on the SSH server: the service's program and the path
// in single quotes, so the remote shell takes it as one word whatever it holds.
[[nodiscard]] std::string ssh_remote_command(Service service, std::string_view path);

// Checks a Git HTTP remote URL and returns it parsed. Fails with "invalid Git
// HTTP URL" or "Git HTTP requires an HTTP(S) URL without query, fragment, or
// embedded password".
[[nodiscard]] util::Result<Url> check_http_url(std::string_view text);

}  // namespace transport
