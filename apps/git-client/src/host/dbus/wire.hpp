#pragma once

// What the automation bridge says on the session bus, apart from the bus
// itself: the names it takes, the JSON forms of the resource tree, of an
// outcome and of a status, and the checks that everything a caller sends goes
// through before it reaches the application. Kept free of Qt so that the
// rules can be tried without a bus.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/actions.hpp"
#include "host/dispatch.hpp"
#include "util/error.hpp"

namespace host::dbus {

// The names of one program on the bus, all derived from its reverse-domain
// identifier: "org.example.App" owns "org.example.App" (the first window),
// exports "/org/example/App" and speaks "org.example.App.Automation1".
struct BusNames {
  std::string service;
  std::string object_path;
  std::string automation_interface;

  [[nodiscard]] static BusNames for_app(std::string_view app_id);
  // The name every window owns besides, so that several can be told apart.
  [[nodiscard]] std::string window_service(long pid) const;
};

inline constexpr std::string_view kApplicationInterface = "org.freedesktop.Application";

// Bounds on what a caller may send: a resource or action name, the arguments
// text and how deeply it nests, a URI.
inline constexpr std::size_t kMaxNameBytes = 4096;
inline constexpr std::size_t kMaxArgumentsBytes = 64 * 1024;
inline constexpr int kMaxArgumentsDepth = 16;
inline constexpr std::size_t kMaxUriBytes = 8192;

// JSON text that never throws: text that is not UTF-8 is replaced, not refused.
[[nodiscard]] std::string json_text(const nlohmann::json& value);

// The resource tree: every resource with its type, identifier, label, actions
// (with their argument, kind and effect flags) and children.
[[nodiscard]] nlohmann::json resources_json(const std::vector<actions::Resource>& roots);

// The arguments of Invoke: a JSON object (empty text for none) within the
// bounds above, else "vesk.invalid_arguments".
[[nodiscard]] actions::ActionResult<actions::ActionArgs> decode_arguments(std::string_view text);

// A resource or action name within the bounds, else "vesk.invalid_arguments".
[[nodiscard]] actions::ActionResult<void> check_name(std::string_view what, std::string_view name);

// {"outcome":"handled","type":...}, {"outcome":"started","invocation":...}
// or {"outcome":"failed","code":...,"text":...}.
[[nodiscard]] nlohmann::json handled_json(const actions::TypedAction& action);
[[nodiscard]] nlohmann::json started_json(const actions::InvocationId& id);
[[nodiscard]] nlohmann::json failed_json(const actions::ActionError& error);

// {"invocation":...,"state":"running"|"completed"|"failed","code":...,"text":...};
// "unknown" for an invocation the window does not know.
[[nodiscard]] nlohmann::json status_json(const actions::InvocationId& id, const actions::DispatchStatus& status);
[[nodiscard]] nlohmann::json unknown_status_json(std::string_view invocation);
// Whether a status (as JSON text) is the last one of its invocation.
[[nodiscard]] bool status_is_final(const nlohmann::json& status);

// Invocation identifiers travel as 32 lowercase hexadecimal digits.
[[nodiscard]] std::string invocation_text(const actions::InvocationId& id);
[[nodiscard]] std::optional<actions::InvocationId> parse_invocation(std::string_view text);

// The local path named by a "file://" URI (no host but "localhost", percent
// escapes decoded, no NUL); anything else is refused.
[[nodiscard]] util::Result<std::string> path_of_file_uri(std::string_view uri);

}  // namespace host::dbus
