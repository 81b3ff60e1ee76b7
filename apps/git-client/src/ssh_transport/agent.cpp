#include "ssh_transport/agent.hpp"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string_view>
#include <thread>

#include "util/utf8.hpp"

namespace ssh_transport {
namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kNoAgent = "cannot connect to SSH agent";

// Agent protocol message numbers.
constexpr std::uint8_t kRequestIdentities = 11;
constexpr std::uint8_t kIdentitiesAnswer = 12;
// No agent message comes near this; a longer one is a broken peer.
constexpr std::uint32_t kMaxMessage = 256 * 1024;

// Connects here rather than leaving it to libssh, so an agent that is named
// but not there is told apart from one that holds no usable key.
util::Result<int> connect_agent() {
  const auto name = util::strict_utf8(std::getenv("SSH_AUTH_SOCK"));
  if (!name || name->empty()) return util::fail(kNoAgent);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (name->size() >= sizeof(address.sun_path)) return util::fail(kNoAgent);
  // A leading NUL names an abstract socket, whose length is its whole name.
  std::memcpy(address.sun_path, name->data(), name->size());
  const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + name->size() +
                                             ((*name)[0] == '\0' ? 0 : 1));
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return util::fail(kNoAgent);
  int rc = 0;
  do {
    rc = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), length);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    ::close(fd);
    return util::fail(kNoAgent);
  }
  return fd;
}

std::uint32_t get_u32(std::string_view bytes, std::size_t at) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < 4; ++i) value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

void put_u32(std::string& out, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>((value >> shift) & 0xff));
}

// One SSH wire string at `at`, advancing past it.
std::optional<std::string_view> get_string(std::string_view bytes, std::size_t& at) {
  if (bytes.size() - at < 4) return std::nullopt;
  const std::uint32_t length = get_u32(bytes, at);
  if (bytes.size() - at - 4 < length) return std::nullopt;
  const std::string_view value = bytes.substr(at + 4, length);
  at += 4 + length;
  return value;
}

}  // namespace

// The identities answer without certificates, which are never offered: a
// server must accept the key itself.
std::optional<std::string> without_certificates(std::string_view body) {
  if (body.size() < 5) return std::nullopt;
  std::size_t at = 1;
  const std::uint32_t count = get_u32(body, at);
  at += 4;
  std::string kept;
  std::uint32_t kept_count = 0;
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::size_t start = at;
    const auto blob = get_string(body, at);
    const auto comment = blob ? get_string(body, at) : std::nullopt;
    if (!comment) return std::nullopt;
    std::size_t in_blob = 0;
    const auto type = get_string(*blob, in_blob);
    if (!type) return std::nullopt;
    if (type->ends_with("-cert-v01@openssh.com")) continue;
    kept.append(body.substr(start, at - start));
    ++kept_count;
  }
  std::string out(1, static_cast<char>(kIdentitiesAnswer));
  put_u32(out, kept_count);
  return out + kept;
}

namespace {

// Waits for `fd` until the deadline; false when it passed or the wait failed.
bool wait_for(int fd, short events, Clock::time_point deadline) {
  for (;;) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return false;
    pollfd p{fd, events, 0};
    const int ready = ::poll(&p, 1, static_cast<int>(std::min<long long>(left, 1 << 30)));
    if (ready > 0) return true;
    if (ready < 0 && errno != EINTR) return false;
  }
}

bool read_exact(int fd, char* data, std::size_t size, Clock::time_point deadline) {
  while (size > 0) {
    if (!wait_for(fd, POLLIN, deadline)) return false;
    const ssize_t n = ::read(fd, data, size);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

bool write_all(int fd, std::string_view bytes, Clock::time_point deadline) {
  while (!bytes.empty()) {
    if (!wait_for(fd, POLLOUT, deadline)) return false;
    const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

std::optional<std::string> read_message(int fd, Clock::time_point deadline) {
  char header[4];
  if (!read_exact(fd, header, 4, deadline)) return std::nullopt;
  const std::uint32_t length = get_u32(std::string_view(header, 4), 0);
  if (length == 0 || length > kMaxMessage) return std::nullopt;
  std::string body(length, '\0');
  if (!read_exact(fd, body.data(), length, deadline)) return std::nullopt;
  return body;
}

bool write_message(int fd, std::string_view body, Clock::time_point deadline) {
  std::string framed;
  put_u32(framed, static_cast<std::uint32_t>(body.size()));
  framed.append(body);
  return write_all(fd, framed, deadline);
}

// Stands between libssh and the agent for one authentication: libssh offers
// every identity the agent lists, certificates included, so the list is
// filtered on the way through. Everything else passes unchanged. Closing our
// end makes libssh see the agent go away, which also bounds how long a silent
// agent can hold up the connect sequence.
class AgentFilter {
public:
  AgentFilter(int agent, int inner, Clock::time_point deadline)
      : agent_(agent), inner_(inner), thread_([this, deadline] { relay(deadline); }) {}
  ~AgentFilter() {
    ::shutdown(inner_, SHUT_RDWR);
    ::shutdown(agent_, SHUT_RDWR);
    thread_.join();
    ::close(inner_);
    ::close(agent_);
  }
  AgentFilter(const AgentFilter&) = delete;
  AgentFilter& operator=(const AgentFilter&) = delete;

private:
  void relay(Clock::time_point deadline) {
    for (;;) {
      const auto request = read_message(inner_, deadline);
      if (!request || !write_message(agent_, *request, deadline)) break;
      auto answer = read_message(agent_, deadline);
      if (!answer) break;
      if (static_cast<std::uint8_t>((*request)[0]) == kRequestIdentities &&
          static_cast<std::uint8_t>((*answer)[0]) == kIdentitiesAnswer) {
        answer = without_certificates(*answer);
        if (!answer) break;
      }
      if (!write_message(inner_, *answer, deadline)) break;
    }
    // libssh then reads the end of the agent. Its writes to the agent raise
    // SIGPIPE once nobody can read them, so our end stays open for reading
    // until authentication is over.
    ::shutdown(inner_, SHUT_WR);
  }

  int agent_;
  int inner_;
  std::thread thread_;
};

}  // namespace

util::Result<void> authenticate_with_agent(ssh_session session, const std::string& user,
                                           Clock::time_point deadline) {
  const int agent = GC_TRY(connect_agent());
  int pair[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
    ::close(agent);
    return util::fail(kNoAgent);
  }
  // libssh owns its end from here and closes it with the session.
  if (ssh_set_agent_socket(session, pair[0]) != SSH_OK) {
    ::close(pair[0]);
    ::close(pair[1]);
    ::close(agent);
    return util::fail(kNoAgent);
  }
  const AgentFilter filter(agent, pair[1], deadline);
  switch (ssh_userauth_agent(session, user.c_str())) {
    case SSH_AUTH_SUCCESS:
      return {};
    case SSH_AUTH_DENIED:
    case SSH_AUTH_PARTIAL:
      return util::fail("SSH agent has no accepted public-key identity");
    default:
      return util::fail(ssh_get_error(session));
  }
}

}  // namespace ssh_transport
