#include "util/outside_text.hpp"

#include "util/utf8.hpp"

namespace util {
namespace {

bool is_bidi_control(char32_t c) {
  return c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

bool is_dropped_control(char32_t c) {
  if (c == U'\n' || c == U'\t') return false;
  return c < 0x20 || c == 0x7F || (c >= 0x80 && c <= 0x9F);
}

// The length of the escape sequence that starts at `i` (an ESC or a C1
// introducer already decoded as `c` of `length` bytes); zero when it is a
// lone control character.
std::size_t escape_sequence_length(std::string_view text, std::size_t i, char32_t c, std::size_t length) {
  std::size_t j = i + length;
  bool csi = c == 0x9B;
  bool osc = c == 0x9D;
  if (c == 0x1B && j < text.size()) {
    csi = text[j] == '[';
    osc = text[j] == ']';
    if (csi || osc) ++j;
  }
  if (csi) {
    // Parameter and intermediate bytes, then one final byte.
    while (j < text.size() && static_cast<unsigned char>(text[j]) >= 0x20 && static_cast<unsigned char>(text[j]) <= 0x3F)
      ++j;
    while (j < text.size() && static_cast<unsigned char>(text[j]) >= 0x20 && static_cast<unsigned char>(text[j]) <= 0x2F)
      ++j;
    if (j < text.size() && static_cast<unsigned char>(text[j]) >= 0x40 && static_cast<unsigned char>(text[j]) <= 0x7E)
      ++j;
    return j - i;
  }
  if (osc) {
    // Up to BEL or ESC '\'; an unterminated one runs to the end of the line.
    while (j < text.size()) {
      if (text[j] == '\a') return j + 1 - i;
      if (text[j] == '\x1B' && j + 1 < text.size() && text[j + 1] == '\\') return j + 2 - i;
      if (text[j] == '\n') break;
      ++j;
    }
    return j - i;
  }
  return 0;
}

}  // namespace

std::string sanitize_outside_text(std::string_view bytes) {
  const std::string text = lossy_utf8(bytes);
  const std::string_view view(text);
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < view.size()) {
    // lossy_utf8 leaves only well-formed sequences behind.
    const auto step = utf8_step(view, i);
    const char32_t c = step ? step->value : U'\uFFFD';
    const std::size_t length = step ? step->length : 1;
    if (c == 0x1B || c == 0x9B || c == 0x9D) {
      const std::size_t sequence = escape_sequence_length(view, i, c, length);
      i += sequence > 0 ? sequence : length;
      continue;
    }
    if (!is_dropped_control(c) && !is_bidi_control(c)) out.append(view.substr(i, length));
    i += length;
  }
  return out;
}

}  // namespace util
