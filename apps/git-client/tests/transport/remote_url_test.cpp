// SSH and HTTP remote addresses as the transports accept or refuse them.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "support/sandbox.hpp"
#include "transport/remote_url.hpp"

namespace {

using testsupport::ScopedEnv;
using transport::Service;
using transport::SshRemote;

struct SshCase {
  const char* input;
  std::optional<const char*> configured_user;
  std::optional<SshRemote> expected;
  const char* error = "";
};

SshRemote remote(const char* user, const char* host, std::uint16_t port, const char* path) {
  return SshRemote{user, host, port, path};
}

constexpr const char* kBad = "invalid SSH host, username, or repository path";

class SshTable : public ::testing::TestWithParam<SshCase> {
protected:
  // USER is "dev" unless a case says otherwise; USERNAME is unset.
  ScopedEnv user_{"USER", "dev"};
  ScopedEnv username_{"USERNAME", nullptr};
};

TEST_P(SshTable, Parses) {
  const auto& c = GetParam();
  const std::optional<std::string> configured =
      c.configured_user ? std::optional<std::string>(*c.configured_user) : std::nullopt;
  const auto parsed = transport::parse_ssh_remote(c.input, configured);
  if (c.expected) {
    ASSERT_TRUE(parsed.has_value()) << c.input << ": " << parsed.error().message();
    EXPECT_EQ(parsed->user, c.expected->user) << c.input;
    EXPECT_EQ(parsed->host, c.expected->host) << c.input;
    EXPECT_EQ(parsed->port, c.expected->port) << c.input;
    EXPECT_EQ(parsed->path, c.expected->path) << c.input;
  } else {
    ASSERT_FALSE(parsed.has_value()) << c.input;
    EXPECT_EQ(parsed.error().message(), c.error) << c.input;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SshTable,
    ::testing::Values(
        SshCase{"git@example:group/repo.git", {}, remote("git", "example", 22, "group/repo.git")},
        SshCase{"example:repo", {}, remote("dev", "example", 22, "repo")},
        SshCase{"example:repo", "ops", remote("ops", "example", 22, "repo")},
        SshCase{"example:repo", "", remote("dev", "example", 22, "repo")},
        SshCase{"a@b@host:repo", {}, remote("a@b", "host", 22, "repo")},
        SshCase{"git@[::1]:repo", {}, remote("git", "::1", 22, "repo")},
        SshCase{"[fe80::1]:x/y", {}, remote("dev", "fe80::1", 22, "x/y")},
        SshCase{"host:a%20b", {}, remote("dev", "host", 22, "a%20b")},  // scp-like paths are verbatim
        SshCase{"host:it's/repo", {}, remote("dev", "host", 22, "it's/repo")},
        SshCase{"ssh://git@host:2222/~/repo.git", {}, remote("git", "host", 2222, "~/repo.git")},
        SshCase{"ssh://host/%7Edev/r", {}, remote("dev", "host", 22, "/~dev/r")},
        SshCase{"ssh://host/~dev/r", {}, remote("dev", "host", 22, "~dev/r")},
        SshCase{"git+ssh://git@[::1]:2200/srv/r.git", {}, remote("git", "::1", 2200, "/srv/r.git")},
        SshCase{"ssh+git://g%69t@host/a%20b", {}, remote("git", "host", 22, "/a b")},
        SshCase{"SSH://host/r", {}, remote("dev", "host", 22, "/r")},
        SshCase{"ssh://host", {}, std::nullopt, kBad},
        SshCase{"host:", {}, std::nullopt, kBad},
        SshCase{"git@host:-oProxyCommand=x", {}, std::nullopt, kBad},
        SshCase{"ssh://host/-oProxyCommand=x", {}, remote("dev", "host", 22, "/-oProxyCommand=x")},
        SshCase{"git@host:a\x01z", {}, std::nullopt, kBad},
        SshCase{"git@host:a\xc2\x85z", {}, std::nullopt, kBad},  // U+0085, a C1 control
        SshCase{"git@host:a\xff", {}, std::nullopt, kBad},
        SshCase{"ssh://host/a%0az", {}, std::nullopt, kBad},
        SshCase{"@host:r", {}, remote("dev", "host", 22, "r")},
        SshCase{"git@:r", {}, std::nullopt, kBad},
        SshCase{"noseparator", {}, std::nullopt, "SSH remote must have host:path or ssh:// form"},
        SshCase{"git@[::1]repo", {}, std::nullopt, "SSH remote must have host:path or ssh:// form"},
        SshCase{"ssh://host:99999/r", {}, std::nullopt, "invalid SSH URL"},
        SshCase{"ssh://git@host/repo?x=1", {}, std::nullopt, "unsupported SSH URL components"},
        SshCase{"ssh://git:secret@host/repo", {}, std::nullopt, "unsupported SSH URL components"},
        SshCase{"ssh://host/repo#top", {}, std::nullopt, "unsupported SSH URL components"},
        SshCase{"ftp://host/r", {}, std::nullopt, "unsupported SSH URL components"},
        SshCase{"ssh:///r", {}, std::nullopt, "SSH URL has no host"},
        SshCase{"ssh://host/a%zz", {}, std::nullopt, "invalid percent escape in SSH URL"},
        SshCase{"ssh://host/a%2", {}, std::nullopt, "invalid percent escape in SSH URL"},
        SshCase{"ssh://host/%ff", {}, std::nullopt, "SSH URL is not UTF-8"},
        SshCase{"ssh://%ff@host/r", {}, std::nullopt, "SSH URL is not UTF-8"}));

TEST(SshRemoteUser, FallsBackToUsernameThenFails) {
  ScopedEnv user("USER", nullptr);
  {
    ScopedEnv username("USERNAME", "win");
    const auto parsed = transport::parse_ssh_remote("example:repo", std::nullopt);
    ASSERT_TRUE(parsed.has_value());
    EXPECT_EQ(parsed->user, "win");
  }
  {
    ScopedEnv username("USERNAME", "\xff");  // not text: skipped
    const auto parsed = transport::parse_ssh_remote("example:repo", std::nullopt);
    ASSERT_FALSE(parsed.has_value());
    EXPECT_EQ(parsed.error().message(), "SSH remote needs a username");
  }
  ScopedEnv username("USERNAME", nullptr);
  // The missing user is reported before the empty path.
  for (const char* text : {"example:repo", "host:", "ssh://host/r"}) {
    const auto parsed = transport::parse_ssh_remote(text, std::nullopt);
    ASSERT_FALSE(parsed.has_value()) << text;
    EXPECT_EQ(parsed.error().message(), "SSH remote needs a username") << text;
  }
}

TEST(SshRemoteCommand, QuotesThePathForTheRemoteShell) {
  EXPECT_EQ(transport::ssh_remote_command(Service::UploadPackLs, "group/repo.git"), "git-upload-pack 'group/repo.git'");
  EXPECT_EQ(transport::ssh_remote_command(Service::UploadPack, "it's/repo"), "git-upload-pack 'it'\\''s/repo'");
  EXPECT_EQ(transport::ssh_remote_command(Service::ReceivePackLs, "a b;$(x)"), "git-receive-pack 'a b;$(x)'");
  EXPECT_EQ(transport::ssh_remote_command(Service::ReceivePack, "''"), "git-receive-pack ''\\'''\\'''");
  EXPECT_TRUE(transport::is_advertisement(Service::UploadPackLs));
  EXPECT_TRUE(transport::is_advertisement(Service::ReceivePackLs));
  EXPECT_FALSE(transport::is_advertisement(Service::UploadPack));
  EXPECT_FALSE(transport::is_advertisement(Service::ReceivePack));
}

TEST(HttpUrl, AcceptsPlainRemotesOnly) {
  constexpr const char* kRefused =
      "Git HTTP requires an HTTP(S) URL without query, fragment, or embedded password";
  const struct {
    const char* input;
    const char* error;  // empty: accepted
  } cases[] = {
      {"https://host/repo.git", ""},
      {"http://127.0.0.1:8080/r", ""},
      {"https://user@host/repo.git", ""},
      {"https://user:pw@host/repo.git", kRefused},
      {"https://host/repo?x", kRefused},
      {"https://host/repo#f", kRefused},
      {"ssh://host/repo", kRefused},
      {"file:///srv/repo", kRefused},
      {"https://host:70000/r", "invalid Git HTTP URL"},
      {"not a url", "invalid Git HTTP URL"},
  };
  for (const auto& c : cases) {
    const auto url = transport::check_http_url(c.input);
    if (*c.error == '\0') {
      EXPECT_TRUE(url.has_value()) << c.input;
    } else {
      ASSERT_FALSE(url.has_value()) << c.input;
      EXPECT_EQ(url.error().message(), c.error) << c.input;
    }
  }
  const auto with_user = transport::check_http_url("https://user@host/repo.git");
  ASSERT_TRUE(with_user.has_value());
  EXPECT_EQ(with_user->username, "user");
}

}  // namespace
