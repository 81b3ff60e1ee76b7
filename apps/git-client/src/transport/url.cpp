/*
 * Parses URL text into a Url and writes it back the way browsers do. The special schemes (ftp,
 * file, http, https, ws, wss) always get an authority, take backslashes as slashes, run hosts
 * through IDNA and IPv4 number forms, and drop their default ports. parse_url trims the text and
 * takes the scheme. It then cuts the fragment and query off the end, splits the authority into
 * userinfo, host and port, and resolves the path. parse_host chooses among IPv6, opaque-host,
 * domain and IPv4 parsing. Every stored component is already percent-encoded, so Url::serialize
 * only joins the parts.
 */
#include "transport/url.hpp"

#include <unicode/uidna.h>

#include <algorithm>
#include <array>
#include <vector>

#include <fmt/format.h>

namespace transport {
namespace {

// Being special changes how the rest is parsed: an authority is required, a backslash counts as a
// slash, and an empty path becomes "/".
constexpr std::array<std::string_view, 6> kSpecialSchemes = {"ftp", "file", "http", "https", "ws", "wss"};

bool is_special_scheme(std::string_view scheme) {
  return std::find(kSpecialSchemes.begin(), kSpecialSchemes.end(), scheme) != kSpecialSchemes.end();
}

// Used only to drop an explicit port that equals the scheme's default.
std::optional<std::uint16_t> default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return std::nullopt;
}

bool is_ascii_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }
bool is_ascii_hex(char c) { return is_ascii_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
char to_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
// Callers check is_ascii_hex first; for any other character the result is meaningless.
int hex_value(char c) {
  if (is_ascii_digit(c)) return c - '0';
  return to_lower(c) - 'a' + 10;
}

// The percent-encode sets, each a superset of the one before it.
enum class EncodeSet { C0Control, Fragment, Query, SpecialQuery, Path, Userinfo };

// Bytes below 0x20 or above 0x7e are in every set, so each byte of a UTF-8 character is escaped on
// its own.
bool in_set(unsigned char c, EncodeSet set) {
  if (c < 0x20 || c > 0x7e) return true;
  switch (set) {
    case EncodeSet::C0Control:
      return false;
    case EncodeSet::Fragment:
      return c == ' ' || c == '"' || c == '<' || c == '>' || c == '`';
    case EncodeSet::Query:
      return c == ' ' || c == '"' || c == '#' || c == '<' || c == '>';
    case EncodeSet::SpecialQuery:
      return in_set(c, EncodeSet::Query) || c == '\'';
    case EncodeSet::Path:
      return in_set(c, EncodeSet::Query) || c == '?' || c == '^' || c == '`' || c == '{' || c == '}';
    case EncodeSet::Userinfo:
      return in_set(c, EncodeSet::Path) || c == '/' || c == ':' || c == ';' || c == '=' || c == '@' || c == '[' ||
             c == '\\' || c == ']' || c == '|';
  }
  return true;
}

// Escapes use uppercase hex: a space in a path becomes "%20", and "é" (UTF-8 C3 A9) becomes
// "%C3%A9".
void append_encoded(std::string& out, std::string_view in, EncodeSet set) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (const char ch : in) {
    const auto c = static_cast<unsigned char>(ch);
    if (in_set(c, set)) {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0xf];
    } else {
      out += ch;
    }
  }
}

// Percent escapes decoded where they are well formed; a stray '%' stays.
std::string percent_decode_lenient(std::string_view in) {
  std::string out;
  for (std::size_t i = 0; i < in.size(); ++i) {
    // i + 2 < size requires both hex digits to lie inside the input, so "%4" at the end and "%zz"
    // stay literal.
    if (in[i] == '%' && i + 2 < in.size() && is_ascii_hex(in[i + 1]) && is_ascii_hex(in[i + 2])) {
      out += static_cast<char>(hex_value(in[i + 1]) * 16 + hex_value(in[i + 2]));
      i += 2;
    } else {
      out += in[i];
    }
  }
  return out;
}

bool is_forbidden_host_byte(unsigned char c) {
  switch (c) {
    case 0x00: case '\t': case '\n': case '\r': case ' ': case '#': case '/': case ':': case '<':
    case '>': case '?': case '@': case '[': case '\\': case ']': case '^': case '|':
      return true;
    default:
      return false;
  }
}

// Domains are checked after percent-decoding and IDNA, so '%' and all controls are refused here as
// well.
bool is_forbidden_domain_byte(unsigned char c) {
  return is_forbidden_host_byte(c) || c <= 0x1f || c == '%' || c == 0x7f;
}

