#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "repo/branches.hpp"
#include "support/repo_builder.hpp"
#include "support/sandbox.hpp"

namespace {

using repo::Checkout;
using testsupport::TempRepo;

std::string trim_nl(std::string s) {
  while (!s.empty() && s.back() == '\n') s.pop_back();
  return s;
}

std::string rev(const TempRepo& r, const std::string& what) { return trim_nl(r.git({"rev-parse", what})); }

// The symbolic target of HEAD, or "detached".
std::string head_ref(const TempRepo& r) {
  auto result = r.git_result({"symbolic-ref", "-q", "HEAD"});
  return result.exit_code == 0 ? trim_nl(result.out) : "detached";
}

// Everything a refused operation must leave alone.
struct State {
  std::string head;
  std::string head_ref;
  std::string refs;
  std::string index;
  std::string status;
  std::string stashes;
  std::vector<std::string> files;

  friend bool operator==(const State&, const State&) = default;
};

void PrintTo(const State& s, std::ostream* os) {
  *os << "HEAD " << s.head << " (" << s.head_ref << ")\nrefs:\n" << s.refs << "index:\n" << s.index << "status:\n"
      << s.status << "stashes:\n" << s.stashes;
  for (const auto& f : s.files) *os << "file: " << f;
}

State state_of(const TempRepo& r, const std::vector<std::string>& files) {
  State s{trim_nl(r.git_result({"rev-parse", "-q", "--verify", "HEAD"}).out),
          head_ref(r),
          r.git({"for-each-ref", "--format=%(refname) %(objectname)"}),
          r.git({"ls-files", "-s"}),
          r.git({"status", "--porcelain", "--untracked-files=all"}),
          r.git({"stash", "list"}),
          {}};
  for (const auto& f : files) s.files.push_back(r.exists(f) ? r.read(f) : "<absent>");
  return s;
}

// main with two commits and a branch "other" that changes f.txt, checked out on main.
TempRepo two_branches() {
  TempRepo r;
  r.commit_file("f.txt", "base\n", "base");
  r.git({"branch", "other"});
  r.git({"checkout", "-q", "other"});
  r.commit_file("f.txt", "other\n", "on other");
  r.commit_file("only-other.txt", "o\n", "more on other");
  r.git({"checkout", "-q", "main"});
  return r;
}

template <class T>
void expect_error(const util::Result<T>& result, const std::string& message) {
  ASSERT_FALSE(result) << "expected: " << message;
  EXPECT_EQ(result.error().message(), message);
}

TEST(Branches, NoRepository) {
  const std::string dir = testsupport::make_temp_dir("plain").string();
  const std::string expected = "no git repository at or above " + dir;
  expect_error(repo::create_branch(dir, "x", std::nullopt, Checkout::Yes), expected);
  expect_error(repo::checkout_branch(dir, "x"), expected);
  expect_error(repo::delete_branch(dir, "x"), expected);
  expect_error(repo::apply_stash(dir, 0), expected);
  auto saved = repo::save_stash(dir, "m");
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().message(), expected);
}

TEST(CreateBranch, AtHeadAndCheckedOut) {
  TempRepo r = two_branches();
  ASSERT_TRUE(repo::create_branch(r.str(), "feature", std::nullopt, Checkout::Yes));
  EXPECT_EQ(rev(r, "feature"), rev(r, "main"));
  EXPECT_EQ(head_ref(r), "refs/heads/feature");
}

TEST(CreateBranch, AtStartPointWithoutCheckout) {
  TempRepo r = two_branches();
  ASSERT_TRUE(repo::create_branch(r.str(), "from-other", "other~1", Checkout::No));
  EXPECT_EQ(rev(r, "from-other"), rev(r, "other~1"));
  EXPECT_EQ(head_ref(r), "refs/heads/main");
  EXPECT_EQ(r.git({"status", "--porcelain"}), "");
}

