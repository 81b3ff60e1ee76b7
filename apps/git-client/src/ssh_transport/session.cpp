/*
 * Opens an SSH connection that runs one remote Git command and carries its output, bounded
 * throughout by deadlines. open connects TCP, configures libssh with fixed algorithms, checks the
 * host key against known_hosts, authenticates through the agent and starts the command on a
 * channel. libssh callbacks queue channel events in messages_ while ssh_event_dopoll runs. read
 * drains that queue into pending_ and then the caller's buffer, turning exit status, signals and
 * close into results. The flags ended_, remote_closed_ and failed_ shared by read, write and the
 * callbacks decide whether prepare_goodbye lets write drop the final "0000" flush. disconnect
 * detaches callbacks and event before ending the session.
 */
#include "ssh_transport/session.hpp"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <libssh/callbacks.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <vector>

#include <fmt/format.h>

#include "ssh_transport/agent.hpp"
#include "ssh_transport/host_trust.hpp"
#include "util/c_callback.hpp"
#include "util/unique_fd.hpp"

namespace ssh_transport {
namespace {

using Clock = std::chrono::steady_clock;

// One message for every step of connect, whether the socket, key exchange, authentication or
// command start ran out of time.
constexpr const char* kConnectTimedOut = "SSH connection or authentication timed out";
constexpr const char* kOperationTimedOut = "SSH operation timed out";

// These lists replace libssh's defaults and give preference order; a server sharing no entry of a
// list cannot complete key exchange.
constexpr const char* kKeyExchange =
    "mlkem768x25519-sha256,curve25519-sha256,curve25519-sha256@libssh.org,diffie-hellman-group-exchange-sha256,"
    "diffie-hellman-group18-sha512,diffie-hellman-group17-sha512,diffie-hellman-group16-sha512,"
    "diffie-hellman-group15-sha512,diffie-hellman-group14-sha256";
constexpr const char* kCiphers =
    "chacha20-poly1305@openssh.com,aes256-gcm@openssh.com,aes256-ctr,aes192-ctr,aes128-ctr";
constexpr const char* kMacs = "hmac-sha2-512-etm@openssh.com,hmac-sha2-256-etm@openssh.com,hmac-sha2-512,hmac-sha2-256";
constexpr const char* kCompression = "none,zlib,zlib@openssh.com";

// Rounds up, so 0.2 ms left gives 1, not 0; the result is negative once the deadline has passed.
long milliseconds_until(Clock::time_point deadline) {
  return static_cast<long>(
      std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count());
}

// A non-empty HOME wins; otherwise the passwd entry of the real user ID is used, and a lookup that
// fails or finds no directory gives nothing.
std::optional<std::filesystem::path> home_directory() {
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') return std::filesystem::path(home);
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
      found->pw_dir != nullptr && *found->pw_dir != '\0')
    return std::filesystem::path(found->pw_dir);
  return std::nullopt;
}

// A non-blocking TCP connection to the first address that answers, as libssh
// expects the descriptor it is given.
util::Result<int> connect_tcp(const std::string& host, std::uint16_t port, Clock::time_point deadline) {
  // AF_UNSPEC tries IPv6 and IPv4 in resolver order; AI_NUMERICSERV applies because the service is
  // the port number in digits.
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* found = nullptr;
  const std::string service = std::to_string(port);
  if (::getaddrinfo(host.c_str(), service.c_str(), &hints, &found) != 0 || found == nullptr)
    return util::fail("could not resolve to any address");
  std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> addresses(found, ::freeaddrinfo);

  // Only the last address's error is reported when all of them fail.
  std::string failure;
  for (const addrinfo* a = addresses.get(); a != nullptr; a = a->ai_next) {
    // A non-blocking socket makes connect return EINPROGRESS, so the wait below can be bounded by
    // the deadline.
    const int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
    if (fd < 0) {
      failure = std::strerror(errno);
      continue;
    }
    int error = 0;
    if (::connect(fd, a->ai_addr, a->ai_addrlen) != 0) {
      error = errno;
      if (error == EINPROGRESS) {
        pollfd wait{fd, POLLOUT, 0};
        int ready = 0;
        do {
          // A deadline already past gives a zero wait; poll then returns 0 and the timeout ends
          // the whole attempt without trying further addresses.
          ready = ::poll(&wait, 1, static_cast<int>(std::max(0L, milliseconds_until(deadline))));
        } while (ready < 0 && errno == EINTR);
        if (ready == 0) {
          ::close(fd);
          return util::fail(kConnectTimedOut, util::ErrorKind::Timeout);
        }
        socklen_t length = sizeof(error);
        // SO_ERROR holds the outcome of the pending connect; 0 means it succeeded.
        if (ready < 0 || ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) error = errno;
      }
    }
    if (error == 0) {
      const int on = 1;
      ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
      return fd;
    }
    failure = std::strerror(error);
    ::close(fd);
  }
  return util::fail(fmt::format("could not connect to {} port {}: {}", host, port, failure));
}

util::Result<void> set_option(ssh_session session, ssh_options_e option, const void* value) {
  if (ssh_options_set(session, option, value) != SSH_OK) return util::fail(ssh_get_error(session));
  return {};
}

}  // namespace

