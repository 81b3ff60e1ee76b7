#include "transport/credentials.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "repo/git.hpp"
#include "support/sandbox.hpp"

namespace {

using transport::CredentialScope;
using testsupport::make_temp_dir;
using namespace std::chrono_literals;

std::string slurp(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

TEST(HelperCommand, BuildsShellLineAndDirectForm) {
  struct Case {
    std::string definition;
    std::string shell_line;
    std::optional<std::vector<std::string>> direct;
  };
  const std::vector<Case> cases = {
      {"store", "git credential-store", {{"git", "credential-store", "get"}}},
      {"  cache --timeout=60 ", "git credential-cache --timeout=60",
       {{"git", "credential-cache", "--timeout=60", "get"}}},
      {"/usr/bin/helper 'a b' \"c\\\"d\"", "/usr/bin/helper 'a b' \"c\\\"d\"",
       {{"/usr/bin/helper", "a b", "c\"d", "get"}}},
      {"/opt/h # trailing comment", "/opt/h # trailing comment", {{"/opt/h", "get"}}},
      {"!f() { echo x; }; f", "f() { echo x; }; f", std::nullopt},
      {"'C:/Program Files/h.exe' --x", "'C:/Program Files/h.exe' --x", {{"C:/Program Files/h.exe", "--x", "get"}}},
      {"C:\\tools\\h.exe arg", "'C:\\tools\\h.exe' arg", {{"C:\\tools\\h.exe", "arg", "get"}}},
      {"\"//server/it's\"", "'//server/it'\\''s'", {{"//server/it's", "get"}}},
  };
  for (const auto& c : cases) {
    auto command = transport::helper_command(c.definition);
    ASSERT_TRUE(command) << c.definition << ": " << command.error().message();
    EXPECT_EQ(command->shell_line, c.shell_line) << c.definition;
    EXPECT_EQ(command->direct, c.direct) << c.definition;
  }
}

TEST(HelperCommand, RefusesBrokenDefinitions) {
  const std::pair<std::string, std::string> cases[] = {
      {"'C:/Program Files/h.exe --x", "unterminated Git helper executable quote"},
      {"'C:/h.exe'x", "Git helper executable quote must end at an argument boundary"},
      {"store 'oops", "invalid quoting in Git credential helper"},
      {"store \"oops", "invalid quoting in Git credential helper"},
      {"store oops\\", "invalid quoting in Git credential helper"},
      {"", "empty Git credential helper"},
      {"   ", "empty Git credential helper"},
      {"# only a comment", "empty Git credential helper"},
      {"'' store", "empty Git credential helper"},
  };
  for (const auto& [definition, message] : cases) {
    auto command = transport::helper_command(definition);
    ASSERT_FALSE(command) << definition;
    EXPECT_EQ(command.error().message(), message) << definition;
  }
}

TEST(HelperCommand, TellsWhichLinesNeedAShell) {
  const std::pair<std::string, bool> cases[] = {
      {"git credential-cache --timeout=60", false},
      {"git credential-cache $HOME", true},
      {"git credential-x `id`", true},
      {"h 'a$b;c'", false},
      {"h \"$x\"", true},
      {"h \"a;b|c\"", false},
      {"h a;b", true},
      {"h ~/x", true},
      {"h \\$x \\;", false},
      {"h *.txt", true},
  };
  for (const auto& [line, expected] : cases) EXPECT_EQ(transport::needs_shell(line), expected) << line;
}

// A configuration made of a global and a repository-level file, as the
// levels of a real repository stack up.
class ScopeTest : public ::testing::Test {
protected:
  void SetUp() override {
    repo::ensure_libgit2();
    dir_ = make_temp_dir("scope");
  }

  repo::ConfigPtr config(const std::string& global, const std::string& local) {
    std::ofstream(dir_ / "global") << global;
    std::ofstream(dir_ / "local") << local;
    git_config* raw = nullptr;
    EXPECT_EQ(git_config_new(&raw), 0);
    repo::ConfigPtr cfg(raw);
    EXPECT_EQ(git_config_add_file_ondisk(raw, (dir_ / "global").c_str(), GIT_CONFIG_LEVEL_GLOBAL, nullptr, 0), 0);
    EXPECT_EQ(git_config_add_file_ondisk(raw, (dir_ / "local").c_str(), GIT_CONFIG_LEVEL_LOCAL, nullptr, 0), 0);
    return cfg;
  }

  CredentialScope scope(const std::string& global, const std::string& local, const std::string& url) {
    auto cfg = config(global, local);
    auto result = transport::credential_scope(cfg.get(), url);
    EXPECT_TRUE(result) << (result ? "" : result.error().message());
    EXPECT_TRUE(result && *result) << url;
    return result && *result ? **result : CredentialScope{};
  }

  std::filesystem::path dir_;
};

TEST_F(ScopeTest, EmptyHelperValueDropsTheOnesBefore) {
  auto s = scope("[credential]\n\thelper = cache\n", "[credential]\n\thelper =\n\thelper = store\n",
                 "https://host/r.git");
  EXPECT_EQ(s.helpers, std::vector<std::string>{"store"});
}

TEST_F(ScopeTest, HelpersComeFromGeneralThenOriginThenUrlSections) {
  auto s = scope("[credential]\n\thelper = a\n",
                 "[credential \"https://host/r.git\"]\n\thelper = c\n[credential \"https://host\"]\n\thelper = b\n"
                 "[credential \"https://other\"]\n\thelper = x\n",
                 "https://host/r.git");
  EXPECT_EQ(s.helpers, (std::vector<std::string>{"a", "b", "c"}));
}

TEST_F(ScopeTest, HostProtocolAndPath) {
  struct Case {
    std::string url;
    std::string local;
    std::string protocol;
    std::string host;
    std::optional<std::string> path;
  };
  const Case cases[] = {
      {"https://host:8443/r.git", "", "https", "host:8443", std::nullopt},
      {"https://host:443/r", "", "https", "host", std::nullopt},
      {"http://Host:80/r", "", "http", "host", std::nullopt},
      {"https://host/a/b.git", "[credential \"https://host\"]\n\tuseHttpPath = true\n", "https", "host", "a/b.git"},
      // The most specific valid value wins.
      {"https://host/a/b.git",
       "[credential]\n\tuseHttpPath = true\n[credential \"https://host/a/b.git\"]\n\tuseHttpPath = false\n", "https",
       "host", std::nullopt},
      {"https://host//a.git", "[credential]\n\tuseHttpPath = yes\n", "https", "host", "a.git"},
  };
  for (const auto& c : cases) {
    auto s = scope("", c.local, c.url);
    EXPECT_EQ(s.url, c.url);
    EXPECT_EQ(s.protocol, c.protocol) << c.url;
    EXPECT_EQ(s.host, c.host) << c.url;
    EXPECT_EQ(s.path, c.path) << c.url;
  }
}

TEST_F(ScopeTest, UsernameFromUrlElseMostSpecificSection) {
  const std::string local =
      "[credential]\n\tusername = general\n[credential \"https://host\"]\n\tusername = origin\n";
  EXPECT_EQ(scope("", local, "https://dev@host/r.git").username, "dev");
  EXPECT_EQ(scope("", local, "https://host/r.git").username, "origin");
  EXPECT_EQ(scope("", local, "https://elsewhere/r.git").username, "general");
  EXPECT_EQ(scope("", "", "https://host/r.git").username, std::nullopt);
}

TEST_F(ScopeTest, NonHttpUrlsGetNoScopeAndBadHelperTextFails) {
  auto cfg = config("", "");
  for (const char* url : {"ssh://host/r", "git@host:r", "/local/path"}) {
    auto result = transport::credential_scope(cfg.get(), url);
    ASSERT_TRUE(result) << url;
    EXPECT_FALSE(*result) << url;
  }
  auto bad = config("", "[credential]\n\thelper = \xff\xfe\n");
  auto result = transport::credential_scope(bad.get(), "https://host/r");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message(), "Git credential helper is not valid text");
}

class LookupTest : public ::testing::Test {
protected:
  void SetUp() override { dir_ = make_temp_dir("helpers"); }

