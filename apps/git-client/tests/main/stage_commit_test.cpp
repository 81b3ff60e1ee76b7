// Runs the real executable the way a user does and judges the repository with
// the git command.

#include <gtest/gtest.h>

#include <cstdlib>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>

#include "support/gpg_home.hpp"
#include "support/process.hpp"
#include "support/repo_builder.hpp"
#include "support/sandbox.hpp"
#include "support/unreadable_repos.hpp"

namespace {

using testsupport::ProcessResult;
using testsupport::TempRepo;

// Runs the built executable in cwd with the given variables; a std::nullopt entry is how these
// tests keep a variable out of the child's environment.
ProcessResult run_client(const std::vector<std::string>& args, const std::filesystem::path& cwd,
                         std::map<std::string, std::optional<std::string>> env = {}) {
  std::vector<std::string> argv{GIT_CLIENT_BIN};
  argv.insert(argv.end(), args.begin(), args.end());
  testsupport::ProcessOptions options;
  options.cwd = cwd;
  options.env = std::move(env);
  return testsupport::run_process(argv, options);
}

// Strips every trailing newline, so "x\n\n" becomes "x"; the git outputs compared with it end in
// one.
std::string trim_nl(std::string s) {
  while (!s.empty() && s.back() == '\n') s.pop_back();
  return s;
}

// One run must cover a modified file, a removed file, an untracked file in a new directory and an
// ignored one. Everything except the ignored file is staged and committed, and the ignored file
// stays on disk.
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
  // The printed line has the first 7 characters of the new HEAD id and the repository path as
  // given in GIT_CLIENT_REPO.
  EXPECT_EQ(result.out, "git_client: committed " + id.substr(0, 7) + " to " + r.str() + "\n");
  EXPECT_EQ(r.git({"status", "--porcelain"}), "");
  EXPECT_EQ(r.git({"ls-files", "build"}), "");
  EXPECT_TRUE(r.exists("build/out.o"));
  // %B adds a line break of its own after the raw message.
  EXPECT_EQ(r.git({"log", "-1", "--format=%B"}), message + "\n");
  // The raw commit object ends with a blank line and then the message, so the message is stored
  // byte for byte, including its final newline.
  EXPECT_EQ(r.git({"cat-file", "-p", "HEAD"}).ends_with("\n\n" + message), true);
}

// With GIT_CLIENT_REPO unset, the repository is found by searching upward from deep/er. The
// printed path is that starting directory, not the top of the work tree.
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

// The first commit on an unborn branch has no parents: rev-list --parents prints only its own id.
// It also creates main. A commit on a detached HEAD has that root as its parent and leaves main
// where it was.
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

// Every case must exit non-zero, print nothing on standard output and print exactly one line on
// standard error. The run always starts in a directory that is no repository.
TEST(StageCommit, FailuresPrintTheirTextOnStandardErrorOnly) {
  const std::string plain = testsupport::make_temp_dir("plain").string();
  const std::string missing = plain + "/no/such/dir";
  // A repository with no user.name or user.email, used for the identity refusal.
  TempRepo anonymous(testsupport::Identity::Missing);
  anonymous.write("a.txt", "a\n");
  TempRepo ok;
  ok.write("b.txt", "b\n");

  struct Case {
    std::string repo, message, err;
  };
  // A message of only spaces, newlines and tabs counts as empty.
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
  // rev-parse --verify fails, so no HEAD exists and nothing was committed.
  EXPECT_NE(ok.git_result({"rev-parse", "-q", "--verify", "HEAD"}).exit_code, 0);
  // No identity: nothing committed, though everything was staged.
  EXPECT_NE(anonymous.git_result({"rev-parse", "-q", "--verify", "HEAD"}).exit_code, 0);
}

