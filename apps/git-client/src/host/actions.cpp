/*
 * Supports actions addressed to resources. It parses JSON arguments into ActionArgs with
 * type-checked reads, builds and looks up colon-separated resource identifiers, turns identifiers
 * into readable labels, and merges action contexts. ActionRegistry maps each action type to one
 * decoder. The executor decodes a TypedAction, applies the decoded value to a persist::Document
 * and reports the type, debug text and optional context of what ran.
 */
#include "host/actions.hpp"

#include "host/persist.hpp"

namespace host::actions {

namespace {

// Digits count as lower-case, so a capital right after a digit starts a word.
bool is_lower(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }
bool is_upper(char c) { return c >= 'A' && c <= 'Z'; }

std::string describe_json_type(const nlohmann::json& value) {
  if (value.is_null()) return "null";
  if (value.is_boolean()) return "a boolean";
  if (value.is_number()) return "a number";
  if (value.is_array()) return "an array";
  if (value.is_object()) return "an object";
  // Anything not matched above is reported as a string.
  return "a string";
}

}  // namespace

ActionResult<ActionArgs> ActionArgs::from_json(const nlohmann::json& object) {
  // Arrays, strings and other non-objects are rejected, with their kind named in the message.
  if (!object.is_object())
    return action_error(kInvalidArguments, "arguments must be an object, not " + describe_json_type(object));
  ActionArgs args;
  for (const auto& [key, value] : object.items()) args.set(key, value);
  return args;
}

const nlohmann::json* ActionArgs::get(std::string_view key) const {
  auto it = values_.find(key);
  return it == values_.end() ? nullptr : &it->second;
}

ActionResult<std::optional<std::string>> ActionArgs::text(std::string_view key) const {
  const nlohmann::json* value = get(key);
  // An absent key is not an error and yields an empty optional, leaving the default to the caller;
  // a present key of another type fails.
  if (!value) return std::optional<std::string>{};
  if (!value->is_string())
    return action_error(kInvalidArguments,
                        "argument \"" + std::string(key) + "\" must be text, not " + describe_json_type(*value));
  return std::optional<std::string>{value->get<std::string>()};
}

const ActionSpec* Resource::action(std::string_view action_id) const {
  for (const auto& a : actions)
    if (a.id == action_id) return &a;
  return nullptr;
}

// Example: resource_id("branch", {"origin", "main"}) gives "branch:origin:main"; with no values
// the result is the type alone.
std::string resource_id(std::string_view type, std::initializer_list<std::string_view> values) {
  std::string id(type);
  for (std::string_view v : values) {
    id += ':';
    id += v;
  }
  return id;
}

// Searches each root and then its whole subtree before moving to the next root; the first match
// wins.
const Resource* find_resource(std::span<const Resource> roots, std::string_view id) {
  for (const auto& r : roots) {
    if (r.id == id) return &r;
    if (const Resource* found = find_resource(r.children, id)) return found;
  }
  return nullptr;
}

ActionResult<TypedAction> enforce_operation_type(TypedAction encoded, const ActionSpec& spec) {
  // An empty declared type accepts whatever type the action encoded.
  if (!spec.operation_type.empty() && encoded.type != spec.operation_type)
    return action_error(kOperationTypeMismatch, "action \"" + spec.id + "\" produced \"" + encoded.type +
                                                    "\" but declares \"" + spec.operation_type + "\"");
  return encoded;
}

std::string humanize_identifier(std::string_view id) {
  // Keeps only the part after the last dot, unless the dot ends the text. Example:
  // "app.gitClient_view" becomes "Git Client view".
  if (const auto dot = id.rfind('.'); dot != std::string_view::npos && dot + 1 < id.size()) id.remove_prefix(dot + 1);
  std::string out;
  bool pending_space = false;
  for (std::size_t i = 0; i < id.size(); ++i) {
    const char c = id[i];
    if (c == '-' || c == '_' || c == ' ' || c == '.') {
      // Separators never emit text themselves: a run of them yields at most one space, and leading
      // ones yield none.
      pending_space = !out.empty();
      continue;
    }
    // A word starts at an upper-case letter after a lower-case one ("GitClient"),
    // and at the last capital of a run followed by a lower-case one ("HTTPServer").
    if (is_upper(c) && i > 0) {
      const char prev = id[i - 1];
      // Digits are excluded again here, so in "ABC2" no break falls before C, while "HTTPServer"
      // becomes "HTTP Server".
      const bool next_lower = i + 1 < id.size() && is_lower(id[i + 1]) && !(id[i + 1] >= '0' && id[i + 1] <= '9');
      if (is_lower(prev) || (is_upper(prev) && next_lower)) pending_space = !out.empty();
    }
    if (pending_space) out += ' ';
    pending_space = false;
    out += c;
  }
  // Only an ASCII lower-case first letter is capitalised.
  if (!out.empty() && out[0] >= 'a' && out[0] <= 'z') out[0] = static_cast<char>(out[0] - 'a' + 'A');
  return out;
}

// Fields already set on this context win; `more` only fills empty strings and a missing note.
ActionContext ActionContext::enriched_by(const ActionContext& more) const {
  ActionContext out = *this;
  if (out.source_id.empty()) out.source_id = more.source_id;
  if (out.source_name.empty()) out.source_name = more.source_name;
  if (out.resource_id.empty()) out.resource_id = more.resource_id;
  if (out.action_id.empty()) out.action_id = more.action_id;
  if (!out.note) out.note = more.note;
  return out;
}

ActionResult<void> ActionRegistry::register_decoder(std::string type, Decoder decoder) {
  // A second decoder for the same type is refused, and the first one is kept.
  if (decoders_.contains(type)) return action_error(kAlreadyRegistered, "\"" + type + "\" is already registered");
  decoders_.emplace(std::move(type), std::move(decoder));
  return {};
}

ActionResult<std::unique_ptr<TypedActionValue>> ActionRegistry::decode(const TypedAction& action) const {
  auto it = decoders_.find(action.type);
  if (it == decoders_.end()) return action_error(kUnknownActionType, "no action type \"" + action.type + "\"");
  // Errors from the decoder itself pass through unchanged.
  return it->second(action.payload);
}

namespace executor {

namespace {

ActionResult<Dispatched> dispatch(const ActionRegistry& registry, persist::Document& document,
                                  const TypedAction& action, std::optional<ActionContext> context) {
  auto value = registry.decode(action);
  if (!value) return std::unexpected(std::move(value).error());
  // A failed apply is rewrapped as kApplyFailed, with the whole error chain as its text.
  if (auto applied = (*value)->apply(document); !applied)
    return action_error(kApplyFailed, applied.error().chain());
  return Dispatched{action.type, (*value)->debug_text(), std::move(context)};
}

}  // namespace

// Works like the context variant, except that the returned Dispatched carries no context.
ActionResult<Dispatched> dispatch_by(const ActionRegistry& registry, persist::Document& document,
                                     const TypedAction& action) {
  return dispatch(registry, document, action, std::nullopt);
}

ActionResult<Dispatched> dispatch_by_with_context(const ActionRegistry& registry, persist::Document& document,
                                                  const TypedAction& action, const ActionContext& context) {
  return dispatch(registry, document, action, context);
}

}  // namespace executor

}  // namespace host::actions