  // A helper that saves what it was asked in `name` and answers `answer`.
  std::string recording_helper(const std::string& name, const std::string& answer, int status = 0) {
    const auto script = dir_ / (name + ".sh");
    std::ofstream(script) << "cat > '" << (dir_ / name).string() << "'\nprintf '" << answer << "'\nexit "
                          << status << "\n";
    return "!sh '" + script.string() + "'";
  }

  CredentialScope base(std::vector<std::string> helpers) {
    CredentialScope s;
    s.url = "https://host:8443/r.git";
    s.protocol = "https";
    s.host = "host:8443";
    s.helpers = std::move(helpers);
    return s;
  }

  static auto soon() { return std::chrono::steady_clock::now() + 60s; }
  std::string asked(const std::string& name) { return slurp(dir_ / name); }

  std::filesystem::path dir_;
};

TEST_F(LookupTest, ShellHelperSuppliesBothValues) {
  auto s = base({recording_helper("one", "username=u\\npassword=p w=\\r\\nignored=1\\n")});
  s.path = "r.git";
  auto found = transport::lookup_credentials(s, soon());
  ASSERT_TRUE(found) << found.error().message();
  EXPECT_EQ(found->username, "u");
  EXPECT_EQ(found->password, "p w=");
  EXPECT_EQ(asked("one"), "protocol=https\nhost=host:8443\npath=r.git\n\n");
}

TEST_F(LookupTest, FailingHelperIsSkippedAndLearnedUsernameIsPassedOn) {
  auto s = base({recording_helper("first", "username=wrong\\npassword=wrong\\n", 1),
                 recording_helper("second", "username=u\\n"), recording_helper("third", "password=p\\n")});
  auto found = transport::lookup_credentials(s, soon());
  ASSERT_TRUE(found) << found.error().message();
  EXPECT_EQ(found->username, "u");
  EXPECT_EQ(found->password, "p");
  EXPECT_EQ(asked("third"), "protocol=https\nhost=host:8443\nusername=u\n\n");
}

TEST_F(LookupTest, UsernameOfTheUrlWinsOverTheHelpers) {
  auto s = base({recording_helper("one", "username=other\\npassword=p\\n")});
  s.username = "dev";
  auto found = transport::lookup_credentials(s, soon());
  ASSERT_TRUE(found) << found.error().message();
  EXPECT_EQ(found->username, "dev");
  EXPECT_EQ(asked("one"), "protocol=https\nhost=host:8443\nusername=dev\n\n");
}

TEST_F(LookupTest, StopsAtTheFirstHelperWithBothValues) {
  auto s = base({recording_helper("one", "username=u\\npassword=p\\n"), recording_helper("two", "")});
  ASSERT_TRUE(transport::lookup_credentials(s, soon()));
  EXPECT_FALSE(std::filesystem::exists(dir_ / "two"));
}

TEST_F(LookupTest, Failures) {
  struct Case {
    const char* name;
    std::vector<std::string> helpers;
    std::optional<std::string> username;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"no helpers", {}, std::nullopt, "authentication failed: configure a Git credential helper"},
      {"password but no user name", {recording_helper("a", "password=p\\n")}, std::nullopt,
       "authentication failed: configure a Git credential helper"},
      {"not UTF-8", {recording_helper("b", "username=\\377\\npassword=p\\n")}, std::nullopt,
       "Git credential helper returned invalid text"},
      {"user name with a line feed", {recording_helper("c", "")}, "a\nb", "invalid credential username"},
      {"unbalanced quoting", {"store 'x"}, std::nullopt, "invalid quoting in Git credential helper"},
      {"output over the cap", {"!head -c 70000 /dev/zero; true"}, std::nullopt,
       "Git credential helper failed or timed out"},
  };
  for (const auto& c : cases) {
    auto s = base(c.helpers);
    s.username = c.username;
    auto found = transport::lookup_credentials(s, soon());
    ASSERT_FALSE(found) << c.name;
    EXPECT_EQ(found.error().message(), c.message) << c.name;
  }
}

