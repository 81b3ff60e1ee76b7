/*
 * Decides whether a server's SSH host key is trusted by reading the known-hosts file and checking
 * it in two passes over its lines. The first pass looks only at "@revoked" lines and refuses a
 * matching key for any host. The second pass looks at each line whose host patterns match the
 * server's name, either as plain text or as a salted HMAC-SHA1 hash. A matching key trusts the
 * server; a different key of the same type ends the check. The helpers split text into views of
 * the original buffer, so the file text must outlive every view taken from it.
 */
#include "ssh_transport/host_trust.hpp"

#include <fcntl.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <optional>
#include <vector>

#include <fmt/format.h>

#include "ssh_transport/libssh.hpp"
#include "util/unique_fd.hpp"
#include "util/utf8.hpp"

namespace ssh_transport {
namespace {

// One message covers a missing file, a read error and text that is not valid UTF-8.
constexpr std::string_view kUnreadable = "cannot read ~/.ssh/known_hosts; trust the server explicitly first";

// A trailing '\r' is dropped so CRLF files split like LF ones, and a final newline adds no empty
// line.
std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

// Runs of spaces and tabs count as one separator and leading or trailing blanks give no field, so
// "  a\t b " gives {"a", "b"}.
std::vector<std::string_view> split_whitespace(std::string_view line) {
  std::vector<std::string_view> fields;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    const std::size_t start = i;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
    if (i > start) fields.push_back(line.substr(start, i - start));
  }
  return fields;
}

// Unlike split_whitespace, empty parts are kept, so "a,,b" gives three parts and "" gives one
// empty part.
std::vector<std::string_view> split_at(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  for (;;) {
    const auto at = text.find(separator);
    parts.push_back(text.substr(0, at));
    if (at == std::string_view::npos) return parts;
    text.remove_prefix(at + 1);
  }
}

// Padding is stripped and leftover bits are dropped; any character outside the alphabet fails. For
// example, "QQ==" becomes "QQ", each 'Q' is worth 16, and after 12 bits (16 << 6 | 16 = 1040) the
// byte 1040 >> 4 = 65 is emitted.
std::optional<std::vector<unsigned char>> decode_base64(std::string_view text) {
  static constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  while (text.ends_with('=')) text.remove_suffix(1);
  std::vector<unsigned char> out;
  std::uint32_t bits = 0;
  int count = 0;
  for (char c : text) {
    const auto value = alphabet.find(c);
    if (value == std::string_view::npos) return std::nullopt;
    bits = (bits << 6) | static_cast<std::uint32_t>(value);
    count += 6;
    if (count >= 8) {
      count -= 8;
      out.push_back(static_cast<unsigned char>((bits >> count) & 0xff));
    }
  }
  return out;
}

// "|1|" + Base64 salt + "|" + Base64 of HMAC-SHA1(salt, name), as ssh-keygen -H
// writes it.
bool hashed_pattern_matches(std::string_view pattern, std::string_view name) {
  // Skips the "|1|" prefix, so the rest must be exactly salt and hash separated by one '|'.
  const auto parts = split_at(pattern.substr(3), '|');
  if (parts.size() != 2) return false;
  const auto salt = decode_base64(parts[0]);
  const auto hash = decode_base64(parts[1]);
  // 20 bytes is the SHA-1 digest length; any other stored size cannot match.
  if (!salt || !hash || hash->size() != 20) return false;
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int length = 0;
  if (HMAC(EVP_sha1(), salt->data(), static_cast<int>(salt->size()),
           reinterpret_cast<const unsigned char*>(name.data()), name.size(), digest.data(), &length) == nullptr)
    return false;
  // CRYPTO_memcmp takes the same time whatever bytes differ.
  return length == hash->size() && CRYPTO_memcmp(digest.data(), hash->data(), length) == 0;
}

// Any one comma-separated pattern may match; hashed and plain patterns can be mixed on one line.
bool patterns_match(std::string_view patterns, std::string_view name) {
  for (std::string_view pattern : split_at(patterns, ',')) {
    if (pattern.starts_with("|1|") ? hashed_pattern_matches(pattern, name) : pattern == name) return true;
  }
  return false;
}

// Fails for a type name libssh does not know and for key text it cannot import. Each failure names
// the type.
util::Result<KeyPtr> decode_key(std::string_view type, std::string_view base64) {
  const std::string type_text(type);
  const std::string key_text(base64);
  const auto key_type = ssh_key_type_from_name(type_text.c_str());
  if (key_type == SSH_KEYTYPE_UNKNOWN)
    return util::fail(fmt::format("unsupported SSH key type {} in ~/.ssh/known_hosts", type_text));
  ssh_key raw = nullptr;
  if (ssh_pki_import_pubkey_base64(key_text.c_str(), key_type, &raw) != SSH_OK || raw == nullptr)
    return util::fail(fmt::format("invalid {} key in ~/.ssh/known_hosts", type_text));
  return KeyPtr(raw);
}

bool same_key(ssh_key a, ssh_key b) { return ssh_key_cmp(a, b, SSH_KEY_CMP_PUBLIC) == 0; }

util::Result<std::string> read_file(const std::filesystem::path& path) {
  const util::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return util::fail(std::string(kUnreadable));
  std::string text;
  std::array<char, 16384> buffer{};
  for (;;) {
    const ssize_t n = ::read(fd.get(), buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return util::fail(std::string(kUnreadable));
    if (n == 0) break;
    text.append(buffer.data(), static_cast<std::size_t>(n));
  }
  if (!util::is_valid_utf8(text)) return util::fail(std::string(kUnreadable));
  return text;
}

}  // namespace

// Port 22 gives "host"; port 2222 gives "[host]:2222".
std::string known_hosts_name(std::string_view host, std::uint16_t port) {
  if (port == 22) return std::string(host);
  return fmt::format("[{}]:{}", host, port);
}

util::Result<void> check_known_hosts(std::string_view text, std::string_view name, ssh_key server_key) {
  const auto lines = split_lines(text);

  // A revoked key is refused for every host, so this pass looks at no patterns.
  for (std::string_view line : lines) {
    const auto fields = split_whitespace(line);
    if (fields.empty() || fields[0] != "@revoked") continue;
    if (fields.size() < 4) return util::fail("malformed revoked SSH host key");
    const auto revoked = GC_TRY(decode_key(fields[2], fields[3]));
    if (same_key(revoked.get(), server_key)) return util::fail("SSH host key is explicitly revoked");
  }

  bool trusted = false;
  int number = 0;
  // number counts every line that does not start with '#', blank lines included.
  for (std::string_view line : lines) {
    if (line.starts_with('#')) continue;
    ++number;
    // Fields are split on single spaces here, not on whitespace runs as in the revoked pass.
    const auto fields = split_at(line, ' ');
    if (fields.size() < 3 || !patterns_match(fields[0], name)) continue;
    const auto known = GC_TRY(decode_key(fields[1], fields[2]));
    // Another matching line later in the file can still fail the check, because the loop does not
    // stop at the first trusted line.
    if (same_key(known.get(), server_key)) {
      trusted = true;
    } else if (ssh_key_type(known.get()) == ssh_key_type(server_key)) {
      return util::fail(fmt::format("The server key changed at line {}", number));
    }
  }
  if (!trusted) return util::fail("unknown SSH host key; verify and add it to ~/.ssh/known_hosts first");
  return {};
}

util::Result<void> verify_host_key(const std::filesystem::path& home, std::string_view host, std::uint16_t port,
                                   ssh_key server_key) {
  // The file is read on every call, so edits take effect at the next connection.
  const std::string text = GC_TRY(read_file(home / ".ssh" / "known_hosts"));
  return check_known_hosts(text, known_hosts_name(host, port), server_key);
}

}  // namespace ssh_transport