// Names that are not branch names, and branch names that exist, are refused
// without creating or moving anything.
TEST(CreateBranch, RefusedNamesChangeNothing) {
  TempRepo r = two_branches();
  const State before = state_of(r, {"f.txt"});
  struct Row {
    std::string name;
    std::optional<std::string> start;
    std::string message;
  };
  const std::vector<Row> rows = {
      {"", std::nullopt, "empty branch name"},
      {"   ", std::nullopt, "empty branch name"},
      {" \t\n", std::nullopt, "empty branch name"},
      {"other", "main", "create branch other"},  // exists: not moved to main
      {"main", std::nullopt, "create branch main"},
      {"..", std::nullopt, "create branch .."},
      {"-x", std::nullopt, "create branch -x"},
      {"topic.lock", std::nullopt, "create branch topic.lock"},
      {"has space", std::nullopt, "create branch has space"},
      {" padded", std::nullopt, "create branch  padded"},
      {"HEAD", std::nullopt, "create branch HEAD"},
      {"x", "no-such-rev", "bad start point no-such-rev"},
      {"x", "", "bad start point "},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(fmt::format("'{}'", row.name));
    expect_error(repo::create_branch(r.str(), row.name, row.start, Checkout::Yes), row.message);
  }
  EXPECT_EQ(state_of(r, {"f.txt"}), before);
}

TEST(CreateBranch, UnbornBranchHasNoHead) {
  TempRepo r;
  r.write("a.txt", "a\n");
  expect_error(repo::create_branch(r.str(), "x", std::nullopt, Checkout::Yes), "no HEAD to branch from");
  EXPECT_EQ(r.git({"for-each-ref"}), "");
}

// The branch is made first; when its check-out is refused it stays, and the
// local change that refused it is kept.
TEST(CreateBranch, FailedCheckoutKeepsTheBranch) {
  TempRepo r = two_branches();
  r.write("f.txt", "local edit\n");
  const std::string main_tip = rev(r, "main");
  expect_error(repo::create_branch(r.str(), "topic", "other", Checkout::Yes),
               "checkout would overwrite local changes to f.txt \u2014 commit or stash them first");
  EXPECT_EQ(rev(r, "topic"), rev(r, "other"));
  EXPECT_EQ(head_ref(r), "refs/heads/main");
  EXPECT_EQ(rev(r, "HEAD"), main_tip);
  EXPECT_EQ(r.read("f.txt"), "local edit\n");
}

TEST(CheckoutBranch, LocalBranchAttachesHead) {
  TempRepo r = two_branches();
  r.write("untracked.txt", "kept\n");
  ASSERT_TRUE(repo::checkout_branch(r.str(), "other"));
  EXPECT_EQ(head_ref(r), "refs/heads/other");
  EXPECT_EQ(r.read("f.txt"), "other\n");
  EXPECT_TRUE(r.exists("only-other.txt"));
  EXPECT_EQ(r.git({"status", "--porcelain"}), "?? untracked.txt\n");

  ASSERT_TRUE(repo::checkout_branch(r.str(), "main"));
  EXPECT_EQ(head_ref(r), "refs/heads/main");
  EXPECT_FALSE(r.exists("only-other.txt"));
  EXPECT_EQ(r.read("untracked.txt"), "kept\n");
}

TEST(CheckoutBranch, OtherRevisionsDetach) {
  TempRepo r = two_branches();
  r.git({"update-ref", "refs/remotes/origin/main", rev(r, "other~1")});
  r.git({"tag", "-a", "-m", "release", "v1", "other"});

  ASSERT_TRUE(repo::checkout_branch(r.str(), "origin/main"));
  EXPECT_EQ(head_ref(r), "detached");
  EXPECT_EQ(rev(r, "HEAD"), rev(r, "origin/main"));
  EXPECT_EQ(r.git({"status", "--porcelain"}), "");

  ASSERT_TRUE(repo::checkout_branch(r.str(), "v1"));
  EXPECT_EQ(head_ref(r), "detached");
  EXPECT_EQ(rev(r, "HEAD"), rev(r, "other"));

  const std::string main_id = rev(r, "main");
  ASSERT_TRUE(repo::checkout_branch(r.str(), main_id));
  EXPECT_EQ(head_ref(r), "detached");
  EXPECT_EQ(rev(r, "HEAD"), main_id);
  EXPECT_EQ(r.read("f.txt"), "base\n");
  EXPECT_EQ(r.git({"status", "--porcelain"}), "");
}

