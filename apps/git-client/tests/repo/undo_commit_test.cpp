// Undoing the last commit and amending it, against git on a copy of the
// same repository: `git reset --soft HEAD~1` and `git commit --amend`.

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "repo/commit.hpp"
#include "support/repo_builder.hpp"
#include "support/sandbox.hpp"

namespace {

namespace fs = std::filesystem;
using testsupport::RepoState;
using testsupport::TempRepo;

// Everything of a repository that either operation could change, beside the
// committer's time (and so the id of a new commit).
std::string described(const TempRepo& r) {
  // Concatenates the last commit's tree and parent ids, its author with raw date and its full
  // message, the branch HEAD names, every index entry with mode and blob id, the porcelain status
  // including each untracked file, and the text of f.txt; --no-optional-locks stops status from
  // rewriting the index while it is being described.
  return r.git({"log", "-1", "--date=raw", "--format=%T %P%n%an <%ae> %ad%n%B", "HEAD"}) +
         r.git({"symbolic-ref", "-q", "HEAD"}) +
         r.git({"ls-files", "--stage"}) +
         r.git({"--no-optional-locks", "status", "--porcelain", "--untracked-files=all"}) + r.read("f.txt");
}

// A clone with two commits of its own on top of its upstream, a staged and
// an unstaged change.
TempRepo ahead_of_upstream(const TempRepo& origin) {
  // The base commit is the upstream state, so the clone's two commits "one" and "two" are the only
  // ones not yet on origin/main.
  origin.commit_file("f.txt", "base\n", "base");
  TempRepo r = TempRepo::clone_of(origin);
  r.commit_file("f.txt", "one\n", "one");
  r.commit_file("g.txt", "g\n", "two\n\nwith a body");
  // Staging "staged" and then writing "unstaged" leaves HEAD, index and work tree all different,
  // so an undo or amend that touched the index or work tree would show in described().
  r.write("f.txt", "staged\n");
  r.git({"add", "f.txt"});
  r.write("f.txt", "unstaged\n");
  return r;
}

TEST(UndoCommit, IsGitResetSoftOfOneCommit) {
  TempRepo origin;
  TempRepo r = ahead_of_upstream(origin);
  // The copy is taken before the operation so that git itself can run the same command on an
  // identical repository for comparison.
  TempRepo oracle = TempRepo::copy_of(r);
  const std::string head = r.head_id();

  const auto undone = repo::undo_commit(r.str());
  ASSERT_TRUE(undone.has_value()) << undone.error().message();
  // The reported id is the first seven characters of the undone commit, and the message keeps
  // git's final newline.
  EXPECT_EQ(undone->id, head.substr(0, 7));
  EXPECT_EQ(undone->message, "two\n\nwith a body\n");
  oracle.git({"reset", "--soft", "HEAD~1"});
  EXPECT_EQ(described(r), described(oracle));
  // A soft reset makes no new commit, so here even the ids must match, unlike the amend test,
  // where the committer time makes them differ.
  EXPECT_EQ(r.head_id(), oracle.head_id());

  // Once more: the next commit is still not on the upstream.
  ASSERT_TRUE(repo::undo_commit(r.str()).has_value());
  oracle.git({"reset", "--soft", "HEAD~1"});
  EXPECT_EQ(described(r), described(oracle));
}

// A merge stopped before its commit, as `git merge --no-commit` leaves it.
void merge_in_progress(const TempRepo& r) {
  r.commit_file("f.txt", "base\n");
  r.git({"checkout", "-q", "-b", "side"});
  r.commit_file("g.txt", "side\n");
  r.git({"checkout", "-q", "main"});
  r.commit_file("h.txt", "main\n");
  r.git({"merge", "--no-commit", "--no-ff", "side"});
}

TEST(UndoCommit, RefusalsChangeNothing) {
  struct Case {
    const char* name;
    std::function<void(const TempRepo& r)> make;
    std::string message;
  };
  // Each case starts from a fresh repository; the root case has exactly one commit, so there is no
  // parent to reset to.
  const std::vector<Case> cases = {
      {"unborn", [](const TempRepo& r) { r.write("f.txt", "x\n"); }, "nothing to undo: the branch has no commit yet"},
      {"root commit", [](const TempRepo& r) { r.commit_file("f.txt", "x\n"); }, "cannot undo the root commit"},
      {"merge in progress", merge_in_progress, "cannot undo a commit during a merge"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempRepo r;
    c.make(r);
    // Snapshot taken after setup, so a refusal must leave every part of the repository as it was.
    const RepoState before = RepoState::of(r);
    const auto undone = repo::undo_commit(r.str());
    ASSERT_FALSE(undone.has_value());
    EXPECT_EQ(undone.error().message(), c.message);
    EXPECT_EQ(RepoState::of(r), before);
  }
}

TEST(UndoCommit, IsRefusedForACommitItsUpstreamHas) {
  TempRepo origin;
  origin.commit_file("f.txt", "base\n", "base");
  origin.commit_file("f.txt", "next\n", "next");
  TempRepo r = TempRepo::clone_of(origin);
  const RepoState before = RepoState::of(r);
  const auto undone = repo::undo_commit(r.str());
  ASSERT_FALSE(undone.has_value());
  // The clone's HEAD is origin/main itself, so the refusal names the abbreviated id and the
  // remote-tracking branch, joined by an em dash.
  EXPECT_EQ(undone.error().message(), r.head_id().substr(0, 7) + " is already on origin/main \u2014 not undone");
  EXPECT_EQ(RepoState::of(r), before);
}

TEST(Amend, IsGitCommitAmend) {
  struct Case {
    const char* name;
    bool stage;
  };
  for (const Case c : {Case{"with staged changes", true}, Case{"reword, nothing staged", false}}) {
    SCOPED_TRACE(c.name);
    TempRepo origin;
    TempRepo r = ahead_of_upstream(origin);
    // Unstaging puts the index back at HEAD, so the amend only rewords; the work tree keeps
    // "unstaged".
    if (!c.stage) r.git({"reset", "-q"});
    TempRepo oracle = TempRepo::copy_of(r);

    const auto amended = repo::commit(r.str(), "reworded\n\nnew body\n", repo::Amend::Yes);
    ASSERT_TRUE(amended.has_value()) << amended.error().message();
    // git is given the message without a final newline and stores it with one, matching what
    // repo::commit received.
    oracle.git({"commit", "-q", "--amend", "-m", "reworded\n\nnew body"});
    EXPECT_EQ(described(r), described(oracle));
    EXPECT_NE(described(r).find("reworded"), std::string::npos);
    // The reflog subject must read as git's own amend writes it: "commit (amend): " plus the
    // message's first line.
    EXPECT_EQ(r.git({"log", "-g", "-1", "--format=%gs", "HEAD"}), "commit (amend): reworded\n");
  }
}

TEST(Amend, StartsFromTheLastMessageAndWarnsWhenTheUpstreamHasIt) {
  TempRepo origin;
  TempRepo r = ahead_of_upstream(origin);
  auto start = repo::start_amend(r.str());
  ASSERT_TRUE(start.has_value());
  EXPECT_EQ(start->message, "two\n\nwith a body\n");
  EXPECT_FALSE(start->published_on);

  // As a push would leave it.
  r.git({"update-ref", "refs/remotes/origin/main", "HEAD"});
  start = repo::start_amend(r.str());
  ASSERT_TRUE(start.has_value());
  EXPECT_EQ(start->published_on, "origin/main");
}

TEST(Amend, RunsTheCommitHooks) {
  TempRepo r;
  r.commit_file("f.txt", "one\n", "first");
  const fs::path hook = r.path() / ".git/hooks/commit-msg";
  r.write(".git/hooks/commit-msg", "#!/bin/sh\nprintf '\\nChecked-by: hook\\n' >> \"$1\"\n");
  // git skips hooks that are not executable, so the hook only runs once these bits are set.
  fs::permissions(hook, fs::perms::owner_all);
  ASSERT_TRUE(repo::commit(r.str(), "second", repo::Amend::Yes).has_value());
  // The hook's trailer line has to end up after the new message, showing that the amend passed its
  // message through commit-msg.
  EXPECT_EQ(r.git({"log", "-1", "--format=%B"}), "second\nChecked-by: hook\n\n");
  // One commit still: the amend replaced the only commit instead of adding a second.
  EXPECT_EQ(r.git({"rev-list", "--count", "HEAD"}), "1\n");
}

TEST(Amend, RefusalsChangeNothing) {
  struct Case {
    const char* name;
    std::function<void(const TempRepo&)> make;
    std::string message;
  };
  // The unborn case stages a file, so the refusal is not for want of changes to commit.
  const std::vector<Case> cases = {
      {"unborn",
       [](const TempRepo& r) {
         r.write("f.txt", "x\n");
         r.git({"add", "f.txt"});
       },
       "nothing to amend: the branch has no commit yet"},
      {"merge in progress", merge_in_progress, "cannot amend during a merge"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempRepo r;
    c.make(r);
    const RepoState before = RepoState::of(r);
    const auto amended = repo::commit(r.str(), "message", repo::Amend::Yes);
    ASSERT_FALSE(amended.has_value());
    EXPECT_EQ(amended.error().message(), c.message);
    EXPECT_EQ(RepoState::of(r), before);
    // start_amend must refuse with the very same message as the amending commit.
    const auto start = repo::start_amend(r.str());
    ASSERT_FALSE(start.has_value());
    EXPECT_EQ(start.error().message(), c.message);
  }
}

}  // namespace
