/*
 * Splits one line into coloured tokens with no state carried over from other lines. The line is
 * first decoded into characters, each with its byte offset, and invalid bytes are kept as value
 * -1. A per-language profile supplies the keyword list and the comment markers. The lexer then
 * walks the characters left to right, picks each token's kind from its first character and extends
 * the token with a run rule. Token text is always cut from the original bytes by offset, so
 * joining the tokens gives back the line exactly, and a comment marker ends the walk by taking the
 * rest of the line.
 */
#include "diff/highlight.hpp"
#include "util/utf8.hpp"

#include <unicode/uchar.h>

#include <algorithm>
#include <array>
#include <span>

namespace diff {
namespace {

// Keywords are matched as whole words before the upper-case test, so "Self" is coloured as a
// Keyword and not as a Type.
constexpr std::array<std::string_view, 39> rust_keywords{
    "fn",    "let",   "mut",   "pub",    "use",   "mod",  "struct", "enum",  "impl",     "trait",
    "for",   "while", "loop",  "if",     "else",  "match", "return", "self",  "Self",     "crate",
    "super", "as",    "in",    "ref",    "where", "const", "static", "move",  "async",    "await",
    "dyn",   "type",  "unsafe", "extern", "true",  "false", "continue", "break", "default",
};

// One list serves every language except "rust", so a word that is a keyword in any of them is
// coloured in all of them; for example "def" is a keyword in a "js" line too.
constexpr std::array<std::string_view, 33> shared_keywords{
    "function", "var",  "const",  "let",    "return", "if",    "else",  "for",   "while",  "class", "import",
    "from",     "export", "def",  "elif",   "try",    "except", "True", "False", "None",   "null",  "true",
    "false",    "new",  "this",   "public", "private", "static", "void", "int",   "string", "bool",  "double",
};

constexpr std::array<std::string_view, 2> slash_and_hash{"//", "#"};
constexpr std::array<std::string_view, 1> hash_only{"#"};

struct Profile {
  std::span<const std::string_view> keywords;
  std::span<const std::string_view> comment_markers;
};

// Only these four names use "#" alone as the comment marker. Every other name, including "text"
// and unknown ones, gets the shared keywords with both "//" and "#".
Profile profile_for(std::string_view language) {
  if (language == "rust") return {rust_keywords, slash_and_hash};
  if (language == "python" || language == "shell" || language == "yaml" || language == "toml") {
    return {shared_keywords, hash_only};
  }
  return {shared_keywords, slash_and_hash};
}

// A character of the line: its scalar value, or -1 for a byte that does not
// start a valid UTF-8 sequence (such a byte stands alone and is never part of
// a word, number, string opener or operator).
struct Char {
  std::int32_t value;
  std::size_t offset;
};

// Each entry keeps the byte offset where its character starts, which is what text() slices with.
// An invalid byte advances by one, so the loop always moves forward; for example "é!" gives two
// entries, at offsets 0 and 2.
std::vector<Char> decode(std::string_view s) {
  std::vector<Char> out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    const auto step = util::utf8_step(s, i);
    out.push_back({step ? static_cast<std::int32_t>(step->value) : -1, i});
    i += step ? step->length : 1;
  }
  return out;
}

bool is_ascii_digit(std::int32_t c) { return c >= '0' && c <= '9'; }
bool is_ascii_letter(std::int32_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_ascii_upper(std::int32_t c) { return c >= 'A' && c <= 'Z'; }

bool is_alphabetic(std::int32_t c) {
  if (c < 0) return false;
  if (c < 0x80) return is_ascii_letter(c);
  return u_isUAlphabetic(c);
}

// Below 0x80 only '0' to '9' count. Above it, any ICU decimal, letter or other number category
// counts, so that a word may contain such characters.
bool is_numeric(std::int32_t c) {
  if (c < 0) return false;
  if (c < 0x80) return is_ascii_digit(c);
  const auto type = u_charType(c);
  return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

bool is_alphanumeric(std::int32_t c) { return is_alphabetic(c) || is_numeric(c); }

// The test c > 0 excludes invalid bytes (-1) and NUL before the ASCII range check.
bool is_operator(std::int32_t c) {
  constexpr std::string_view operators = "+-*/%=<>!&|^~?:;,.(){}[]@#";
  return c > 0 && c < 0x80 && operators.find(static_cast<char>(c)) != std::string_view::npos;
}

bool is_quote(std::int32_t c) { return c == '"' || c == '\''; }

class Lexer {
public:
  Lexer(std::string_view line, Profile profile) : line_(line), chars_(decode(line)), profile_(profile) {}

  std::vector<Token> run() {
    std::vector<Token> tokens;
    std::size_t i = 0;
    const std::size_t n = chars_.size();
    while (i < n) {
      const std::int32_t c = chars_[i].value;
      if (comment_at(i)) {
        tokens.push_back({std::string(line_.substr(chars_[i].offset)), TokenKind::Comment});
        break;
      }
      std::size_t end = i + 1;
      TokenKind kind = TokenKind::Plain;
      // A string runs to the next matching quote that is not directly after a backslash, or to the
      // end of the line when nothing closes it. For example, 'a\'b' ends at its last quote.
      if (is_quote(c)) {
        kind = TokenKind::String;
        end = n;
        for (std::size_t k = i + 1; k < n; ++k) {
          if (chars_[k].value == c && chars_[k - 1].value != '\\') {
            end = k + 1;
            break;
          }
        }
      } else if (is_ascii_digit(c)) {
        // A number starts with an ASCII digit and then takes letters, "_" and ".", so "0x1F",
        // "1_000" and "3.5e2" are each one token.
        kind = TokenKind::Number;
        end = run_while(i, [](std::int32_t d) { return is_ascii_digit(d) || is_ascii_letter(d) || d == '_' || d == '.'; });
      } else if (c == '_' || is_alphabetic(c)) {
        end = run_while(i, [](std::int32_t d) { return d == '_' || is_alphanumeric(d); });
        kind = word_kind(text(i, end), c);
      } else if (is_operator(c)) {
        kind = TokenKind::Operator;
        end = i + 1;
        // Stop in front of a comment marker so that the next token finds it.
        while (end < n && is_operator(chars_[end].value) && !comment_at(end)) ++end;
      } else {
        // This takes everything else, such as white space and invalid bytes, as one Plain run that
        // stops before any character that could start another kind of token.
        end = run_while(i, [](std::int32_t d) { return !(is_alphanumeric(d) || is_quote(d) || d == '_' || is_operator(d)); });
        // A numeric character that is no ASCII digit starts no other token.
        end = std::max(end, i + 1);
      }
      tokens.push_back({std::string(text(i, end)), kind});
      i = end;
    }
    return tokens;
  }

private:
  // This compares raw bytes from the character's offset, so a marker found inside a string is
  // never seen, because the string branch has already consumed it.
  bool comment_at(std::size_t i) const {
    const std::string_view rest = line_.substr(chars_[i].offset);
    return std::ranges::any_of(profile_.comment_markers, [&](std::string_view m) { return rest.starts_with(m); });
  }

  template <typename Pred>
  std::size_t run_while(std::size_t i, Pred pred) const {
    while (i < chars_.size() && pred(chars_[i].value)) ++i;
    return i;
  }

  std::string_view text(std::size_t begin, std::size_t end) const {
    const std::size_t from = chars_[begin].offset;
    // An end index past the last character maps to the line's size, so the final token reaches the
    // last byte.
    const std::size_t to = end < chars_.size() ? chars_[end].offset : line_.size();
    return line_.substr(from, to - from);
  }

  TokenKind word_kind(std::string_view word, std::int32_t first) const {
    if (std::ranges::find(profile_.keywords, word) != profile_.keywords.end()) return TokenKind::Keyword;
    // The upper-case test uses ASCII A to Z, or ICU for non-ASCII characters: "Vec" gives Type and
    // "vec" gives Plain.
    if (is_ascii_upper(first) || (first >= 0x80 && u_isUUppercase(first))) return TokenKind::Type;
    return TokenKind::Plain;
  }

  std::string_view line_;
  std::vector<Char> chars_;
  Profile profile_;
};

}  // namespace

std::vector<Token> tokenize_line(std::string_view line, std::string_view language) {
  return Lexer(line, profile_for(language)).run();
}

}  // namespace diff
