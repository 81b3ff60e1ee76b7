/*
 * Decides whether the work tree is a cone-mode sparse checkout and, if so, which paths the cone
 * covers. read checks two config flags, reads info/sparse-checkout and passes the text to parse.
 * parse sorts the directory lines into two sets, and includes answers queries from those sets
 * alone. Any line outside the cone form gives no cone at all.
 */
#include "repo/sparse_checkout.hpp"

#include <fstream>
#include <iterator>
#include <vector>

#include "repo/git.hpp"

namespace repo {
namespace {

// A boolean setting, looked up in the work tree's own configuration first:
// `git sparse-checkout` writes its settings to config.worktree, which
// libgit2 does not read itself.
bool config_flag(git_repository* repository, const char* key) {
  // Returns false when the key is missing or cannot be read, so the caller can try the next
  // configuration. `out` is set only on success.
  const auto read = [key](git_config* config, bool& out) {
    int value = 0;
    const int rc = git_config_get_bool(&value, config, key);
    if (rc < 0) {
      git_error_clear();
      return false;
    }
    out = value != 0;
    return true;
  };
  bool value = false;
  if (const char* git_dir = git_repository_path(repository)) {
    ConfigPtr worktree;
    if (git_config_open_ondisk(out(worktree), (std::string(git_dir) + "config.worktree").c_str()) == 0) {
      // A value found in config.worktree wins even when it is false. Only a missing file or key
      // falls through to the repository configuration.
      if (read(worktree.get(), value)) return value;
    }
    git_error_clear();
  }
  ConfigPtr config;
  if (git_repository_config_snapshot(out(config), repository) < 0) {
    git_error_clear();
    return false;
  }
  return read(config.get(), value) && value;
}

// git escapes the pattern characters of a directory name with backslashes.
std::string unescape(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // A backslash at the very end has nothing to escape and is kept as it is.
    if (text[i] == '\\' && i + 1 < text.size()) ++i;
    out.push_back(text[i]);
  }
  return out;
}

// A pattern character that git did not escape: not a plain directory name.
bool has_wildcard(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Skips the escaped character, so "\*" is not taken as a wildcard.
    if (text[i] == '\\') ++i;
    else if (text[i] == '*' || text[i] == '?' || text[i] == '[') return true;
  }
  return false;
}

}  // namespace

std::optional<SparseCone> SparseCone::read(git_repository* repository) {
  if (!config_flag(repository, "core.sparsecheckout") || !config_flag(repository, "core.sparsecheckoutcone"))
    return std::nullopt;
  const char* git_dir = git_repository_path(repository);
  if (git_dir == nullptr) return std::nullopt;
  std::ifstream file(std::string(git_dir) + "info/sparse-checkout", std::ios::binary);
  if (!file) return std::nullopt;
  const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  return parse(text);
}

std::optional<SparseCone> SparseCone::parse(std::string_view patterns) {
  SparseCone cone;
  bool top_level = false;
  std::vector<std::string> directories;
  while (!patterns.empty()) {
    const std::size_t eol = patterns.find('\n');
    std::string_view line = patterns.substr(0, eol);
    // The last line may have no newline; the loop ends once nothing is left.
    patterns = eol == std::string_view::npos ? std::string_view() : patterns.substr(eol + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty() || line.front() == '#') continue;
    if (line == "/*") {
      top_level = true;
    } else if (line == "!/*/") {
      // This line only excludes top-level subdirectories, which later lines bring back by name, so
      // the sets need nothing from it.
      continue;
    } else if (line.starts_with("!/") && line.ends_with("/*/") && line.size() > 5) {
      // A directory whose own files are in, but not its subdirectories.
      cone.parents_.insert(unescape(line.substr(2, line.size() - 5)));
    } else if (line.starts_with('/') && line.ends_with('/') && line.size() > 2 && !has_wildcard(line)) {
      // For example, "/src/lib/" becomes "src/lib".
      directories.push_back(unescape(line.substr(1, line.size() - 2)));
    } else {
      return std::nullopt;
    }
  }
  if (!top_level) return std::nullopt;
  for (std::string& dir : directories)
    if (!cone.parents_.contains(dir)) cone.recursive_.insert(std::move(dir));
  return cone;
}

bool SparseCone::includes(std::string_view path) const {
  const std::size_t slash = path.rfind('/');
  // A path without a slash sits at the top level, which the cone always includes.
  if (slash == std::string_view::npos) return true;
  std::string_view dir = path.substr(0, slash);
  if (parents_.contains(dir)) return true;
  for (;;) {
    // Walks upward: for "a/b/c.txt" it checks "a/b" and then "a".
    if (recursive_.contains(dir)) return true;
    const std::size_t up = dir.rfind('/');
    if (up == std::string_view::npos) return false;
    dir = dir.substr(0, up);
  }
}

}  // namespace repo
