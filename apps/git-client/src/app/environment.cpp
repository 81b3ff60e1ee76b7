/*
 * Reads the program's environment variables, treating any value that is not valid UTF-8 as unset.
 * It also derives the two starting paths from them or from the current directory. env_switch_on
 * and env_present build on env_text, so they share that rule for invalid values.
 */
#include "app/environment.hpp"

#include <cstdlib>
#include <filesystem>

#include "util/utf8.hpp"

namespace app {

std::optional<std::string> env_text(const char* name) {
  // getenv returns a pointer into the environment, so the value is copied into a std::string
  // before it is returned.
  const char* value = std::getenv(name);
  if (value == nullptr || !util::is_valid_utf8(value)) return std::nullopt;
  return std::string(value);
}

bool env_switch_on(const char* name) {
  auto value = env_text(name);
  // Example: "0" and "" are off; "1", "yes" and "no" are all on.
  return value && !value->empty() && *value != "0";
}

bool env_present(const char* name) { return env_text(name).has_value(); }

std::string start_repository_path() {
  // A set GIT_CLIENT_REPO is used as given, even when it is empty; only an unset or invalid value
  // falls back to the current directory.
  if (auto repo = env_text("GIT_CLIENT_REPO")) return *repo;
  std::error_code ec;
  auto cwd = std::filesystem::current_path(ec);
  if (ec) return ".";
  return cwd.string();
}

std::string current_directory_text() {
  std::error_code ec;
  auto cwd = std::filesystem::current_path(ec);
  if (ec) return ".";
  // The native path is passed through lossy_utf8, so bytes that are not UTF-8 are replaced rather
  // than making the call fail.
  return util::lossy_utf8(std::string_view(cwd.native()));
}

}  // namespace app