// IPv6 address text (inside the brackets) to its eight pieces.
util::Result<std::array<std::uint16_t, 8>> parse_ipv6(std::string_view in) {
  // Reads hex pieces of up to four digits separated by single colons. compress records the piece
  // index where "::" appeared, and at most one "::" is accepted. A dotted tail is read as an IPv4
  // address filling two pieces.
  std::array<std::uint16_t, 8> address{};
  std::size_t piece = 0;
  std::optional<std::size_t> compress;
  std::size_t p = 0;
  const auto at = [&](std::size_t i) -> char { return i < in.size() ? in[i] : '\0'; };
  const auto invalid = util::fail("invalid IPv6 address");
  if (at(p) == ':') {
    if (at(p + 1) != ':') return invalid;
    p += 2;
    compress = ++piece;
  }
  while (p < in.size()) {
    if (piece == 8) return invalid;
    if (at(p) == ':') {
      if (compress) return invalid;
      ++p;
      compress = ++piece;
      continue;
    }
    std::uint32_t value = 0;
    std::size_t length = 0;
    while (length < 4 && is_ascii_hex(at(p))) {
      value = value * 16 + static_cast<std::uint32_t>(hex_value(at(p)));
      ++p;
      ++length;
    }
    if (at(p) == '.') {
      // An IPv4 address in the last two pieces.
      if (length == 0) return invalid;
      p -= length;
      if (piece > 6) return invalid;
      int numbers_seen = 0;
      while (p < in.size()) {
        std::optional<std::uint32_t> ipv4_piece;
        if (numbers_seen > 0) {
          if (at(p) == '.' && numbers_seen < 4) ++p;
          else return invalid;
        }
        if (!is_ascii_digit(at(p))) return invalid;
        while (is_ascii_digit(at(p))) {
          const std::uint32_t digit = static_cast<std::uint32_t>(at(p) - '0');
          // A number may not start with 0 unless it is exactly "0", so "01" fails. Each of the
          // four numbers must stay at or below 255.
          if (!ipv4_piece) ipv4_piece = digit;
          else if (*ipv4_piece == 0) return invalid;
          else ipv4_piece = *ipv4_piece * 10 + digit;
          if (*ipv4_piece > 255) return invalid;
          ++p;
        }
        address[piece] = static_cast<std::uint16_t>(address[piece] * 0x100 + *ipv4_piece);
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4) ++piece;
      }
      if (numbers_seen != 4) return invalid;
      break;
    }
    // A separating colon must be followed by more text, so a trailing ':' fails. Any other
    // character after a piece fails too, which also rejects a fifth hex digit.
    if (at(p) == ':') {
      ++p;
      if (p >= in.size()) return invalid;
    } else if (p < in.size()) {
      return invalid;
    }
    address[piece] = static_cast<std::uint16_t>(value);
    ++piece;
  }
  // Moves the pieces after "::" to the end. In "1::2", piece 0 is 1, the "::" sets compress to 2,
  // and piece 2 is 2. swaps is 3 - 2 = 1, which moves address[2] to address[7] and gives
  // 1:0:0:0:0:0:0:2.
  if (compress) {
    std::size_t swaps = piece - *compress;
    piece = 7;
    while (piece != 0 && swaps > 0) {
      std::swap(address[piece], address[*compress + swaps - 1]);
      --piece;
      --swaps;
    }
  } else if (piece != 8) {
    return invalid;
  }
  return address;
}

// best starts at 1, so a single zero piece is never compressed. Example: [1,0,0,2,0,0,0,3] has
// runs of 2 and 3; the later, longer run wins, giving "[1:0:0:2::3]".
std::string serialize_ipv6(const std::array<std::uint16_t, 8>& address) {
  // The first longest run of two or more zero pieces is written as "::".
  std::optional<std::size_t> compress;
  std::size_t best = 1;
  for (std::size_t i = 0; i < 8;) {
    std::size_t j = i;
    while (j < 8 && address[j] == 0) ++j;
    if (j - i > best) {
      best = j - i;
      compress = i;
    }
    i = j == i ? i + 1 : j;
  }
  std::string out = "[";
  bool ignore0 = false;
  for (std::size_t i = 0; i < 8; ++i) {
    if (ignore0 && address[i] == 0) continue;
    ignore0 = false;
    if (compress && *compress == i) {
      // At index 0 no separator has been written yet, so two colons are needed. Later, the
      // previous piece has already written one.
      out += i == 0 ? "::" : ":";
      ignore0 = true;
      continue;
    }
    out += fmt::format("{:x}", address[i]);
    if (i != 7) out += ':';
  }
  out += ']';
  return out;
}

