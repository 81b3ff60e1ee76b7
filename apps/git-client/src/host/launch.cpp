/*
 * Parses a program's command line against the options its LaunchConfig declares and drives the
 * launch in a fixed order: the command hook sees the raw arguments, then come parsing, help,
 * version, the headless hook and finally the interactive run. parse_args fills LaunchArgs' private
 * fields through friendship, run turns each outcome into an exit status, and run_or_exit feeds run
 * the process arguments.
 */
#include "host/launch.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iostream>

namespace host::launch {

// Returns a copy of the stored value; only declared value options are stored here, so "--scene"
// and "--theme" always read as nothing.
std::optional<std::string> LaunchArgs::value(const std::string& option) const {
  auto it = values_.find(option);
  if (it == values_.end()) return std::nullopt;
  return it->second;
}

namespace {

std::string usage(const LaunchConfig& config) {
  std::string text = "usage: " + config.program_name;
  for (const auto& option : config.value_options) text += " [" + option + " VALUE]";
  text += " [--scene NAME] [--theme dark|light]";
  text += " [--help]";
  if (!config.version.empty()) text += " [--version]";
  if (config.takes_paths) text += " [PATH]";
  if (!config.scene_names.empty()) {
    text += "\nscenes:";
    for (const auto& name : config.scene_names) text += " " + name;
  }
  return text;
}

}  // namespace

util::Result<LaunchArgs> parse_args(const LaunchConfig& config, std::span<const std::string> args) {
  LaunchArgs out;
  bool options_ended = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string name = args[i];
    // The path test comes before the "--" test, so after "--" even a second "--" or "--help" is
    // kept as a path; a lone "-" starts with a dash and is refused as an unknown option.
    if (config.takes_paths && (options_ended || !name.starts_with("-"))) {
      out.paths_.push_back(name);
      continue;
    }
    if (config.takes_paths && name == "--") {
      options_ended = true;
      continue;
    }
    if (name == "--help" || name == "-h") {
      out.help_ = true;
      continue;
    }
    if (!config.version.empty() && name == "--version") {
      out.version_ = true;
      continue;
    }
    std::optional<std::string> inline_value;
    // Only long options split on '=': "--theme=light" gives name "--theme" and value "light",
    // while "-x=1" stays whole and is refused. Help and version are matched before the split, so
    // "--help=1" is refused too.
    if (auto eq = name.find('='); name.starts_with("--") && eq != std::string::npos) {
      inline_value = name.substr(eq + 1);
      name.resize(eq);
    }
    const bool declared = std::ranges::find(config.value_options, name) != config.value_options.end();
    if (!declared && name != "--scene" && name != "--theme") return util::fail("unknown argument " + args[i]);

    std::string value;
    if (inline_value) {
      value = *inline_value;
    } else {
      if (i + 1 >= args.size()) return util::fail("option " + name + " needs a value");
      // The next argument is taken as it stands even when it starts with a dash: "--scene --help"
      // asks for a scene named "--help".
      value = args[++i];
    }

    if (name == "--scene") {
      // An empty scene list accepts any name; a repeated "--scene" or "--theme" takes its last
      // value, while a repeated declared option fails.
      if (!config.scene_names.empty() && std::ranges::find(config.scene_names, value) == config.scene_names.end())
        return util::fail("unknown scene " + value);
      out.scene_ = value;
    } else if (name == "--theme") {
      if (value == "dark") out.theme_ = Theme::Dark;
      else if (value == "light") out.theme_ = Theme::Light;
      else return util::fail("unknown theme " + value + " (expected dark or light)");
    } else {
      if (out.values_.contains(name)) return util::fail("option " + name + " given twice");
      out.values_[name] = value;
    }
  }
  return out;
}

int run(const LaunchConfig& config, std::span<const std::string> args) {
  // The hook runs before parsing, so it also sees "--help" and arguments the parser would refuse.
  if (config.command_hook) {
    if (auto status = config.command_hook(args)) return *status;
  }
  auto parsed = parse_args(config, args);
  if (!parsed) {
    std::cerr << config.program_name << ": " << parsed.error().message() << "\n" << usage(config) << "\n";
    return 2;
  }
  if (parsed->help()) {
    std::cout << usage(config) << "\n";
    if (!config.help.empty()) std::cout << "\n" << config.help;
    return 0;
  }
  if (parsed->version()) {
    std::cout << config.program_name << " " << config.version << "\n";
    return 0;
  }
  if (config.headless_hook) {
    const HeadlessOutcome outcome = config.headless_hook(*parsed);
    switch (outcome.kind) {
      case HeadlessOutcome::Kind::Handled: return 0;
      case HeadlessOutcome::Kind::Failure:
        std::cerr << outcome.message << "\n";
        return 1;
      case HeadlessOutcome::Kind::NotHandled: break;
    }
  }
  if (!config.interactive) {
    std::cerr << config.program_name << ": the interactive window is not available in this build\n";
    return 1;
  }
  return config.interactive(*parsed);
}

void run_or_exit(const LaunchConfig& config, int argc, char** argv) {
  // Drops the program name; with argc 0 the argument list is empty.
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  const int status = run(config, args);
  std::fflush(stdout);
  std::cout.flush();
  std::exit(status);
}

}  // namespace host::launch
