#pragma once

// The path of an automation request: find the resource and its action, encode
// the arguments, check the encoded type against the action's declaration, and
// hand the typed action to the application when it names the type as its own,
// otherwise to the registry's executor.

#include <optional>
#include <string>

#include "host/actions.hpp"
#include "host/app.hpp"
#include "host/dispatch.hpp"

namespace host::actions {

struct Invocation {
  std::string resource_id;
  std::string action_id;
  ActionArgs args;
  // Set for a lifecycle-aware dispatch, which the application may keep open.
  std::optional<InvocationId> invocation;
  ActionContext context;
};

struct Invoked {
  TypedAction action;
  // The application goes on with it after the call: follow it with
  // Application::dispatch_status.
  bool open = false;
};

// Fails with "vesk.unknown_resource" or "vesk.unknown_action" for names the
// application does not offer, with the encoder's error, with
// "vesk.operation_type_mismatch", with "vesk.operation_failed" and the
// application's text when it refuses the operation, or with the executor's
// error. Every failure after encoding is logged.
[[nodiscard]] ActionResult<Invoked> invoke(app::Application& application, const ActionRegistry& registry,
                                           persist::Document& document, const Invocation& request);

}  // namespace host::actions
