#pragma once

// Syntax highlighting of one diff line at a time: a small lexer with no state
// carried between lines, so that any visible line can be coloured on its own.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace diff {

enum class TokenKind : std::uint8_t { Plain = 0, Keyword = 1, String = 2, Comment = 3, Number = 4, Type = 5, Operator = 6 };

struct Token {
  std::string text;
  TokenKind kind = TokenKind::Plain;

  friend bool operator==(const Token&, const Token&) = default;
};

// Splits a line into tokens for the language named as detect_language names
// it; unknown names are treated like "text". It never fails: the tokens'
// texts, joined in order, are exactly the line's bytes, even when the line is
// not valid UTF-8 (invalid bytes land in Plain tokens). An empty line has no
// tokens.
[[nodiscard]] std::vector<Token> tokenize_line(std::string_view line, std::string_view language);

}  // namespace diff