// Staging over an index libgit2 cannot read would commit a tree without
// what git sees staged; the run refuses and writes nothing.
TEST(StageCommit, UnreadableRepositoriesAreRefusedUntouched) {
  const auto file_bytes = [](const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  };
  // Every unreadable repository is refused twice: once named only by GIT_CLIENT_REPO, and once
  // also through GIT_DIR. Afterwards the index, the main ref and a.txt must be byte for byte what
  // they were before.
  for (const auto& row : testsupport::unreadable_repos()) {
    SCOPED_TRACE(row.name);
    const TempRepo r = row.make();
    const std::string index_before = file_bytes(r.path() / ".git" / "index");
    const std::string head_before = file_bytes(r.path() / ".git" / "refs" / "heads" / "main");
    for (const bool from_environment : {false, true}) {
      std::map<std::string, std::optional<std::string>> env{{"GIT_CLIENT_REPO", r.str()}};
      if (from_environment) env["GIT_DIR"] = (r.path() / ".git").string();
      // libgit2 1.5 leaks a small buffer when it gives up on an index it cannot
      // read; in a sanitizer build the leak report would join standard error,
      // which is what this test reads. Leaks stay checked everywhere else.
      if (const char* asan = std::getenv("ASAN_OPTIONS")) env["ASAN_OPTIONS"] = std::string(asan) + ":detect_leaks=0";
      auto result = run_client({"--stage-commit", "msg"}, r.path(), env);
      EXPECT_NE(result.exit_code, 0);
      EXPECT_EQ(result.out, "");
      EXPECT_EQ(result.err, "could not stage changes: " + row.message(r) + "\n");
    }
    EXPECT_EQ(file_bytes(r.path() / ".git" / "index"), index_before);
    EXPECT_EQ(file_bytes(r.path() / ".git" / "refs" / "heads" / "main"), head_before);
    EXPECT_EQ(r.read("a.txt"), "a\nb\n");
  }
}

// What git and the client must agree on: the commit's tree, parents and
// message, the index and the work tree.
std::string outcome(const TempRepo& r, const std::map<std::string, std::optional<std::string>>& env = {}) {
  testsupport::ProcessOptions options;
  options.cwd = r.path();
  options.env = env;
  std::string out;
  // Three git views are joined with a "--" line after each, so output that moves from one view
  // into the next still changes the result.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"git", "log", "-1", "--format=%T %P%n%B"},
        std::vector<std::string>{"git", "ls-files", "-s"},
        std::vector<std::string>{"git", "status", "--porcelain=v2", "--untracked-files=all"}}) {
    const auto result = testsupport::run_process(args, options);
    EXPECT_EQ(result.exit_code, 0) << result.err;
    out += result.out + "--\n";
  }
  return out;
}

// Builds a real conflict: main and side both change f.txt from base, the merge fails, and the file
// is then resolved in the work tree. The copy is taken before the client runs, so git's own add
// and commit start from the same state.
TEST(StageCommit, ConcludesAMergeWithBothParents) {
  TempRepo r;
  r.commit_file("f.txt", "base\n", "base");
  r.git({"checkout", "-q", "-b", "side"});
  r.commit_file("f.txt", "side\n", "side");
  r.git({"checkout", "-q", "main"});
  r.commit_file("f.txt", "mine\n", "mine");
  EXPECT_NE(r.git_result({"merge", "side"}).exit_code, 0);
  r.write("f.txt", "resolved\n");
  TempRepo oracle = TempRepo::copy_of(r, "oracle");

  auto result = run_client({"--stage-commit", "merged\n"}, r.path());
  ASSERT_EQ(result.exit_code, 0) << result.err;
  oracle.git({"add", "-A"});
  oracle.git({"commit", "-q", "-m", "merged\n"});
  // Both sides must end with the same tree, both parents, the same message, index and status.
  // There must also be exactly one merge commit, and MERGE_HEAD must be gone.
  EXPECT_EQ(outcome(r), outcome(oracle));
  EXPECT_EQ(r.git({"rev-list", "--count", "--merges", "HEAD"}), "1\n");
  EXPECT_FALSE(std::filesystem::exists(r.path() / ".git" / "MERGE_HEAD"));
}

