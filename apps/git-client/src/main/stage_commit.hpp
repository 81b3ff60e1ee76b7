#pragma once

#include <string>

#include "host/launch.hpp"

namespace entry {

// Stages every change of the repository at or above the starting path and
// commits it with `message`, printing "git_client: committed <id> to <path>".
[[nodiscard]] host::launch::HeadlessOutcome run_stage_commit(const std::string& message);

}  // namespace entry
