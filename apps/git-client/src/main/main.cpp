#include <iostream>
#include <memory>

#include "app/catalogue.hpp"
#include "app/dispatch.hpp"
#include "app/git_client_app.hpp"
#include "app/scenes.hpp"
#include "host/i18n.hpp"
#include "host/launch.hpp"
#include "host/persist.hpp"
#include "host/qt/window.hpp"
#include "main/shots.hpp"
#include "main/stage_commit.hpp"
#include "repo/remote.hpp"
#include "transport/registration/registration.hpp"

namespace {

const std::string kAppId(app::kProgramId);

host::launch::HeadlessOutcome headless_hook(const host::launch::LaunchArgs& args) {
  using host::launch::HeadlessOutcome;
  if (auto message = args.value("--stage-commit")) return entry::run_stage_commit(*message);
  if (auto path = args.value("--shots-narrow")) return entry::run_shots_narrow(args, *path);
  return HeadlessOutcome::not_handled();
}

std::unique_ptr<host::app::Application> make_application(const host::launch::LaunchArgs& args) {
  auto application = args.scene() ? app::make_scene_app(args.scene(), app::FlapFlag::Auto)
                                   : std::make_unique<app::GitClientApp>();
  // Settings persist in the user's document; when it cannot be opened the run
  // goes on with one held in memory rather than refusing to start.
  if (auto document = host::persist::open(kAppId)) {
    application->set_document(std::make_shared<host::persist::Document>(std::move(*document)));
  } else {
    std::cerr << "git-client: settings will not be saved: " << document.error().chain() << "\n";
  }
  return application;
}

host::launch::LaunchConfig launch_config() {
  host::launch::LaunchConfig config;
  config.app_id = kAppId;
  config.program_name = "git-client";
  config.value_options = {"--stage-commit", "--shots-narrow"};
  config.scene_names.assign(app::kSceneNames.begin(), app::kSceneNames.end());
  config.headless_hook = headless_hook;
  config.initial_window_size = [] { return std::pair<std::uint32_t, std::uint32_t>{1280, 800}; };
  config.application_factory = make_application;
  config.window_setup = [](host::app::App& window) {
    window.set_window_title("Git Client");
    app::register_typed_actions(window.action_registry_mut());
  };
  host::window::enable(config);
  return config;
}

}  // namespace

int main(int argc, char** argv) {
  // Our HTTP and SSH transports, registered with libgit2 by the first
  // network operation.
  repo::set_transport_registration(transport::register_transports);
  if (auto installed = host::i18n::I18nManager::install_system(app::kDefaultLocale, app::message_bundles());
      !installed) {
    std::cerr << "Git Client locale initialization failed: " << installed.error().chain() << "\n";
    return 1;
  }
  host::launch::run_or_exit(launch_config(), argc, argv);
}