// Always returns at least one part; "a." gives "a" and an empty part.
std::vector<std::string_view> split_dots(std::string_view in) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t dot = in.find('.', start);
    parts.push_back(in.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return parts;
}

// A host whose last label is a number is an IPv4 address, or invalid.
bool ends_in_number(std::string_view host) {
  auto parts = split_dots(host);
  if (parts.back().empty()) {
    if (parts.size() == 1) return false;
    parts.pop_back();
  }
  const std::string_view last = parts.back();
  if (!last.empty() && std::all_of(last.begin(), last.end(), is_ascii_digit)) return true;
  if (last.size() >= 2 && last[0] == '0' && (last[1] == 'x' || last[1] == 'X'))
    return std::all_of(last.begin() + 2, last.end(), is_ascii_hex);
  return false;
}

// "0x" selects hex and a leading "0" selects octal: "0x10" is 16, "010" is 8, and "0x" alone is 0.
std::optional<std::uint64_t> parse_ipv4_number(std::string_view in) {
  if (in.empty()) return std::nullopt;
  int radix = 10;
  if (in.size() >= 2 && in[0] == '0' && (in[1] == 'x' || in[1] == 'X')) {
    in.remove_prefix(2);
    radix = 16;
  } else if (in.size() >= 2 && in[0] == '0') {
    in.remove_prefix(1);
    radix = 8;
  }
  std::uint64_t value = 0;
  for (const char c : in) {
    int digit = 0;
    if (radix == 16 && is_ascii_hex(c)) digit = hex_value(c);
    else if (radix == 10 && is_ascii_digit(c)) digit = c - '0';
    else if (radix == 8 && c >= '0' && c <= '7') digit = c - '0';
    else return std::nullopt;
    value = value * static_cast<std::uint64_t>(radix) + static_cast<std::uint64_t>(digit);
    // The cap (about 2^40) keeps the next multiply by 16 far from overflowing 64 bits.
    if (value > 0xffffffffull * 256) return std::nullopt;  // far past any valid address
  }
  return value;
}

util::Result<std::string> parse_ipv4(std::string_view host) {
  auto parts = split_dots(host);
  if (parts.back().empty() && parts.size() > 1) parts.pop_back();
  if (parts.size() > 4) return util::fail("invalid IPv4 address");
  std::vector<std::uint64_t> numbers;
  for (const auto part : parts) {
    const auto n = parse_ipv4_number(part);
    if (!n) return util::fail("invalid IPv4 address");
    numbers.push_back(*n);
  }
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i)
    if (numbers[i] > 255) return util::fail("invalid IPv4 address");
  // The last number fills the bytes the others left.
  if (numbers.back() >= (std::uint64_t{1} << (8 * (5 - numbers.size())))) return util::fail("invalid IPv4 address");
  std::uint64_t address = numbers.back();
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) address += numbers[i] << (8 * (3 - i));
  return fmt::format("{}.{}.{}.{}", (address >> 24) & 0xff, (address >> 16) & 0xff, (address >> 8) & 0xff,
                     address & 0xff);
}

