#include <gtest/gtest.h>

#include "util/error.hpp"
#include "util/utf8.hpp"

namespace {

util::Result<int> fails_inner() { return util::fail("connection refused"); }
util::Result<int> fails_middle() { return GC_TRY_CTX(fails_inner(), "fetch origin"); }
util::Result<int> passes_through() {
  const int v = GC_TRY(fails_middle());
  return v + 1;
}
util::Result<int> succeeds() { return 41; }
util::Result<int> adds_one() { return GC_TRY(succeeds()) + 1; }

TEST(Error, OutermostMessageAndChain) {
  auto r = passes_through();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "fetch origin");
  EXPECT_EQ(r.error().chain(), "fetch origin: connection refused");
  EXPECT_EQ(r.error().causes(), std::vector<std::string>{"connection refused"});
  EXPECT_EQ(*adds_one(), 42);
}

TEST(Error, ContextKeepsTheCause) {
  const util::Error root("root");
  const util::Error wrapped = root.context("middle").context("top");
  EXPECT_EQ(wrapped.chain(), "top: middle: root");
  EXPECT_EQ(root.chain(), "root");
}

TEST(Error, KindAndGitCodeSurviveEveryLayerOfContext) {
  util::Result<int> rejected = util::fail("server said no", util::ErrorKind::Authentication);
  const util::Error wrapped = std::move(rejected).error().context("fetch origin").context("git fetch");
  EXPECT_EQ(wrapped.kind(), util::ErrorKind::Authentication);
  EXPECT_EQ(wrapped.chain(), "git fetch: fetch origin: server said no");

  const util::Error git = util::Error::from_git("object not found", 9, -3).context("read blob");
  EXPECT_EQ(git.kind(), util::ErrorKind::Git);
  EXPECT_EQ(git.git_class(), 9);
  EXPECT_EQ(git.git_code(), -3);
  EXPECT_EQ(git.message(), "read blob");

  const util::Error plain("plain");
  EXPECT_EQ(plain.kind(), util::ErrorKind::Other);
  EXPECT_EQ(plain.git_code(), -1);
}

TEST(Utf8, LossyReplacesEachMaximalInvalidSubpart) {
  struct Case {
    std::string in, lossy;
    bool valid;
  };
  const Case cases[] = {
      {"plain", "plain", true},
      {"gr\xC3\xBC\xC3\x9F", "gr\xC3\xBC\xC3\x9F", true},
      {"a\xFF" "b", "a\xEF\xBF\xBD" "b", false},
      {"\xE2\x82", "\xEF\xBF\xBD", false},                       // truncated three-byte sequence: one replacement
      {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD", false},           // overlong form
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD", false},  // surrogate
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(util::lossy_utf8(std::string_view(c.in)), c.lossy) << c.in;
    EXPECT_EQ(util::is_valid_utf8(c.in), c.valid) << c.in;
    EXPECT_EQ(util::strict_utf8(std::string_view(c.in)).has_value(), c.valid);
  }
  EXPECT_EQ(util::lossy_utf8(static_cast<const char*>(nullptr)), "");
  EXPECT_FALSE(util::strict_utf8(static_cast<const char*>(nullptr)));
}

TEST(Utf8, TrimTakesUnicodeWhiteSpace) {
  EXPECT_EQ(util::trim("  \n\thello world \r\n"), "hello world");
  EXPECT_EQ(util::trim(" \xC2\xA0\xE3\x80\x80 "), "");  // no-break and ideographic space
  EXPECT_EQ(util::trim("\xFF "), "\xFF");
  EXPECT_EQ(util::trim(""), "");
}

}  // namespace