// Local work that the target tree would overwrite refuses the check-out;
// the work tree, the index and HEAD stay exactly as they were.
TEST(CheckoutBranch, LocalChangesInTheWayChangeNothing) {
  struct Row {
    std::string name;
    std::function<void(TempRepo&)> local;
    std::string named;
  };
  const std::vector<Row> rows = {
      {"ModifiedFile", [](TempRepo& r) { r.write("f.txt", "unsaved work\n"); }, "f.txt"},
      {"StagedFile",
       [](TempRepo& r) {
         r.write("f.txt", "staged work\n");
         r.git({"add", "f.txt"});
         r.write("f.txt", "and more\n");
       },
       "f.txt"},
      {"UntrackedFileInTheWay", [](TempRepo& r) { r.write("only-other.txt", "mine, not tracked\n"); },
       "only-other.txt"},
      {"Both",
       [](TempRepo& r) {
         r.write("f.txt", "unsaved work\n");
         r.write("only-other.txt", "mine, not tracked\n");
       },
       "f.txt, only-other.txt"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    TempRepo r = two_branches();
    row.local(r);
    const State before = state_of(r, {"f.txt", "only-other.txt"});
    // git refuses the same check-out.
    EXPECT_NE(r.git_result({"checkout", "-q", "other"}).exit_code, 0);
    EXPECT_EQ(state_of(r, {"f.txt", "only-other.txt"}), before);
    expect_error(repo::checkout_branch(r.str(), "other"),
                 "checkout would overwrite local changes to " + row.named + " \u2014 commit or stash them first");
    EXPECT_EQ(state_of(r, {"f.txt", "only-other.txt"}), before);
  }
}

TEST(CheckoutBranch, UnknownNameChangesNothing) {
  TempRepo r = two_branches();
  const State before = state_of(r, {"f.txt"});
  expect_error(repo::checkout_branch(r.str(), "no-such-branch"), "no such branch no-such-branch");
  expect_error(repo::checkout_branch(r.str(), ""), "no such branch ");
  EXPECT_EQ(state_of(r, {"f.txt"}), before);
}

// Git allows any bytes in a reference name; one that is not UTF-8 is refused
// before the work tree moves.
TEST(CheckoutBranch, NonUtf8ReferenceNameChangesNothing) {
  TempRepo r = two_branches();
  const std::string name = "caf\xE9";
  r.git({"update-ref", "refs/heads/" + name, rev(r, "other")});
  const State before = state_of(r, {"f.txt", "only-other.txt"});
  expect_error(repo::checkout_branch(r.str(), name), "branch ref name is not valid UTF-8");
  EXPECT_EQ(state_of(r, {"f.txt", "only-other.txt"}), before);
}

// Whether a branch may go is what `git branch -d` decides on a repository
// built the same way: its tip must be in its upstream when that resolves,
// otherwise in HEAD. A refusal leaves everything as it was.
TEST(DeleteBranch, OnlyWhatGitBranchDDeletes) {
  struct Case {
    std::string name;
    std::function<void(TempRepo&)> build;  // leaves a branch "topic" behind
    bool deleted;
  };
  // main has two commits; topic is made by each case.
  const auto upstream_at = [](TempRepo& r, const std::string& commit) {
    r.git({"config", "remote.origin.url", "/nowhere"});
    r.git({"config", "remote.origin.fetch", "+refs/heads/*:refs/remotes/origin/*"});
    r.git({"update-ref", "refs/remotes/origin/topic", commit});
    r.git({"branch", "-q", "--set-upstream-to=origin/topic", "topic"});
  };
  const auto ahead_of_main = [](TempRepo& r) {
    r.git({"checkout", "-q", "-b", "topic"});
    r.commit_file("t.txt", "t\n", "only on topic");
    r.git({"checkout", "-q", "main"});
  };
  const std::vector<Case> cases = {
      {"behind HEAD", [](TempRepo& r) { r.git({"branch", "topic", "main~1"}); }, true},
      {"at HEAD", [](TempRepo& r) { r.git({"branch", "topic"}); }, true},
      {"ahead of HEAD, no upstream", ahead_of_main, false},
      {"ahead of HEAD, in its upstream",
       [&](TempRepo& r) {
         ahead_of_main(r);
         upstream_at(r, rev(r, "topic"));
       },
       true},
      {"in HEAD, not in its upstream",
       [&](TempRepo& r) {
         r.git({"branch", "topic"});
         upstream_at(r, rev(r, "main~1"));
       },
       false},
      {"ahead of HEAD, upstream configured but never fetched",
       [&](TempRepo& r) {
         ahead_of_main(r);
         r.git({"config", "branch.topic.remote", "origin"});
         r.git({"config", "branch.topic.merge", "refs/heads/topic"});
       },
       false},
      {"detached HEAD that contains it",
       [&](TempRepo& r) {
         ahead_of_main(r);
         r.git({"checkout", "-q", "--detach", "topic"});
       },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempRepo ours, oracle;
    for (TempRepo* r : {&ours, &oracle}) {
      r->commit_file("f.txt", "one\n", "first");
      r->commit_file("f.txt", "two\n", "second");
      c.build(*r);
    }
    ASSERT_EQ(oracle.git_result({"branch", "-d", "topic"}).exit_code == 0, c.deleted) << "the oracle disagrees";
    const State before = state_of(ours, {"f.txt"});
    auto result = repo::delete_branch(ours.str(), "topic");
    if (c.deleted) {
      ASSERT_TRUE(result) << result.error().chain();
      EXPECT_EQ(ours.git({"branch", "--list", "topic"}), "");
    } else {
      expect_error(result, "branch topic is not fully merged");
      EXPECT_EQ(state_of(ours, {"f.txt"}), before);
    }
  }
}

TEST(DeleteBranch, Refusals) {
  TempRepo r = two_branches();
  r.git({"update-ref", "refs/remotes/origin/main", rev(r, "main")});
  r.git({"branch", "elsewhere"});
  const auto linked = testsupport::make_temp_dir("linked") / "wt";
  r.git({"worktree", "add", "-q", linked.string(), "elsewhere"});
  const State before = state_of(r, {"f.txt"});

  expect_error(repo::delete_branch(r.str(), "main"), "cannot delete the checked-out branch main");
  expect_error(repo::delete_branch(r.str(), "origin/main"), "no such local branch origin/main");
  expect_error(repo::delete_branch(r.str(), "nope"), "no such local branch nope");
  expect_error(repo::delete_branch(r.str(), "elsewhere"), "delete branch elsewhere");
  EXPECT_EQ(state_of(r, {"f.txt"}), before);
}

TEST(DeleteBranch, UnbornHeadNamesNoBranch) {
  TempRepo r;
  expect_error(repo::delete_branch(r.str(), "main"), "no such local branch main");
}

TEST(SaveStash, StashesTrackedChangesOnly) {
  TempRepo r = two_branches();
  r.write("f.txt", "work\n");
  r.write("untracked.txt", "stays\n");
  auto id = repo::save_stash(r.str(), "my work");
  ASSERT_TRUE(id) << id.error().chain();
  EXPECT_EQ(*id, rev(r, "stash@{0}").substr(0, 7));
  EXPECT_EQ(r.git({"stash", "list"}), "stash@{0}: On main: my work\n");
  EXPECT_EQ(r.read("f.txt"), "base\n");
  EXPECT_EQ(r.git({"status", "--porcelain"}), "?? untracked.txt\n");
}

TEST(SaveStash, Refusals) {
  TempRepo r = two_branches();
  const State clean = state_of(r, {"f.txt"});
  auto nothing = repo::save_stash(r.str(), "m");
  ASSERT_FALSE(nothing);
  EXPECT_EQ(nothing.error().message(), "No local changes to save");
  EXPECT_EQ(state_of(r, {"f.txt"}), clean);

  r.write("new.txt", "only untracked\n");
  const State untracked = state_of(r, {"new.txt"});
  auto only_untracked = repo::save_stash(r.str(), "m");
  ASSERT_FALSE(only_untracked);
  EXPECT_EQ(only_untracked.error().message(), "No local changes to save");
  EXPECT_EQ(state_of(r, {"new.txt"}), untracked);

  // An ignored file is nothing to stash, even with the untracked ones.
  r.remove("new.txt");
  r.write(".git/info/exclude", "*.log\n");
  r.write("build.log", "ignored\n");
  const State ignored = state_of(r, {"build.log"});
  auto only_ignored = repo::save_stash(r.str(), "", repo::StashUntracked::Yes);
  ASSERT_FALSE(only_ignored);
  EXPECT_EQ(only_ignored.error().message(), "No local changes to save");
  EXPECT_EQ(state_of(r, {"build.log"}), ignored);

  TempRepo anonymous(testsupport::Identity::Missing);
  anonymous.write("f.txt", "base\n");
  anonymous.git({"add", "f.txt"});
  anonymous.git({"-c", "user.name=U", "-c", "user.email=u@example.com", "commit", "-q", "-m", "base"});
  anonymous.write("f.txt", "work\n");
  auto no_identity = repo::save_stash(anonymous.str(), "m");
  ASSERT_FALSE(no_identity);
  EXPECT_EQ(no_identity.error().message(), "no identity \xE2\x80\x94 set user.name and user.email");
  EXPECT_EQ(anonymous.read("f.txt"), "work\n");
  EXPECT_EQ(anonymous.git({"stash", "list"}), "");
}

// What `git stash push` leaves: the stash commit with its parents' trees and
// message, and the index and the work tree after it.
struct Pushed {
  std::string message;
  std::vector<std::string> trees;  // the stash's, then each parent's
  std::string index;
  std::string status;
  std::vector<std::string> files;  // every path under the work tree, with its content
  friend bool operator==(const Pushed&, const Pushed&) = default;
};

void PrintTo(const Pushed& p, std::ostream* os) {
  *os << "message: " << p.message << "\ntrees:";
  for (const auto& t : p.trees) *os << " " << t;
  *os << "\nindex:\n" << p.index << "status:\n" << p.status;
  for (const auto& f : p.files) *os << "file: " << f << "\n";
}

Pushed pushed(const TempRepo& r) {
  Pushed p;
  // libgit2 ends the message with a line break, which git's stash leaves out.
  p.message = trim_nl(r.git({"log", "-1", "--format=%B", "stash@{0}"}));
  p.trees.push_back(rev(r, "stash@{0}^{tree}"));
  const std::string parents = trim_nl(r.git({"log", "-1", "--format=%P", "stash@{0}"}));
  for (std::size_t start = 0; start < parents.size();) {
    const std::size_t end = std::min(parents.find(' ', start), parents.size());
    p.trees.push_back(rev(r, parents.substr(start, end - start) + "^{tree}"));
    start = end + 1;
  }
  p.index = r.git({"ls-files", "-s"});
  p.status = r.git({"status", "--porcelain", "--untracked-files=all", "--ignored"});
  for (const auto& entry : std::filesystem::recursive_directory_iterator(r.path())) {
    const std::string rel = entry.path().lexically_relative(r.path()).string();
    if (rel == ".git" || rel.starts_with(".git/")) continue;
    p.files.push_back(rel + (entry.is_regular_file() ? ": " + r.read(rel) : "/"));
  }
  std::ranges::sort(p.files);
  return p;
}

TEST(SaveStash, MatchesGitStashPush) {
  struct Row {
    const char* message;
    repo::StashUntracked untracked;
    std::vector<std::string> git_args;
  };
  const std::vector<Row> rows = {
      {"", repo::StashUntracked::No, {}},
      {"  ", repo::StashUntracked::No, {}},
      {"my work", repo::StashUntracked::No, {"-m", "my work"}},
      {"", repo::StashUntracked::Yes, {"-u"}},
      {"with new files", repo::StashUntracked::Yes, {"-u", "-m", "with new files"}},
  };
  TempRepo base;
  base.commit_file("f.txt", "base\n");
  base.commit_file("g.txt", "g\n", "second line\n\nbody");
  base.write(".gitignore", "*.log\n");
  base.git({"add", ".gitignore"});
  base.git({"commit", "-q", "-m", "ignore logs"});
  base.write("f.txt", "work\n");
  base.write("staged.txt", "staged\n");
  base.git({"add", "staged.txt"});
  base.write("g.txt", "unstaged\n");
  base.write("new.txt", "untracked\n");
  base.write("new dir/inner.txt", "untracked too\n");
  base.write("build.log", "ignored\n");
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.message) + (row.untracked == repo::StashUntracked::Yes ? " -u" : ""));
    TempRepo ours = TempRepo::copy_of(base);
    TempRepo oracle = TempRepo::copy_of(base);
    auto saved = repo::save_stash(ours.str(), row.message, row.untracked);
    ASSERT_TRUE(saved) << saved.error().chain();
    std::vector<std::string> args{"stash", "push", "-q"};
    args.insert(args.end(), row.git_args.begin(), row.git_args.end());
    oracle.git(args);
    EXPECT_EQ(pushed(ours), pushed(oracle));
    EXPECT_EQ(*saved, rev(ours, "stash@{0}").substr(0, 7));
  }
}

