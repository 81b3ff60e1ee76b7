#pragma once

// How the host follows a dispatched action that finishes later than the call
// that started it (a network operation, say): the dispatch carries an
// invocation identifier, and the host asks the application for that
// invocation's status until it has completed or failed.

#include <array>
#include <cstdint>
#include <string>

namespace host::actions {

using InvocationId = std::array<std::uint8_t, 16>;

struct DispatchStatus {
  enum class State : std::uint8_t { Running, Completed, Failed };
  State state = State::Running;
  std::string code;  // for example "git.remote" while running, "git.remote_failed" on failure
  std::string text;
  friend bool operator==(const DispatchStatus&, const DispatchStatus&) = default;
};

}  // namespace host::actions