// The session is returned only after the whole connect sequence succeeded; on failure the
// unique_ptr destroys the partly built session.
util::Result<std::unique_ptr<SshSession>> SshSession::open(const transport::SshRemote& remote,
                                                           const std::string& command, const Limits& limits) {
  std::unique_ptr<SshSession> session(new SshSession(limits));
  GC_TRY(session->connect(remote, command));
  return session;
}

// For example, a 10 s step with 3 s left of the operation gives the operation deadline, and
// callers compare against operation_deadline_ to pick the message.
Clock::time_point SshSession::step_deadline(std::chrono::milliseconds step) const {
  return std::min(Clock::now() + step, operation_deadline_);
}

// The session leaves the event before the event is freed, and the callbacks pointing at this
// object are detached before the channel is freed.
SshSession::~SshSession() {
  if (event_ && session_) ssh_event_remove_session(event_.get(), session_.get());
  event_.reset();
  if (channel_) ssh_remove_channel_callbacks(channel_.get(), &callbacks_);
  channel_.reset();
  session_.reset();
}

// 2500 ms left becomes 2 s plus 500000 µs; returning false lets callers report a timeout without
// starting a libssh call that has no time left.
bool SshSession::set_timeout(Clock::time_point deadline) {
  const long left = milliseconds_until(deadline);
  if (left <= 0) return false;
  const long seconds = left / 1000;
  const long micros = (left % 1000) * 1000;
  ssh_options_set(session_.get(), SSH_OPTIONS_TIMEOUT, &seconds);
  ssh_options_set(session_.get(), SSH_OPTIONS_TIMEOUT_USEC, &micros);
  return true;
}

