#include <gtest/gtest.h>

#include "util/outside_text.hpp"

namespace {

TEST(SanitizeOutsideText, KeepsTextDropsControls) {
  struct Case {
    const char* name;
    std::string in, out;
  };
  const Case cases[] = {
      {"plain text with line feeds and tabs", "ok\n\tindented\n", "ok\n\tindented\n"},
      {"non-ASCII letters", "gr\xC3\xBC\xC3\x9F" "e \xE2\x9C\x93", "gr\xC3\xBC\xC3\x9F" "e \xE2\x9C\x93"},
      {"C0 controls, carriage return and DEL", std::string("a\0b\rc\x07" "d\x08" "e\x7F" "f", 11), "abcdef"},
      {"C1 controls", "a\xC2\x85" "b\xC2\x9F" "c", "abc"},
      {"colour and cursor sequences", "\x1B[1;31merror\x1B[0m: \x1B[2K\x1B[Adone", "error: done"},
      {"C1 CSI", "a\xC2\x9B" "31mb", "ab"},
      {"window title sequence", "\x1B]0;owned\x07" "text \x1B]8;;http://x\x1B\\link", "text link"},
      {"bidi overrides, isolates and marks",
       "a\xE2\x80\xAE" "b\xE2\x81\xA6" "c\xE2\x80\x8F" "d\xD8\x9C" "e\xE2\x80\xAC", "abcde"},
      {"invalid UTF-8 becomes the replacement character", "a\xFF" "b", "a\xEF\xBF\xBD" "b"},
      {"lone escape at the end", "a\x1B", "a"},
  };
  for (const auto& c : cases) EXPECT_EQ(util::sanitize_outside_text(c.in), c.out) << c.name;
}

}  // namespace
