#pragma once

// Process launch: parses the command line against the options an application
// declares, runs the application's headless hook before anything else exists,
// and otherwise hands over to the interactive run. The layer knows nothing of
// what the application does.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "util/error.hpp"

namespace host::app {
class App;
class Application;
}  // namespace host::app

namespace host::ui {
struct Theme;
}  // namespace host::ui

namespace host::launch {

enum class Theme { Dark, Light };

struct LaunchConfig;

class LaunchArgs {
public:
  // The value given for a declared option, or nothing when it was not given.
  [[nodiscard]] std::optional<std::string> value(const std::string& option) const;
  // The scene chosen with "--scene", nothing when none was given.
  [[nodiscard]] const std::optional<std::string>& scene() const { return scene_; }
  // The theme chosen with "--theme"; nothing leaves it to settings.
  [[nodiscard]] const std::optional<Theme>& theme() const { return theme_; }
  // The arguments that are not options, in order (only when the program
  // takes paths).
  [[nodiscard]] const std::vector<std::string>& paths() const { return paths_; }
  [[nodiscard]] bool help() const { return help_; }
  [[nodiscard]] bool version() const { return version_; }

private:
  friend util::Result<LaunchArgs> parse_args(const LaunchConfig&, std::span<const std::string>);
  std::map<std::string, std::string> values_;
  std::optional<std::string> scene_;
  std::optional<Theme> theme_;
  std::vector<std::string> paths_;
  bool help_ = false;
  bool version_ = false;
};

// What a headless hook answers: not handled (go on to the window), handled (the
// run is complete), or a failure whose message the launcher prints.
struct HeadlessOutcome {
  enum class Kind { NotHandled, Handled, Failure };
  Kind kind = Kind::NotHandled;
  std::string message;

  static HeadlessOutcome not_handled() { return {Kind::NotHandled, {}}; }
  static HeadlessOutcome handled() { return {Kind::Handled, {}}; }
  static HeadlessOutcome failure(std::string message) { return {Kind::Failure, std::move(message)}; }
};

struct LaunchConfig {
  // Reverse-domain identifier; also names the persisted document.
  std::string app_id;
  // Name used in the launcher's own messages and the usage text.
  std::string program_name;
  // Options that take a value, in the order the usage text lists them.
  std::vector<std::string> value_options;
  // Scenes that "--scene" accepts.
  std::vector<std::string> scene_names;
  // Printed by "--version" after the program name; "--version" is refused
  // when it is empty.
  std::string version;
  // Printed by "--help" below the usage line.
  std::string help;
  // Whether arguments that are not options are taken (as paths, after "--"
  // also those that start with a dash) instead of refused.
  bool takes_paths = false;
  // Takes the command line before it is parsed, for runs that talk to a
  // running instance instead of starting one: the exit status when it took
  // the arguments, nothing to go on with the launch.
  std::function<std::optional<int>(std::span<const std::string> args)> command_hook;
  std::function<HeadlessOutcome(const LaunchArgs&)> headless_hook;
  std::function<std::pair<std::uint32_t, std::uint32_t>()> initial_window_size;
  // Builds the application object that the window drives.
  std::function<std::unique_ptr<app::Application>(const LaunchArgs&)> application_factory;
  // Runs once the window exists and before its first frame (window title and
  // the like).
  std::function<void(app::App&)> window_setup;
  // Starts what lives exactly as long as the window (its automation on the
  // session bus, say), after window_setup; what it returns is released
  // before the window and the application go.
  std::function<std::shared_ptr<void>(app::App& window, app::Application& application)> window_services;
  // The interactive run, returning the exit status. Unset when the program
  // has no window to offer; host::window::enable() fills it with a run that
  // opens the window for application_factory's object.
  std::function<int(const LaunchArgs&)> interactive;
};

// The theme of a headless screenshot: the one chosen with "--theme", else dark.
[[nodiscard]] ui::Theme shot_theme(const LaunchArgs& args);

// Parses arguments (without the program name). "--opt value" and "--opt=value"
// are accepted for the declared options, "--scene" and "--theme"; "--help"
// (or "-h") and "--version" stand alone.
[[nodiscard]] util::Result<LaunchArgs> parse_args(const LaunchConfig& config, std::span<const std::string> args);

// Runs the launch and returns the process exit status: the command hook's
// when it takes the arguments, 0 after "--help",
// "--version" or a handled headless run, 1 after a headless failure (its message on standard error),
// 2 for a bad command line, otherwise whatever the interactive run returns.
[[nodiscard]] int run(const LaunchConfig& config, std::span<const std::string> args);

// run() on the process arguments, then ends the process with its status.
[[noreturn]] void run_or_exit(const LaunchConfig& config, int argc, char** argv);

}  // namespace host::launch
