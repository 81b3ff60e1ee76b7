/*
 * Builds the bus names of one program, renders the resource tree, outcomes and statuses as JSON,
 * and checks what a caller sends before it reaches the application. resources_json walks the tree
 * through resource_json and action_json. decode_arguments bounds the size and nesting of the text
 * before the parser sees it. Invocation identifiers leave through invocation_text and come back
 * through parse_invocation. path_of_file_uri turns a file URI into a local path. The functions
 * share no state, so they can be called in any order.
 */
#include "host/dbus/wire.hpp"

#include <algorithm>

namespace host::dbus {

using actions::action_error;
using actions::ActionResult;
using actions::kInvalidArguments;

BusNames BusNames::for_app(std::string_view app_id) {
  BusNames names;
  names.service = std::string(app_id);
  names.object_path = "/" + std::string(app_id);
  std::ranges::replace(names.object_path, '.', '/');
  names.automation_interface = std::string(app_id) + ".Automation1";
  return names;
}

// With the service "org.example.App" and pid 1234 this gives "org.example.App.Window_1234".
std::string BusNames::window_service(long pid) const { return service + ".Window_" + std::to_string(pid); }

std::string json_text(const nlohmann::json& value) {
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

namespace {

const char* kind_text(actions::OperationKind kind) {
  switch (kind) {
    case actions::OperationKind::Query: return "query";
    case actions::OperationKind::Mutation: return "mutation";
    case actions::OperationKind::Navigation: return "navigation";
  }
  // Reached only by a value outside the three enumerators, which is then reported as "mutation".
  return "mutation";
}

// "description" and "operation_type" appear only when non-empty, so readers must treat them as
// optional. "arguments" is always an array: one entry when the spec has an argument, otherwise
// empty.
nlohmann::json action_json(const actions::ActionSpec& spec) {
  nlohmann::json out{{"id", spec.id},
                     {"label", spec.label},
                     {"kind", kind_text(spec.kind)},
                     {"destructive", spec.destructive},
                     {"idempotent", spec.idempotent},
                     {"needs_confirmation", spec.needs_confirmation}};
  if (!spec.description.empty()) out["description"] = spec.description;
  if (!spec.operation_type.empty()) out["operation_type"] = spec.operation_type;
  nlohmann::json arguments = nlohmann::json::array();
  if (spec.argument)
    arguments.push_back({{"key", spec.argument->key},
                         {"label", spec.argument->label},
                         {"placeholder", spec.argument->placeholder},
                         {"required", spec.argument->required}});
  out["arguments"] = std::move(arguments);
  return out;
}

nlohmann::json resource_json(const actions::Resource& resource) {
  nlohmann::json actions_out = nlohmann::json::array();
  for (const auto& spec : resource.actions) actions_out.push_back(action_json(spec));
  nlohmann::json children = nlohmann::json::array();
  // Recurses once per level of children, so the depth of the resource tree bounds the recursion.
  for (const auto& child : resource.children) children.push_back(resource_json(child));
  return {{"id", resource.id},
          {"type", resource.type},
          {"label", resource.label},
          {"actions", std::move(actions_out)},
          {"children", std::move(children)}};
}

// How deeply the text nests arrays and objects, strings skipped; stops
// counting once past `limit`. The parser is not asked to take anything
// deeper, so a caller cannot make it (or the value's destruction) recurse
// without end.
int nesting_depth(std::string_view text, int limit) {
  // For example, {"a":"[[","b":[1]} gives 2. The brackets inside the string are skipped, and
  // `escaped` keeps \" from ending a string early.
  int depth = 0;
  int deepest = 0;
  bool in_string = false;
  bool escaped = false;
  for (const char c : text) {
    if (in_string) {
      if (escaped) escaped = false;
      else if (c == '\\') escaped = true;
      else if (c == '"') in_string = false;
      continue;
    }
    if (c == '"') in_string = true;
    else if (c == '[' || c == '{') deepest = std::max(deepest, ++depth);
    else if (c == ']' || c == '}') --depth;
    // Stopping here returns limit + 1 at most, which is all the caller needs to refuse the text.
    if (deepest > limit) break;
  }
  return deepest;
}

// Accepts both letter cases; -1 marks a character that is not a hexadecimal digit, and callers
// treat it as a refusal.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

nlohmann::json resources_json(const std::vector<actions::Resource>& roots) {
  nlohmann::json out = nlohmann::json::array();
  for (const auto& root : roots) out.push_back(resource_json(root));
  return out;
}

ActionResult<void> check_name(std::string_view what, std::string_view name) {
  if (name.empty()) return action_error(kInvalidArguments, std::string(what) + " is empty");
  // The count is in bytes, so exactly 4096 bytes passes and 4097 fails.
  if (name.size() > kMaxNameBytes)
    return action_error(kInvalidArguments,
                        std::string(what) + " is longer than " + std::to_string(kMaxNameBytes) + " bytes");
  return {};
}

ActionResult<actions::ActionArgs> decode_arguments(std::string_view text) {
  if (text.empty()) return actions::ActionArgs{};
  // The cheap checks run in order of cost. The size check bounds the depth scan, and the depth
  // check runs before parsing, so the parser never sees text nested deeper than 16 levels.
  if (text.size() > kMaxArgumentsBytes)
    return action_error(kInvalidArguments,
                        "arguments are longer than " + std::to_string(kMaxArgumentsBytes) + " bytes");
  if (nesting_depth(text, kMaxArgumentsDepth) > kMaxArgumentsDepth)
    return action_error(kInvalidArguments,
                        "arguments nest deeper than " + std::to_string(kMaxArgumentsDepth) + " levels");
  // With exceptions off, a syntax error yields a discarded value instead of throwing.
  nlohmann::json parsed = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (parsed.is_discarded()) return action_error(kInvalidArguments, "arguments are not JSON");
  return actions::ActionArgs::from_json(parsed);
}

nlohmann::json handled_json(const actions::TypedAction& action) {
  return {{"outcome", "handled"}, {"type", action.type}};
}

nlohmann::json started_json(const actions::InvocationId& id) {
  return {{"outcome", "started"}, {"invocation", invocation_text(id)}};
}

nlohmann::json failed_json(const actions::ActionError& error) {
  return {{"outcome", "failed"}, {"code", error.code}, {"text", error.message}};
}

nlohmann::json status_json(const actions::InvocationId& id, const actions::DispatchStatus& status) {
  using State = actions::DispatchStatus::State;
  // Any state other than Running or Completed is written as "failed".
  const char* state = status.state == State::Running ? "running" : status.state == State::Completed ? "completed"
                                                                                                     : "failed";
  return {{"invocation", invocation_text(id)}, {"state", state}, {"code", status.code}, {"text", status.text}};
}

nlohmann::json unknown_status_json(std::string_view invocation) {
  return {{"invocation", std::string(invocation)}, {"state", "unknown"}, {"code", ""}, {"text", "no such invocation"}};
}

bool status_is_final(const nlohmann::json& status) {
  const auto state = status.find("state");
  // Only the exact string "running" keeps an invocation open. A missing or non-string state counts
  // as final, and so does "unknown".
  return state == status.end() || !state->is_string() || *state != "running";
}

std::string invocation_text(const actions::InvocationId& id) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  // Writes the high nibble first in lower case, so 16 bytes become 32 characters; the byte 0xA3
  // becomes "a3".
  for (const std::uint8_t byte : id) {
    out += digits[byte >> 4];
    out += digits[byte & 0xF];
  }
  return out;
}

std::optional<actions::InvocationId> parse_invocation(std::string_view text) {
  actions::InvocationId id{};
  // The length must be exactly twice the byte count. Upper-case digits are accepted too, so "A3"
  // and "a3" parse to the same byte.
  if (text.size() != id.size() * 2) return std::nullopt;
  for (std::size_t i = 0; i < id.size(); ++i) {
    const int high = hex_value(text[2 * i]);
    const int low = hex_value(text[2 * i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    id[i] = static_cast<std::uint8_t>(high << 4 | low);
  }
  return id;
}

util::Result<std::string> path_of_file_uri(std::string_view uri) {
  if (uri.size() > kMaxUriBytes) return util::fail("URI is longer than " + std::to_string(kMaxUriBytes) + " bytes");
  constexpr std::string_view scheme = "file://";
  // The error message quotes at most 200 characters of the URI.
  if (!uri.starts_with(scheme)) return util::fail("not a file:// URI: " + std::string(uri.substr(0, 200)));
  std::string_view rest = uri.substr(scheme.size());
  const std::size_t slash = rest.find('/');
  if (slash == std::string_view::npos) return util::fail("file:// URI without a path");
  const std::string_view host = rest.substr(0, slash);
  if (!host.empty() && host != "localhost") return util::fail("file:// URI names another host");
  rest = rest.substr(slash);
  // This check runs before escapes are decoded, so "%3F" becomes a literal '?' in the path instead
  // of being refused.
  if (rest.find_first_of("?#") != std::string_view::npos) return util::fail("file:// URI with a query or fragment");
  std::string path;
  for (std::size_t i = 0; i < rest.size(); ++i) {
    if (rest[i] != '%') {
      path += rest[i];
      continue;
    }
    // Two hex digits must follow the '%'; a trailing "%4" fails. For example, "/a%20b" decodes to
    // "/a b".
    if (i + 2 >= rest.size() || hex_value(rest[i + 1]) < 0 || hex_value(rest[i + 2]) < 0)
      return util::fail("file:// URI with a broken escape");
    path += static_cast<char>(hex_value(rest[i + 1]) << 4 | hex_value(rest[i + 2]));
    i += 2;
  }
  // Checked after decoding, so an escaped "%00" is caught here. The returned path keeps its
  // leading slash.
  if (path.find('\0') != std::string::npos) return util::fail("file:// URI with a NUL byte");
  return path;
}

}  // namespace host::dbus
