/*
 * Tests staging and committing on a temporary repository, checking each result through the git
 * command line. stage_all must leave the index equal to the work tree, leaving out ignored files.
 * commit must write a commit from the index, move the branch HEAD names (or HEAD alone when
 * detached) and return the first seven characters of the new id. It must refuse, with HEAD
 * unchanged, on a blank message, no repository, an incomplete identity, remaining conflicts or an
 * entry whose object is missing. Tests run stage_all before commit whenever a change exists only
 * in the work tree.
 */
#include <gtest/gtest.h>

#include "repo/commit.hpp"
#include "support/repo_builder.hpp"
#include "support/sandbox.hpp"

namespace {

using testsupport::TempRepo;

// Drops every trailing newline, so rev-parse output, which ends in one, can be compared with
// head_id(), which has none.
std::string trim_nl(std::string s) {
  while (!s.empty() && s.back() == '\n') s.pop_back();
  return s;
}

TEST(StageAll, StagesNewModifiedAndDeletedButNotIgnored) {
  TempRepo r;
  r.write(".gitignore", "*.log\n");
  r.write("keep.txt", "one\n");
  r.write("gone.txt", "bye\n");
  r.commit_all("base");
  r.write("keep.txt", "two\n");
  r.remove("gone.txt");
  r.write("new/deep/file.txt", "new\n");
  r.write("debug.log", "noise\n");

  ASSERT_TRUE(repo::stage_all(r.str()));
  // Each path appears with the code for its own change: D for the removed file, M for the edited
  // one, A for the file two folders deep; debug.log, matched by *.log, is absent.
  EXPECT_EQ(r.git({"status", "--porcelain"}), "D  gone.txt\nM  keep.txt\nA  new/deep/file.txt\n");
  EXPECT_EQ(r.git({"diff", "--name-status"}), "");
  // No untracked file outside the ignore rules may be left behind.
  EXPECT_EQ(r.git({"ls-files", "--others", "--exclude-standard"}), "");
  EXPECT_EQ(r.git({"ls-files", "debug.log"}), "");
  EXPECT_EQ(r.git({"diff", "--cached", "--name-status"}), "D\tgone.txt\nM\tkeep.txt\nA\tnew/deep/file.txt\n");
}

TEST(StageAll, CleanTreeIsUnchanged) {
  TempRepo r;
  r.commit_file("a.txt", "a\n");
  ASSERT_TRUE(repo::stage_all(r.str()));
  EXPECT_EQ(r.git({"status", "--porcelain"}), "");
}

TEST(Commit, OnBranchUnbornAndDetached) {
  TempRepo r;
  // Unborn: a root commit that creates the branch HEAD names.
  r.write("a.txt", "a\n");
  ASSERT_TRUE(repo::stage_all(r.str()));
  auto first = repo::commit(r.str(), "first");
  ASSERT_TRUE(first) << first.error().message();
  const std::string first_id = r.head_id();
  EXPECT_EQ(*first, first_id.substr(0, 7));
  // rev-list --parents prints a commit's parents after its id, so a root commit's line is exactly
  // its id and a newline.
  EXPECT_EQ(r.git({"rev-list", "--parents", "-1", "HEAD"}), first_id + "\n");
  // The unborn branch main now exists and points at the root commit.
  EXPECT_EQ(trim_nl(r.git({"rev-parse", "main"})), first_id);

  // On a branch: the branch moves and the parent is the old tip.
  r.write("a.txt", "b\n");
  ASSERT_TRUE(repo::stage_all(r.str()));
  auto second = repo::commit(r.str(), "second");
  ASSERT_TRUE(second);
  EXPECT_EQ(trim_nl(r.git({"rev-parse", "HEAD^"})), first_id);
  EXPECT_EQ(trim_nl(r.git({"rev-parse", "main"})), r.head_id());

  // Detached: HEAD moves alone.
  const std::string main_tip = r.head_id();
  r.git({"checkout", "-q", "--detach", "HEAD"});
  r.write("a.txt", "c\n");
  ASSERT_TRUE(repo::stage_all(r.str()));
  auto third = repo::commit(r.str(), "third");
  ASSERT_TRUE(third);
  EXPECT_EQ(trim_nl(r.git({"rev-parse", "HEAD^"})), main_tip);
  EXPECT_EQ(trim_nl(r.git({"rev-parse", "main"})), main_tip);
  // symbolic-ref -q exits non-zero while HEAD is detached, so the commit did not reattach HEAD to
  // a branch.
  EXPECT_NE(r.git_result({"symbolic-ref", "-q", "HEAD"}).exit_code, 0);
}

TEST(Commit, MessageIsStoredExactly) {
  TempRepo r;
  const std::string message = "\n\n  summary line  \n\nbody\n\n";
  r.write("a.txt", "a\n");
  ASSERT_TRUE(repo::stage_all(r.str()));
  ASSERT_TRUE(repo::commit(r.str(), message));
  // cat-file prints the headers, a blank line, then the message; everything after the first blank
  // line must equal the message byte for byte, leading blank lines, inner spaces and trailing
  // newlines included.
  EXPECT_EQ(r.git({"cat-file", "commit", "HEAD"}).substr(r.git({"cat-file", "commit", "HEAD"}).find("\n\n") + 2),
            message);
}

TEST(Commit, Failures) {
  // White space only fails first, even outside any repository.
  const std::string outside = testsupport::make_temp_dir("plain").string();
  // Empty, spaces only, and tabs, carriage returns and newlines mixed: all count as blank, and
  // outside is a plain directory, so this check runs before any repository lookup.
  for (const std::string message : {"", "   ", " \n\t\r\n "}) {
    auto r = repo::commit(outside, message);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), "empty commit message");
  }
  auto none = repo::commit(outside, "msg");
  ASSERT_FALSE(none);
  // With a real message the lookup runs and fails, naming the directory it started from.
  EXPECT_EQ(none.error().message(), "no git repository at or above " + outside);
}

