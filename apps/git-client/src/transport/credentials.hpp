#pragma once

// Credentials for HTTP Basic authentication, asked of the Git credential
// helpers named in the repository configuration. Only "get" is ever sent:
// nothing is stored, erased or prompted for. The HTTP transport asks after a
// 401, and the credentials callback of the Git operations asks the same way.

#include <git2.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "util/error.hpp"

namespace transport {

// A username and password for Basic authorization. The password is wiped
// from memory when the value goes.
struct BasicCredentials {
  std::string username;
  std::string password;
  BasicCredentials(std::string user, std::string pass) : username(std::move(user)), password(std::move(pass)) {}
  BasicCredentials(const BasicCredentials&) = default;
  BasicCredentials& operator=(const BasicCredentials&) = default;
  ~BasicCredentials();
};

// What a remote URL asks of the helpers, fixed when the transport is made.
struct CredentialScope {
  std::string url;       // the remote's URL or push URL, byte for byte
  std::string protocol;  // "http" or "https"
  std::string host;      // with ":port" for a port other than the scheme's default
  std::optional<std::string> path;      // only with useHttpPath
  std::optional<std::string> username;  // from the URL, else from credential.*.username
  std::vector<std::string> helpers;     // definitions in the order they are tried
};

// The scope of `url`, or nothing for a URL that is not http(s).
[[nodiscard]] util::Result<std::optional<CredentialScope>> credential_scope(git_config* config,
                                                                           const std::string& url);

// How one helper definition is run: through "sh -c", and, for helpers that
// need no shell, also directly (used only where there is no sh).
struct HelperCommand {
  std::string shell_line;  // without the trailing " get"
  std::optional<std::vector<std::string>> direct;  // program and arguments, "get" included
};
[[nodiscard]] util::Result<HelperCommand> helper_command(std::string_view definition);

// Whether a shell command line relies on shell syntax (expansion, operators).
[[nodiscard]] bool needs_shell(std::string_view line);

// The request text a helper reads on its standard input.
[[nodiscard]] util::Result<std::string> credential_request(const CredentialScope& scope,
                                                           const std::optional<std::string>& username);

// Runs the scope's helpers one by one until both a user name and a password
// are known, within the smaller of `operation_deadline` and five seconds.
[[nodiscard]] util::Result<BasicCredentials> lookup_credentials(
    const CredentialScope& scope, std::chrono::steady_clock::time_point operation_deadline);

// Takes "username=" and "password=" from a helper's answer into the values
// not known yet. Declared here only so that the fuzz harness can reach it.
void take_answer(std::string_view output, std::optional<std::string>& username,
                 std::optional<std::string>& password);

}  // namespace transport
