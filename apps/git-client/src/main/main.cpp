#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "app/catalogue.hpp"
#include "app/dispatch.hpp"
#include "app/git_client_app.hpp"
#include "app/scenes.hpp"
#include "host/dbus/bridge.hpp"
#include "host/dbus/client.hpp"
#include "host/dbus/portal.hpp"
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

constexpr const char* kHelp =
    "Opens the Git repository at PATH (a folder in it or a file in it), else the\n"
    "one named by GIT_CLIENT_REPO, else the one containing the current folder.\n"
    "\n"
    "  --stage-commit MESSAGE  stage every change (untracked files too, ignored ones\n"
    "                          not) and commit it, without a window\n"
    "  --shots-narrow FILE     render one 680x860 frame to a PNG file, without a display\n"
    "  --scene NAME            what the frame or window shows\n"
    "  --theme dark|light      the palette\n"
    "  --help, --version       this text, the version\n"
    "\n"
    "A running window is reached on the session bus:\n"
    "  --resources                      print what it offers, as JSON\n"
    "  --invoke RESOURCE ACTION [JSON]  invoke an action with its arguments\n"
    "  --follow INVOCATION              print the statuses of a started invocation\n"
    "  --window PID                     the window of that process, not the first\n"
    "These exit with 0 on success, 1 on a failure answer, 2 when no window runs.\n"
    "\n"
    "Environment: GIT_CLIENT_REPO, GIT_CLIENT_SAMPLE, GIT_CONFIG_NOSYSTEM,\n"
    "GIT_CONFIG_SYSTEM, GIT_CONFIG_GLOBAL; --stage-commit also follows GIT_DIR,\n"
    "GIT_WORK_TREE and GIT_INDEX_FILE. See git-client(1).\n";

// A path on the command line (what a file manager passes) stands for
// GIT_CLIENT_REPO, so every run below finds the repository the same way.
std::optional<std::string> use_path_argument(const host::launch::LaunchArgs& args) {
  namespace fs = std::filesystem;
  if (args.paths().empty()) return std::nullopt;
  if (args.paths().size() > 1) return "git-client: give one repository path, not " + std::to_string(args.paths().size());
  std::error_code error;
  fs::path path = fs::absolute(args.paths().front(), error);
  if (error || !fs::exists(path, error)) return "git-client: no such file or folder: " + args.paths().front();
  if (!fs::is_directory(path, error)) path = path.parent_path();
  ::setenv("GIT_CLIENT_REPO", path.c_str(), 1);
  return std::nullopt;
}

host::launch::HeadlessOutcome headless_hook(const host::launch::LaunchArgs& args) {
  using host::launch::HeadlessOutcome;
  if (auto refused = use_path_argument(args)) return HeadlessOutcome::failure(*refused);
  if (auto message = args.value("--stage-commit")) return entry::run_stage_commit(*message);
  if (auto path = args.value("--shots-narrow")) return entry::run_shots_narrow(args, *path);
  return HeadlessOutcome::not_handled();
}

std::unique_ptr<host::app::Application> make_application(const host::launch::LaunchArgs& args) {
  // The window paints from the start and reads the repository meanwhile;
  // a scene shows its picture at once, as its shot does.
  auto application = args.scene() ? app::make_scene_app(args.scene(), app::FlapFlag::Auto)
                                   : std::make_unique<app::GitClientApp>(app::FirstLoad::Pending);
  // Settings persist in the user's document; when it cannot be opened the run
  // goes on with one held in memory rather than refusing to start.
  if (auto document = host::persist::open(kAppId)) {
    application->set_document(std::make_shared<host::persist::Document>(std::move(*document)));
  } else {
    std::cerr << "git-client: settings will not be saved: " << document.error().chain() << "\n";
  }
  return application;
}