util::Result<void> SshSession::connect(const transport::SshRemote& remote, const std::string& command) {
  // One deadline covers TCP connect, key exchange, host check, authentication and command start
  // together.
  const auto deadline = step_deadline(limits_.connect);
  // libssh gives up when a step's own limit runs out; what it then reports is
  // a timeout of the whole sequence.
  const auto or_timeout = [&](util::Error error) -> util::Error {
    if (Clock::now() >= deadline) return util::Error(kConnectTimedOut, util::ErrorKind::Timeout);
    return error;
  };

  // Without a home directory there is no known_hosts to trust, so nothing is connected.
  const auto home = home_directory();
  if (!home) return util::fail("no home directory for SSH host trust");
  const std::string ssh_dir = (*home / ".ssh").string();
  const std::string known_hosts = (*home / ".ssh" / "known_hosts").string();

  // Until SSH_OPTIONS_FD succeeds, UniqueFd still owns the socket and closes it on any early
  // return.
  util::UniqueFd fd(GC_TRY(connect_tcp(remote.host, remote.port, deadline)));
  session_.reset(ssh_new());
  if (!session_) return util::fail("could not create an SSH session");
  const socket_t socket = fd.get();
  if (ssh_options_set(session_.get(), SSH_OPTIONS_FD, &socket) != SSH_OK)
    return util::fail(ssh_get_error(session_.get()));
  // From here the session owns the descriptor and closes it when freed.
  (void)fd.release();
  const int quiet = SSH_LOG_NOLOG;
  const bool no_config = false;
  const unsigned int port = remote.port;
  // Keys are renegotiated after 1 GiB (1 << 30 bytes) or 3600 seconds, whichever comes first.
  const std::uint64_t rekey_data = std::uint64_t{1} << 30;
  const std::uint32_t rekey_seconds = 3600;
  const int nodelay = 1;
  GC_TRY(set_option(session_.get(), SSH_OPTIONS_LOG_VERBOSITY, &quiet));
  // The user's ssh configuration could name proxies or other programs; none
  // of it applies here.
  GC_TRY(set_option(session_.get(), SSH_OPTIONS_PROCESS_CONFIG, &no_config));
  // The connection is ours already; libssh wants the name only for its
  // messages and for ordering host-key algorithms, and refuses some names a
  // resolver accepts (underscores, for one), which must not end the fetch.
  ssh_options_set(session_.get(), SSH_OPTIONS_HOST, remote.host.c_str());
  GC_TRY(set_option(session_.get(), SSH_OPTIONS_USER, remote.user.c_str()));
  GC_TRY(set_option(session_.get(), SSH_OPTIONS_PORT, &port));
  // libssh looks into known hosts only to order the host-key algorithms; it
  // must look where the trust check does, not in the account's own home.
  GC_TRY(set_option(session_.get(), SSH_OPTIONS_SSH_DIR, ssh_dir.c_str()));
  GC_TRY(set_option(session_.get(), SSH_OPTIONS_KNOWNHOSTS, known_hosts.c_str()));
  GC_TRY(set_option(session_.get(), SSH_OPTIONS_GLOBAL_KNOWNHOSTS, known_hosts.c_str()));
  GC_TRY(set_option(session_.get(), SSH_OPTIONS_KEY_EXCHANGE, kKeyExchange));
  GC_TRY(set_option(session_.get(), SSH_OPTIONS_CIPHERS_C_S, kCiphers));
  GC_TRY(set_option(session_.get(), SSH_OPTIONS_CIPHERS_S_C, kCiphers));
  GC_TRY(set_option(session_.get(), SSH_OPTIONS_HMAC_C_S, kMacs));
  GC_TRY(set_option(session_.get(), SSH_OPTIONS_HMAC_S_C, kMacs));
  GC_TRY(set_option(session_.get(), SSH_OPTIONS_COMPRESSION_C_S, kCompression));
  GC_TRY(set_option(session_.get(), SSH_OPTIONS_COMPRESSION_S_C, kCompression));
  GC_TRY(set_option(session_.get(), SSH_OPTIONS_REKEY_DATA, &rekey_data));
  GC_TRY(set_option(session_.get(), SSH_OPTIONS_REKEY_TIME, &rekey_seconds));
  GC_TRY(set_option(session_.get(), SSH_OPTIONS_NODELAY, &nodelay));
  // Blocking mode makes connect, authentication and channel setup wait in libssh; set_timeout
  // before each step bounds the wait.
  ssh_set_blocking(session_.get(), 1);

  if (!set_timeout(deadline)) return util::fail(kConnectTimedOut, util::ErrorKind::Timeout);
  if (ssh_connect(session_.get()) != SSH_OK) return util::fail(or_timeout(util::Error(ssh_get_error(session_.get()))));

  // The host key is checked right after key exchange and before the agent offers any identity, so
  // an untrusted server sees no public keys.
  ssh_key raw_key = nullptr;
  if (ssh_get_server_publickey(session_.get(), &raw_key) != SSH_OK || raw_key == nullptr)
    return util::fail(ssh_get_error(session_.get()));
  const KeyPtr server_key(raw_key);
  GC_TRY(verify_host_key(*home, remote.host, remote.port, server_key.get()));

  if (!set_timeout(deadline)) return util::fail(kConnectTimedOut, util::ErrorKind::Timeout);
  if (auto done = authenticate_with_agent(session_.get(), remote.user, deadline); !done)
    return util::fail(or_timeout(std::move(done).error()));

  if (!set_timeout(deadline)) return util::fail(kConnectTimedOut, util::ErrorKind::Timeout);
  if (auto started = start_command(command); !started) return util::fail(or_timeout(std::move(started).error()));
  return {};
}