// Domain names of special schemes go through IDNA, which also folds case.
util::Result<std::string> domain_to_ascii(const std::string& domain) {
  // Pure ASCII is only lowercased and skips IDNA; forbidden bytes are checked by the caller.
  const bool ascii = std::all_of(domain.begin(), domain.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  if (ascii) {
    std::string out = domain;
    std::transform(out.begin(), out.end(), out.begin(), to_lower);
    return out;
  }
  UErrorCode status = U_ZERO_ERROR;
  UIDNA* idna = uidna_openUTS46(UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII, &status);
  if (U_FAILURE(status)) return util::fail("IDNA is unavailable");
  // The buffer is sized with room for a Punycode expansion of the input.
  std::string out(domain.size() * 4 + 64, '\0');
  UIDNAInfo info = UIDNA_INFO_INITIALIZER;
  const int32_t n = uidna_nameToASCII_UTF8(idna, domain.data(), static_cast<int32_t>(domain.size()), out.data(),
                                           static_cast<int32_t>(out.size()), &info, &status);
  uidna_close(idna);
  // Hyphen placement is not checked by browsers either.
  const std::uint32_t ignored = UIDNA_ERROR_HYPHEN_3_4 | UIDNA_ERROR_LEADING_HYPHEN | UIDNA_ERROR_TRAILING_HYPHEN |
                                UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG | UIDNA_ERROR_DOMAIN_NAME_TOO_LONG;
  // Any IDNA error outside the ignored hyphen and length checks rejects the host.
  if (U_FAILURE(status) || (info.errors & ~ignored) != 0 || n <= 0) return util::fail("invalid domain name");
  out.resize(static_cast<std::size_t>(n));
  return out;
}

// Brackets mean IPv6. Non-special hosts are opaque: forbidden bytes fail, and the rest is kept
// with controls escaped. Special hosts are percent-decoded and passed through IDNA. They are then
// checked for forbidden domain bytes, and parsed as IPv4 when the last label is numeric.
util::Result<std::string> parse_host(std::string_view input, bool special) {
  if (!input.empty() && input.front() == '[') {
    if (input.back() != ']') return util::fail("invalid IPv6 address");
    return serialize_ipv6(GC_TRY(parse_ipv6(input.substr(1, input.size() - 2))));
  }
  if (!special) {
    for (const char c : input)
      if (is_forbidden_host_byte(static_cast<unsigned char>(c))) return util::fail("invalid host");
    std::string out;
    append_encoded(out, input, EncodeSet::C0Control);
    return out;
  }
  const std::string ascii = GC_TRY(domain_to_ascii(percent_decode_lenient(input)));
  if (ascii.empty()) return util::fail("empty host");
  for (const char c : ascii)
    if (is_forbidden_domain_byte(static_cast<unsigned char>(c))) return util::fail("invalid host");
  if (ends_in_number(ascii)) return parse_ipv4(ascii);
  return ascii;
}

bool is_single_dot(std::string_view s) { return s == "." || s == "%2e" || s == "%2E"; }
// Size 2 can only be a literal ".."; the other accepted spellings are percent-encoded dots in
// either case.
bool is_double_dot(std::string_view s) {
  if (s.size() == 2) return s == "..";
  std::string lower(s);
  std::transform(lower.begin(), lower.end(), lower.begin(), to_lower);
  return lower == ".%2e" || lower == "%2e." || lower == "%2e%2e";
}

// A path that starts with '/' (or is empty), with dot segments resolved and
// every segment percent-encoded.
std::string parse_path(std::string_view in, bool special) {
  std::vector<std::string> segments;
  if (in.empty()) return special ? "/" : "";
  in.remove_prefix(1);  // the leading '/', which the caller guarantees
  std::size_t start = 0;
  for (std::size_t i = 0; i <= in.size(); ++i) {
    const bool end = i == in.size();
    if (!end && in[i] != '/' && !(special && in[i] == '\\')) continue;
    const std::string_view raw = in.substr(start, i - start);
    start = i + 1;
    if (is_double_dot(raw)) {
      if (!segments.empty()) segments.pop_back();
      if (end) segments.emplace_back();
    } else if (is_single_dot(raw)) {
      if (end) segments.emplace_back();
    } else {
      std::string segment;
      append_encoded(segment, raw, EncodeSet::Path);
      segments.push_back(std::move(segment));
    }
  }
  std::string out;
  for (const auto& s : segments) out += "/" + s;
  if (segments.empty()) out = "/";
  return out;
}

}  // namespace

bool Url::special() const { return is_special_scheme(scheme); }

// Components are stored already encoded, so they are joined here without further escaping. A port
// appears only when parse_url kept a non-default one.
std::string Url::serialize() const {
  std::string out = scheme + ":";
  if (host) {
    out += "//";
    if (!username.empty() || !password.empty()) {
      out += username;
      if (!password.empty()) out += ":" + password;
      out += '@';
    }
    out += *host;
    if (port) out += fmt::format(":{}", *port);
  } else if (path.starts_with("//")) {
    // Without this the first empty segment would read as an authority.
    out += "/.";
  }
  out += path;
  if (query) out += "?" + *query;
  if (fragment) out += "#" + *fragment;
  return out;
}

