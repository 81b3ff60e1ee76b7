#pragma once

// How the program reads its environment variables. A value that is not valid
// UTF-8 counts as unset, so a stray byte never selects a mode by accident.

#include <optional>
#include <string>

namespace app {

// The variable's value when it is set and valid UTF-8.
[[nodiscard]] std::optional<std::string> env_text(const char* name);

// A switch that is on for any value other than empty and "0".
[[nodiscard]] bool env_switch_on(const char* name);

// Whether the variable is present at all, whatever its value (an invalid one
// counts as absent).
[[nodiscard]] bool env_present(const char* name);

// The repository path a run starts from: GIT_CLIENT_REPO, else the current
// directory, else ".".
[[nodiscard]] std::string start_repository_path();

// The current directory as text (invalid UTF-8 replaced), "." if unreadable.
[[nodiscard]] std::string current_directory_text();

}  // namespace app
