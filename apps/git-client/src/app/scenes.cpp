/*
 * Builds the application in a named scene. It first sets environment variables that the
 * constructor reads (sample repository, forced flap), then adjusts the built application: its
 * screen, start settings, commit-message text, or an open discard question. An unknown name gets
 * the plain changes scene.
 */
#include "app/scenes.hpp"

#include <cstdlib>

namespace app {

std::unique_ptr<GitClientApp> make_scene_app(const std::optional<std::string>& name, FlapFlag flap) {
  // Any value of GIT_CLIENT_REPO counts here, even one that is not UTF-8.
  if (std::getenv("GIT_CLIENT_REPO") == nullptr) setenv("GIT_CLIENT_SAMPLE", "1", 1);
  if (flap == FlapFlag::ForceOpen) setenv("GIT_CLIENT_FLAP_OPEN", "1", 1);

  const std::string scene = name.value_or("changes");
  // The empty scene returns before any GitClientApp is constructed with the default repository.
  if (scene == "empty") return GitClientApp::without_repository("");

  auto app = std::make_unique<GitClientApp>();
  if (scene == "split") {
    settings::StartSettings start = settings::start_settings_from_environment();
    start.settings.side_by_side = true;
    start.start_settings_win = true;
    app->use_start_settings(start);
  } else if (scene == "history") {
    app->set_screen(Screen::History);
  } else if (scene == "branches") {
    app->set_screen(Screen::Branches);
  } else if (scene == "commit") {
    app->input(InputId::CommitMessage).set_text("Flush the blur pass before presenting");
  } else if (scene == "discard") {
    app->ask_discard_file();
  }
  return app;
}

}  // namespace app