// A URL is rejected if it has no scheme, a missing or invalid host, or a bad port; every other
// input is accepted and normalized.
util::Result<Url> parse_url(std::string_view text) {
  // Leading and trailing controls and spaces are dropped, and tabs and line
  // breaks anywhere, as a browser does with a pasted address.
  while (!text.empty() && static_cast<unsigned char>(text.front()) <= 0x20) text.remove_prefix(1);
  while (!text.empty() && static_cast<unsigned char>(text.back()) <= 0x20) text.remove_suffix(1);
  std::string input;
  for (const char c : text)
    if (c != '\t' && c != '\n' && c != '\r') input += c;
  std::string_view rest = input;

  Url url;
  if (rest.empty() || !is_ascii_alpha(rest.front())) return util::fail("missing scheme");
  std::size_t colon = 0;
  while (colon < rest.size() && (is_ascii_alpha(rest[colon]) || is_ascii_digit(rest[colon]) || rest[colon] == '+' ||
                                 rest[colon] == '-' || rest[colon] == '.'))
    ++colon;
  if (colon == rest.size() || rest[colon] != ':') return util::fail("missing scheme");
  url.scheme.assign(rest.substr(0, colon));
  std::transform(url.scheme.begin(), url.scheme.end(), url.scheme.begin(), to_lower);
  rest.remove_prefix(colon + 1);
  const bool special = url.special();
  const auto is_slash = [&](char c) { return c == '/' || (special && c == '\\'); };

  // Query and fragment come off the end first: neither can hold a '#' of the other.
  std::string_view before_fragment = rest;
  if (const auto hash = rest.find('#'); hash != std::string_view::npos) {
    url.fragment.emplace();
    append_encoded(*url.fragment, rest.substr(hash + 1), EncodeSet::Fragment);
    before_fragment = rest.substr(0, hash);
  }
  std::string_view body = before_fragment;
  if (const auto question = before_fragment.find('?'); question != std::string_view::npos) {
    url.query.emplace();
    append_encoded(*url.query, before_fragment.substr(question + 1),
                   special ? EncodeSet::SpecialQuery : EncodeSet::Query);
    body = before_fragment.substr(0, question);
  }

  // A special scheme always has an authority, so "https:example.com" yields host "example.com".
  const bool has_authority = special ? true : body.starts_with("//");
  if (!has_authority) {
    if (!body.empty() && body.front() == '/') {
      url.path = parse_path(body, false);
    } else {
      // For example "mailto:a@b" keeps "a@b" as its whole path.
      append_encoded(url.path, body, EncodeSet::C0Control);  // an opaque path
    }
    return url;
  }

  // Special schemes accept any number of slashes (or backslashes) here.
  std::size_t skip = 0;
  if (special) {
    while (skip < body.size() && is_slash(body[skip])) ++skip;
  } else {
    skip = 2;
  }
  body.remove_prefix(skip);
  std::size_t authority_end = 0;
  while (authority_end < body.size() && !is_slash(body[authority_end])) ++authority_end;
  std::string_view authority = body.substr(0, authority_end);
  const std::string_view path = body.substr(authority_end);

  bool credentials = false;
  if (const auto at = authority.rfind('@'); at != std::string_view::npos) {
    credentials = true;
    const std::string_view userinfo = authority.substr(0, at);
    // Only the first ':' splits off the password; any later colon is escaped into the password as
    // "%3A".
    const auto separator = userinfo.find(':');
    append_encoded(url.username, userinfo.substr(0, separator), EncodeSet::Userinfo);
    if (separator != std::string_view::npos)
      append_encoded(url.password, userinfo.substr(separator + 1), EncodeSet::Userinfo);
    authority.remove_prefix(at + 1);
  }

  // The host ends at the first ':' outside brackets.
  std::size_t host_end = 0;
  bool in_brackets = false;
  while (host_end < authority.size()) {
    const char c = authority[host_end];
    if (c == '[') in_brackets = true;
    if (c == ']') in_brackets = false;
    if (c == ':' && !in_brackets) break;
    ++host_end;
  }
  const std::string_view host_text = authority.substr(0, host_end);
  const bool has_port = host_end < authority.size();
  if (host_text.empty()) {
    if (special && url.scheme != "file") return util::fail("missing host");
    if (credentials || has_port) return util::fail("missing host");
    url.host = "";
  } else {
    url.host = GC_TRY(parse_host(host_text, special));
  }
  if (has_port) {
    const std::string_view port_text = authority.substr(host_end + 1);
    if (!std::all_of(port_text.begin(), port_text.end(), is_ascii_digit)) return util::fail("invalid port");
    if (!port_text.empty()) {
      std::uint32_t port = 0;
      for (const char c : port_text) {
        port = port * 10 + static_cast<std::uint32_t>(c - '0');
        if (port > 65535) return util::fail("invalid port");
      }
      if (default_port(url.scheme) != static_cast<std::uint16_t>(port)) url.port = static_cast<std::uint16_t>(port);
    }
  }
  url.path = parse_path(path, special);
  return url;
}

}  // namespace transport
