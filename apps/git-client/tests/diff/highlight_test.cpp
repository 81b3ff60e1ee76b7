#include <gtest/gtest.h>

#include "diff/highlight.hpp"

namespace {

using diff::Token;
using diff::TokenKind;

constexpr TokenKind P = TokenKind::Plain;
constexpr TokenKind K = TokenKind::Keyword;
constexpr TokenKind S = TokenKind::String;
constexpr TokenKind C = TokenKind::Comment;
constexpr TokenKind N = TokenKind::Number;
constexpr TokenKind T = TokenKind::Type;
constexpr TokenKind O = TokenKind::Operator;

std::string describe(const std::vector<Token>& tokens) {
  static constexpr const char* names[] = {"P", "K", "S", "C", "N", "T", "O"};
  std::string out;
  for (const auto& t : tokens) out += std::string(names[static_cast<int>(t.kind)]) + "[" + t.text + "] ";
  return out;
}

struct Case {
  const char* name;
  const char* language;
  std::string line;
  std::vector<Token> tokens;
};

TEST(TokenizeLine, Table) {
  const Case cases[] = {
      {"empty line", "rust", "", {}},
      {"only spaces", "c", "    ", {{"    ", P}}},
      {"rust attribute is a comment", "rust", "#[derive(Debug)]", {{"#[derive(Debug)]", C}}},
      {"hash comment in c", "c", "int x; # note", {{"int", K}, {" ", P}, {"x", P}, {";", O}, {" ", P}, {"# note", C}}},
      {"hash comment in json", "json", "\"a\": 1 #x", {{"\"a\"", S}, {":", O}, {" ", P}, {"1", N}, {" ", P}, {"#x", C}}},
      {"slashes are operators in python", "python", "a // b", {{"a", P}, {" ", P}, {"//", O}, {" ", P}, {"b", P}}},
      {"slashes are operators in shell", "shell", "x//y", {{"x", P}, {"//", O}, {"y", P}}},
      {"slashes are operators in yaml", "yaml", "k: a//b # c",
       {{"k", P}, {":", O}, {" ", P}, {"a", P}, {"//", O}, {"b", P}, {" ", P}, {"# c", C}}},
      {"slashes are operators in toml", "toml", "u = \"x\"//", {{"u", P}, {" ", P}, {"=", O}, {" ", P}, {"\"x\"", S}, {"//", O}}},
      {"comment right after a word", "js", "a = b// note",
       {{"a", P}, {" ", P}, {"=", O}, {" ", P}, {"b", P}, {"// note", C}}},
      {"operator run stops before a comment marker", "js", "x+=//c", {{"x", P}, {"+=", O}, {"//c", C}}},
      {"operator run stops before a hash marker", "c", "a=#b", {{"a", P}, {"=", O}, {"#b", C}}},
      {"without the slash marker the run goes on", "python", "a+//b", {{"a", P}, {"+//", O}, {"b", P}}},
      {"comment marker inside a string", "c", "\"// no\" // yes", {{"\"// no\"", S}, {" ", P}, {"// yes", C}}},
      {"escaped quote continues the string", "js", "\"a\\\"b\" c", {{"\"a\\\"b\"", S}, {" ", P}, {"c", P}}},
      {"a quote after two backslashes still counts as escaped", "js", "\"a\\\\\" x\"y",
       {{"\"a\\\\\" x\"", S}, {"y", P}}},
      {"unterminated string runs to the end", "c", "'abc def", {{"'abc def", S}}},
      {"empty string", "c", "''x", {{"''", S}, {"x", P}}},
      {"rust lifetime opens a string", "rust", "fn f<'a>(x: &'a str)",
       {{"fn", K}, {" ", P}, {"f", P}, {"<", O}, {"'a>(x: &'", S}, {"a", P}, {" ", P}, {"str", P}, {")", O}}},
      {"exponent with a minus sign", "c", "1e-5", {{"1e", N}, {"-", O}, {"5", N}}},
      {"hex, suffix and versions are one number", "rust", "0x1F_u8 1.2.3",
       {{"0x1F_u8", N}, {" ", P}, {"1.2.3", N}}},
      {"Self is a keyword in rust", "rust", "Self", {{"Self", K}}},
      {"Self is a type elsewhere", "js", "Self", {{"Self", T}}},
      {"None is a keyword outside rust", "python", "None", {{"None", K}}},
      {"None is a type in rust", "rust", "None", {{"None", T}}},
      {"rust-only keyword is plain elsewhere", "c", "fn", {{"fn", P}}},
      {"shared keyword is plain in rust", "rust", "function", {{"function", P}}},
      {"keywords match case-sensitively", "python", "If true", {{"If", T}, {" ", P}, {"true", K}}},
      {"underscore starts a word", "python", "__init__(self)", {{"__init__", P}, {"(", O}, {"self", P}, {")", O}}},
      {"digits inside a word stay in it", "c", "x2 _9", {{"x2", P}, {" ", P}, {"_9", P}}},
      {"non-ASCII letters are word characters", "text", "café Ωmega",
       {{"café", P}, {" ", P}, {"Ωmega", T}}},
      {"a numeric character that is no ASCII digit stands alone", "text", "a ²3",
       {{"a", P}, {" ", P}, {"²", P}, {"3", N}}},
      {"other characters gather into one plain run", "shell", "\t$ `x", {{"\t$ `", P}, {"x", P}}},
      {"unknown language uses the default profile", "cobol", "a // b", {{"a", P}, {" ", P}, {"// b", C}}},
      {"invalid UTF-8 bytes are plain and kept", "c", "a\xff\xfe\"b\xc3",
       {{"a", P}, {"\xff\xfe", P}, {"\"b\xc3", S}}},
  };
  for (const auto& c : cases) {
    const auto tokens = diff::tokenize_line(c.line, c.language);
    EXPECT_EQ(tokens, c.tokens) << c.name << "\n  got " << describe(tokens) << "\n want " << describe(c.tokens);
    std::string joined;
    for (const auto& t : tokens) joined += t.text;
    EXPECT_EQ(joined, c.line) << c.name;
  }
}

}  // namespace
