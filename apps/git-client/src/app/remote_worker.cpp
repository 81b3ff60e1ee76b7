#include "app/remote_worker.hpp"

#include <pthread.h>

#include <system_error>
#include <thread>

#include "repo/remote.hpp"

namespace app {

RemoteResultSender::~RemoteResultSender() {
  if (!channel_) return;
  auto expected = detail::RemoteChannel::State::Empty;
  channel_->state.compare_exchange_strong(expected, detail::RemoteChannel::State::Disconnected,
                                          std::memory_order_release);
}

void RemoteResultSender::send(RemoteResult result) {
  if (!channel_ || channel_->state.load(std::memory_order_acquire) != detail::RemoteChannel::State::Empty) return;
  channel_->result = std::move(result);
  channel_->state.store(detail::RemoteChannel::State::Sent, std::memory_order_release);
  channel_.reset();
}

RemoteResultReceiver::Polled RemoteResultReceiver::try_receive() {
  if (!channel_) return {};
  switch (channel_->state.load(std::memory_order_acquire)) {
    case detail::RemoteChannel::State::Empty: return {};
    case detail::RemoteChannel::State::Sent: return {Poll::Received, channel_->result};
    case detail::RemoteChannel::State::Disconnected: return {Poll::Disconnected, std::nullopt};
  }
  return {};
}

RemoteChannelEnds make_remote_channel() {
  auto channel = std::make_shared<detail::RemoteChannel>();
  return {RemoteResultSender(channel), RemoteResultReceiver(channel)};
}

RemoteResult run_remote_request(const RemoteRequest& request) {
  util::Result<void> outcome;
  switch (request.kind) {
    case RemoteKind::Fetch: {
      auto fetched = repo::fetch(request.root, request.remote);
      if (!fetched) outcome = std::unexpected(std::move(fetched).error());
      break;
    }
    case RemoteKind::Pull: outcome = repo::pull(request.root, request.remote); break;
    case RemoteKind::Push: outcome = repo::push(request.root, request.remote); break;
  }
  if (outcome) return std::nullopt;
  return outcome.error().chain();
}

std::optional<std::string> spawn_remote_worker(RemoteRequest request, RemoteResultSender sender) {
  try {
    std::thread worker([request = std::move(request), sender = std::move(sender)]() mutable {
      pthread_setname_np(pthread_self(), "git-remote");
      // Anything thrown in here is an internal failure; the sender then goes
      // unsent and the window reports that the worker stopped.
      try {
        sender.send(run_remote_request(request));
      } catch (...) {
      }
    });
    worker.detach();
  } catch (const std::system_error& error) {
    return error.code().message();
  }
  return std::nullopt;
}

}  // namespace app