// Three stashes, newest first: third, second, first.
TempRepo three_stashes() {
  TempRepo r;
  r.commit_file("f.txt", "base\n");
  r.commit_file("g.txt", "base\n");
  for (const char* name : {"first", "second", "third"}) {
    r.write("f.txt", std::string(name) + "\n");
    r.git({"stash", "push", "-q", "-m", name});
  }
  return r;
}

TEST(ApplyStash, AppliesAndKeepsTheStash) {
  TempRepo r = three_stashes();
  const std::string list = r.git({"stash", "list"});
  ASSERT_TRUE(repo::apply_stash(r.str(), 1));
  EXPECT_EQ(r.read("f.txt"), "second\n");
  EXPECT_EQ(r.git({"status", "--porcelain"}), " M f.txt\n");
  EXPECT_EQ(r.git({"stash", "list"}), list);
}

TEST(ApplyStash, RefusalsChangeNothing) {
  TempRepo r = three_stashes();
  const State clean = state_of(r, {"f.txt", "g.txt"});
  expect_error(repo::apply_stash(r.str(), 5), "git stash apply stash@{5}");
  expect_error(repo::apply_stash(r.str(), 3), "git stash apply stash@{3}");
  EXPECT_EQ(state_of(r, {"f.txt", "g.txt"}), clean);

  // Local changes to the file the stash changes are in the way.
  r.write("f.txt", "local\n");
  r.write("g.txt", "also local\n");
  const State dirty = state_of(r, {"f.txt", "g.txt"});
  expect_error(repo::apply_stash(r.str(), 0), "git stash apply stash@{0}");
  EXPECT_EQ(state_of(r, {"f.txt", "g.txt"}), dirty);
}