TEST_F(LookupTest, WithoutAShellHelpersRunDirectlyWhenTheyCan) {
  // A PATH with no sh in it, holding only a git that records its arguments.
  const auto bin = dir_ / "bin";
  std::filesystem::create_directories(bin);
  const auto fake_git = bin / "git";
  std::ofstream(fake_git) << "#!/bin/sh\nprintf '%s|' \"$@\" > '" << (dir_ / "args").string()
                          << "'\necho username=u\necho password=p\n";
  std::filesystem::permissions(fake_git, std::filesystem::perms::owner_all);
  testsupport::ScopedEnv path("PATH", bin.c_str());

  auto found = transport::lookup_credentials(base({"cache --timeout=60"}), soon());
  ASSERT_TRUE(found) << found.error().message();
  EXPECT_EQ(found->username, "u");
  EXPECT_EQ(slurp(dir_ / "args"), "credential-cache|--timeout=60|get|");

  const std::pair<std::string, std::string> refused[] = {
      {"cache $HOME", "configured Git credential helper requires an installed shell for expansion"},
      {"!echo password=p", "Git credential helper failed or timed out"},
  };
  for (const auto& [helper, message] : refused) {
    auto result = transport::lookup_credentials(base({helper}), soon());
    ASSERT_FALSE(result) << helper;
    EXPECT_EQ(result.error().message(), message) << helper;
  }
}

TEST_F(LookupTest, BudgetBoundsASlowHelper) {
  // The operation's own deadline is nearer than five seconds, so it bounds the helper.
  auto s = base({"!sleep 30; :"});
  const auto started = std::chrono::steady_clock::now();
  auto found = transport::lookup_credentials(s, started + 1s);
  ASSERT_FALSE(found);
  EXPECT_EQ(found.error().message(), "Git credential helper failed or timed out");
  EXPECT_LT(std::chrono::steady_clock::now() - started, 20s);

  auto late = transport::lookup_credentials(s, std::chrono::steady_clock::now() - 1s);
  ASSERT_FALSE(late);
  EXPECT_EQ(late.error().message(), "Git HTTP operation timed out");
}

}  // namespace
