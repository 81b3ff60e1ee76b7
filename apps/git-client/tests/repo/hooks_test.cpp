// Commit hooks against git itself: the same hooks in two identical copies of a
// repository, one committed by the client and one by `git commit`, must log
// the same calls and leave the same commit (or the same refusal).

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

#include "repo/commit.hpp"
#include "repo/hooks.hpp"
#include "repo/open.hpp"
#include "support/repo_builder.hpp"
#include "support/sandbox.hpp"

namespace {

namespace fs = std::filesystem;
using testsupport::TempRepo;

// Writes the hook and then replaces its mode outright: owner_all gives the owner read, write and
// execute, and the other choice leaves out execute so the runner sees a file it must skip.
// Replacing rather than adding drops any group or other bits.
void install_hook(const TempRepo& r, const std::string& rel, const std::string& body, bool executable = true) {
  r.write(rel, body);
  fs::permissions(r.path() / rel, executable ? fs::perms::owner_all : fs::perms::owner_read | fs::perms::owner_write,
                  fs::perm_options::replace);
}

// Every hook appends what it was given to $HOOK_LOG, which each run points at
// a file of its own outside the repository.
const std::string log_call =
    "#!/bin/sh\n"
    "{\n"
    "  echo \"$(basename \"$0\") args=[$*] pwd=$(pwd)\"\n"
    "  echo \"  index=$GIT_INDEX_FILE editor=$GIT_EDITOR prefix=$GIT_PREFIX author=$GIT_AUTHOR_NAME <$GIT_AUTHOR_EMAIL>\"\n"
    "  case \"$GIT_AUTHOR_DATE\" in @[0-9]*\\ [+-][0-9][0-9][0-9][0-9]) echo '  date ok';; *) echo \"  date=$GIT_AUTHOR_DATE\";; esac\n"
    "  echo \"  stdin=[$(cat)]\"\n"
    "  if [ -n \"$1\" ]; then echo '  message:'; cat \"$1\"; echo '  <end>'; fi\n"
    "} >> \"$HOOK_LOG\"\n";

// The commit at HEAD without its author and committer lines: tree, parents
// and message.
std::string commit_shape(const TempRepo& r) {
  // A repository whose HEAD cannot be read, such as one where the first commit was refused, yields
  // "(no HEAD)". Two such copies therefore still compare equal.
  const auto result = r.git_result({"cat-file", "commit", "HEAD"});
  if (result.exit_code != 0) return "(no HEAD)";
  std::string shape;
  bool header = true;
  // Splits the output into lines that keep their trailing newline; a last line without one runs to
  // the end of the output.
  for (std::size_t start = 0; start < result.out.size();) {
    std::size_t end = result.out.find('\n', start);
    end = end == std::string::npos ? result.out.size() : end + 1;
    const std::string line = result.out.substr(start, end - start);
    // The first empty line ends the header. Author and committer lines are dropped only before it,
    // so a message line that starts with "author " is kept. Example: "tree T\nparent P\nauthor
    // X\ncommitter Y\n\nmsg\n" becomes "tree T\nparent P\n\nmsg\n".
    if (line == "\n") header = false;
    if (!header || !(line.starts_with("author ") || line.starts_with("committer "))) shape += line;
    start = end;
  }
  return shape;
}

std::string read_file(const fs::path& path) {
  // Read in binary so CRLF and other bytes in the log compare exactly. A log that no hook ever
  // wrote fails to open and reads as an empty string.
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}


// One commit attempt: whether it succeeded, the error text when it did not, and everything the
// hooks appended to the log.
struct Outcome {
  bool committed = false;
  std::string error;
  std::string log;
};

// Commits `message` from the subdirectory "sub" with the client.
Outcome commit_with_client(const TempRepo& r, const std::string& message) {
  // Each run gets a new directory outside the repository, so the log never shows up in status and
  // one run's calls never mix with another's.
  const fs::path log = testsupport::make_temp_dir("log") / "hooks.log";
  testsupport::ScopedEnv env("HOOK_LOG", log.c_str());
  // Committing from "sub" rather than the top makes the pwd and GIT_PREFIX lines in the log show
  // where each side runs its hooks.
  auto result = repo::commit((r.path() / "sub").string(), message);
  // The error is only read when the commit failed, so a success carries an empty error.
  return {result.has_value(), result ? "" : result.error().message(), read_file(log)};
}

// The same with `git commit`, keeping the message exactly as given.
Outcome commit_with_git(const TempRepo& r, const std::string& message) {
  const fs::path dir = testsupport::make_temp_dir("log");
  testsupport::ScopedEnv env("HOOK_LOG", (dir / "hooks.log").c_str());
  // The message goes through a file with --cleanup=verbatim, so git keeps the leading blank line,
  // the padded subject and the trailing blank lines exactly as the client receives them.
  std::ofstream(dir / "message", std::ios::binary) << message;
  const auto result = testsupport::git_result(r.path() / "sub", {"commit", "-q", "--cleanup=verbatim", "-F",
                                                                  (dir / "message").string()});
  return {result.exit_code == 0, result.err, read_file(dir / "hooks.log")};
}

// A repository with one commit, a staged change, an unstaged one and an
// untracked file, and the subdirectory the commits are asked for from.
TempRepo prepared_repo() {
  // After this, HEAD holds a.txt "one" and sub/keep.txt "keep". Only a.txt's "two" is staged. A
  // correct commit leaves keep.txt's unstaged edit and untracked.txt as they were, which the
  // status comparison checks.
  TempRepo r;
  r.write("sub/keep.txt", "keep\n");
  r.write("a.txt", "one\n");
  r.commit_all("base");
  r.write("a.txt", "two\n");
  r.git({"add", "a.txt"});
  r.write("sub/keep.txt", "unstaged\n");
  r.write("untracked.txt", "u\n");
  return r;
}

TEST(CommitHooks, RunAsGitRunsThem) {
  struct Case {
    const char* name;
    std::function<void(const TempRepo&)> setup;
    // Only a prefix is checked, to show that the intended hook ran first; the full log is compared
    // against git's below.
    std::string expected_log_start;  // a check that the hooks meant to run did
  };
  const Case cases[] = {
      {"every commit hook, the message hooks editing the message",
       [](const TempRepo& r) {
         install_hook(r, ".git/hooks/pre-commit", log_call);
         // The three message hooks append to the message file "$1" in turn. The post-commit hook
         // logs the subject that actually landed in HEAD.
         install_hook(r, ".git/hooks/prepare-commit-msg", log_call + "printf 'prepared\\n' >> \"$1\"\n");
         install_hook(r, ".git/hooks/commit-msg", log_call + "printf '\\nSigned-off-by: Hook <h@k>\\n' >> \"$1\"\n");
         install_hook(r, ".git/hooks/post-commit", log_call + "git log -1 --format='  committed %s' >> \"$HOOK_LOG\"\n");
       },
       "pre-commit args=[] pwd="},
      {"hooks without the executable bit are skipped",
       [](const TempRepo& r) {
         // If either skipped hook did run, it would exit 1 and the commit would fail. The log must
         // instead begin with post-commit.
         install_hook(r, ".git/hooks/pre-commit", log_call + "exit 1\n", false);
         install_hook(r, ".git/hooks/commit-msg", log_call + "exit 1\n", false);
         install_hook(r, ".git/hooks/post-commit", log_call);
       },
       "post-commit"},
      {"core.hooksPath, relative to the work tree, replaces .git/hooks",
       [](const TempRepo& r) {
         // The path is relative to the work tree, so myhooks is looked up at the top even though
         // the commit is made from sub.
         r.git({"config", "core.hooksPath", "myhooks"});
         // This hook fails if it is ever consulted, which proves .git/hooks is ignored.
         install_hook(r, ".git/hooks/pre-commit", "#!/bin/sh\nexit 1\n");
         install_hook(r, "myhooks/commit-msg", log_call);
         // Staged so both copies commit myhooks alike instead of listing it as untracked.
         r.git({"add", "myhooks"});
       },
       "commit-msg args=[.git/COMMIT_EDITMSG] pwd="},
      {"a failing post-commit changes nothing",
       [](const TempRepo& r) { install_hook(r, ".git/hooks/post-commit", log_call + "echo late >&2; exit 1\n"); },
       "post-commit"},
      {"a hook without #! runs in sh",
       [](const TempRepo& r) { install_hook(r, ".git/hooks/commit-msg", "echo \"plain $1\" >> \"$HOOK_LOG\"\n"); },
       "plain .git/COMMIT_EDITMSG"},
  };
  // The leading blank line, the spaces around the subject and the trailing blank lines expose any
  // cleanup that one side applies and the other does not.
  const std::string message = "\n  Subject  \n\nbody line\n\n";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempRepo ours = prepared_repo();
    c.setup(ours);
    // Copied after setup, so both sides start with the same hooks, config, index and files.
    TempRepo theirs = TempRepo::copy_of(ours);

    const Outcome mine = commit_with_client(ours, message);
    const Outcome git = commit_with_git(theirs, message);
    ASSERT_TRUE(mine.committed) << mine.error;
    ASSERT_TRUE(git.committed) << git.error;
    EXPECT_TRUE(mine.log.starts_with(c.expected_log_start)) << mine.log;
    // The logs name each copy's own directory.
    std::string expected = git.log;
    // The pwd lines name each copy's own path, so every occurrence of theirs is rewritten to ours
    // before comparing.
    for (std::size_t at; (at = expected.find(theirs.str())) != std::string::npos;)
      expected.replace(at, theirs.str().size(), ours.str());
    EXPECT_EQ(mine.log, expected);
    EXPECT_EQ(commit_shape(ours), commit_shape(theirs));
    EXPECT_EQ(ours.git({"status", "--porcelain=v2", "--untracked-files=all"}),
              theirs.git({"status", "--porcelain=v2", "--untracked-files=all"}));
  }
}

