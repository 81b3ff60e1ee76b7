// Runs the real executable the way a user does and judges the repository with
// the git command.

#include <gtest/gtest.h>

#include <filesystem>

#include "support/gpg_home.hpp"
#include "support/process.hpp"
#include "support/repo_builder.hpp"
#include "support/sandbox.hpp"

namespace {

using testsupport::ProcessResult;
using testsupport::TempRepo;

ProcessResult run_client(const std::vector<std::string>& args, const std::filesystem::path& cwd,
                         std::map<std::string, std::optional<std::string>> env = {}) {
  std::vector<std::string> argv{GIT_CLIENT_BIN};
  argv.insert(argv.end(), args.begin(), args.end());
  testsupport::ProcessOptions options;
  options.cwd = cwd;
  options.env = std::move(env);
  return testsupport::run_process(argv, options);
}

std::string trim_nl(std::string s) {
  while (!s.empty() && s.back() == '\n') s.pop_back();
  return s;
}

TEST(StageCommit, CommitsEverythingAndPrintsOneLine) {
  TempRepo r;
  r.write(".gitignore", "build/\n");
  r.write("tracked.txt", "v1\n");
  r.write("removed.txt", "x\n");
  r.commit_all("base");
  r.write("tracked.txt", "v2\n");
  r.remove("removed.txt");
  r.write("fresh/new.txt", "new\n");
  r.write("build/out.o", "ignored\n");

  const std::string message = "Add things\n\nWith a body.\n";
  auto result = run_client({"--stage-commit", message}, r.path(), {{"GIT_CLIENT_REPO", r.str()}});
  ASSERT_EQ(result.exit_code, 0) << result.err;
  EXPECT_EQ(result.err, "");
  const std::string id = r.head_id();
  EXPECT_EQ(result.out, "git_client: committed " + id.substr(0, 7) + " to " + r.str() + "\n");
  EXPECT_EQ(r.git({"status", "--porcelain"}), "");
  EXPECT_EQ(r.git({"ls-files", "build"}), "");
  EXPECT_TRUE(r.exists("build/out.o"));
  // %B adds a line break of its own after the raw message.
  EXPECT_EQ(r.git({"log", "-1", "--format=%B"}), message + "\n");
  EXPECT_EQ(r.git({"cat-file", "-p", "HEAD"}).ends_with("\n\n" + message), true);
}

TEST(StageCommit, RunInSubdirectoryPrintsTheCurrentDirectory) {
  TempRepo r;
  r.commit_file("a.txt", "a\n");
  r.write("deep/er/b.txt", "b\n");
  const auto sub = r.path() / "deep" / "er";
  auto result = run_client({"--stage-commit", "from below"}, sub, {{"GIT_CLIENT_REPO", std::nullopt}});
  ASSERT_EQ(result.exit_code, 0) << result.err;
  EXPECT_EQ(result.out, "git_client: committed " + r.head_id().substr(0, 7) + " to " + sub.string() + "\n");
  EXPECT_EQ(r.git({"status", "--porcelain"}), "");
  EXPECT_EQ(trim_nl(r.git({"log", "-1", "--format=%s"})), "from below");
}

TEST(StageCommit, ParentsOnUnbornAndDetachedHead) {
  TempRepo r;
  r.write("a.txt", "a\n");
  auto first = run_client({"--stage-commit", "root"}, r.path());
  ASSERT_EQ(first.exit_code, 0) << first.err;
  const std::string root = r.head_id();
  EXPECT_EQ(r.git({"rev-list", "--parents", "-1", "HEAD"}), root + "\n");
  EXPECT_EQ(trim_nl(r.git({"rev-parse", "main"})), root);

  r.git({"checkout", "-q", "--detach"});
  r.write("a.txt", "b\n");
  auto detached = run_client({"--stage-commit", "on detached"}, r.path());
  ASSERT_EQ(detached.exit_code, 0) << detached.err;
  EXPECT_EQ(trim_nl(r.git({"rev-parse", "HEAD^"})), root);
  EXPECT_EQ(trim_nl(r.git({"rev-parse", "main"})), root);
}

TEST(StageCommit, FailuresPrintTheirTextOnStandardErrorOnly) {
  const std::string plain = testsupport::make_temp_dir("plain").string();
  const std::string missing = plain + "/no/such/dir";
  TempRepo anonymous(testsupport::Identity::Missing);
  anonymous.write("a.txt", "a\n");
  TempRepo ok;
  ok.write("b.txt", "b\n");

  struct Case {
    std::string repo, message, err;
  };
  const Case cases[] = {
      {plain, "msg", "could not stage changes: no git repository at or above " + plain + "\n"},
      {missing, "msg", "could not stage changes: no git repository at or above " + missing + "\n"},
      {anonymous.str(), "msg",
       "could not create commit: no committer identity \xE2\x80\x94 set user.name and user.email\n"},
      {ok.str(), " \n\t ", "could not create commit: empty commit message\n"},
  };
  for (const auto& c : cases) {
    auto result = run_client({"--stage-commit", c.message}, plain, {{"GIT_CLIENT_REPO", c.repo}});
    EXPECT_NE(result.exit_code, 0) << c.repo;
    EXPECT_EQ(result.out, "") << c.repo;
    EXPECT_EQ(result.err, c.err) << c.repo;
  }
  // The white-space message fails only after staging, so the file is in the index.
  EXPECT_EQ(ok.git({"status", "--porcelain"}), "A  b.txt\n");
  EXPECT_NE(ok.git_result({"rev-parse", "-q", "--verify", "HEAD"}).exit_code, 0);
  // No identity: nothing committed, though everything was staged.
  EXPECT_NE(anonymous.git_result({"rev-parse", "-q", "--verify", "HEAD"}).exit_code, 0);
}

void install_hook(const TempRepo& r, const std::string& name, const std::string& script) {
  r.write(".git/hooks/" + name, script);
  std::filesystem::permissions(r.path() / ".git/hooks" / name, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::replace);
}

TEST(StageCommit, HooksAndSigningShapeTheCommit) {
  testsupport::GpgHome gpg("Test User", "test@example.com");
  TempRepo r;
  r.commit_file("a.txt", "a\n");
  r.git({"config", "commit.gpgSign", "true"});
  install_hook(r, "pre-commit", "#!/bin/sh\necho from-hook > hooked.txt && git add hooked.txt\n");
  install_hook(r, "commit-msg", "#!/bin/sh\nprintf '\\nSigned-off-by: Hook <h@k>\\n' >> \"$1\"\n");
  r.write("a.txt", "b\n");

  auto result = run_client({"--stage-commit", "Change a\n"}, r.path(), {{"GIT_CLIENT_REPO", r.str()}});
  ASSERT_EQ(result.exit_code, 0) << result.err;
  EXPECT_EQ(result.out, "git_client: committed " + r.head_id().substr(0, 7) + " to " + r.str() + "\n");
  const auto verified = r.git_result({"verify-commit", "HEAD"});
  EXPECT_EQ(verified.exit_code, 0) << verified.err;
  EXPECT_EQ(r.git({"log", "-1", "--format=%B"}), "Change a\n\nSigned-off-by: Hook <h@k>\n\n");
  EXPECT_EQ(r.git({"ls-tree", "--name-only", "HEAD"}), "a.txt\nhooked.txt\n");
  EXPECT_EQ(r.git({"status", "--porcelain"}), "");
}

TEST(StageCommit, RefusedByHookOrSignerCommitsNothing) {
  struct Case {
    const char* name;
    std::string hook, config_program, err;
  };
  const Case cases[] = {
      {"pre-commit", "#!/bin/sh\necho 'lint: 2 problems' >&2\nexit 1\n", "",
       "could not create commit: lint: 2 problems\n"},
      {"signing", "", "no-such-gpg",
       "could not create commit: gpg failed to sign the data: program not found: no-such-gpg\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempRepo r;
    r.commit_file("a.txt", "a\n");
    const std::string head = r.head_id();
    if (!c.hook.empty()) install_hook(r, "pre-commit", c.hook);
    if (!c.config_program.empty()) {
      r.git({"config", "commit.gpgSign", "true"});
      r.git({"config", "gpg.program", c.config_program});
    }
    r.write("a.txt", "b\n");
    auto result = run_client({"--stage-commit", "msg"}, r.path(), {{"GIT_CLIENT_REPO", r.str()}});
    EXPECT_NE(result.exit_code, 0);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, c.err);
    EXPECT_EQ(r.head_id(), head);
    // Staging came first and stays, as for any refused commit.
    EXPECT_EQ(r.git({"status", "--porcelain"}), "M  a.txt\n");
  }
}

TEST(Launch, WithoutADisplayTheWindowRefusesCleanly) {
  auto result = run_client({}, testsupport::make_temp_dir("plain"),
                           {{"DISPLAY", std::nullopt}, {"WAYLAND_DISPLAY", std::nullopt}, {"QT_QPA_PLATFORM", std::nullopt}});
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "git-client: no display to open a window on (neither DISPLAY nor WAYLAND_DISPLAY is set)\n");
}

TEST(Launch, BadCommandLineShowsUsage) {
  auto result = run_client({"--frobnicate"}, testsupport::make_temp_dir("plain"));
  EXPECT_EQ(result.exit_code, 2);
  EXPECT_EQ(result.out, "");
  EXPECT_NE(result.err.find("unknown argument --frobnicate"), std::string::npos);
  EXPECT_NE(result.err.find("--stage-commit"), std::string::npos);
}

}  // namespace
