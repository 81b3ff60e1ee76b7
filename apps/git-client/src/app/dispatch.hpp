#pragma once

// How the application meets the host's action layer: its identity in the
// dispatch context, and the registration of the typed settings action.

#include <string_view>

#include "host/actions.hpp"

namespace app {

// The program's reverse-domain identifier (it also names the persisted
// document) and the short name dispatches are credited to.
inline constexpr std::string_view kProgramId = "org.example.GitClient";
inline constexpr std::string_view kProgramShortName = "Git";

// The context of the dispatches the window's own commands make.
[[nodiscard]] host::actions::ActionContext dispatch_context();

// Registers "git_client.action" with its decoder, unless it is registered
// already: the window setup and the application both ensure it, and whichever
// comes second finds it there.
void register_typed_actions(host::actions::ActionRegistry& registry);

}  // namespace app