TEST(CommitHooks, PreCommitStagingIsCommittedButNotStagingByMessageHooks) {
  TempRepo ours = prepared_repo();
  // git builds the tree after pre-commit and before the message hooks.
  install_hook(ours, ".git/hooks/pre-commit", "#!/bin/sh\necho generated > gen.txt\ngit add gen.txt\ngit rm -q --cached untracked.txt 2>/dev/null; true\n");
  // late.txt is staged after the tree is built, so it stays out of HEAD but remains staged. The
  // status comparison checks this on both sides.
  install_hook(ours, ".git/hooks/commit-msg", "#!/bin/sh\necho late > late.txt\ngit add late.txt\n");
  TempRepo theirs = TempRepo::copy_of(ours);
  ASSERT_TRUE(commit_with_client(ours, "msg").committed);
  ASSERT_TRUE(commit_with_git(theirs, "msg").committed);
  // The expected list is HEAD's two files plus gen.txt, with neither late.txt nor untracked.txt.
  EXPECT_EQ(ours.git({"ls-tree", "-r", "--name-only", "HEAD"}), "a.txt\ngen.txt\nsub/keep.txt\n");
  EXPECT_EQ(commit_shape(ours), commit_shape(theirs));
  EXPECT_EQ(ours.git({"status", "--porcelain=v2", "--untracked-files=all"}),
            theirs.git({"status", "--porcelain=v2", "--untracked-files=all"}));
}

