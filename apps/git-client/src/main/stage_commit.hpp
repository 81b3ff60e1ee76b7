#pragma once

#include <string>

#include "host/launch.hpp"

namespace entry {

// The repository path a run starts from: GIT_CLIENT_REPO when set (and valid
// UTF-8), otherwise the current directory, otherwise ".".
[[nodiscard]] std::string repository_path_from_environment();

// Stages every change of the repository at or above the starting path and
// commits it with `message`, printing "git_client: committed <id> to <path>".
[[nodiscard]] host::launch::HeadlessOutcome run_stage_commit(const std::string& message);

}  // namespace entry