TEST(ApplyStash, ConflictWithHeadChangesNothing) {
  TempRepo r = three_stashes();
  r.commit_file("f.txt", "committed since\n");
  const State before = state_of(r, {"f.txt", "g.txt"});
  expect_error(repo::apply_stash(r.str(), 0), "git stash apply stash@{0}");
  EXPECT_EQ(state_of(r, {"f.txt", "g.txt"}), before);
}

}  // namespace

namespace {

// What a stash leaves behind and what it holds, compared by content so that
// two repositories built the same way match.
struct StashOutcome {
  std::string index;
  std::string status;
  std::string work_tree_tree;
  std::string index_tree;
  std::string last_reflog;
  std::vector<std::string> files;

  friend bool operator==(const StashOutcome&, const StashOutcome&) = default;
};

void PrintTo(const StashOutcome& s, std::ostream* os) {
  *os << "index:\n" << s.index << "status:\n" << s.status << "stash tree:\n" << s.work_tree_tree
      << "stash index tree:\n" << s.index_tree << "reflog: " << s.last_reflog << "\n";
  for (const auto& f : s.files) *os << "file: " << f;
}

StashOutcome stash_outcome(const TempRepo& r, const std::vector<std::string>& files) {
  StashOutcome s{r.git({"ls-files", "-s"}), r.git({"status", "--porcelain", "--untracked-files=all"}), "", "", "",
                 {}};
  if (r.git_result({"rev-parse", "-q", "--verify", "refs/stash"}).exit_code == 0) {
    s.work_tree_tree = r.git({"ls-tree", "-r", "stash@{0}"});
    s.index_tree = r.git({"ls-tree", "-r", "stash@{0}^2"});
  }
  s.last_reflog = trim_nl(r.git({"log", "-g", "-1", "--format=%gs", "HEAD"}));
  for (const auto& f : files) s.files.push_back(r.exists(f) ? r.read(f) : "<absent>");
  return s;
}

}  // namespace

