/*
 * Asks the Git credential helpers named in the repository configuration for a Basic-auth user name
 * and password. credential_scope gathers helper definitions, a user name and an optional path from
 * the credential sections that match an http(s) URL. For each helper, lookup_credentials then
 * builds a request with credential_request, turns the definition into a shell line and a direct
 * argument list with helper_command, runs it under one shared deadline, and merges its answer with
 * take_answer. The direct form is tried only when no shell is found and needs_shell finds no shell
 * syntax in the line. Copies holding the password are zeroed on the way out.
 */
#include "transport/credentials.hpp"

#include <algorithm>

#include <string.h>

#include "git/error.hpp"
#include "git/handles.hpp"
#include "process/bounded_command.hpp"
#include "transport/url.hpp"
#include "util/utf8.hpp"

namespace transport {

BasicCredentials::~BasicCredentials() {
  // explicit_bzero, unlike a plain memset, cannot be removed as a dead store before the string
  // frees its memory.
  if (!password.empty()) explicit_bzero(password.data(), password.size());
}

namespace {

// Limits handed to bounded_command: at most 65,536 bytes of one helper's output, and five seconds
// for all helpers of one lookup together.
constexpr std::size_t helper_output_cap = 65'536;
constexpr std::chrono::seconds credential_budget{5};

struct HelperValues {
  std::vector<std::string>* helpers;
  bool invalid = false;
};

// libgit2 calls this once per value of the key. Returning GIT_EUSER stops the walk, and the
// invalid flag lets the caller tell this case apart from libgit2's own errors.
int collect_helper_value(const git_config_entry* entry, void* raw) {
  auto* p = static_cast<HelperValues*>(raw);
  const std::string_view value = entry->value != nullptr ? entry->value : "";
  if (!util::is_valid_utf8(value)) {
    p->invalid = true;
    return GIT_EUSER;
  }
  // An empty value resets the list, so a repository can drop helpers
  // configured at a wider level.
  if (value.empty()) p->helpers->clear();
  else p->helpers->emplace_back(value);
  return 0;
}

// Every value of a multi-valued key, or a read error; none when absent.
util::Result<std::vector<std::string>> helper_values(git_config* config, const std::string& key,
                                                     std::vector<std::string> helpers) {
  HelperValues payload{&helpers};
  const int code = git_config_get_multivar_foreach(
      config, key.c_str(), nullptr, git::git_callback<collect_helper_value>,
      &payload);
  if (payload.invalid) {
    git_error_clear();
    return util::fail("Git credential helper is not valid text");
  }
  // An absent key is not an error; the list from earlier sections comes back unchanged.
  if (code == GIT_ENOTFOUND) {
    git_error_clear();
    return helpers;
  }
  if (code < 0) {
    return util::fail(git::last_git_error_message("configuration error"));
  }
  return helpers;
}

std::optional<std::string> string_value(git_config* config, const std::string& key) {
  git::GitBuf buffer;
  std::optional<std::string> value;
  // The value passes through strict_utf8. An absent key or a read error leaves the value empty,
  // and libgit2's error is cleared either way.
  if (git_config_get_string_buf(buffer.get(), config, key.c_str()) == 0 && buffer.get()->ptr != nullptr)
    value = util::strict_utf8(buffer.view());
  git_error_clear();
  return value;
}

std::optional<bool> bool_value(git_config* config, const std::string& key) {
  int value = 0;
  const int code = git_config_get_bool(&value, config, key.c_str());
  git_error_clear();
  // An absent, unparsable or failing key gives nullopt, so the caller moves on to the next
  // section.
  if (code != 0) return std::nullopt;
  return value != 0;
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// Matches UNC prefixes (// or \\) and drive paths such as C:/ or c:\. "C:foo" and "C:" do not
// match.
bool looks_like_windows_path(std::string_view text) {
  if (text.starts_with("//") || text.starts_with("\\\\")) return true;
  return text.size() >= 3 && ((text[0] >= 'a' && text[0] <= 'z') || (text[0] >= 'A' && text[0] <= 'Z')) &&
         text[1] == ':' && (text[2] == '/' || text[2] == '\\');
}

// POSIX shell word splitting without expansion.
util::Result<std::vector<std::string>> split_words(std::string_view text) {
  std::vector<std::string> words;
  std::string word;
  bool in_word = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (is_space(c)) {
      if (in_word) words.push_back(std::move(word));
      word.clear();
      in_word = false;
    } else if (c == '#' && !in_word) {
      while (i < text.size() && text[i] != '\n') ++i;
    } else if (c == '\'') {
      const auto end = text.find('\'', i + 1);
      if (end == std::string_view::npos) return util::fail("invalid quoting in Git credential helper");
      word.append(text.substr(i + 1, end - i - 1));
      i = end;
      in_word = true;
    } else if (c == '"') {
      bool closed = false;
      for (++i; i < text.size(); ++i) {
        if (text[i] == '"') {
          closed = true;
          break;
        }
        if (text[i] == '\\') {
          // A backslash as the last character leaves closed false, so the text fails as
          // unterminated.
          if (++i == text.size()) break;
        }
        word.push_back(text[i]);
      }
      if (!closed) return util::fail("invalid quoting in Git credential helper");
      in_word = true;
    } else if (c == '\\') {
      if (++i == text.size()) return util::fail("invalid quoting in Git credential helper");
      if (text[i] != '\n') word.push_back(text[i]);
      in_word = true;
    } else {
      word.push_back(c);
      in_word = true;
    }
  }
  // An empty or blank text gives an empty list, which helper_command rejects.
  if (in_word) words.push_back(std::move(word));
  return words;
}

// Wraps text for sh by turning each ' into '\'' (close the quote, add an escaped quote, reopen).
// Example: it's becomes 'it'\''s'.
std::string single_quoted(std::string_view text) {
  std::string quoted = "'";
  for (const char c : text) {
    if (c == '\'') quoted += "'\\''";
    else quoted.push_back(c);
  }
  quoted.push_back('\'');
  return quoted;
}

}  // namespace

// Where a value arrives while one is already known, the first one stands.
void take_answer(std::string_view output, std::optional<std::string>& username,
                 std::optional<std::string>& password) {
  // Lines end at \n, with an optional \r before it. Any line other than username= or password= is
  // ignored. Example: "password=a\npassword=b" keeps a.
  while (!output.empty()) {
    const auto end = output.find('\n');
    std::string_view line = output.substr(0, end);
    output = end == std::string_view::npos ? std::string_view() : output.substr(end + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (line.starts_with("username=")) {
      if (!username) username = std::string(line.substr(9));
    } else if (line.starts_with("password=")) {
      if (!password) password = std::string(line.substr(9));
    }
  }
}

util::Result<std::optional<CredentialScope>> credential_scope(git_config* config, const std::string& url) {
  const auto parsed = transport::parse_url(url);
  if (!parsed || (parsed->scheme != "http" && parsed->scheme != "https") || !parsed->host)
    return std::optional<CredentialScope>();
  CredentialScope scope;
  scope.url = url;
  scope.protocol = parsed->scheme;
  scope.host = *parsed->host;
  if (parsed->port) scope.host += ":" + std::to_string(*parsed->port);
  const std::string origin = parsed->scheme + "://" + scope.host;
  std::vector<std::string> sections{"credential", "credential." + origin};
  if (url != origin) sections.push_back("credential." + url);

  for (const auto& section : sections)
    scope.helpers = GC_TRY(helper_values(config, section + ".helper", std::move(scope.helpers)));
  // A user name written in the URL wins over any configured one.
  if (!parsed->username.empty()) {
    scope.username = parsed->username;
  } else {
    for (auto it = sections.rbegin(); it != sections.rend() && !scope.username; ++it)
      scope.username = string_value(config, *it + ".username");
  }
  bool use_path = false;
  for (auto it = sections.rbegin(); it != sections.rend(); ++it) {
    if (const auto value = bool_value(config, *it + ".useHttpPath")) {
      use_path = *value;
      break;
    }
  }
  if (use_path) {
    std::string_view path = parsed->path;
    while (path.starts_with('/')) path.remove_prefix(1);
    scope.path = std::string(path);
  }
  return std::optional<CredentialScope>(std::move(scope));
}

util::Result<HelperCommand> helper_command(std::string_view definition) {
  // A definition beginning with ! is a shell line, used as it stands, and has no direct form.
  if (definition.starts_with('!')) return HelperCommand{std::string(definition.substr(1)), std::nullopt};
  const std::string_view text = util::trim(definition);

  std::optional<std::string> quoted_line;  // the shell line of a Windows-style executable
  std::vector<std::string> words;
  const bool quoted = !text.empty() && (text.front() == '\'' || text.front() == '"');
  // A leading quote is looked past only to test for a Windows path; for any other definition,
  // split_words handles the quotes.
  if (looks_like_windows_path(quoted ? text.substr(1) : text)) {
    std::string executable;
    std::string_view remainder;
    if (quoted) {
      const auto close = text.find(text.front(), 1);
      if (close == std::string_view::npos) return util::fail("unterminated Git helper executable quote");
      // Example: "C:/x y/h.exe" --a gives the executable C:/x y/h.exe, the remainder " --a", and
      // the shell line 'C:/x y/h.exe' --a. A closing quote followed by anything but a blank fails.
      if (close + 1 < text.size() && !is_space(text[close + 1]))
        return util::fail("Git helper executable quote must end at an argument boundary");
      executable = std::string(text.substr(1, close - 1));
      remainder = text.substr(close + 1);
    } else {
      const auto end = std::find_if(text.begin(), text.end(), is_space);
      executable = std::string(text.begin(), end);
      remainder = text.substr(executable.size());
    }
    words.push_back(executable);
    auto rest = GC_TRY(split_words(remainder));
    words.insert(words.end(), rest.begin(), rest.end());
    quoted_line = single_quoted(executable) + std::string(remainder);
  } else {
    words = GC_TRY(split_words(text));
  }
  if (words.empty() || words.front().empty()) return util::fail("empty Git credential helper");

  HelperCommand command;
  std::vector<std::string> direct;
  const std::string& first = words.front();
  // Absolute or Windows paths run as given; any other name becomes git credential-<name>. Example:
  // "store --file f" gives the shell line git credential-store --file f and the direct list git,
  // credential-store, --file, f, get.
  if (looks_like_windows_path(first) || first.starts_with('/')) {
    command.shell_line = quoted_line ? *quoted_line : std::string(text);
    direct = words;
  } else {
    command.shell_line = "git credential-" + std::string(text);
    direct = {"git", "credential-" + first};
    direct.insert(direct.end(), words.begin() + 1, words.end());
  }
  // Only the direct form carries get here; the shell form gets " get" appended when it is run.
  direct.emplace_back("get");
  command.direct = std::move(direct);
  return command;
}

// Looks for $ and ` anywhere outside single quotes, and for operators, glob characters and ~
// outside any quotes; a character after a backslash is skipped.
bool needs_shell(std::string_view line) {
  bool in_double = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (c == '\\') {
      ++i;
    } else if (c == '\'' && !in_double) {
      const auto end = line.find('\'', i + 1);
      if (end == std::string_view::npos) return false;
      i = end;
    } else if (c == '"') {
      in_double = !in_double;
    } else if (c == '$' || c == '`') {
      return true;
    } else if (!in_double && std::string_view("&()*;<>?[~|").find(c) != std::string_view::npos) {
      return true;
    }
  }
  return false;
}

// Builds key=value lines ended by a blank line. A user name containing CR, LF or NUL is refused,
// because it would add or cut lines of the request.
util::Result<std::string> credential_request(const CredentialScope& scope,
                                             const std::optional<std::string>& username) {
  std::string text = "protocol=" + scope.protocol + "\nhost=" + scope.host + "\n";
  if (scope.path) text += "path=" + *scope.path + "\n";
  if (username) {
    if (username->find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos)
      return util::fail("invalid credential username");
    text += "username=" + *username + "\n";
  }
  text += "\n";
  return text;
}

util::Result<BasicCredentials> lookup_credentials(const CredentialScope& scope,
                                                  std::chrono::steady_clock::time_point operation_deadline) {
  using Clock = std::chrono::steady_clock;
  const auto now = Clock::now();
  if (operation_deadline <= now) return util::fail("Git HTTP operation timed out", util::ErrorKind::Timeout);
  // The lookup gets the smaller of the time left and five seconds: with 3 s left it has 3 s, and
  // with 60 s left it has 5 s.
  const auto deadline = now + std::min<Clock::duration>(operation_deadline - now, credential_budget);

  std::optional<std::string> username = scope.username;
  std::optional<std::string> password;
  // A password held only until it is handed on; wiped on every path out.
  struct Wipe {
    std::optional<std::string>& secret;
    ~Wipe() {
      if (secret) std::fill(secret->begin(), secret->end(), '\0');
    }
  } wipe{password};

  // Each helper gets a request naming the user name known so far, so a name returned by one helper
  // is passed on to the next.
  for (const auto& helper : scope.helpers) {
    const auto request = GC_TRY(credential_request(scope, username));
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return util::fail("Git credential helper timed out", util::ErrorKind::Timeout);
    const auto command = GC_TRY(helper_command(helper));
    // The definition runs through sh -c with " get" appended, limited to the time that remains.
    auto ran = process::bounded_command::run("sh", {"-c", command.shell_line + " get"}, request, helper_output_cap,
                                          left);
    if (!ran && ran.error().kind == process::bounded_command::ErrorKind::NotFound) {
      // No shell on this machine: run the helper directly when it needs none.
      if (!command.direct) return util::fail("Git credential helper failed or timed out");
      // Without a shell, expansion and operators in the line could not take effect, so such a
      // helper fails instead of running with literal arguments.
      if (needs_shell(command.shell_line))
        return util::fail("configured Git credential helper requires an installed shell for expansion");
      left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      if (left.count() <= 0) return util::fail("Git credential helper timed out", util::ErrorKind::Timeout);
      const std::vector<std::string> args(command.direct->begin() + 1, command.direct->end());
      ran = process::bounded_command::run(command.direct->front(), args, request, helper_output_cap, left);
    }
    if (!ran) return util::fail("Git credential helper failed or timed out");
    // A helper that exits with a non-zero status is skipped and the next one is tried.
    if (ran->exit_status != 0) continue;
    if (!util::is_valid_utf8(ran->stdout_bytes)) return util::fail("Git credential helper returned invalid text");
    take_answer(ran->stdout_bytes, username, password);
    // The output buffer still holds the password, so it is zeroed once the values are taken.
    std::fill(ran->stdout_bytes.begin(), ran->stdout_bytes.end(), '\0');
    if (username && password) break;
  }
  if (!username || !password) return util::fail("authentication failed: configure a Git credential helper");
  return BasicCredentials(*username, *password);
}

}  // namespace transport
