#pragma once

// The command line on the other end of the bridge: asks a running window for
// its resources, invokes an action on it or follows a started invocation,
// printing what the window answers.
//
//   --resources                        the resource tree as JSON
//   --invoke RESOURCE ACTION [JSON]    the outcome as JSON
//   --follow INVOCATION                each status as a JSON line, until the last
//   --window PID                       the window of that process instead of the first
//
// Exit status: 0 on success, 1 on a failure answer (a refused invocation, a
// failed operation, an unknown invocation), 2 when no window is running (or the
// command line is wrong).

#include <iosfwd>
#include <optional>
#include <span>
#include <string>

#include "host/dbus/wire.hpp"
#include "util/error.hpp"

namespace host::dbus {

struct ClientCommand {
  enum class Kind { Resources, Invoke, Follow };
  Kind kind = Kind::Resources;
  std::string resource;
  std::string action;
  std::string arguments;  // JSON; empty for none
  std::string invocation;
  std::optional<long> window_pid;
};

inline constexpr int kClientFailure = 1;
inline constexpr int kNoWindow = 2;

// The command the arguments ask for; nothing when they name none of the
// client's options (the ordinary launch goes on), an error for a wrong use.
[[nodiscard]] std::optional<util::Result<ClientCommand>> parse_client_command(std::span<const std::string> args);

// Runs it against the window on the session bus and returns the exit status.
[[nodiscard]] int run_client(const BusNames& names, const std::string& program_name, const ClientCommand& command,
                             std::ostream& out, std::ostream& err);

// Both: the exit status when the arguments are a client command, else nothing.
// Wrong use prints why, after the program's name, and gives 2.
[[nodiscard]] std::optional<int> client_main(const BusNames& names, const std::string& program_name,
                                             std::span<const std::string> args);

}  // namespace host::dbus