TEST(Commit, MissingIdentityCommitsNothing) {
  // Only user.name is set, so the email is missing; no commit may appear and the staged entries
  // stay as they were.
  TempRepo r(testsupport::Identity::Missing);
  r.git({"config", "user.name", "Only Name"});
  r.write("a.txt", "a\n");
  ASSERT_TRUE(repo::stage_all(r.str()));
  const std::string index_before = r.git({"ls-files", "-s"});
  auto result = repo::commit(r.str(), "msg");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message(), "no committer identity \xE2\x80\x94 set user.name and user.email");
  EXPECT_FALSE(r.git_result({"rev-parse", "-q", "--verify", "HEAD"}).exit_code == 0);
  EXPECT_EQ(r.git({"ls-files", "-s"}), index_before);
}

TEST(Commit, ConflictedIndexIsRefused) {
  TempRepo r;
  r.commit_file("f.txt", "base\n");
  r.git({"checkout", "-q", "-b", "other"});
  r.commit_file("f.txt", "other\n");
  r.git({"checkout", "-q", "main"});
  r.commit_file("f.txt", "mine\n");
  // Both branches changed f.txt from base, so the merge stops with f.txt in conflict.
  EXPECT_NE(r.git_result({"merge", "other"}).exit_code, 0);
  const std::string head = r.head_id();
  auto result = repo::commit(r.str(), "merge");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message(), "resolve conflicts before committing: f.txt");
  EXPECT_EQ(r.head_id(), head);
}

// An index entry whose object is missing makes no tree, as git's commit
// refuses it; a submodule's commit is no object of this repository.
TEST(Commit, AnEntryWhoseObjectIsMissingIsRefused) {
  TempRepo r;
  r.commit_file("f.txt", "f\n");
  const std::string missing = "0123456789abcdef0123456789abcdef01234567";
  // Mode 160000 records a commit of another repository, so its object need not exist here; the
  // commit is accepted and ls-tree shows the entry as given.
  r.git({"update-index", "--add", "--cacheinfo", "160000," + missing + ",sub"});
  r.write("g.txt", "g\n");
  r.git({"add", "g.txt"});
  ASSERT_TRUE(repo::commit(r.str(), "with a submodule"));
  EXPECT_EQ(r.git({"ls-tree", "HEAD", "sub"}), "160000 commit " + missing + "\tsub\n");

  // The same id with a regular file mode must name a blob of this repository; git commit refuses
  // it, and repo::commit must refuse too, naming mode, id and path, with HEAD unchanged.
  r.git({"update-index", "--add", "--cacheinfo", "100644," + missing + ",gone.txt"});
  const std::string head = r.head_id();
  EXPECT_NE(r.git_result({"commit", "-q", "-m", "git refuses"}).exit_code, 0);
  const auto result = repo::commit(r.str(), "refused");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message(), "invalid object 100644 " + missing + " for 'gone.txt'");
  EXPECT_EQ(r.head_id(), head);
}

}  // namespace
