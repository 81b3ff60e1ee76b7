#pragma once

// Actions: what an application offers an automation host, and how a request
// travels back. An application publishes a tree of resources, each with the
// actions that may be invoked on it. Invoking an action runs its encoder, which
// turns the arguments into a typed action: a type name and a JSON payload. The
// application handles the types it names itself (see Application); every other
// type is looked up in the action registry, decoded by the decoder registered
// for it and applied to the persisted document by the executor.
//
// Failures are ActionError values with a stable code ("vesk.invalid_arguments",
// ...) that automation hosts match on, and a text for people.

#include <concepts>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "util/error.hpp"

namespace host::persist {
class Document;
}  // namespace host::persist

namespace host::actions {

// Codes of ActionError. Automation hosts see these texts: they never change.
inline constexpr std::string_view kInvalidArguments = "vesk.invalid_arguments";
inline constexpr std::string_view kOperationTypeMismatch = "vesk.operation_type_mismatch";
inline constexpr std::string_view kUnknownResource = "vesk.unknown_resource";
inline constexpr std::string_view kUnknownAction = "vesk.unknown_action";
inline constexpr std::string_view kUnknownActionType = "vesk.unknown_action_type";
inline constexpr std::string_view kAlreadyRegistered = "vesk.already_registered";
inline constexpr std::string_view kApplyFailed = "vesk.apply_failed";
inline constexpr std::string_view kOperationFailed = "vesk.operation_failed";

struct ActionError {
  std::string code;
  std::string message;

  // How the error reads for a person: the message alone.
  [[nodiscard]] const std::string& text() const { return message; }
  friend bool operator==(const ActionError&, const ActionError&) = default;
  friend std::ostream& operator<<(std::ostream& out, const ActionError& e) {
    return out << e.code << ": " << e.message;
  }
};

template <class T>
using ActionResult = std::expected<T, ActionError>;

inline std::unexpected<ActionError> action_error(std::string_view code, std::string message) {
  return std::unexpected(ActionError{std::string(code), std::move(message)});
}

// The arguments of one invocation, by key.
class ActionArgs {
public:
  ActionArgs() = default;
  // Every member of a JSON object becomes an argument; anything but an
  // object fails with "vesk.invalid_arguments".
  [[nodiscard]] static ActionResult<ActionArgs> from_json(const nlohmann::json& object);

  ActionArgs& set(std::string key, nlohmann::json value) {
    values_[std::move(key)] = std::move(value);
    return *this;
  }

  // The text argument under `key`: nothing when it was not given. A value
  // that is not text fails with "vesk.invalid_arguments" rather than reading
  // as empty, so a wrongly typed argument cannot slip through as no argument.
  [[nodiscard]] ActionResult<std::optional<std::string>> text(std::string_view key) const;

  [[nodiscard]] const nlohmann::json* get(std::string_view key) const;

private:
  std::map<std::string, nlohmann::json, std::less<>> values_;
};

// A typed action as it crosses between application and host: the type name
// and its JSON payload text.
struct TypedAction {
  std::string type;
  std::string payload;
  friend bool operator==(const TypedAction&, const TypedAction&) = default;
};

// What an operation does, as the host derives it from an action's
// ActionSpec and hands it to the application with the typed operation.
enum class OperationKind : std::uint8_t {
  Query = 0,       // reads only
  Mutation = 1,    // changes the application's data
  Navigation = 2,  // changes only what is shown
};

struct ArgumentSpec {
  std::string key;
  std::string label;
  std::string placeholder;
  // Shown to the user as required; a missing argument still reaches the
  // encoder, which decides what it means.
  bool required = false;
};

using Encoder = std::function<ActionResult<TypedAction>(const ActionArgs&)>;

struct ActionSpec {
  std::string id;
  std::string label;
  std::string description;
  std::optional<ArgumentSpec> argument;
  // The typed action type the encoder must produce; empty admits any.
  std::string operation_type;
  OperationKind kind = OperationKind::Mutation;
  // Loses data that cannot be had back; hosts ask before invoking it.
  bool destructive = false;
  // The two effect flags. Repeating the invocation changes nothing more.
  bool idempotent = false;
  // A host acting for a person should have the person confirm it first.
  bool needs_confirmation = true;
  Encoder encode;
};

// A resource and what may be done to it. Identifiers are "type:value" (or
// "type:value:value"); a collection uses its own name.
struct Resource {
  std::string type;
  std::string id;
  std::string label;
  std::vector<ActionSpec> actions;
  std::vector<Resource> children;

  Resource with_action(ActionSpec action) && {
    actions.push_back(std::move(action));
    return std::move(*this);
  }
  Resource with_child(Resource child) && {
    children.push_back(std::move(child));
    return std::move(*this);
  }
  [[nodiscard]] const ActionSpec* action(std::string_view action_id) const;
};

// "type:value[:value...]".
[[nodiscard]] std::string resource_id(std::string_view type, std::initializer_list<std::string_view> values);

// The resource with this identifier anywhere in the trees, depth first.
[[nodiscard]] const Resource* find_resource(std::span<const Resource> roots, std::string_view id);

// Checks that an encoder produced the type its ActionSpec declares;
// fails with "vesk.operation_type_mismatch" otherwise.
[[nodiscard]] ActionResult<TypedAction> enforce_operation_type(TypedAction encoded, const ActionSpec& spec);

// A readable name from an identifier: the last segment of a dotted name,
// split at hyphens, underscores and lower-to-upper case changes, the first
// letter capitalised: "org.example.GitClient" gives "Git Client",
// "stage-all" gives "Stage all".
[[nodiscard]] std::string humanize_identifier(std::string_view id);

// Who asked for a dispatch and about what. Hosts show it next to the action
// (in a log, a confirmation, an undo entry).
struct ActionContext {
  // Reverse-domain identifier of the program that dispatched.
  std::string source_id;
  // Its short name, for tight places.
  std::string source_name;
  std::string resource_id;
  std::string action_id;
  std::optional<std::string> note;

