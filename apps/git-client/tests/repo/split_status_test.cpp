// A whole load whose status is read in two halves lists what one whole
// status lists, entry for entry and in the same order, in the states where
// joining the halves can go wrong.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "repo/load_snapshot.hpp"
#include "repo/split_status.hpp"
#include "support/repo_builder.hpp"

namespace {

using repo::RepoSnapshot;
using testsupport::TempRepo;

// Keeps list order, so the comparisons below catch reordering as well as missing entries.
std::vector<std::string> paths_of(const std::vector<repo::FileEntry>& list) {
  std::vector<std::string> paths;
  for (const repo::FileEntry& entry : list) paths.push_back(entry.path);
  return paths;
}

// Sets the global threshold only for this load and restores the old value before checking, so a
// failed load does not leak the setting into other tests.
RepoSnapshot load_with_threshold(const TempRepo& r, std::size_t threshold) {
  const std::size_t previous = repo::set_split_status_threshold(threshold);
  auto snapshot = repo::load_snapshot(r.str());
  repo::set_split_status_threshold(previous);
  EXPECT_TRUE(snapshot.has_value());
  return snapshot.value_or(RepoSnapshot{});
}

// A tree of files at the top and in a folder that holds most of them, so
// that the split divides that folder too.
void commit_base(const TempRepo& r) {
  // These names sort around each other in index order: "a" < "a-b" < "a.txt" < "a/x", because '-',
  // '.' and '/' are 0x2D, 0x2E and 0x2F. A cut can therefore fall between entries sharing a
  // prefix.
  for (const char* name : {"a", "a-b", "a.txt", "b", "c/one", "c/two", "z"}) r.write(name, std::string(name) + "\n");
  // Thirty folders put 32 of the 39 tracked files under src, so a cut also lands inside src.
  for (int i = 0; i < 30; ++i) r.write("src/f" + std::to_string(i) + "/file.txt", "line " + std::to_string(i) + "\n");
  r.write("src/a/x", "a/x\n");
  r.write("src/a-b", "a-b\n");
  r.commit_all("base");
}

// Each outcome names the split_status_counts counter that the split load must raise by exactly
// one.
enum class Outcome { Joined, Redone };

struct Case {
  const char* name;
  std::function<void(const TempRepo&)> change;
  Outcome outcome;
};

// gtest prints the case by name instead of dumping its bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class SplitStatus : public ::testing::TestWithParam<Case> {};

TEST_P(SplitStatus, ListsWhatOneWholeStatusLists) {
  TempRepo r;
  commit_base(r);
  GetParam().change(r);

  // A threshold of SIZE_MAX never splits and 1 always does. The counters are read only around the
  // split load, so the whole load cannot move them.
  const RepoSnapshot whole = load_with_threshold(r, SIZE_MAX);
  const repo::SplitStatusCounts before = repo::split_status_counts();
  const RepoSnapshot split = load_with_threshold(r, 1);
  const repo::SplitStatusCounts after = repo::split_status_counts();

  // The counters are running totals, so only the increase over the earlier reading is checked.
  if (GetParam().outcome == Outcome::Joined) EXPECT_EQ(after.joined, before.joined + 1);
  else EXPECT_EQ(after.redone, before.redone + 1);
  EXPECT_EQ(paths_of(split.staged), paths_of(whole.staged));
  EXPECT_EQ(paths_of(split.unstaged), paths_of(whole.unstaged));
  EXPECT_EQ(paths_of(split.untracked), paths_of(whole.untracked));
  // Kinds, areas, counts, raw paths and the diffs read from the changed paths.
  EXPECT_TRUE(split == whole);
}

const Case cases[] = {
    {"EditsOnBothSides",
     [](const TempRepo& r) {
       // Adds edits at the top level and in a low and a high src folder, with only one of them
       // staged.
       r.write("a", "edited\n");
       r.write("src/f3/file.txt", "edited\n");
       r.write("src/f27/file.txt", "edited\n");
       r.git({"add", "src/f3/file.txt"});
       r.write("z", "edited\n");
     },
     Outcome::Joined},
    {"UntrackedFoldersOnEitherSideOfEveryCut",
     [](const TempRepo& r) {
       // These untracked names sort just before, between or after tracked entries at each level:
       // "0new" before "a", "src/0" before "src/a-b", "src/f9x" next to "src/f9", and "zz" after
       // "z".
       for (const char* name : {"0new/x", "a0/x", "bb/x", "new/deep/er/x", "src/0/x", "src/f9x/y", "src/zz/x",
                                "src/f4/new", "zz/x"})
         r.write(name, "new\n");
     },
     Outcome::Joined},
    {"FileInTheIndexIsAFolderOnDisk",
     [](const TempRepo& r) {
       // Tracked files are replaced on disk by folders of the same name, one at the top level and
       // one inside src.
       r.remove("a");
       r.write("a/x", "now a folder\n");
       r.remove("src/a-b");
       r.write("src/a-b/y", "now a folder\n");
       r.write("a-b", "edited\n");
     },
     Outcome::Joined},
    {"FolderInTheIndexIsAFileOnDisk",
     [](const TempRepo& r) {
       // The tracked folder c is emptied and replaced by a file named c.
       r.remove("c/one");
       r.remove("c/two");
       r.write("c", "now a file\n");
     },
     Outcome::Joined},
    {"DeletionsStagedAndNot",
     [](const TempRepo& r) {
       // c and src/f5/file.txt are deletions staged with git rm. b and src/a/x are deleted only
       // from the work tree.
       r.git({"rm", "-q", "-r", "c"});
       r.git({"rm", "-q", "src/f5/file.txt"});
       r.remove("b");
       r.remove("src/a/x");
     },
     Outcome::Joined},
    {"IntentToAddAndSkipWorktree",
     [](const TempRepo& r) {
       r.write("announced", "later\n");
       r.write("src/f1/announced", "later\n");
       // -N adds intent-to-add entries. The skip-worktree files are then deleted, which status
       // must not report.
       r.git({"add", "-N", "announced", "src/f1/announced"});
       r.git({"update-index", "--skip-worktree", "b", "src/f2/file.txt"});
       r.remove("b");
       r.remove("src/f2/file.txt");
     },
     Outcome::Joined},
    {"StagedAdditionsWithoutDeletions",
     [](const TempRepo& r) {
       r.write("added", "added\n");
       r.write("src/f8/added", "added\n");
       r.git({"add", "added", "src/f8/added"});
     },
     Outcome::Joined},
    {"IgnoredFilesAndNestedRepositories",
     [](const TempRepo& r) {
       // This adds an ignored .log file, an untracked file next to it, a nested repository holding
       // a file, and an empty nested repository.
       r.write("src/.gitignore", "*.log\n");
       r.write("src/f3/x.log", "ignored\n");
       r.write("src/f3/y.txt", "untracked\n");
       r.git({"init", "-q", "src/inner"});
       r.write("src/inner/file", "inner\n");
       r.git({"init", "-q", "outer"});
     },
     Outcome::Joined},
    {"MergeConflict",
     [](const TempRepo& r) {
       r.git({"checkout", "-q", "-b", "other"});
       r.write("src/f7/file.txt", "theirs\n");
       r.commit_all("theirs");
       r.git({"checkout", "-q", "main"});
       r.write("src/f7/file.txt", "ours\n");
       r.commit_all("ours");
       // The merge must stop on a conflict so that the index holds unmerged entries.
       EXPECT_NE(r.git_result({"merge", "-q", "other"}).exit_code, 0);
     },
     Outcome::Joined},
    {"StagedRenameAcrossTheHalves",
     [](const TempRepo& r) { r.git({"mv", "src/f0/file.txt", "zz-moved.txt"}); },
     Outcome::Redone},
    {"StagedDeletionAndAdditionThatMayPair",
     [](const TempRepo& r) {
       // A staged deletion at the top and a staged addition in src could form a rename pair across
       // the halves, so this case also expects a redo.
       r.git({"rm", "-q", "a.txt"});
       r.write("src/f6/other", "other\n");
       r.git({"add", "src/f6/other"});
     },
     Outcome::Redone},
};

INSTANTIATE_TEST_SUITE_P(Cases, SplitStatus, ::testing::ValuesIn(cases),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

TEST(SplitStatusThreshold, SmallIndexIsReadWhole) {
  TempRepo r;
  commit_base(r);
  r.write("a", "edited\n");
  // A threshold of 1000 is above the 39 tracked entries, so the load reads the status whole and
  // leaves both counters unchanged.
  const std::size_t previous = repo::set_split_status_threshold(1000);
  const repo::SplitStatusCounts before = repo::split_status_counts();
  const auto snapshot = repo::load_snapshot(r.str());
  const repo::SplitStatusCounts after = repo::split_status_counts();
  repo::set_split_status_threshold(previous);
  ASSERT_TRUE(snapshot.has_value());
  EXPECT_EQ(after.joined, before.joined);
  EXPECT_EQ(after.redone, before.redone);
  EXPECT_EQ(paths_of(snapshot->unstaged), std::vector<std::string>{"a"});
}

}  // namespace