// The inner repository has a commit of its own. The client must record it as a gitlink (mode
// 160000) at inner's HEAD, print the same warning as git, and still commit the other new file.
TEST(StageCommit, EmbeddedRepositoryIsAddedWithAWarning) {
  TempRepo r;
  r.commit_file("a.txt", "a\n");
  const auto inner = r.path() / "inner";
  std::filesystem::create_directories(inner);
  testsupport::git(inner, {"init", "-q"});
  TempRepo::at(inner).write("i.txt", "i\n");
  testsupport::git(inner, {"add", "i.txt"});
  testsupport::git(inner, {"-c", "user.name=I", "-c", "user.email=i@example.com", "commit", "-q", "-m", "inner"});
  r.write("b.txt", "b\n");
  auto result = run_client({"--stage-commit", "with inner\n"}, r.path());
  ASSERT_EQ(result.exit_code, 0) << result.err;
  EXPECT_EQ(result.err, "warning: adding embedded git repository: inner\n");
  EXPECT_EQ(r.git({"ls-tree", "HEAD", "inner"}),
            "160000 commit " + testsupport::git(inner, {"rev-parse", "HEAD"}).substr(0, 40) + "\tinner\n");
  EXPECT_EQ(r.git({"ls-files", "b.txt"}), "b.txt\n");
}

// The repository, work tree and index that git is pointed at through its
// variables are the ones used, relative values taken from where it runs.
TEST(StageCommit, HonoursGitDirWorkTreeAndIndexFile) {
  struct Case {
    std::string name;
    std::map<std::string, std::optional<std::string>> env;
    std::string run_in;  // below the case's folder
  };
  // For the second case, running in tree with GIT_DIR=../store.git gives base/store.git as the
  // repository and base/tree as the work tree. For the third, running in store with
  // GIT_WORK_TREE=../tree gives the normal repository at base/store with the work tree at
  // base/tree.
  const Case cases[] = {
      {"separate git dir and work tree", {{"GIT_DIR", "store.git"}, {"GIT_WORK_TREE", "tree"}}, ""},
      {"git dir alone makes the current directory the work tree", {{"GIT_DIR", "../store.git"}}, "tree"},
      {"work tree alone", {{"GIT_WORK_TREE", "../tree"}}, "store"},
      // Relative to the top of the work tree, as git reads it.
      {"another index", {{"GIT_DIR", "store.git"}, {"GIT_WORK_TREE", "tree"}, {"GIT_INDEX_FILE", "../alt-index"}}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto base = testsupport::make_temp_dir("env");
    std::filesystem::create_directories(base / "tree");
    // store.git is made bare and then has core.bare set to false, so it can serve a separate work
    // tree. store is a normal repository for the work-tree-alone case.
    testsupport::git(base, {"init", "-q", "--bare", "store.git"});
    testsupport::git(base, {"--git-dir=store.git", "config", "core.bare", "false"});
    testsupport::git(base, {"--git-dir=store.git", "config", "user.name", "Test User"});
    testsupport::git(base, {"--git-dir=store.git", "config", "user.email", "test@example.com"});
    std::filesystem::create_directories(base / "store");
    testsupport::git(base / "store", {"init", "-q"});
    testsupport::git(base / "store", {"config", "user.name", "Test User"});
    testsupport::git(base / "store", {"config", "user.email", "test@example.com"});
    TempRepo::at(base / "tree").write("t.txt", "t\n");
    TempRepo::at(base / "tree").write("dir/u.txt", "u\n");
    const auto oracle_base = testsupport::make_temp_dir("env-oracle");
    // The copy is made before the client runs, so git's own add and commit see identical files.
    std::filesystem::copy(base, oracle_base, std::filesystem::copy_options::recursive);

    auto env = c.env;
    // GIT_CLIENT_REPO is removed, so only git's own variables choose the repository.
    env["GIT_CLIENT_REPO"] = std::nullopt;
    auto result = run_client({"--stage-commit", "from env\n"}, base / c.run_in, env);
    ASSERT_EQ(result.exit_code, 0) << result.err;
    // The full line ends in a path that differs from case to case, so only the 22-character prefix
    // "git_client: committed " is compared.
    EXPECT_EQ(result.out.substr(0, 22), "git_client: committed ");

    testsupport::ProcessOptions options;
    options.cwd = oracle_base / c.run_in;
    options.env = c.env;
    ASSERT_EQ(testsupport::run_process({"git", "add", "-A"}, options).exit_code, 0);
    ASSERT_EQ(testsupport::run_process({"git", "commit", "-q", "-m", "from env\n"}, options).exit_code, 0);
    // Both outcomes are read with the case's variables from the directory each ran in, so the
    // relative values resolve the same way on both sides.
    EXPECT_EQ(outcome(TempRepo::at(base / c.run_in), c.env), outcome(TempRepo::at(oracle_base / c.run_in), c.env));
    // Nothing was written where the variables did not point.
    EXPECT_FALSE(std::filesystem::exists(base / "tree" / ".git"));
  }
}

// Writes the hook and replaces its permissions with owner read, write and execute, so git and the
// client can run it.
void install_hook(const TempRepo& r, const std::string& name, const std::string& script) {
  r.write(".git/hooks/" + name, script);
  std::filesystem::permissions(r.path() / ".git/hooks" / name, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::replace);
}

// The pre-commit hook stages a new file that must end up in the tree. The commit-msg hook appends
// a trailer to the message file. With commit.gpgSign on, verify-commit must accept the signature
// made with the key that GpgHome sets up.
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
  // The hook's printf adds a blank line and the trailer; %B then adds one more newline after the
  // raw message.
  EXPECT_EQ(r.git({"log", "-1", "--format=%B"}), "Change a\n\nSigned-off-by: Hook <h@k>\n\n");
  EXPECT_EQ(r.git({"ls-tree", "--name-only", "HEAD"}), "a.txt\nhooked.txt\n");
  EXPECT_EQ(r.git({"status", "--porcelain"}), "");
}