  // This context with every empty field taken from `more`.
  [[nodiscard]] ActionContext enriched_by(const ActionContext& more) const;
  // Readable names derived from the identifiers.
  [[nodiscard]] std::string source_title() const { return humanize_identifier(source_id); }
  [[nodiscard]] std::string action_title() const { return humanize_identifier(action_id); }
  friend bool operator==(const ActionContext&, const ActionContext&) = default;
};

// A decoded typed action, ready to be applied.
class TypedActionValue {
public:
  virtual ~TypedActionValue() = default;
  [[nodiscard]] virtual std::string debug_text() const = 0;
  [[nodiscard]] virtual util::Result<void> apply(persist::Document& document) const = 0;
  // Whether the host may offer to undo it.
  [[nodiscard]] virtual bool undoable() const = 0;
};

template <class T>
concept TypedActionType = requires(const T& value, persist::Document& document) {
  { value.debug_text() } -> std::convertible_to<std::string>;
  { value.apply(document) } -> std::same_as<util::Result<void>>;
  { value.undoable() } -> std::convertible_to<bool>;
};

using Decoder = std::function<ActionResult<std::unique_ptr<TypedActionValue>>(std::string_view payload)>;

class ActionRegistry {
public:
  // Registers the decoder of a type. A second registration of the same type
  // fails with "vesk.already_registered" and keeps the first.
  [[nodiscard]] ActionResult<void> register_decoder(std::string type, Decoder decoder);

  // Registers `T` under `type`: `decode` turns a payload into a T, and its
  // failure becomes "vesk.invalid_arguments" with the decoder's message.
  template <TypedActionType T>
  ActionResult<void> register_typed_action(std::string type, std::function<util::Result<T>(std::string_view)> decode) {
    struct Holder final : TypedActionValue {
      explicit Holder(T v) : value(std::move(v)) {}
      std::string debug_text() const override { return value.debug_text(); }
      util::Result<void> apply(persist::Document& document) const override { return value.apply(document); }
      bool undoable() const override { return value.undoable(); }
      T value;
    };
    return register_decoder(std::move(type), [decode = std::move(decode)](std::string_view payload)
                                                  -> ActionResult<std::unique_ptr<TypedActionValue>> {
      auto decoded = decode(payload);
      if (!decoded) return action_error(kInvalidArguments, decoded.error().message());
      return std::make_unique<Holder>(std::move(*decoded));
    });
  }

  [[nodiscard]] bool is_registered(std::string_view type) const { return decoders_.contains(type); }

  // Decodes through the type's decoder; an unregistered type fails with
  // "vesk.unknown_action_type".
  [[nodiscard]] ActionResult<std::unique_ptr<TypedActionValue>> decode(const TypedAction& action) const;

private:
  std::map<std::string, Decoder, std::less<>> decoders_;
};

// What an application answers when the host hands it a typed operation.
struct OperationOutcome {
  enum class State : std::uint8_t {
    NotHandled,  // not this application's type: the host may offer it elsewhere
    Done,
    Started,  // goes on after the call; the host follows it by invocation id
    Failed,
  };
  State state = State::NotHandled;
  std::string message;  // the failure's text

  static OperationOutcome not_handled() { return {}; }
  static OperationOutcome done() { return {State::Done, {}}; }
  static OperationOutcome started() { return {State::Started, {}}; }
  static OperationOutcome failed(std::string message) { return {State::Failed, std::move(message)}; }
  friend bool operator==(const OperationOutcome&, const OperationOutcome&) = default;
  friend std::ostream& operator<<(std::ostream& out, const OperationOutcome& o) {
    static constexpr const char* names[] = {"not handled", "done", "started", "failed"};
    out << names[static_cast<int>(o.state)];
    if (!o.message.empty()) out << ": " << o.message;
    return out;
  }
};

namespace executor {

// What a successful dispatch did.
struct Dispatched {
  std::string type;
  std::string debug_text;
  std::optional<ActionContext> context;
};

// Decodes `action` through the registry and applies it to `document`. Fails
// with the decoder's error, or with "vesk.apply_failed" and the document's
// error text when applying fails.
[[nodiscard]] ActionResult<Dispatched> dispatch_by(const ActionRegistry& registry, persist::Document& document,
                                                   const TypedAction& action);
// The same, with the context of the dispatch carried into the result.
[[nodiscard]] ActionResult<Dispatched> dispatch_by_with_context(const ActionRegistry& registry,
                                                                persist::Document& document, const TypedAction& action,
                                                                const ActionContext& context);

}  // namespace executor

}  // namespace host::actions