// What Open does to a window: a folder or a file of a repository opens that
// repository, as the path field of the page without a repository does.
util::Result<void> open_in_window(app::GitClientApp& application, const std::string& path) {
  namespace fs = std::filesystem;
  std::error_code error;
  fs::path target(path);
  if (!fs::exists(target, error)) return util::fail("no such file or folder: " + path);
  if (!fs::is_directory(target, error)) target = target.parent_path();
  if (application.is_busy()) return util::fail(application.notice().value_or("busy"));
  application.input(app::InputId::RepositoryPath).set_text(target.string());
  application.open_repository_from_input();
  if (application.notice() && application.notice()->starts_with("No git repository at "))
    return util::fail(*application.notice());
  return {};
}

// What the window keeps on the session bus for as long as it runs.
struct BusServices {
  std::unique_ptr<host::dbus::AutomationBridge> bridge;
  std::unique_ptr<host::dbus::FolderChooser> folder_chooser;
};

// The desktop's folder chooser for the page without a repository: offered
// once a portal has answered, and its choice opened as a typed path is.
std::unique_ptr<host::dbus::FolderChooser> start_folder_chooser(host::app::App& window,
                                                                app::GitClientApp& git_client) {
  host::dbus::FolderChooserHooks hooks;
  auto chooser_slot = std::make_shared<host::dbus::FolderChooser*>(nullptr);
  hooks.availability = [&window, &git_client, chooser_slot](bool available) {
    if (!available || *chooser_slot == nullptr) return;
    git_client.set_folder_chooser([chooser_slot] {
      if (*chooser_slot) (*chooser_slot)->ask("Open Repository");
    });
    window.request_frame();
  };
  hooks.chosen = [&window, &git_client](const std::string& path) {
    if (auto opened = open_in_window(git_client, path); !opened && !git_client.notice())
      git_client.show_notice(opened.error().message());
    window.request_frame();
  };
  hooks.failed = [&window, &git_client](const std::string& reason) {
    git_client.show_notice("Could not choose a folder: " + reason);
    window.request_frame();
  };
  auto chooser = host::dbus::FolderChooser::start(QDBusConnection::sessionBus(), std::move(hooks));
  *chooser_slot = chooser.get();
  return chooser;
}

// The window on the session bus. Without a bus the window still runs; only
// automation from outside is missing, which is said once.
std::shared_ptr<void> start_bus_services(host::app::App& window, host::app::Application& application) {
  auto* git_client = dynamic_cast<app::GitClientApp*>(&application);
  if (!git_client) return nullptr;
  auto services = std::make_shared<BusServices>();
  services->folder_chooser = start_folder_chooser(window, *git_client);
  host::dbus::BridgeHooks hooks;
  hooks.open_path = [git_client](const std::string& path) { return open_in_window(*git_client, path); };
  hooks.application_actions = {"diff-layout", "syntax-highlight", "show-whitespace", "wrap-lines",
                                "ignore-whitespace", "compact-history"};
  auto bridge = host::dbus::AutomationBridge::start(window, application, git_client->document(),
                                                    host::dbus::BusNames::for_app(kAppId), std::move(hooks));
  if (!bridge) {
    std::cerr << "git-client: no automation on the session bus: " << bridge.error().chain() << "\n";
    return services;
  }
  services->bridge = std::move(*bridge);
  return services;
}

host::launch::LaunchConfig launch_config() {
  host::launch::LaunchConfig config;
  config.app_id = kAppId;
  config.program_name = "git-client";
  config.value_options = {"--stage-commit", "--shots-narrow"};
  config.version = GIT_CLIENT_VERSION;
  config.help = kHelp;
  config.takes_paths = true;
  config.scene_names.assign(app::kSceneNames.begin(), app::kSceneNames.end());
  config.command_hook = [](std::span<const std::string> args) {
    return host::dbus::client_main(host::dbus::BusNames::for_app(kAppId), "git-client", args);
  };
  config.headless_hook = headless_hook;
  config.initial_window_size = [] { return std::pair<std::uint32_t, std::uint32_t>{1280, 800}; };
  config.application_factory = make_application;
  config.window_setup = [](host::app::App& window) {
    window.set_window_title("Git Client");
    app::register_typed_actions(window.action_registry_mut());
  };
  config.window_services = start_bus_services;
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
