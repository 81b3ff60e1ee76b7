// Absolute URL parsing, checked against what a browser makes of each address.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "transport/url.hpp"

namespace {

using transport::parse_url;

struct UrlCase {
  const char* input;
  std::optional<const char*> serialized;  // nothing: the parse fails
};

class UrlTable : public ::testing::TestWithParam<UrlCase> {};

TEST_P(UrlTable, ParsesAndSerializes) {
  const auto& c = GetParam();
  const auto url = parse_url(c.input);
  if (!c.serialized) {
    EXPECT_FALSE(url.has_value()) << c.input << " parsed as " << url->serialize();
    return;
  }
  ASSERT_TRUE(url.has_value()) << c.input << ": " << url.error().message();
  EXPECT_EQ(url->serialize(), *c.serialized) << c.input;
  // A serialised URL parses to itself.
  const auto again = parse_url(url->serialize());
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(*again, *url);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UrlTable,
    ::testing::Values(
        // Special schemes: case folding, default ports, dot segments, backslashes.
        UrlCase{"HTTPS://Example.COM:443/a/./b/../c", "https://example.com/a/c"},
        UrlCase{"http://host:80", "http://host/"}, UrlCase{"http://host:8080/x", "http://host:8080/x"},
        UrlCase{"http://host:/x", "http://host/x"}, UrlCase{"http:///x/y", "http://x/y"},
        UrlCase{"https://host\\a\\b", "https://host/a/b"}, UrlCase{"https://host/a/%2e%2E/b", "https://host/b"},
        UrlCase{"https://host/a/..", "https://host/"}, UrlCase{"https://user@host/r.git", "https://user@host/r.git"},
        UrlCase{"https://user:@host/r", "https://user@host/r"},
        UrlCase{"https://us er:p@ss@host/", "https://us%20er:p%40ss@host/"},
        UrlCase{"https://host/my repo?q=a b#f g", "https://host/my%20repo?q=a%20b#f%20g"},
        UrlCase{"  https://host/r\n.git\t ", "https://host/r.git"},
        UrlCase{"http://bücher.example/", "http://xn--bcher-kva.example/"},
        // Hosts: IPv4 in its many spellings, IPv6 compressed.
        UrlCase{"http://0x7f.1/", "http://127.0.0.1/"}, UrlCase{"http://127.0.0.1./", "http://127.0.0.1/"},
        UrlCase{"http://2130706433/", "http://127.0.0.1/"}, UrlCase{"http://[::1]:8080/x", "http://[::1]:8080/x"},
        UrlCase{"http://[0:0:0:0:0:0:0:1]/", "http://[::1]/"}, UrlCase{"http://[1:0:0:2:0:0:0:3]/", "http://[1:0:0:2::3]/"},
        UrlCase{"http://[::ffff:192.168.0.1]/", "http://[::ffff:c0a8:1]/"},
        UrlCase{"http://[1:2:3:4:5:6:7:8]/", "http://[1:2:3:4:5:6:7:8]/"},
        // Non-special schemes keep host case and may have an empty path or host.
        UrlCase{"ssh://git@Host:2222/~/repo.git", "ssh://git@Host:2222/~/repo.git"},
        UrlCase{"ssh://host", "ssh://host"}, UrlCase{"ssh:///path", "ssh:///path"},
        UrlCase{"git+ssh://[::1]/r", "git+ssh://[::1]/r"}, UrlCase{"ssh://host/a%zz", "ssh://host/a%zz"},
        UrlCase{"ssh://host:22/r", "ssh://host:22/r"}, UrlCase{"mailto:someone@example.com", "mailto:someone@example.com"},
        UrlCase{"ftp://host/r", "ftp://host/r"},
        // Failures.
        UrlCase{"", std::nullopt}, UrlCase{"host:path", "host:path"}, UrlCase{"1http://x", std::nullopt},
        UrlCase{"no-colon", std::nullopt}, UrlCase{"http://host:99999/", std::nullopt},
        UrlCase{"http://host:8a/", std::nullopt}, UrlCase{"http://a b/", std::nullopt},
        UrlCase{"http://", std::nullopt}, UrlCase{"http://user@/x", std::nullopt},
        UrlCase{"http://256.1.1.1/", std::nullopt}, UrlCase{"http://1.2.3.4.5/", std::nullopt},
        UrlCase{"http://[::1/", std::nullopt}, UrlCase{"http://[1::2::3]/", std::nullopt},
        UrlCase{"http://[1:2:3:4:5:6:7:8:9]/", std::nullopt}, UrlCase{"ssh://:22/x", std::nullopt},
        UrlCase{"ssh://user@/x", std::nullopt}, UrlCase{"ssh://ho st/x", std::nullopt},
        UrlCase{"http://ex%41mple.com/", "http://example.com/"}, UrlCase{"http://a%25b/", std::nullopt}));

TEST(Url, Parts) {
  const auto url = parse_url("ssh://git%40corp:secret@[fe80::1]:2200/~dev/r%20x?q#f");
  ASSERT_TRUE(url.has_value());
  EXPECT_EQ(url->scheme, "ssh");
  EXPECT_EQ(url->username, "git%40corp");
  EXPECT_EQ(url->password, "secret");
  EXPECT_EQ(url->host, "[fe80::1]");
  EXPECT_EQ(url->port, 2200);
  EXPECT_EQ(url->path, "/~dev/r%20x");
  EXPECT_EQ(url->query, "q");
  EXPECT_EQ(url->fragment, "f");
  EXPECT_FALSE(url->special());
}

}  // namespace
