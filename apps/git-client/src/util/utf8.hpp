#pragma once

// Text from Git need not be UTF-8. Callers pick one of two readings: strict
// (reject the bytes) or lossy (replace each invalid sequence by U+FFFD).

#include <optional>
#include <string>
#include <string_view>

namespace util {

[[nodiscard]] bool is_valid_utf8(std::string_view bytes);

// The bytes as text, with every maximal invalid subpart replaced by U+FFFD.
[[nodiscard]] std::string lossy_utf8(std::string_view bytes);

// The bytes when they are valid UTF-8, nothing otherwise. A null pointer is nothing.
[[nodiscard]] std::optional<std::string> strict_utf8(const char* bytes);
[[nodiscard]] std::optional<std::string> strict_utf8(std::string_view bytes);

// Lossy reading of a possibly null C string; null reads as empty.
[[nodiscard]] std::string lossy_utf8(const char* bytes);

// One step through UTF-8 text: the scalar value at byte `i` and the length of
// its sequence, or nothing when the bytes there do not start a well-formed
// sequence (overlong forms and surrogates included).
struct Utf8Step {
  char32_t value;
  std::size_t length;
};
[[nodiscard]] std::optional<Utf8Step> utf8_step(std::string_view bytes, std::size_t i);

// Trims Unicode white space at both ends.
[[nodiscard]] std::string_view trim(std::string_view text);

}  // namespace util
