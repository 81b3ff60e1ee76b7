#include "util/outside_text.hpp"

#include <vector>

#include "util/utf8.hpp"

namespace util {
namespace {

constexpr char32_t kEsc = 0x1B;
constexpr char32_t kBel = 0x07;
constexpr char32_t kCsi = 0x9B;  // C1 forms of ESC [, ESC \ and the string openers
constexpr char32_t kSt = 0x9C;

std::vector<char32_t> decode_lossy(std::string_view text) {
  std::vector<char32_t> out;
  out.reserve(text.size());
  const std::string valid = lossy_utf8(text);
  for (std::size_t i = 0; i < valid.size();) {
    const auto step = utf8_step(valid, i);
    // lossy_utf8 left only well-formed sequences.
    out.push_back(step ? step->value : U'\uFFFD');
    i += step ? step->length : 1;
  }
  return out;
}

void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

bool is_control(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

bool is_bidi_control(char32_t c) {
  return c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

bool is_line_break(char32_t c) { return c == '\n' || c == '\r' || c == '\t' || c == 0x2028 || c == 0x2029; }

// Index just past a control string (OSC, DCS, SOS, PM, APC) whose body starts
// at `i`: it ends with BEL, ST or ESC \; an unterminated one runs to the end.
std::size_t skip_string(const std::vector<char32_t>& c, std::size_t i) {
  for (; i < c.size(); ++i) {
    if (c[i] == kBel || c[i] == kSt) return i + 1;
    if (c[i] == kEsc) return i + 1 < c.size() && c[i + 1] == '\\' ? i + 2 : i + 1;
  }
  return i;
}

// Index just past a CSI sequence whose parameters start at `i`.
std::size_t skip_csi(const std::vector<char32_t>& c, std::size_t i) {
  while (i < c.size() && c[i] >= 0x20 && c[i] <= 0x3F) ++i;
  if (i < c.size() && c[i] >= 0x40 && c[i] <= 0x7E) ++i;
  return i;
}

bool opens_string(char32_t after_esc) {
  return after_esc == ']' || after_esc == 'P' || after_esc == 'X' || after_esc == '^' || after_esc == '_';
}

bool opens_c1_string(char32_t c) { return c == 0x9D || c == 0x90 || c == 0x98 || c == 0x9E || c == 0x9F; }

}  // namespace

std::string sanitize_outside_text(std::string_view text) {
  const std::vector<char32_t> c = decode_lossy(text);
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < c.size();) {
    const char32_t ch = c[i];
    if (ch == kEsc) {
      if (i + 1 >= c.size()) break;
      const char32_t next = c[i + 1];
      if (next == '[') {
        i = skip_csi(c, i + 2);
      } else if (opens_string(next)) {
        i = skip_string(c, i + 2);
      } else {
        // Two-character and nF sequences: intermediates, then one final.
        std::size_t k = i + 1;
        while (k < c.size() && c[k] >= 0x20 && c[k] <= 0x2F) ++k;
        if (k < c.size() && c[k] >= 0x30 && c[k] <= 0x7E) ++k;
        i = k;
      }
      continue;
    }
    if (ch == kCsi) {
      i = skip_csi(c, i + 1);
      continue;
    }
    if (opens_c1_string(ch)) {
      i = skip_string(c, i + 1);
      continue;
    }
    if (is_line_break(ch)) {
      out += ' ';
      i += ch == '\r' && i + 1 < c.size() && c[i + 1] == '\n' ? 2 : 1;
      continue;
    }
    if (!is_control(ch) && !is_bidi_control(ch)) append_utf8(out, ch);
    ++i;
  }
  return out;
}

std::string without_url_passwords(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t copied = 0;
  for (std::size_t scheme_end = text.find("://"); scheme_end != std::string_view::npos;
       scheme_end = text.find("://", scheme_end + 3)) {
    const std::size_t authority = scheme_end + 3;
    // The authority ends where the path, query or fragment begins, or where a
    // message goes on after the URL.
    std::size_t end = authority;
    while (end < text.size() && std::string_view("/?#\\ \t\r\n'\"<>").find(text[end]) == std::string_view::npos)
      ++end;
    const std::string_view host_part = text.substr(authority, end - authority);
    const std::size_t at = host_part.rfind('@');
    if (at == std::string_view::npos) continue;
    const std::size_t colon = host_part.substr(0, at).find(':');
    if (colon == std::string_view::npos) continue;
    out.append(text.substr(copied, authority + colon - copied));
    copied = authority + at;
  }
  out.append(text.substr(copied));
  return out;
}

}  // namespace util
