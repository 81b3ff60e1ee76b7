// Feeds arbitrary bytes to the URL parser and to the two checks of remote
// addresses built on it. A parsed URL must serialise to text that parses back
// to the same value; an accepted SSH remote must have every part its
// description promises, and its remote command must quote the path so that a
// shell reads it back as exactly that one word.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "transport/remote_url.hpp"
#include "transport/url.hpp"

namespace {

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "invariant broken: %s\n", what);
  std::abort();
}

bool has_control(std::string_view text) {
  for (const char c : text)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return true;
  return false;
}

// What a POSIX shell makes of a run of single-quoted strings joined by \'.
std::optional<std::string> shell_unquote(std::string_view word) {
  std::string out;
  while (true) {
    if (!word.starts_with('\'')) return std::nullopt;
    const auto close = word.find('\'', 1);
    if (close == std::string_view::npos) return std::nullopt;
    out += word.substr(1, close - 1);
    word.remove_prefix(close + 1);
    if (word.empty()) return out;
    if (!word.starts_with("\\'")) return std::nullopt;
    out += '\'';
    word.remove_prefix(2);
  }
}

void check_url(std::string_view text) {
  const auto url = transport::parse_url(text);
  if (!url) return;
  if (url->scheme.empty()) fail("empty scheme");
  for (const char c : url->scheme)
    if (c >= 'A' && c <= 'Z') fail("scheme not lower case");
  const std::string serialised = url->serialize();
  const auto again = transport::parse_url(serialised);
  if (!again) fail("a serialised URL does not parse");
  if (*again != *url) fail("a serialised URL parses to another value");
  if (again->serialize() != serialised) fail("serialising twice differs");
}

void check_http(std::string_view text) {
  const auto url = transport::check_http_url(text);
  if (!url) return;
  if (url->scheme != "http" && url->scheme != "https") fail("HTTP remote with another scheme");
  if (!url->host || url->host->empty()) fail("HTTP remote without a host");
  if (url->query || url->fragment || !url->password.empty()) fail("HTTP remote with query, fragment or password");
  if (*url != *transport::parse_url(text)) fail("HTTP check returns another value than the parser");
}

void check_ssh(std::string_view text, const std::optional<std::string>& user) {
  const auto remote = transport::parse_ssh_remote(text, user);
  if (!remote) return;
  if (remote->user.empty() || remote->host.empty() || remote->path.empty()) fail("empty SSH remote part");
  if (remote->path.starts_with('-')) fail("SSH path that reads as an option");
  if (has_control(remote->user) || has_control(remote->host) || has_control(remote->path))
    fail("control character in an SSH remote");
  if (remote->host.starts_with('[') || remote->host.ends_with(']')) fail("SSH host keeps its brackets");
  const std::string command = transport::ssh_remote_command(transport::Service::UploadPack, remote->path);
  constexpr std::string_view program = "git-upload-pack ";
  if (!command.starts_with(program)) fail("remote command does not start with the program");
  const auto word = shell_unquote(std::string_view(command).substr(program.size()));
  if (!word || *word != remote->path) fail("remote command does not quote the path as one word");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The fallback user comes from the environment: fix it, so runs repeat.
  setenv("USER", "fuzz", 1);
  unsetenv("USERNAME");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  check_url(text);
  check_http(text);
  check_ssh(text, std::nullopt);
  check_ssh(text, "git");
  return 0;
}