TEST(CommitHooks, FailingHookRefusesTheCommitWithItsOutput) {
  struct Case {
    const char* name;
    std::string hook, script, message;
  };
  const Case cases[] = {
      {"pre-commit output without its colours and bidi controls", "pre-commit",
       "#!/bin/sh\nprintf '\\033[31mtrailing whitespace\\033[0m in \\342\\200\\256a.txt\\r\\n' >&2\nexit 1\n",
       "trailing whitespace in a.txt"},
      {"silent pre-commit", "pre-commit", "#!/bin/sh\nexit 3\n", "pre-commit hook failed with exit status 3"},
      {"prepare-commit-msg", "prepare-commit-msg", "#!/bin/sh\necho 'no ticket number'\nexit 1\n",
       "no ticket number"},
      {"commit-msg, standard output and error in order, on one line", "commit-msg",
       "#!/bin/sh\necho out\necho err >&2\necho more\nexit 1\n", "out err more"},
      {"commit-msg that empties the message", "commit-msg", "#!/bin/sh\n: > \"$1\"\n", "empty commit message"},
      {"a hook killed by a signal", "pre-commit", "#!/bin/sh\nkill -9 $$\n",
       "pre-commit hook failed with exit status 137"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempRepo ours = prepared_repo();
    install_hook(ours, ".git/hooks/" + c.hook, c.script);
    TempRepo theirs = TempRepo::copy_of(ours);
    // A refusal must leave the repository exactly as it was before the attempt.
    const testsupport::RepoState before = testsupport::RepoState::of(ours);

    const Outcome mine = commit_with_client(ours, "msg\n");
    ASSERT_FALSE(mine.committed);
    EXPECT_EQ(mine.error, c.message);
    EXPECT_TRUE(testsupport::RepoState::of(ours) == before);
    // Only the refusal is compared with git, not the wording of the message.
    EXPECT_FALSE(commit_with_git(theirs, "msg\n").committed) << "git refuses too";
  }
}

TEST(CommitHooks, HookOutOfTimeIsStopped) {
  TempRepo r = prepared_repo();
  // The hook runs a background and a foreground sleep of 30 s each, far past the limit set below.
  install_hook(r, ".git/hooks/pre-commit", "#!/bin/sh\nsleep 30 & sleep 30\n");
  auto repository = repo::open_repository(r.str());
  ASSERT_TRUE(repository);
  git_signature* raw = nullptr;
  ASSERT_EQ(git_signature_now(&raw, "A", "a@b"), 0);
  // SignaturePtr takes over the signature that git_signature_now allocated into raw.
  repo::SignaturePtr signature(raw);
  auto hooks = repo::commit_hooks(repository->get(), r.str(), *signature);
  ASSERT_TRUE(hooks);
  hooks->time_limit = std::chrono::milliseconds(300);
  const auto started = std::chrono::steady_clock::now();
  auto result = repo::run_hook(*hooks, "pre-commit", {});
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message(), "pre-commit hook did not finish within 1 s");
  // Finishing well under 10 s shows the hook was stopped rather than awaited for its full 30 s.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
}

}  // namespace
