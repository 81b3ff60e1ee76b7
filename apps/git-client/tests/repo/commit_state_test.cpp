// Staging and committing on repository states that users reach with git:
// a merge, cherry-pick or revert waiting for its commit, intent-to-add
// entries, sparse checkouts and embedded repositories. Each row builds a
// repository, copies it, lets git act on the copy and compares the results.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "repo/commit.hpp"
#include "repo/load_snapshot.hpp"
#include "repo/sparse_checkout.hpp"
#include "support/repo_builder.hpp"
#include "support/sandbox.hpp"

namespace {

namespace fs = std::filesystem;
using testsupport::TempRepo;
using testsupport::lines_of;

std::string trim_nl(std::string s) {
  while (!s.empty() && s.back() == '\n') s.pop_back();
  return s;
}

std::string file_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Pseudo-references and state files a commit may have to remove.
std::string state_files(const TempRepo& r) {
  std::string out;
  for (const char* name : {"MERGE_HEAD", "MERGE_MSG", "MERGE_MODE", "CHERRY_PICK_HEAD", "REVERT_HEAD", "AUTO_MERGE",
                           "SQUASH_MSG", "sequencer"})
    if (fs::exists(r.path() / ".git" / name)) out += std::string(name) + " ";
  return out;
}

// What git and the client must agree on after a commit: its tree, parents,
// message and author, the index, the work tree and the state files.
struct Outcome {
  std::string tree, parents, message, author, index, status, state;

