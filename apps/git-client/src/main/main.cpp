#include <iostream>

#include "host/i18n.hpp"
#include "host/launch.hpp"
#include "main/catalogue.hpp"
#include "main/stage_commit.hpp"

namespace {

host::launch::HeadlessOutcome headless_hook(const host::launch::LaunchArgs& args) {
  using host::launch::HeadlessOutcome;
  if (auto message = args.value("--stage-commit")) return entry::run_stage_commit(*message);
  if (args.value("--shots-narrow"))
    return HeadlessOutcome::failure("git-client: screenshot scenes are not available in this build");
  return HeadlessOutcome::not_handled();
}

host::launch::LaunchConfig launch_config() {
  host::launch::LaunchConfig config;
  config.app_id = "org.example.GitClient";
  config.program_name = "git-client";
  config.value_options = {"--stage-commit", "--shots-narrow"};
  config.headless_hook = headless_hook;
  config.initial_window_size = [] { return std::pair<std::uint32_t, std::uint32_t>{1280, 800}; };
  return config;
}

}  // namespace

int main(int argc, char** argv) {
  if (auto installed = host::i18n::I18nManager::install_system(entry::kDefaultLocale, entry::message_bundles());
      !installed) {
    std::cerr << "Git Client locale initialization failed: " << installed.error().chain() << "\n";
    return 1;
  }
  host::launch::run_or_exit(launch_config(), argc, argv);
}
