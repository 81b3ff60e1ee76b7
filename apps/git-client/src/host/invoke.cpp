/*
 * Invokes one action by its resource and action names. The names are looked up in a fresh
 * resources() list, the arguments go through the spec's encoder, and the operation type is
 * checked. The action is offered first to the application, if it claims that operation type, and
 * otherwise dispatched through the registry. A bound_dispatch ticket is opened before either path,
 * and each path reports to it exactly once. NotHandled reports nothing itself but falls through to
 * the registry, which does.
 */
#include "host/invoke.hpp"

#include <algorithm>

#include "host/bound_dispatch.hpp"

namespace host::actions {

ActionResult<Invoked> invoke(app::Application& application, const ActionRegistry& registry,
                             persist::Document& document, const Invocation& request) {
  const std::vector<Resource> roots = application.resources();
  const Resource* resource = find_resource(roots, request.resource_id);
  if (!resource) return action_error(kUnknownResource, "no resource \"" + request.resource_id + "\"");
  const ActionSpec* spec = resource->action(request.action_id);
  if (!spec)
    return action_error(kUnknownAction, "resource \"" + request.resource_id + "\" has no action \"" +
                                            request.action_id + "\"");
  // A spec without an encoder is listed but cannot run, and it is reported as an unknown action.
  if (!spec->encode) return action_error(kUnknownAction, "action \"" + spec->id + "\" cannot be invoked");
  auto encoded = spec->encode(request.args);
  if (!encoded) return std::unexpected(std::move(encoded).error());
  auto checked = enforce_operation_type(std::move(*encoded), *spec);
  if (!checked) return std::unexpected(std::move(checked).error());

  // Adds the resource and action names to the caller's context, so the report and the dispatch
  // both carry them.
  const ActionContext context =
      request.context.enriched_by(ActionContext{{}, {}, request.resource_id, request.action_id, {}});
  const TypedAction& action = *checked;
  const auto ticket = bound_dispatch::typed_action_before(action, &context);

  const auto handled = application.handled_operation_types();
  if (std::ranges::find(handled, action.type) != handled.end()) {
    const OperationOutcome outcome =
        application.handle_typed_operation(spec->kind, action.type, action.payload, request.invocation);
    switch (outcome.state) {
      case OperationOutcome::State::Done:
        bound_dispatch::report_typed_action(ticket, executor::Dispatched{action.type, {}, context});
        // The flag in Invoked is true only for Started, an operation that finishes after this call
        // returns.
        return Invoked{action, false};
      case OperationOutcome::State::Started:
        bound_dispatch::report_typed_action(ticket, executor::Dispatched{action.type, {}, context});
        return Invoked{action, true};
      case OperationOutcome::State::Failed: {
        ActionError error{std::string(kOperationFailed), outcome.message};
        bound_dispatch::report_typed_action(ticket, error);
        return std::unexpected(std::move(error));
      }
      case OperationOutcome::State::NotHandled: break;  // the registry may know it
    }
  }
  // A registry failure is reported to the ticket before it is returned.
  auto dispatched = executor::dispatch_by_with_context(registry, document, action, context);
  bound_dispatch::report_typed_action(ticket, dispatched);
  if (!dispatched) return std::unexpected(std::move(dispatched).error());
  return Invoked{action, false};
}

}  // namespace host::actions
