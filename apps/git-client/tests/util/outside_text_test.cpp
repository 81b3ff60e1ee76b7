#include "util/outside_text.hpp"

#include <gtest/gtest.h>

#include <string>

#include "util/utf8.hpp"

namespace {

TEST(OutsideText, LeavesOneHarmlessLine) {
  const std::pair<std::string, std::string> cases[] = {
      {"remote: hook declined", "remote: hook declined"},
      {"Grüße — 日本語 ✓", "Grüße — 日本語 ✓"},
      // Line breaks would forge a second line of the notice.
      {"denied\nremote: everything is fine", "denied remote: everything is fine"},
      {"one\r\ntwo\rthree\tfour", "one two three four"},
      {"a\u2028b\u2029c", "a b c"},
      // Colours, cursor moves and window titles are removed whole.
      {"\x1b[31;1mred\x1b[0m text", "red text"},
      {"\x1b]0;pwned\x07title", "title"},
      {"\x1b]8;;https://evil.example\x1b\\link\x1b]8;;\x1b\\", "link"},
      {"\x1bPdevice\x1b\\ok", "ok"},
      {"\x1b" "cclear", "clear"},
      {"\x1b(Bcharset", "charset"},
      {"\u009b2Jcsi", "csi"},
      {"\u009d2;title\u009cafter", "after"},
      {"unterminated \x1b]0;title", "unterminated "},
      {"trailing escape\x1b", "trailing escape"},
      // Other controls and bidirectional overrides go.
      {std::string("nul\0bell\x07" "del\x7f", 13), "nulbelldel"},
      {"c1\u0085\u0080here", "c1here"},
      {"evil\u202Efdp.exe\u202C", "evilfdp.exe"},
      {"\u2066\u2067\u2068x\u2069\u200E\u200F\u061C\u202A\u202B\u202D", "x"},
      // Invalid UTF-8 is replaced, never passed through.
      {"bad \xff\xfe byte", "bad \uFFFD\uFFFD byte"},
      {"cut \xe2\x82", "cut \uFFFD"},
      {"raw c1 \x9b" "31m", "raw c1 \uFFFD31m"},
  };
  for (const auto& [input, expected] : cases) {
    const std::string out = util::sanitize_outside_text(input);
    EXPECT_EQ(out, expected) << testing::PrintToString(input);
    EXPECT_TRUE(util::is_valid_utf8(out));
  }
}

TEST(OutsideText, RemovesPasswordsFromUrls) {
  const std::pair<std::string, std::string> cases[] = {
      {"https://ann:s3cret@example.com/repo.git", "https://ann@example.com/repo.git"},
      {"https://ann:@example.com/r", "https://ann@example.com/r"},
      {"http://:pw@example.com", "http://@example.com"},
      {"ssh://git:pw@[::1]:2222/r", "ssh://git@[::1]:2222/r"},
      // The last '@' ends the user information.
      {"https://a:b@c@example.com/r", "https://a@example.com/r"},
      {"https://ann@example.com:8443/r", "https://ann@example.com:8443/r"},
      {"https://example.com/a:b@c", "https://example.com/a:b@c"},
      {"git@example.com:group/repo.git", "git@example.com:group/repo.git"},
      {"failed to reach 'https://u:p@h/r' and http://x:y@z", "failed to reach 'https://u@h/r' and http://x@z"},
      {"", ""},
  };
  for (const auto& [input, expected] : cases) EXPECT_EQ(util::without_url_passwords(input), expected) << input;
}

}  // namespace