TEST(StageCommit, RefusedByHookOrSignerCommitsNothing) {
  struct Case {
    const char* name;
    std::string hook, config_program, err;
  };
  // The pre-commit hook's standard error becomes the error text, and gpg.program names a program
  // that does not exist. Both leave HEAD unchanged.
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

// What a file manager passes: a folder of the repository or a file in it.
TEST(StageCommit, PathOnTheCommandLineNamesTheRepository) {
  TempRepo r;
  r.commit_file("a.txt", "a\n", "a");
  r.write("sub/b.txt", "b\n");
  const auto elsewhere = testsupport::make_temp_dir("elsewhere");
  // Runs from an unrelated directory, once with the top of the repository and once with a file in
  // a subdirectory; a.txt is changed first, so there is something to commit each time.
  for (const std::string& path : {r.str(), (r.path() / "sub" / "b.txt").string()}) {
    r.write("a.txt", "changed for " + path + "\n");
    auto result = run_client({"--stage-commit", "m", path}, elsewhere, {{"GIT_CLIENT_REPO", std::nullopt}});
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(r.git({"status", "--porcelain"}), "");
  }
  // A path that does not exist and two paths are both refused with exit code 1.
  const std::pair<std::vector<std::string>, std::string> refused[] = {
      {{"--stage-commit", "m", "/no/such/place"}, "git-client: no such file or folder: /no/such/place\n"},
      {{"--stage-commit", "m", r.str(), r.str()}, "git-client: give one repository path, not 2\n"},
  };
  for (const auto& [args, err] : refused) {
    auto result = run_client(args, elsewhere);
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(result.err, err);
  }
}

// All three variables that could let a window open are removed, so the run must stop with exit
// code 1 and one line on standard error.
TEST(Launch, WithoutADisplayTheWindowRefusesCleanly) {
  auto result = run_client({}, testsupport::make_temp_dir("plain"),
                           {{"DISPLAY", std::nullopt}, {"WAYLAND_DISPLAY", std::nullopt}, {"QT_QPA_PLATFORM", std::nullopt}});
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "git-client: no display to open a window on (neither DISPLAY nor WAYLAND_DISPLAY is set)\n");
}

