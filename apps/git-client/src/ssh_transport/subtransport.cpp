/*
 * Adapts one SSH session to libgit2's subtransport interface. The advertisement service opens the
 * session, keeps it in the slot under slot_mutex_, and returns a stream that shares it. The later
 * exchange service returns no stream, so libgit2 keeps using the first stream, and only tells the
 * session to drop its goodbye flush. close takes the session out of the slot and disconnects it.
 * Each call into the session holds the session's own mutex, which is taken only after slot_mutex_
 * has been released.
 */
#include "ssh_transport/subtransport.hpp"

namespace ssh_transport {
namespace {

class SshStream : public transport::Stream {
public:
  explicit SshStream(std::shared_ptr<SshSession> session) : session_(std::move(session)) {}

  // An empty buffer returns 0 at once, without locking or touching the session.
  util::Result<std::size_t> read(std::span<char> buffer) override {
    if (buffer.empty()) return 0;
    std::lock_guard lock(session_->mutex);
    return session_->read(buffer);
  }

  util::Result<void> write(std::span<const char> bytes) override {
    if (bytes.empty()) return {};
    std::lock_guard lock(session_->mutex);
    return session_->write(bytes);
  }

private:
  std::shared_ptr<SshSession> session_;
};

}  // namespace

util::Result<std::unique_ptr<transport::Stream>> SshSubtransport::action(std::string_view url,
                                                                         transport::Service service) {
  if (!transport::is_advertisement(service)) {
    std::shared_ptr<SshSession> session;
    {
      std::lock_guard lock(slot_mutex_);
      session = session_;
    }
    if (session) {
      std::lock_guard lock(session->mutex);
      session->prepare_goodbye();
    }
    return std::unique_ptr<transport::Stream>();
  }
  // Parsing, building the command and connecting all fail through GC_TRY, so each of their
  // failures gets the "SSH" context once, in the check below.
  auto opened = [&]() -> util::Result<std::shared_ptr<SshSession>> {
    const auto remote = GC_TRY(transport::parse_ssh_remote(url, configured_username_));
    const std::string command = transport::ssh_remote_command(service, remote.path);
    return GC_TRY(SshSession::open(remote, command, limits_));
  }();
  if (!opened) return util::fail(std::move(opened).error().context("SSH"));

  std::lock_guard lock(slot_mutex_);
  // The new connection is dropped on the way out; the open one stays.
  if (session_) return util::fail("SSH session is already open");
  session_ = *opened;
  return std::unique_ptr<transport::Stream>(new SshStream(std::move(*opened)));
}

util::Result<void> SshSubtransport::close() {
  std::shared_ptr<SshSession> session;
  {
    std::lock_guard lock(slot_mutex_);
    // Moving the session out empties the slot, so a second close finds nothing and succeeds at
    // once. A stream's shared_ptr can keep the object alive after it has disconnected.
    session = std::move(session_);
  }
  if (!session) return {};
  std::lock_guard lock(session->mutex);
  session->disconnect();
  return {};
}

}  // namespace ssh_transport