TEST(SaveStash, MatchesGitAndAppliesAsGitDoes) {
  struct Row {
    const char* name;
    std::function<void(const TempRepo&)> change;
  };
  const std::vector<Row> rows = {
      {"staged then deleted new file",
       [](const TempRepo& r) {
         r.write("n.txt", "x\n");
         r.git({"add", "n.txt"});
         r.remove("n.txt");
       }},
      {"staged new file, edited again",
       [](const TempRepo& r) {
         r.write("n.txt", "x\n");
         r.git({"add", "n.txt"});
         r.write("n.txt", "y\n");
       }},
      {"staged edit beside a work-tree deletion",
       [](const TempRepo& r) {
         r.write("f.txt", "staged\n");
         r.git({"add", "f.txt"});
         r.remove("only-other.txt");
       }},
      {"staged deletion and an unstaged edit",
       [](const TempRepo& r) {
         r.git({"rm", "-q", "f.txt"});
         r.write("g.txt", "g2\n");
       }},
  };
  const std::vector<std::string> files = {"f.txt", "g.txt", "n.txt", "only-other.txt"};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TempRepo ours;
    TempRepo oracle;
    for (const TempRepo* r : {&ours, &oracle}) {
      r->commit_file("f.txt", "base\n", "base");
      r->commit_file("g.txt", "g\n", "g");
      r->commit_file("only-other.txt", "o\n", "o");
      row.change(*r);
    }
    auto saved = repo::save_stash(ours.str(), "m");
    ASSERT_TRUE(saved) << saved.error().chain();
    oracle.git({"stash", "push", "-q", "-m", "m"});
    EXPECT_EQ(stash_outcome(ours, files), stash_outcome(oracle, files));

    auto applied = repo::apply_stash(ours.str(), 0);
    ASSERT_TRUE(applied) << applied.error().chain();
    oracle.git({"stash", "apply", "-q"});
    EXPECT_EQ(stash_outcome(ours, files), stash_outcome(oracle, files));
  }
}

