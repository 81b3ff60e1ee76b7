#pragma once

// One SSH connection carrying one Git command for one fetch or push. Every
// blocking step runs against a deadline of its own, so a silent server costs
// at most the limit of the step that waits on it.

#include <chrono>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <span>
#include <string>

#include "ssh_transport/libssh.hpp"
#include "transport/remote_url.hpp"
#include "transport/smart.hpp"
#include "util/error.hpp"

namespace ssh_transport {

// The whole of one fetch or push, as over HTTP: each step's own limit stops a
// silent server, this one a server that trickles a byte now and then.
inline constexpr std::chrono::seconds operation_time_limit{180};

struct Limits {
  std::chrono::milliseconds operation = operation_time_limit;  // from the start of the connection
  // Connection, host-key check, authentication, channel open and exec together.
  std::chrono::milliseconds connect{30'000};
  std::chrono::milliseconds read{60'000};
  std::chrono::milliseconds write{60'000};
  std::chrono::milliseconds disconnect{2'000};
  transport::AdvertisementLimits advertisement;
};

class SshSession {
public:
  // Connects to `remote`, checks its host key against the user's known hosts,
  // authenticates through the agent and runs `command` in a session channel.
  // Fails with "no home directory for SSH host trust", "could not resolve to
  // any address", "SSH connection or authentication timed out", the messages
  // of host trust and agent authentication, or the system's or SSH library's
  // own message. A failure leaves nothing open.
  [[nodiscard]] static util::Result<std::unique_ptr<SshSession>> open(const transport::SshRemote& remote,
                                                                      const std::string& command,
                                                                      const Limits& limits);
  ~SshSession();
  SshSession(const SshSession&) = delete;
  SshSession& operator=(const SshSession&) = delete;

  // Bytes of the command's output, 0 once the channel has ended. Fails with
  // "SSH read timed out", "SSH operation timed out", "remote Git command
  // exited with status N" or
  // "remote rejected or terminated the Git command".
  [[nodiscard]] util::Result<std::size_t> read(std::span<char> buffer);
  // Sends all of `bytes` to the command. Fails with "SSH session is closed",
  // "SSH write timed out", "SSH operation timed out" or the SSH library's
  // message.
  [[nodiscard]] util::Result<void> write(std::span<const char> bytes);
  // libgit2 ends every connection with a flush packet, announced by asking
  // for upload-pack once more, and it does so after a failure too. Once the
  // command has ended nobody reads that packet, and failing to send it would
  // replace the error libgit2 reports with one about the goodbye, so the
  // next flush packet is then dropped instead. Call with the lock held.
  void prepare_goodbye();
  // Says goodbye to the server, waiting for it no longer than the limit; the
  // connection is gone afterwards whatever happened.
  void disconnect();

  // Held for the whole of one read, write or disconnect.
  std::mutex mutex;

private:
  enum class Kind { Data, ExitStatus, ExitSignal, ExecRefused, Close };
  struct Message {
    Kind kind;
    std::string data;
    int status = 0;
  };

  explicit SshSession(const Limits& limits)
      : limits_(limits), operation_deadline_(std::chrono::steady_clock::now() + limits.operation) {}
  // The deadline of one step: its own limit, cut short by the operation's.
  [[nodiscard]] std::chrono::steady_clock::time_point step_deadline(std::chrono::milliseconds step) const;
  util::Result<void> connect(const transport::SshRemote& remote, const std::string& command);
  util::Result<void> start_command(const std::string& command);
  bool set_timeout(std::chrono::steady_clock::time_point deadline);
  std::size_t hand_out(std::span<char> buffer);

  static int on_data(ssh_session, ssh_channel, void* data, uint32_t length, int is_stderr, void* self);
  static void on_exit_status(ssh_session, ssh_channel, int status, void* self);
  static void on_exit_signal(ssh_session, ssh_channel, const char*, int, const char*, const char*, void* self);
  static void on_close(ssh_session, ssh_channel, void* self);

  Limits limits_;
  std::chrono::steady_clock::time_point operation_deadline_;
  // Declared in this order so the channel goes before its session.
  SessionPtr session_;
  ChannelPtr channel_;
  EventPtr event_;
  ssh_channel_callbacks_struct callbacks_{};
  // What the server sent, in arrival order, not yet looked at by a read.
  std::deque<Message> messages_;
  std::string pending_;
  std::size_t pending_at_ = 0;
  bool ended_ = false;        // a read has reached the end of the channel
  bool remote_closed_ = false;  // the server closed the channel
  bool failed_ = false;         // a read reported the command's failure
  bool drop_goodbye_ = false;
};

}  // namespace ssh_transport
