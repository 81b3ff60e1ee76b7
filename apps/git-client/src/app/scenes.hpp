#pragma once

// Named scenes: the application built in a known state, for screenshots and
// for looking at one screen without clicking there.

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/git_client_app.hpp"

namespace app {

inline constexpr std::array<std::string_view, 7> kSceneNames = {"changes", "split",   "history", "branches",
                                                               "commit",  "discard", "empty"};

enum class FlapFlag : bool { Auto, ForceOpen };

// Builds the application for scene `name` (none is the changes scene). Without
// GIT_CLIENT_REPO the demonstration repository is shown. The environment is
// how the scene talks to the constructor, so this runs before any other
// thread exists.
[[nodiscard]] std::unique_ptr<GitClientApp> make_scene_app(const std::optional<std::string>& name, FlapFlag flap);

}  // namespace app
