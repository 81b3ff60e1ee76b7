#pragma once

// Fetch, pull and push run on a thread of their own so the window keeps
// painting while the network is slow. The thread gets its request by value,
// opens its own repository handles and hands back exactly one result through
// a one-message channel, which the user-interface thread polls without ever
// waiting on it.

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace app {

enum class RemoteKind : std::uint8_t { Fetch = 0, Pull = 1, Push = 2 };

// Nothing on success, or the failure text with all its causes.
using RemoteResult = std::optional<std::string>;

namespace detail {
struct RemoteChannel {
  enum class State : std::uint8_t { Empty, Sent, Disconnected };
  std::atomic<State> state{State::Empty};
  RemoteResult result;  // written once, before state becomes Sent
};
}  // namespace detail

// The sending end. Sends at most once; dropping it unsent tells the receiver
// that no result will come.
class RemoteResultSender {
public:
  explicit RemoteResultSender(std::shared_ptr<detail::RemoteChannel> channel) : channel_(std::move(channel)) {}
  RemoteResultSender(RemoteResultSender&& other) noexcept = default;
  RemoteResultSender& operator=(RemoteResultSender&&) = delete;
  RemoteResultSender(const RemoteResultSender&) = delete;
  ~RemoteResultSender();

  // A receiver that is already gone makes this do nothing.
  void send(RemoteResult result);

private:
  std::shared_ptr<detail::RemoteChannel> channel_;
};

// The receiving end, polled once per frame.
class RemoteResultReceiver {
public:
  // Not connected to any worker: it never receives anything and never
  // reports a disconnection, like an operation that is still running.
  RemoteResultReceiver() = default;
  explicit RemoteResultReceiver(std::shared_ptr<detail::RemoteChannel> channel) : channel_(std::move(channel)) {}

  enum class Poll : std::uint8_t { Empty, Received, Disconnected };
  struct Polled {
    Poll state = Poll::Empty;
    RemoteResult result;  // set for Received
  };
  // Never blocks.
  [[nodiscard]] Polled try_receive();

private:
  std::shared_ptr<detail::RemoteChannel> channel_;
};

// A connected pair of ends.
struct RemoteChannelEnds {
  RemoteResultSender sender;
  RemoteResultReceiver receiver;
};
[[nodiscard]] RemoteChannelEnds make_remote_channel();

// What the worker is asked to do.
struct RemoteRequest {
  std::string root;                   // the repository's working directory
  std::optional<std::string> remote;  // none: the operation chooses the remote
  RemoteKind kind = RemoteKind::Fetch;
};

// Runs the request on the calling thread: the worker's whole job but the
// sending. The result is the failure's whole chain, or nothing on success.
[[nodiscard]] RemoteResult run_remote_request(const RemoteRequest& request);

// Starts the "git-remote" thread with the request and the sending end, and
// lets it run detached. Nothing on success, or the system's text when no
// thread could be created (the sender is then dropped unsent).
[[nodiscard]] std::optional<std::string> spawn_remote_worker(RemoteRequest request, RemoteResultSender sender);

}  // namespace app
