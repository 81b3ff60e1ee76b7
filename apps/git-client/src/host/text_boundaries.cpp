/*
 * Walks UTF-8 text by code points and groups them into caret steps. A step is one code point
 * together with any following combining marks, variation selectors or skin-tone modifiers, plus
 * anything joined to it by a zero-width joiner. decode() turns malformed bytes into one-byte
 * U+FFFD code points, so every position still advances. The word functions snap to a caret step
 * first and then skip non-word steps followed by word steps.
 */
#include "host/text_boundaries.hpp"

#include <cstdint>

namespace host::ui {

namespace {

bool is_continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// Decodes the code point starting at `pos` (invalid bytes decode to U+FFFD and
// count as one byte) and stores its length.
char32_t decode(std::string_view text, std::size_t pos, std::size_t& length) {
  const auto c = static_cast<unsigned char>(text[pos]);
  // The lead byte gives the sequence length. A continuation byte or an unknown lead byte gives 0,
  // and a sequence that runs past the end also falls back to one byte.
  std::size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
  if (n == 0 || pos + n > text.size()) {
    length = 1;
    return 0xFFFD;
  }
  char32_t cp = n == 1 ? c : n == 2 ? (c & 0x1F) : n == 3 ? (c & 0x0F) : (c & 0x07);
  for (std::size_t i = 1; i < n; ++i) {
    const auto cc = static_cast<unsigned char>(text[pos + i]);
    if (!is_continuation(cc)) {
      length = 1;
      return 0xFFFD;
    }
    cp = (cp << 6) | (cc & 0x3F);
  }
  length = n;
  return cp;
}

std::size_t next_code_point(std::string_view text, std::size_t pos) {
  std::size_t length = 1;
  decode(text, pos, length);
  return pos + length;
}

std::size_t prev_code_point(std::string_view text, std::size_t pos) {
  // `pos` must be greater than 0. At most three continuation bytes are stepped over. For "a"
  // followed by a stray 0xA9 and pos 2, p walks back to 0, but 'a' decodes to a single byte ending
  // at 1, not 2, so the result is 1.
  std::size_t p = pos - 1;
  while (p > 0 && is_continuation(static_cast<unsigned char>(text[p])) && pos - p < 4) --p;
  // A stray continuation byte run that does not decode back to `pos` is one
  // character per byte, as decode() reads it.
  std::size_t length = 1;
  decode(text, p, length);
  return p + length == pos ? p : pos - 1;
}

bool is_extending(char32_t cp) {
  return (cp >= 0x0300 && cp <= 0x036F) || (cp >= 0x1AB0 && cp <= 0x1AFF) || (cp >= 0x1DC0 && cp <= 0x1DFF) ||
         (cp >= 0x20D0 && cp <= 0x20FF) || (cp >= 0xFE00 && cp <= 0xFE0F) || (cp >= 0xFE20 && cp <= 0xFE2F) ||
         (cp >= 0x1F3FB && cp <= 0x1F3FF) || (cp >= 0xE0100 && cp <= 0xE01EF) || cp == 0x200D;
}

char32_t code_point_at(std::string_view text, std::size_t pos) {
  std::size_t length = 1;
  return decode(text, pos, length);
}

bool is_word_char(char32_t cp) {
  if (cp < 0x80) {
    return (cp >= '0' && cp <= '9') || (cp >= 'a' && cp <= 'z') || (cp >= 'A' && cp <= 'Z') || cp == '_';
  }
  // Letters of every script count as word characters; punctuation and spaces
  // of the general blocks do not.
  return !(cp >= 0x2000 && cp <= 0x206F) && !(cp >= 0x3000 && cp <= 0x303F) && cp != 0xA0 && cp != 0xFFFD;
}

}  // namespace

std::size_t next_char(std::string_view text, std::size_t pos) {
  if (pos >= text.size()) return text.size();
  // For "e" + U+0301 + "x" from 0, the next code point at 1 is extending and is absorbed. 'x' at 3
  // is neither extending nor preceded by a joiner, so the result is 3.
  std::size_t p = next_code_point(text, pos);
  while (p < text.size()) {
    const char32_t cp = code_point_at(text, p);
    if (!is_extending(cp)) {
      // A zero-width joiner glues the next character to this one.
      if (code_point_at(text, prev_code_point(text, p)) != 0x200D) break;
    }
    p = next_code_point(text, p);
  }
  return p;
}

std::size_t prev_char(std::string_view text, std::size_t pos) {
  if (pos == 0) return 0;
  if (pos > text.size()) pos = text.size();
  std::size_t p = prev_code_point(text, pos);
  while (p > 0) {
    const char32_t cp = code_point_at(text, p);
    const std::size_t before = prev_code_point(text, p);
    // The code point at p joins the previous step when it is extending or when a zero-width joiner
    // stands just before it.
    if (!is_extending(cp) && code_point_at(text, before) != 0x200D) break;
    p = before;
  }
  return p;
}

std::size_t next_word(std::string_view text, std::size_t pos) {
  // Snapping first keeps a position inside a character from starting the scan mid-sequence.
  std::size_t p = snap_to_char(text, pos);
  while (p < text.size() && !is_word_char(code_point_at(text, p))) p = next_char(text, p);
  while (p < text.size() && is_word_char(code_point_at(text, p))) p = next_char(text, p);
  return p;
}

std::size_t prev_word(std::string_view text, std::size_t pos) {
  std::size_t p = snap_to_char(text, pos);
  while (p > 0 && !is_word_char(code_point_at(text, prev_char(text, p)))) p = prev_char(text, p);
  while (p > 0 && is_word_char(code_point_at(text, prev_char(text, p)))) p = prev_char(text, p);
  return p;
}

// Scans from the start, so it costs one pass over the text up to `pos`. A `pos` already on a
// boundary is returned unchanged.
std::size_t snap_to_char(std::string_view text, std::size_t pos) {
  if (pos >= text.size()) return text.size();
  std::size_t p = 0;
  while (p < text.size()) {
    const std::size_t n = next_char(text, p);
    if (n > pos) break;
    p = n;
  }
  return p;
}

std::size_t char_count(std::string_view text) {
  std::size_t n = 0;
  for (std::size_t p = 0; p < text.size(); p = next_char(text, p)) ++n;
  return n;
}

}  // namespace host::ui
