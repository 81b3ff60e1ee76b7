#pragma once

// A real OpenSSH server and a real ssh-agent for transport tests, each on its
// own keys in a temporary directory and reachable on 127.0.0.1 only. The
// server runs commands as the current account, which logs in with a key the
// test authorizes; served repositories are addressed by absolute path.

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace testsupport {

// Makes a key pair with ssh-keygen (no passphrase) and returns the private
// key's path; the public key is next to it with ".pub" appended.
std::filesystem::path make_ssh_key(const std::filesystem::path& dir, const std::string& name,
                                   const std::string& type = "ed25519");

// The "type base64" part of a public key file, as known-hosts lines hold it.
std::string public_key_entry(const std::filesystem::path& private_key);

class SshServer {
public:
  // Starts sshd on a free port with a fresh Ed25519 host key and waits until
  // it accepts connections. `extra_config` lines are added to sshd_config.
  explicit SshServer(const std::vector<std::string>& extra_config = {});
  ~SshServer();
  SshServer(const SshServer&) = delete;
  SshServer& operator=(const SshServer&) = delete;

  [[nodiscard]] std::uint16_t port() const { return port_; }
  [[nodiscard]] const std::filesystem::path& dir() const { return dir_; }
  // The account the server logs in: the one running the tests.
  [[nodiscard]] const std::string& user() const { return user_; }
  // "ssh://<user>@127.0.0.1:<port>" + path.
  [[nodiscard]] std::string url(const std::filesystem::path& path) const;
  // The host key as "ssh-ed25519 <base64>".
  [[nodiscard]] std::string host_key_entry() const;
  // The name known-hosts lines use for this server: "[127.0.0.1]:<port>".
  [[nodiscard]] std::string known_hosts_name() const;
  // Replaces the authorized keys with these private keys' public halves.
  void authorize(const std::vector<std::filesystem::path>& private_keys) const;
  // Replaces the authorized keys with this key, which then runs `command`
  // (through the account's shell) whatever the client asks to run: a server
  // that misbehaves on purpose.
  void authorize_forced(const std::filesystem::path& private_key, const std::string& command) const;
  // Everything sshd has logged so far, for failure messages.
  [[nodiscard]] std::string log() const;
  // The processes serving connections right now: every descendant of the
  // listener, down to the Git commands.
  [[nodiscard]] std::vector<pid_t> connection_processes() const;

private:
  std::filesystem::path dir_;
  std::string user_;
  std::uint16_t port_ = 0;
  pid_t pid_ = -1;
};

class SshAgent {
public:
  // Starts ssh-agent in the foreground on a socket of its own.
  SshAgent();
  ~SshAgent();
  SshAgent(const SshAgent&) = delete;
  SshAgent& operator=(const SshAgent&) = delete;

  [[nodiscard]] const std::string& socket() const { return socket_; }
  // ssh-add for this agent; a failure fails the current test.
  void add(const std::filesystem::path& private_key) const;

private:
  std::filesystem::path dir_;
  std::string socket_;
  pid_t pid_ = -1;
};

}  // namespace testsupport