  static Outcome of(const TempRepo& r) {
    Outcome o;
    o.tree = r.git({"rev-parse", "HEAD^{tree}"});
    const std::string line = trim_nl(r.git({"rev-list", "--parents", "-1", "HEAD"}));
    o.parents = line.substr(std::min(line.size(), std::size_t{41}));
    o.message = r.git({"log", "-1", "--format=%B"});
    // The date only where git kept one older than the commit (a pick).
    o.author = r.git({"log", "-1", "--format=%an <%ae>"});
    const std::string dates = r.git({"log", "-1", "--format=%ad%n%cd"});
    if (lines_of(dates)[0] != lines_of(dates)[1]) o.author += lines_of(dates)[0];
    o.index = r.git({"ls-files", "-s", "-t"});
    o.status = r.git({"status", "--porcelain=v2", "--untracked-files=all"});
    o.state = state_files(r);
    return o;
  }
};

void expect_same(const Outcome& ours, const Outcome& git) {
  EXPECT_EQ(ours.tree, git.tree);
  EXPECT_EQ(ours.parents, git.parents);
  EXPECT_EQ(ours.message, git.message);
  EXPECT_EQ(ours.author, git.author);
  EXPECT_EQ(ours.index, git.index);
  EXPECT_EQ(ours.status, git.status);
  EXPECT_EQ(ours.state, git.state);
}

// main with "f" changed one way, "side" with it changed another; the merge
// of side into main stops on the conflict.
TempRepo diverged() {
  // Commits from long ago, so that a pick's kept author date can never fall
  // in the same second as the commit that concludes it, however slow the run.
  testsupport::ScopedEnv author_date("GIT_AUTHOR_DATE", "@1000000000 +0000");
  testsupport::ScopedEnv committer_date("GIT_COMMITTER_DATE", "@1000000000 +0000");
  TempRepo r;
  r.commit_file("f.txt", "base\n", "base");
  r.commit_file("keep.txt", "keep\n", "keep");
  r.git({"checkout", "-q", "-b", "side"});
  r.commit_file("f.txt", "side\n", "side change");
  r.commit_file("side-only.txt", "from side\n", "side only");
  r.git({"checkout", "-q", "main"});
  r.commit_file("f.txt", "mine\n", "mine");
  return r;
}

void conflict(const TempRepo& r, const std::vector<std::string>& command) {
  EXPECT_NE(r.git_result(command).exit_code, 0) << "expected a conflict";
}

// A repository with a commit checked out and nothing else but its `.git`,
// as a clone made with --no-checkout leaves it.
void repository_without_files(const fs::path& path) {
  TempRepo inner = TempRepo::at(path);
  fs::create_directories(inner.path());
  inner.git({"init", "-q"});
  inner.git({"config", "user.name", "Inner"});
  inner.git({"config", "user.email", "inner@example.com"});
  inner.commit_file("i.txt", "i\n", "inner");
  fs::remove(inner.path() / "i.txt");
}

enum class Action { StageAndCommit, Commit };

struct Row {
  std::string name;
  std::function<TempRepo()> build;
  Action action;
  // What git runs on the copy before `git commit -q -m <message>` (the
  // status of `git add -A` is not judged: with a sparse checkout it warns).
  std::vector<std::string> commit_extra;
  std::vector<std::string> warnings;
};

const std::string kMessage = "the commit\n\nwith a body\n";

std::vector<Row> rows() {
  return {
      {"MergeResolvedInTheWorkTree",
       [] {
         TempRepo r = diverged();
         conflict(r, {"merge", "side"});
         r.write("f.txt", "resolved\n");
         return r;
       },
       Action::StageAndCommit, {}, {}},
      {"MergeResolvedAndAdded",
       [] {
         TempRepo r = diverged();
         conflict(r, {"merge", "side"});
         r.write("f.txt", "resolved\n");
         r.git({"add", "f.txt"});
         return r;
       },
       Action::Commit, {}, {}},
      {"MergeWithoutCommitNoFastForward",
       [] {
         TempRepo r;
         r.commit_file("a.txt", "a\n", "a");
         r.git({"checkout", "-q", "-b", "side"});
         r.commit_file("b.txt", "b\n", "b");
         r.git({"checkout", "-q", "main"});
         r.git({"merge", "-q", "--no-ff", "--no-commit", "side"});
         return r;
       },
       Action::Commit, {}, {}},
      {"MergeOfTwoBranchesAtOnce",
       [] {
         TempRepo r;
         r.commit_file("a.txt", "a\n", "a");
         r.git({"checkout", "-q", "-b", "one"});
         r.commit_file("one.txt", "1\n", "one");
         r.git({"checkout", "-q", "-b", "two", "main"});
         r.commit_file("two.txt", "2\n", "two");
         r.git({"checkout", "-q", "main"});
         r.commit_file("main.txt", "m\n", "main");
         r.git({"merge", "-q", "--no-commit", "one", "two"});
         return r;
       },
       Action::Commit, {}, {}},
      {"CherryPickKeepsTheAuthor",
       [] {
         TempRepo r = diverged();
         r.git({"checkout", "-q", "side"});
         r.write("f.txt", "picked\n");
         r.git({"-c", "user.name=Original Author", "-c", "user.email=orig@example.com", "commit", "-q", "-a",
                "--date=2001-02-03T04:05:06+0200", "-m", "to pick"});
         r.git({"checkout", "-q", "main"});
         conflict(r, {"cherry-pick", "side"});
         r.write("f.txt", "resolved pick\n");
         return r;
       },
       Action::StageAndCommit, {}, {}},
      {"CherryPickOfSeveralKeepsTheSequencer",
       [] {
         TempRepo r = diverged();
         conflict(r, {"cherry-pick", "side~1", "side"});
         r.write("f.txt", "resolved\n");
         r.git({"add", "f.txt"});
         return r;
       },
       Action::Commit, {}, {}},
      {"Revert",
       [] {
         TempRepo r;
         r.commit_file("f.txt", "one\n", "one");
         r.commit_file("f.txt", "two\n", "two");
         r.commit_file("f.txt", "three\n", "three");
         conflict(r, {"revert", "--no-edit", "HEAD~1"});
         r.write("f.txt", "reverted\n");
         return r;
       },
       Action::StageAndCommit, {}, {}},
      {"IntentToAddBesideAStagedChange",
       [] {
         TempRepo r;
         r.commit_file("a.txt", "a\n", "a");
         r.write("a.txt", "changed\n");
         r.write("announced.txt", "not yet\n");
         r.write("empty.txt", "");
         r.git({"add", "a.txt"});
         r.git({"add", "-N", "announced.txt", "empty.txt"});
         return r;
       },
       Action::Commit, {}, {}},
      {"IntentToAddOnly",
       [] {
         TempRepo r;
         r.commit_file("a.txt", "a\n", "a");
         r.write("announced.txt", "not yet\n");
         r.git({"add", "-N", "announced.txt"});
         return r;
       },
       // git refuses a commit with nothing in it; allowed, its tree is HEAD's.
       Action::Commit, {"--allow-empty"}, {}},
      {"IntentToAddIsStagedWithItsContent",
       [] {
         TempRepo r;
         r.commit_file("a.txt", "a\n", "a");
         r.write("announced.txt", "content\n");
         r.write("empty.txt", "");
         r.git({"add", "-N", "announced.txt", "empty.txt"});
         return r;
       },
       Action::StageAndCommit, {}, {}},
      {"SparseCheckoutKeepsWhatIsOutside",
       [] {
         TempRepo r;
         r.write("in/a.txt", "a\n");
         r.write("in/deep/b.txt", "b\n");
         r.write("out/c.txt", "c\n");
         r.write("out/sub/d.txt", "d\n");
         r.write("top.txt", "top\n");
         r.commit_all("base");
         r.git({"sparse-checkout", "set", "--cone", "in"});
         r.write("in/a.txt", "changed\n");
         r.write("in/deep/new.txt", "new\n");
         r.write("newtop.txt", "new top\n");
         r.write("elsewhere/e.txt", "outside\n");
         return r;
       },
       Action::StageAndCommit, {},
       {"paths outside the sparse-checkout definition were not staged: elsewhere/e.txt"}},
      {"EmbeddedRepositoryBecomesAGitlink",
       [] {
         TempRepo r;
         r.commit_file("a.txt", "a\n", "a");
         TempRepo inner = TempRepo::at(r.path() / "inner");
         fs::create_directories(inner.path());
         inner.git({"init", "-q"});
         inner.git({"config", "user.name", "Inner"});
         inner.git({"config", "user.email", "inner@example.com"});
         inner.commit_file("i.txt", "i\n", "inner");
         r.write("dir/more/x.txt", "x\n");
         r.write("b.txt", "b\n");
         return r;
       },
       Action::StageAndCommit, {}, {"adding embedded git repository: inner"}},
      // A folder with nothing but its `.git` (a clone made with --no-checkout)
      // looks empty to libgit2's walk; an ignored one stays out, as in git.
      {"RepositoryWithoutFilesBecomesAGitlink",
       [] {
         TempRepo r;
         r.commit_file(".gitignore", "ignored/\n", "ignore");
         for (const char* name : {"inner", "ignored"}) repository_without_files(r.path() / name);
         r.write("b.txt", "b\n");
         return r;
       },
       Action::StageAndCommit, {}, {"adding embedded git repository: inner"}},
      // The same below a tracked folder, beside a tracked folder that is gone:
      // the folder holds as many folders as before, but not the same ones.
      {"RepositoryWithoutFilesInATrackedFolder",
       [] {
         TempRepo r;
         r.write("src/a.txt", "a\n");
         r.write("src/old/b.txt", "b\n");
         r.write("src/keep/c.txt", "c\n");
         r.commit_all("base");
         fs::remove_all(r.path() / "src/old");
         repository_without_files(r.path() / "src/inner");
         r.write("src/keep/d.txt", "d\n");
         return r;
       },
       Action::StageAndCommit, {}, {"adding embedded git repository: src/inner"}},
      // Names that sort differently as paths and as tree entries, modes and
      // links, a file turned into a folder and a folder that empties.
      {"TreesOfNestedFoldersModesAndLinks",
       [] {
         TempRepo r;
         for (const char* name : {"a.b", "a-b", "a/x.txt", "a0", "a/b/y.txt", "gone/z.txt", "f", "t\xC3\xA9.txt"})
           r.write(name, std::string(name) + "\n");
         r.commit_all("base");
         fs::remove_all(r.path() / "gone");
         fs::remove(r.path() / "f");
         r.write("f/now-a-folder.txt", "f\n");
         fs::permissions(r.path() / "a/b/y.txt", fs::perms::owner_exec, fs::perm_options::add);
         fs::create_symlink("a/x.txt", r.path() / "a/link");
         r.write("a/b/c/new.txt", "new\n");
         r.write("a.b", "changed\n");
         return r;
       },
       Action::StageAndCommit, {}, {}},
      // A folder that holds only an announced path is left out of the tree.
      {"IntentToAddAloneInAFolder",
       [] {
         TempRepo r;
         r.commit_file("a.txt", "a\n", "a");
         r.write("announced/deep/only.txt", "not yet\n");
         r.write("b.txt", "b\n");
         r.git({"add", "-N", "announced/deep/only.txt"});
         r.git({"add", "b.txt"});
         return r;
       },
       Action::Commit, {}, {}},
  };
}

class CommitOnState : public testing::TestWithParam<Row> {};

TEST_P(CommitOnState, MatchesGit) {
  const Row& row = GetParam();
  TempRepo ours = row.build();
  TempRepo theirs = TempRepo::copy_of(ours);

  if (row.action == Action::StageAndCommit) {
    auto warnings = repo::stage_all(ours.str());
    ASSERT_TRUE(warnings) << warnings.error().message();
    EXPECT_EQ(*warnings, row.warnings);
    (void)theirs.git_result({"add", "-A"});
  }
  auto committed = repo::commit(ours.str(), kMessage);
  ASSERT_TRUE(committed) << committed.error().message();
  EXPECT_EQ(*committed, ours.head_id().substr(0, 7));

  std::vector<std::string> args{"commit", "-q", "-m", kMessage};
  args.insert(args.end(), row.commit_extra.begin(), row.commit_extra.end());
  theirs.git(args);
  expect_same(Outcome::of(ours), Outcome::of(theirs));
}

INSTANTIATE_TEST_SUITE_P(States, CommitOnState, testing::ValuesIn(rows()),
                         [](const testing::TestParamInfo<Row>& info) { return info.param.name; });

// A refused operation leaves the index file, HEAD and the work tree exactly
// as they were.
struct Untouched {
  std::string status, index, head, state;
  static Untouched of(const TempRepo& r) {
    return {r.git({"status", "--porcelain=v2", "--untracked-files=all"}), file_bytes(r.path() / ".git" / "index"),
            r.git({"rev-parse", "HEAD"}), state_files(r)};
  }
  friend bool operator==(const Untouched&, const Untouched&) = default;
};

TEST(CommitOnState, RefusedWhileConflictsRemain) {
  TempRepo r = diverged();
  r.write("g.txt", "g\n");
  r.commit_file("g.txt", "g on main\n", "g");
  r.git({"checkout", "-q", "side"});
  r.commit_file("g.txt", "g on side\n", "g side");
  r.git({"checkout", "-q", "main"});
  conflict(r, {"merge", "side"});
  const Untouched before = Untouched::of(r);
  auto result = repo::commit(r.str(), kMessage);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message(), "resolve conflicts before committing: f.txt, g.txt");
  EXPECT_EQ(Untouched::of(r), before);
  // git refuses as well.
  EXPECT_NE(r.git_result({"commit", "-q", "-m", kMessage}).exit_code, 0);
}