// userdata is this, so the object must stay at one address while the channel lives; open hands it
// out only behind a unique_ptr.
util::Result<void> SshSession::start_command(const std::string& command) {
  channel_.reset(ssh_channel_new(session_.get()));
  if (!channel_) return util::fail(ssh_get_error(session_.get()));
  if (ssh_channel_open_session(channel_.get()) != SSH_OK) return util::fail(ssh_get_error(session_.get()));

  ssh_callbacks_init(&callbacks_);
  callbacks_.userdata = this;
  // Data that could not be taken stays with libssh (0 bytes consumed); the
  // read that waits for it then ends at its time limit.
  callbacks_.channel_data_function = util::c_callback<on_data, 0>;
  callbacks_.channel_exit_status_function = util::c_callback<on_exit_status, 0>;
  callbacks_.channel_exit_signal_function = util::c_callback<on_exit_signal, 0>;
  callbacks_.channel_close_function = util::c_callback<on_close, 0>;
  if (ssh_set_channel_callbacks(channel_.get(), &callbacks_) != SSH_OK) return util::fail(ssh_get_error(session_.get()));

  if (ssh_channel_request_exec(channel_.get(), command.c_str()) != SSH_OK) {
    // A server that says no to the command is heard on the first read, like
    // any other end of the command.
    if (ssh_get_error_code(session_.get()) != SSH_REQUEST_DENIED) return util::fail(ssh_get_error(session_.get()));
    // Queued first, so the first read reports the refusal.
    messages_.push_back({Kind::ExecRefused, {}, 0});
  }

  // read pumps the connection through this event, and the channel callbacks run inside
  // ssh_event_dopoll.
  event_.reset(ssh_event_new());
  if (!event_ || ssh_event_add_session(event_.get(), session_.get()) != SSH_OK)
    return util::fail("could not watch the SSH connection");
  return {};
}

// Returning the full length tells libssh that standard error data was consumed too, though it is
// dropped.
int SshSession::on_data(ssh_session, ssh_channel, void* data, uint32_t length, int is_stderr, void* self) {
  // The command's standard error is not part of the protocol.
  if (is_stderr == 0)
    static_cast<SshSession*>(self)->messages_.push_back({Kind::Data, std::string(static_cast<char*>(data), length), 0});
  return static_cast<int>(length);
}

// A status of 0 is queued as well; read skips it and keeps reading until the channel closes.
void SshSession::on_exit_status(ssh_session, ssh_channel, int status, void* self) {
  static_cast<SshSession*>(self)->messages_.push_back({Kind::ExitStatus, {}, status});
}

void SshSession::on_exit_signal(ssh_session, ssh_channel, const char*, int, const char*, const char*, void* self) {
  static_cast<SshSession*>(self)->messages_.push_back({Kind::ExitSignal, {}, 0});
}

// remote_closed_ is set right away, so write sees the close before read reaches the queued Close.
void SshSession::on_close(ssh_session, ssh_channel, void* self) {
  auto* session = static_cast<SshSession*>(self);
  session->remote_closed_ = true;
  session->messages_.push_back({Kind::Close, {}, 0});
}

// Copies from pending_ at pending_at_. For example, 10 pending bytes and a 4-byte buffer return 4
// and leave pending_at_ at 4; the buffer is cleared once all bytes are handed out, so pending_
// does not grow across reads.
std::size_t SshSession::hand_out(std::span<char> buffer) {
  const std::size_t n = std::min(buffer.size(), pending_.size() - pending_at_);
  std::copy_n(pending_.data() + pending_at_, n, buffer.data());
  pending_at_ += n;
  if (pending_at_ == pending_.size()) {
    pending_.clear();
    pending_at_ = 0;
  }
  return n;
}