namespace {

std::string stash_id(const TempRepo& r, std::size_t index) {
  return trim_nl(r.git({"rev-parse", "stash@{" + std::to_string(index) + "}"}));
}

// Pop and drop end as `git stash pop` and `git stash drop` end on an
// identical repository, and touch only the stash the caller saw.
TEST(DropAndPopStash, EndAsGitEndsAndOnlyForTheStashShown) {
  TempRepo ours = three_stashes();
  TempRepo theirs = three_stashes();
  const std::vector<std::string> files{"f.txt", "g.txt"};

  const std::string second = stash_id(ours, 1);
  auto dropped = repo::drop_stash(ours.str(), 1, second);
  ASSERT_TRUE(dropped) << dropped.error().chain();
  EXPECT_EQ(*dropped, "Dropped stash@{1} (" + second.substr(0, 7) + ")");
  theirs.git({"stash", "drop", "-q", "stash@{1}"});
  EXPECT_EQ(ours.git({"stash", "list", "--format=%s"}), theirs.git({"stash", "list", "--format=%s"}));
  // The dropped commit is still there to be brought back.
  EXPECT_EQ(trim_nl(ours.git({"cat-file", "-t", second})), "commit");

  auto popped = repo::pop_stash(ours.str(), 0, stash_id(ours, 0));
  ASSERT_TRUE(popped) << popped.error().chain();
  theirs.git({"stash", "pop", "-q"});
  EXPECT_EQ(ours.git({"stash", "list", "--format=%s"}), theirs.git({"stash", "list", "--format=%s"}));
  EXPECT_EQ(ours.git({"status", "--porcelain"}), theirs.git({"status", "--porcelain"}));
  EXPECT_EQ(ours.read("f.txt"), theirs.read("f.txt"));

  // A stash list that moved since it was shown: nothing is touched.
  ours.git({"checkout", "-q", "--", "."});
  const State before = state_of(ours, files);
  for (const auto& attempt : {repo::drop_stash(ours.str(), 0, second), repo::pop_stash(ours.str(), 0, second),
                              repo::drop_stash(ours.str(), 7, second)}) {
    ASSERT_FALSE(attempt);
    EXPECT_EQ(attempt.error().kind(), util::ErrorKind::ChangedOnDisk);
    EXPECT_TRUE(attempt.error().message().ends_with("changed \u2014 reloaded, try again")) << attempt.error().chain();
  }
  EXPECT_EQ(state_of(ours, files), before);

  // A pop whose apply is refused keeps the stash, as git keeps it.
  ours.write("f.txt", "local\n");
  const State dirty = state_of(ours, files);
  expect_error(repo::pop_stash(ours.str(), 0, stash_id(ours, 0)), "git stash apply stash@{0}");
  EXPECT_EQ(state_of(ours, files), dirty);
}

}  // namespace