class EmbeddedWithoutACommit : public testing::TestWithParam<bool> {};

// With a file in it or only its `.git`, which libgit2's walk does not see.
TEST_P(EmbeddedWithoutACommit, StagesNothing) {
  TempRepo r;
  r.commit_file("a.txt", "a\n", "a");
  r.write("a.txt", "changed\n");
  r.write("b.txt", "b\n");
  fs::create_directories(r.path() / "d" / "empty");
  testsupport::git(r.path() / "d" / "empty", {"init", "-q"});
  if (GetParam()) r.write("d/empty/x.txt", "not committed\n");
  const Untouched before = Untouched::of(r);
  auto result = repo::stage_all(r.str());
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message(), "'d/empty/' does not have a commit checked out");
  EXPECT_EQ(Untouched::of(r), before);
  // git refuses the same way.
  const auto git = r.git_result({"add", "-A"});
  EXPECT_NE(git.exit_code, 0);
  EXPECT_NE(git.err.find("'d/empty/' does not have a commit checked out"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(StageAllOnState, EmbeddedWithoutACommit, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) { return info.param ? "WithAFile" : "OnlyItsGitFolder"; });

TEST(SnapshotOnState, MergeInProgress) {
  TempRepo r = diverged();
  conflict(r, {"merge", "side"});
  auto snapshot = repo::load_snapshot(r.str());
  ASSERT_TRUE(snapshot);
  EXPECT_EQ(snapshot->operation, repo::RepoOperation::Merge);
  EXPECT_EQ(snapshot->operation_label, "Merging side into main");
  // The list of conflicts in MERGE_MSG is a comment for the editor.
  EXPECT_EQ(snapshot->prepared_message, "Merge branch 'side'");
  ASSERT_EQ(snapshot->staged.size(), 2u);  // the conflict and side-only.txt
  EXPECT_EQ(snapshot->staged[0].path, "f.txt");
  EXPECT_EQ(snapshot->staged[0].kind, repo::ChangeKind::Conflicted);
}

TEST(SnapshotOnState, CherryPickAndRevertAreNamed) {
  TempRepo r = diverged();
  conflict(r, {"cherry-pick", "side~1"});
  const std::string picked = trim_nl(r.git({"rev-parse", "--short=7", "side~1"}));
  auto snapshot = repo::load_snapshot(r.str());
  ASSERT_TRUE(snapshot);
  EXPECT_EQ(snapshot->operation, repo::RepoOperation::CherryPick);
  EXPECT_EQ(snapshot->operation_label, "Cherry-picking " + picked + ": side change");
  EXPECT_EQ(snapshot->prepared_message, "side change");
  r.git({"cherry-pick", "--abort"});

  r.commit_file("f.txt", "later\n", "later");
  conflict(r, {"revert", "--no-edit", "HEAD~1"});
  const std::string reverted = trim_nl(r.git({"rev-parse", "--short=7", "HEAD~1"}));
  snapshot = repo::load_snapshot(r.str());
  ASSERT_TRUE(snapshot);
  EXPECT_EQ(snapshot->operation, repo::RepoOperation::Revert);
  EXPECT_EQ(snapshot->operation_label, "Reverting " + reverted + ": mine");
  EXPECT_EQ(snapshot->prepared_message.substr(0, 14), "Revert \"mine\"\n");

  r.git({"revert", "--abort"});
  snapshot = repo::load_snapshot(r.str());
  ASSERT_TRUE(snapshot);
  EXPECT_EQ(snapshot->operation, repo::RepoOperation::None);
  EXPECT_EQ(snapshot->operation_label, "");
  EXPECT_EQ(snapshot->prepared_message, "");
}

TEST(SnapshotOnState, SparseAndIntentToAddEntriesAreListedAsGitDoes) {
  TempRepo r;
  r.write("in/a.txt", "a\n");
  r.write("out/c.txt", "c\n");
  r.commit_all("base");
  r.git({"sparse-checkout", "set", "--cone", "in"});
  r.write("announced.txt", "later\n");
  r.git({"add", "-N", "announced.txt"});
  auto snapshot = repo::load_snapshot(r.str());
  ASSERT_TRUE(snapshot);
  EXPECT_TRUE(snapshot->staged.empty());
  ASSERT_EQ(snapshot->unstaged.size(), 1u);
  EXPECT_EQ(snapshot->unstaged[0].path, "announced.txt");
  EXPECT_EQ(snapshot->unstaged[0].kind, repo::ChangeKind::Added);
  EXPECT_EQ(snapshot->unstaged[0].additions, 1u);
  EXPECT_TRUE(snapshot->untracked.empty());
  // git agrees: only the announced file is to be added.
  EXPECT_EQ(r.git({"status", "--porcelain"}), " A announced.txt\n");
}

TEST(SparseCone, MatchesWhatConeModeCovers) {
  auto cone = repo::SparseCone::parse("/*\n!/*/\n/in/\n!/in/*/\n/in/x\\*y/\n/two/\n");
  ASSERT_TRUE(cone);
  struct Case {
    const char* path;
    bool in;
  };
  for (const Case& c : {Case{"top.txt", true}, Case{"in/file", true}, Case{"in/other/file", false},
                        Case{"in/x*y/deep/file", true}, Case{"two/a/b/c", true}, Case{"twofold/a", false},
                        Case{"out/file", false}})
    EXPECT_EQ(cone->includes(c.path), c.in) << c.path;
  EXPECT_FALSE(repo::SparseCone::parse("/*\n!/*/\n*.txt\n"));
  EXPECT_FALSE(repo::SparseCone::parse("/in/\n"));
}

}  // namespace
