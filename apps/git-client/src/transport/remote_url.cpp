/*
 * Parses an SSH remote, in URL form or scp-like host:path form, into host, port, user and path. A
 * missing user is filled from configuration or the environment, and any part holding a control
 * character is rejected. ssh_remote_command then builds the command line the server runs, with the
 * path quoted. The file also maps a Git service to its remote program and checks HTTP remote URLs.
 */
#include "transport/remote_url.hpp"

#include <cstdlib>

#include "util/utf8.hpp"

namespace transport {
namespace {

constexpr std::string_view kBadSshPart = "invalid SSH host, username, or repository path";

bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return c - 'A' + 10;
}

// Strict decoding: every '%' must start a two-digit escape, and the result
// must be text.
util::Result<std::string> percent_decode_strict(std::string_view in) {
  std::string out;
  for (std::size_t i = 0; i < in.size(); ++i) {
    if (in[i] != '%') {
      out += in[i];
      continue;
    }
    // Example: a%2Fb decodes to a/b, while a trailing "%4" or the escape "%zz" fails.
    if (i + 2 >= in.size() || !is_hex(in[i + 1]) || !is_hex(in[i + 2])) return util::fail("invalid percent escape in SSH URL");
    out += static_cast<char>(hex_value(in[i + 1]) * 16 + hex_value(in[i + 2]));
    i += 2;
  }
  // Decoded escapes can form any byte sequence, so the whole result is checked.
  if (!util::is_valid_utf8(out)) return util::fail("SSH URL is not UTF-8");
  return out;
}

std::string strip_brackets(std::string_view host) {
  while (!host.empty() && host.front() == '[') host.remove_prefix(1);
  while (!host.empty() && host.back() == ']') host.remove_suffix(1);
  return std::string(host);
}

std::optional<std::string> environment_text(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return util::strict_utf8(value);
}

// Text with no control character (C0, DEL or C1). Bytes that are not UTF-8
// cannot be checked, so they do not pass either.
bool is_clean_text(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const auto step = util::utf8_step(text, i);
    if (!step) return false;
    // Code points below 0x20, DEL (0x7f) and 0x80 to 0x9f are refused, so tab and newline fail
    // too.
    if (step->value < 0x20 || (step->value >= 0x7f && step->value <= 0x9f)) return false;
    i += step->length;
  }
  return true;
}

util::Result<SshRemote> parse_ssh_url(std::string_view text) {
  auto parsed = parse_url(text);
  if (!parsed) return util::fail("invalid SSH URL");
  const Url& url = *parsed;
  // Embedded passwords, queries and fragments are refused.
  if ((url.scheme != "ssh" && url.scheme != "git+ssh" && url.scheme != "ssh+git") || !url.password.empty() ||
      url.query || url.fragment)
    return util::fail("unsupported SSH URL components");
  SshRemote remote;
  remote.host = url.host ? strip_brackets(*url.host) : std::string();
  if (remote.host.empty()) return util::fail("SSH URL has no host");
  // A URL without a port gets the SSH default, 22.
  remote.port = url.port.value_or(22);
  remote.user = GC_TRY(percent_decode_strict(url.username));
  // "/~" asks for a path relative to a home directory: ssh://host/~/r is ~/r.
  std::string_view path = url.path;
  if (path.starts_with("/~")) path.remove_prefix(1);
  remote.path = GC_TRY(percent_decode_strict(path));
  return remote;
}

util::Result<SshRemote> parse_scp_like(std::string_view text) {
  std::size_t colon = std::string_view::npos;
  // A bracketed host ends at "]:", so the colons inside [::1] stay in the host; without a bracket,
  // the first colon splits host from path. Example: git@[::1]:r gives user git, host ::1 and path
  // r. A [ with no "]:" after it fails.
  if (const auto bracket = text.find('['); bracket != std::string_view::npos) {
    if (const auto close = text.find("]:", bracket); close != std::string_view::npos) colon = close + 1;
  } else {
    colon = text.find(':');
  }
  if (colon == std::string_view::npos) return util::fail("SSH remote must have host:path or ssh:// form");
  const std::string_view authority = text.substr(0, colon);
  SshRemote remote;
  remote.path = std::string(text.substr(colon + 1));
  // The last @ splits user from host, so a user name may itself contain @.
  if (const auto at = authority.rfind('@'); at != std::string_view::npos) {
    remote.user = std::string(authority.substr(0, at));
    remote.host = strip_brackets(authority.substr(at + 1));
  } else {
    remote.host = strip_brackets(authority);
  }
  return remote;
}

}  // namespace

std::string_view remote_program(Service service) {
  return service == Service::UploadPackLs || service == Service::UploadPack ? "git-upload-pack" : "git-receive-pack";
}

bool is_advertisement(Service service) {
  return service == Service::UploadPackLs || service == Service::ReceivePackLs;
}

util::Result<SshRemote> parse_ssh_remote(std::string_view text, const std::optional<std::string>& configured_user) {
  // Any text containing :// is parsed as a URL; all other text is parsed the scp-like way.
  SshRemote remote = GC_TRY(text.find("://") != std::string_view::npos ? parse_ssh_url(text) : parse_scp_like(text));
  // The user comes from the remote first, then from configuration, then from USER, then from
  // USERNAME.
  if (remote.user.empty()) {
    if (configured_user && !configured_user->empty()) remote.user = *configured_user;
    else if (auto user = environment_text("USER"); user && !user->empty()) remote.user = *user;
    else if (auto name = environment_text("USERNAME"); name && !name->empty()) remote.user = *name;
    else return util::fail("SSH remote needs a username");
  }
  // A path beginning with - is refused so the remote program cannot read it as an option.
  if (remote.host.empty() || remote.user.empty() || remote.path.empty() || remote.path.front() == '-' ||
      !is_clean_text(remote.host) || !is_clean_text(remote.user) || !is_clean_text(remote.path))
    return util::fail(std::string(kBadSshPart));
  return remote;
}

// Example: for an upload-pack service, the path it's.git gives git-upload-pack 'it'\''s.git'.
std::string ssh_remote_command(Service service, std::string_view path) {
  std::string command(remote_program(service));
  command += " '";
  for (const char c : path) {
    if (c == '\'') command += "'\\''";
    else command += c;
  }
  command += '\'';
  return command;
}

// The URL must be http or https with a non-empty host, and embedded passwords, queries and
// fragments are refused.
util::Result<Url> check_http_url(std::string_view text) {
  auto parsed = parse_url(text);
  if (!parsed) return util::fail("invalid Git HTTP URL");
  if ((parsed->scheme != "http" && parsed->scheme != "https") || !parsed->host || parsed->host->empty() ||
      parsed->query || parsed->fragment || !parsed->password.empty())
    return util::fail("Git HTTP requires an HTTP(S) URL without query, fragment, or embedded password");
  return *parsed;
}

}  // namespace transport
