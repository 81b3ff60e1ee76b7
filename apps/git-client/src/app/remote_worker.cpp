/*
 * Implements the one-message channel between a remote worker thread and the window, and the worker
 * itself. The sender writes the result and then moves the shared state from Empty to Sent, or to
 * Disconnected when it is dropped unsent. The receiver only reads that atomic state each frame.
 * When the receiver goes away early, it sets the cancel flag and waits briefly on the channel's
 * mutex for the state to leave Empty. run_remote_request maps the request's kind to one repository
 * call and cleans its text. spawn_remote_worker runs that call on a detached thread that owns the
 * request and the sender.
 */
#include "app/remote_worker.hpp"

#include <pthread.h>

#include <system_error>
#include <thread>

#include "repo/remote.hpp"
#include "util/outside_text.hpp"

namespace app {

namespace {

// Changes the state under the lock a waiting receiver sleeps on, so the
// change is never missed between its check and its wait.
void end_channel(detail::RemoteChannel& channel, detail::RemoteChannel::State state) {
  {
    std::lock_guard lock(channel.mutex);
    channel.state.store(state, std::memory_order_release);
  }
  channel.ended.notify_all();
}

}  // namespace

RemoteResultSender::~RemoteResultSender() {
  // Only a channel still Empty is ended. After send, channel_ is null, so a sent sender's
  // destructor does nothing.
  if (!channel_ || channel_->state.load(std::memory_order_acquire) != detail::RemoteChannel::State::Empty) return;
  end_channel(*channel_, detail::RemoteChannel::State::Disconnected);
}

void RemoteResultSender::send(RemoteResult result) {
  if (!channel_ || channel_->state.load(std::memory_order_acquire) != detail::RemoteChannel::State::Empty) return;
  // The result is written before the release store in end_channel; a receiver that reads Sent with
  // acquire therefore sees the whole result.
  channel_->result = std::move(result);
  end_channel(*channel_, detail::RemoteChannel::State::Sent);
  channel_.reset();
}

RemoteResultReceiver& RemoteResultReceiver::operator=(RemoteResultReceiver&& other) noexcept {
  if (this != &other) {
    // Assigning over a receiver first cancels its old worker and waits for it, as destroying that
    // receiver would.
    cancel_and_wait();
    channel_ = std::move(other.channel_);
  }
  return *this;
}

void RemoteResultReceiver::cancel_and_wait() {
  if (!channel_) return;
  // Moving the channel out makes any later call return at once, so cancelling happens at most
  // once.
  auto channel = std::move(channel_);
  const auto running = [&] { return channel->state.load(std::memory_order_acquire) == detail::RemoteChannel::State::Empty; };
  if (!running()) return;
  channel->cancel.store(true, std::memory_order_release);
  std::unique_lock lock(channel->mutex);
  // The predicate is checked under the mutex that end_channel takes, so a state change is never
  // missed. The wait gives up after remote_cancel_wait even if the worker still runs.
  channel->ended.wait_for(lock, remote_cancel_wait, [&] { return !running(); });
}

RemoteResultReceiver::Polled RemoteResultReceiver::try_receive() {
  if (!channel_) return {};
  switch (channel_->state.load(std::memory_order_acquire)) {
    case detail::RemoteChannel::State::Empty: return {};
    // The result is copied, so polling again after Received returns it again.
    case detail::RemoteChannel::State::Sent: return {Poll::Received, channel_->result};
    case detail::RemoteChannel::State::Disconnected: return {Poll::Disconnected, {}};
  }
  return {};
}

RemoteChannelEnds make_remote_channel() {
  auto channel = std::make_shared<detail::RemoteChannel>();
  return {RemoteResultSender(channel), RemoteResultReceiver(channel)};
}

RemoteResult run_remote_request(const RemoteRequest& request, const std::atomic<bool>* cancel) {
  util::Result<std::string> outcome;
  switch (request.kind) {
    case RemoteKind::Fetch: {
      // A successful fetch keeps only its summary text.
      auto fetched = repo::fetch(request.root, request.remote, cancel);
      if (fetched) outcome = std::move(fetched->summary);
      else outcome = std::unexpected(std::move(fetched).error());
      break;
    }
    case RemoteKind::Pull: outcome = repo::pull(request.root, request.remote, cancel); break;
    case RemoteKind::Push:
      // A Push whose push_of names a branch, or that has no push_of, pushes in the plain way.
      if (request.push_of && request.push_of->what == PushOf::What::Tag)
        outcome = repo::push_tag(request.root, request.remote, request.push_of->name, cancel);
      else
        outcome = repo::push(request.root, request.remote, cancel);
      break;
    case RemoteKind::PushAndTrack: {
      std::optional<std::string> branch;
      if (request.push_of && request.push_of->what == PushOf::What::Branch) branch = request.push_of->name;
      outcome = repo::push(request.root, request.remote, cancel, repo::Track::Yes, branch);
      break;
    }
  }
  // Both quote what servers named (branches, tags) or said, and the chain may
  // quote remote URLs; they are shown on one line and reported to
  // automation hosts.
  if (outcome) return RemoteResult::done(util::sanitize_outside_text(*outcome));
  // Passwords in URLs are removed from the failure chain before the text is cleaned for one-line
  // display.
  return RemoteResult::failed(util::sanitize_outside_text(util::without_url_passwords(outcome.error().chain())));
}

std::optional<std::string> spawn_remote_worker(RemoteRequest request, RemoteResultSender sender) {
  try {
    std::thread worker([request = std::move(request), sender = std::move(sender)]() mutable {
      pthread_setname_np(pthread_self(), "git-remote");
      // Anything thrown in here is an internal failure; the sender then goes
      // unsent and the window reports that the worker stopped.
      try {
        const std::atomic<bool>* cancel = sender.cancel_flag();
        sender.send(run_remote_request(request, cancel));
      } catch (...) {
      }
    });
    // Nobody joins the thread; it ends by itself, and the shared channel keeps the state alive for
    // whichever end outlives the other.
    worker.detach();
  } catch (const std::system_error& error) {
    // When the thread cannot be created, the lambda that holds the moved sender is destroyed. The
    // sender's destructor then marks the channel Disconnected, and the system's message is
    // returned.
    return error.code().message();
  }
  return std::nullopt;
}

}  // namespace app
