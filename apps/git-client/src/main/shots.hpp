#pragma once

#include <string>

#include "host/launch.hpp"

namespace entry {

// Renders one 680 by 860 frame of the scene the arguments name (the flap forced
// open) to `path` as PNG and prints "git_client: wrote shot to <path>".
[[nodiscard]] host::launch::HeadlessOutcome run_shots_narrow(const host::launch::LaunchArgs& args,
                                                             const std::string& path);

}  // namespace entry