// An unknown argument exits with code 2, and the usage text on standard error mentions
// --stage-commit.
TEST(Launch, BadCommandLineShowsUsage) {
  auto result = run_client({"--frobnicate"}, testsupport::make_temp_dir("plain"));
  EXPECT_EQ(result.exit_code, 2);
  EXPECT_EQ(result.out, "");
  EXPECT_NE(result.err.find("unknown argument --frobnicate"), std::string::npos);
  EXPECT_NE(result.err.find("--stage-commit"), std::string::npos);
}

}  // namespace

// Identity is looked up in the system, global and home files that the variables select. The
// repository itself has no identity, so only these files can supply one.
TEST(StageCommit, IdentityComesFromTheConfigurationFilesGitWouldRead) {
  const auto dir = testsupport::make_temp_dir("config-env");
  const auto config = [&](const std::string& file, const std::string& key, const std::string& value) {
    testsupport::git(dir, {"config", "--file", file, key, value});
  };
  const std::string system = (dir / "system").string(), global = (dir / "global").string();
  config(system, "user.name", "System User");
  config(system, "user.email", "system@example.com");
  config(global, "user.name", "Global User");
  // The home file is what the global file replaces: its e-mail must not mix in.
  // Other tests of this process expect the home file without an identity.
  const std::string home = (testsupport::sandbox_root() / "home" / ".gitconfig").string();
  config(home, "user.email", "home@example.com");
  struct Restore {
    std::filesystem::path dir;
    std::string home;
    // The destructor runs however the test ends, even after a failed ASSERT, so the home file
    // loses its e-mail again.
    ~Restore() { testsupport::git_result(dir, {"config", "--file", home, "--unset", "user.email"}); }
  } restore{dir, home};

  using Env = std::map<std::string, std::optional<std::string>>;
  struct Case {
    const char* name;
    Env env;
    std::string author;  // empty: refused for want of an identity
  };
  // System file: name from system, e-mail from home, since home ranks above system. Switched off:
  // home has only an e-mail, so the run is refused. Global replaces home: global has only a name,
  // so it is refused. Global over system: name from global and e-mail from system, with home
  // ignored.
  const Case cases[] = {
      // The home file's e-mail overrides the system file's, as levels do.
      {"system file", {{"GIT_CONFIG_NOSYSTEM", std::nullopt}, {"GIT_CONFIG_SYSTEM", system}},
       "System User <home@example.com>"},
      {"system file switched off", {{"GIT_CONFIG_NOSYSTEM", "1"}, {"GIT_CONFIG_SYSTEM", system}}, ""},
      {"global file replaces home", {{"GIT_CONFIG_GLOBAL", global}}, ""},
      {"global over system",
       {{"GIT_CONFIG_NOSYSTEM", std::nullopt}, {"GIT_CONFIG_SYSTEM", system}, {"GIT_CONFIG_GLOBAL", global}},
       "Global User <system@example.com>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempRepo r(testsupport::Identity::Missing);
    r.write("a.txt", "a\n");
    Env env = c.env;
    env["GIT_CLIENT_REPO"] = r.str();
    // GIT_CLIENT_REPO names the repository, so only the configuration variables differ from case
    // to case.
    auto result = run_client({"--stage-commit", "msg"}, r.path(), env);
    if (c.author.empty()) {
      EXPECT_NE(result.exit_code, 0);
      EXPECT_EQ(result.err, "could not create commit: no committer identity \xE2\x80\x94 set user.name and user.email\n");
      continue;
    }
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(trim_nl(r.git({"log", "-1", "--format=%an <%ae>"})), c.author);
  }
}
