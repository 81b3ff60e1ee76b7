#include "app/scenes.hpp"

#include <cstdlib>

namespace app {

std::unique_ptr<GitClientApp> make_scene_app(const std::optional<std::string>& name, FlapFlag flap) {
  // Any value of GIT_CLIENT_REPO counts here, even one that is not UTF-8.
  if (std::getenv("GIT_CLIENT_REPO") == nullptr) setenv("GIT_CLIENT_SAMPLE", "1", 1);
  if (flap == FlapFlag::ForceOpen) setenv("GIT_CLIENT_FLAP_OPEN", "1", 1);

  const std::string scene = name.value_or("changes");
  if (scene == "empty") return GitClientApp::without_repository("");

  auto app = std::make_unique<GitClientApp>();
  if (scene == "split") {
    app->settings.settings.side_by_side = true;
    app->settings.start_settings_win = true;
  } else if (scene == "history") {
    app->set_screen(Screen::History);
  } else if (scene == "branches") {
    app->set_screen(Screen::Branches);
  } else if (scene == "commit") {
    app->commit_message_input.set_text("Flush the blur pass before presenting");
  } else if (scene == "discard") {
    if (app->selected_file()) app->discard_confirmation = DiscardConfirmation::file();
  }
  return app;
}

}  // namespace app
