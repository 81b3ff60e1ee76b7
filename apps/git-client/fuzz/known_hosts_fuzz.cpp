// Feeds arbitrary known-hosts text to the host-key check, against one fixed
// server key. Whatever the file holds, a revoking line for the key put first
// must refuse it, and a line trusting the key added at the end of a file that
// does not know the host must make it trusted.
//
// Input: one byte picks the name the server goes by, the rest is the file.

#include <libssh/libssh.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "ssh_transport/host_trust.hpp"

namespace {

constexpr std::string_view server_type = "ssh-ed25519";
constexpr std::string_view server_base64 = "AAAAC3NzaC1lZDI1NTE5AAAAII3tBdpVTGbDBp1oKHoV3t5lf18KNUSGKR4OqhcVSyWF";
constexpr std::string_view names[] = {"example.com", "[example.com]:2222", "10.0.0.1", "[::1]:22", "git"};
constexpr std::string_view unknown = "unknown SSH host key; verify and add it to ~/.ssh/known_hosts first";

ssh_key server_key = nullptr;

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "invariant broken: %s\n", what);
  std::abort();
}

bool known_failure(std::string_view message) {
  return message == unknown || message == "malformed revoked SSH host key" ||
         message == "SSH host key is explicitly revoked" || message.starts_with("The server key changed at line ") ||
         message.starts_with("unsupported SSH key type ") || message.starts_with("invalid ");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  if (ssh_pki_import_pubkey_base64(std::string(server_base64).c_str(), SSH_KEYTYPE_ED25519, &server_key) != SSH_OK)
    fail("cannot read the server key");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view name = names[data[0] % std::size(names)];
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  const std::string key_fields = std::string(server_type) + " " + std::string(server_base64);

  const auto result = ssh_transport::check_known_hosts(text, name, server_key);
  if (!result && !known_failure(result.error().message())) fail("unexpected error text");

  const auto revoked = ssh_transport::check_known_hosts("@revoked * " + key_fields + "\n" + text, name, server_key);
  if (revoked || revoked.error().message() != "SSH host key is explicitly revoked")
    fail("a key revoked on the first line is not refused");

  if (!result && result.error().message() == unknown) {
    const auto added = ssh_transport::check_known_hosts(text + "\n" + std::string(name) + " " + key_fields + "\n",
                                                        name, server_key);
    if (!added) fail("a line that lists the key does not make it trusted");
  }
  return 0;
}
