#pragma once

// The SSH subtransport: one connection per fetch or push, opened by the
// reference advertisement and used by the exchange that follows it.

#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "ssh_transport/session.hpp"
#include "transport/smart.hpp"

namespace ssh_transport {

class SshSubtransport : public transport::Subtransport {
public:
  explicit SshSubtransport(std::optional<std::string> configured_username, Limits limits = {})
      : configured_username_(std::move(configured_username)), limits_(limits) {}

  // For the advertisements: parses `url`, connects, authenticates and runs the
  // service's command; every failure but "SSH session is already open" carries
  // the prefix "SSH: ". Other services go on over the open stream (nullptr).
  util::Result<std::unique_ptr<transport::Stream>> action(std::string_view url, transport::Service service) override;
  // Ends the open session, if any, and always succeeds.
  util::Result<void> close() override;

private:
  std::optional<std::string> configured_username_;
  Limits limits_;
  std::mutex slot_mutex_;
  std::shared_ptr<SshSession> session_;
};

}  // namespace ssh_transport
