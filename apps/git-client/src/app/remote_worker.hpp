#pragma once

// Fetch, pull and push run on a thread of their own so the window keeps
// painting while the network is slow. The thread gets its request by value,
// opens its own repository handles and hands back exactly one result through
// a one-message channel, which the user-interface thread polls without ever
// waiting on it.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "draw/regions.hpp"

namespace app {

// The operation a remote button starts is the one the worker runs.
using draw::RemoteKind;

// How a remote operation ended: the failure text with all its causes, or
// what it did ("origin: 2 new commits on main", "Already up to date").
struct RemoteResult {
  std::optional<std::string> failure;
  std::string summary;
  [[nodiscard]] static RemoteResult failed(std::string text) { return {std::move(text), {}}; }
  [[nodiscard]] static RemoteResult done(std::string summary) { return {std::nullopt, std::move(summary)}; }
  friend bool operator==(const RemoteResult&, const RemoteResult&) = default;
};

// How long a receiver that goes away (the window closing) waits for the
// operation it cancels to stop and clean up; libgit2 stops at its next
// progress report, but a read that waits on a silent server is not cut short.
inline constexpr std::chrono::seconds remote_cancel_wait{2};

namespace detail {
struct RemoteChannel {
  enum class State : std::uint8_t { Empty, Sent, Disconnected };
  std::atomic<State> state{State::Empty};
  RemoteResult result;  // written once, before state becomes Sent
  // Set by a receiver that goes away while the worker still runs.
  std::atomic<bool> cancel{false};
  // Signalled when state leaves Empty, for a receiver waiting on that.
  std::mutex mutex;
  std::condition_variable ended;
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
  // Set once the receiver has gone away and wants the work stopped; null
  // after sending. Valid as long as this sender has not sent.
  [[nodiscard]] const std::atomic<bool>* cancel_flag() const { return channel_ ? &channel_->cancel : nullptr; }

private:
  std::shared_ptr<detail::RemoteChannel> channel_;
};

// The receiving end, polled once per frame. Dropping it while the worker
// still runs (the window closed: the application goes, and its slot with it)
// cancels the operation and waits up to remote_cancel_wait for the worker to
// stop, so that libgit2 can remove the partial pack it was writing before the
// process ends.
class RemoteResultReceiver {
public:
  // Not connected to any worker: it never receives anything and never
  // reports a disconnection, like an operation that is still running.
  RemoteResultReceiver() = default;
  explicit RemoteResultReceiver(std::shared_ptr<detail::RemoteChannel> channel) : channel_(std::move(channel)) {}
  RemoteResultReceiver(RemoteResultReceiver&& other) noexcept = default;
  RemoteResultReceiver& operator=(RemoteResultReceiver&& other) noexcept;
  RemoteResultReceiver(const RemoteResultReceiver&) = delete;
  RemoteResultReceiver& operator=(const RemoteResultReceiver&) = delete;
  ~RemoteResultReceiver() { cancel_and_wait(); }

  enum class Poll : std::uint8_t { Empty, Received, Disconnected };
  struct Polled {
    Poll state = Poll::Empty;
    RemoteResult result;  // set for Received
  };
  // Never blocks.
  [[nodiscard]] Polled try_receive();

private:
  void cancel_and_wait();
  std::shared_ptr<detail::RemoteChannel> channel_;
};

// A connected pair of ends.
struct RemoteChannelEnds {
  RemoteResultSender sender;
  RemoteResultReceiver receiver;
};
[[nodiscard]] RemoteChannelEnds make_remote_channel();

// A push of something other than the current branch: a tag, or a local
// branch that becomes tracked (`git push -u <remote> <branch>`).
struct PushOf {
  enum class What : bool { Tag, Branch };
  What what = What::Tag;
  std::string name;
  friend bool operator==(const PushOf&, const PushOf&) = default;
};

// What the worker is asked to do.
struct RemoteRequest {
  std::string root;                   // the repository's working directory
  std::optional<std::string> remote;  // none: the operation chooses the remote
  RemoteKind kind = RemoteKind::Fetch;
  std::optional<PushOf> push_of = std::nullopt;  // with Push (a tag) or PushAndTrack (a branch)
};

// Runs the request on the calling thread: the worker's whole job but the
// sending. The result is the failure's whole chain, or the summary.
// Setting `cancel` stops the operation early.
[[nodiscard]] RemoteResult run_remote_request(const RemoteRequest& request,
                                              const std::atomic<bool>* cancel = nullptr);

// Starts the "git-remote" thread with the request and the sending end, and
// lets it run detached. Nothing on success, or the system's text when no
// thread could be created (the sender is then dropped unsent).
[[nodiscard]] std::optional<std::string> spawn_remote_worker(RemoteRequest request, RemoteResultSender sender);

}  // namespace app