util::Result<std::size_t> SshSession::read(std::span<char> buffer) {
  if (buffer.empty()) return 0;
  // A server that never stops sending never lets a read wait, so the
  // operation's deadline is checked before anything is handed out.
  if (Clock::now() >= operation_deadline_) return util::fail(kOperationTimedOut, util::ErrorKind::Timeout);
  // Leftover bytes from an earlier message go out before the queue is touched.
  if (pending_at_ < pending_.size()) return hand_out(buffer);
  // After the end every further read returns 0.
  if (ended_) return 0;

  const auto deadline = step_deadline(limits_.read);
  for (;;) {
    // Events are handled in arrival order; an empty Data message hands out nothing and the loop
    // moves to the next one.
    while (!messages_.empty()) {
      Message message = std::move(messages_.front());
      messages_.pop_front();
      switch (message.kind) {
        case Kind::Data:
          pending_.append(message.data);
          if (const std::size_t n = hand_out(buffer); n > 0) return n;
          break;
        case Kind::ExitStatus:
          // A clean exit is not the end of the stream; Close or a lost connection ends it.
          if (message.status == 0) break;
          failed_ = true;
          return util::fail(fmt::format("remote Git command exited with status {}", message.status));
        case Kind::ExitSignal:
        case Kind::ExecRefused:
          failed_ = true;
          return util::fail("remote rejected or terminated the Git command");
        case Kind::Close:
          ended_ = true;
          return 0;
      }
    }
    // A connection that is gone ends the channel without a word.
    if (!ssh_is_connected(session_.get()) || ssh_channel_is_closed(channel_.get())) {
      ended_ = true;
      return 0;
    }
    const long left = milliseconds_until(deadline);
    // The message tells whether the read step or the whole operation ran out.
    if (left <= 0) return util::fail(deadline == operation_deadline_ ? kOperationTimedOut : "SSH read timed out", util::ErrorKind::Timeout);
    // Waits at most one second at a time so the connection state and deadline are checked again.
    ssh_event_dopoll(event_.get(), static_cast<int>(std::min(left, 1000L)));
  }
}

// When the channel already ended or failed, the flush packet written next could not be delivered,
// so one such write is swallowed instead.
void SshSession::prepare_goodbye() { drop_goodbye_ = ended_ || remote_closed_ || failed_; }

util::Result<void> SshSession::write(std::span<const char> bytes) {
  if (bytes.empty()) return {};
  // Only a write of exactly the four bytes "0000" is dropped, and only once per prepare_goodbye.
  if (drop_goodbye_ && std::string_view(bytes.data(), bytes.size()) == "0000") {
    drop_goodbye_ = false;
    return {};
  }
  if (ended_ || remote_closed_) return util::fail("SSH session is closed");
  const auto deadline = step_deadline(limits_.write);
  const char* timed_out = deadline == operation_deadline_ ? kOperationTimedOut : "SSH write timed out";
  while (!bytes.empty()) {
    if (!set_timeout(deadline)) return util::fail(timed_out, util::ErrorKind::Timeout);
    // At most 1 MiB (1 << 20 bytes) goes to one ssh_channel_write call.
    const auto chunk = static_cast<std::uint32_t>(std::min<std::size_t>(bytes.size(), 1 << 20));
    const int sent = ssh_channel_write(channel_.get(), bytes.data(), chunk);
    if (sent < 0) {
      if (remote_closed_) return util::fail("SSH session is closed");
      if (Clock::now() >= deadline) return util::fail(timed_out, util::ErrorKind::Timeout);
      return util::fail(ssh_get_error(session_.get()));
    }
    // A partial write advances by the bytes sent, and the loop continues with the rest under the
    // same deadline.
    bytes = bytes.subspan(static_cast<std::size_t>(sent));
    if (remote_closed_ && !bytes.empty()) return util::fail("SSH session is closed");
  }
  return {};
}

// Safe to call twice: session_ is reset at the end, so a later call or the destructor finds
// nothing to do.
void SshSession::disconnect() {
  if (!session_) return;
  // The goodbye gets its own short limit, whatever remains of the operation deadline.
  set_timeout(Clock::now() + limits_.disconnect);
  if (event_) ssh_event_remove_session(event_.get(), session_.get());
  event_.reset();
  // libssh frees a session's channels when it disconnects; ours goes first.
  if (channel_) ssh_remove_channel_callbacks(channel_.get(), &callbacks_);
  channel_.reset();
  ssh_session_set_disconnect_message(session_.get(), "Git operation finished");
  ssh_disconnect(session_.get());
  session_.reset();
}

}  // namespace ssh_transport
