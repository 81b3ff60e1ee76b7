#pragma once

// Positions inside UTF-8 text where a caret may stand or a line may be cut:
// never inside a code point, and never between a character and the combining
// marks, variation selectors or joined characters that belong to it.

#include <cstddef>
#include <string_view>

namespace host::ui {

// The next caret position after `pos` (text.size() at the end).
[[nodiscard]] std::size_t next_char(std::string_view text, std::size_t pos);
// The previous caret position before `pos` (0 at the start).
[[nodiscard]] std::size_t prev_char(std::string_view text, std::size_t pos);
// The end of the word at or after `pos`: skips separators, then word characters.
[[nodiscard]] std::size_t next_word(std::string_view text, std::size_t pos);
// The start of the word before `pos`: skips separators backwards, then word characters.
[[nodiscard]] std::size_t prev_word(std::string_view text, std::size_t pos);
// `pos` moved back to the nearest caret position at or before it.
[[nodiscard]] std::size_t snap_to_char(std::string_view text, std::size_t pos);
// Number of caret steps in the text.
[[nodiscard]] std::size_t char_count(std::string_view text);

}  // namespace host::ui
