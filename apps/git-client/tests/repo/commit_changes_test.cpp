// What a commit changed, against its first parent, must be what git says:
// the same files and counts as `git diff --numstat -M`, and each file's diff
// parsed from the same patch text as `git diff` prints.

#include <algorithm>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "diff/diff_model.hpp"
#include "repo/commit_changes.hpp"
#include "support/repo_builder.hpp"

namespace {

using testsupport::TempRepo;

// Checks that CommitChangesReader's view of a commit or stash matches git's own output. Helpers
// run git with `--numstat -z` and parse the result into Stat records, and turn a CommitChanges
// into the same records so the two lists compare directly, either sorted by path or in git's
// order. The fixture builds a root commit and then a second commit with a text edit, a rename with
// an edit, a binary change, a mode-only change, a deletion and a file added in a subdirectory.
// Other tests cover merges, stashes with and without untracked files, the bounds on very large
// commits, and the error for an unknown id.
std::string trim_nl(std::string s) {
  while (!s.empty() && s.back() == '\n') s.pop_back();
  return s;
}

// Passed as the parent side for the root commit, so git reports every file of the root as added.
constexpr const char* kEmptyTree = "4b825dc642cb6eb9a060e54bf8d69288fbee4904";

// One line of `--numstat`: the counts ("-\t-" for a binary file) and the
// paths, the old one only for a rename.
struct Stat {
  // Both numbers joined by a tab, e.g. "2\t1", so a binary file's "-\t-" compares as one string.
  std::string counts;
  std::string path;
  std::optional<std::string> old_path;
  friend bool operator==(const Stat&, const Stat&) = default;
  // Lets gtest print a mismatched Stat in a failed EXPECT_EQ.
  friend std::ostream& operator<<(std::ostream& os, const Stat& s) {
    return os << s.counts << " " << s.old_path.value_or("") << " " << s.path;
  }
};

// `git <args> --numstat -z` read in the order git lists it.
std::vector<Stat> numstat_in_order(const TempRepo& r, std::vector<std::string> args) {
  args.push_back("--numstat");
  // With -z, git ends each field with NUL and leaves paths unquoted, so "old name.txt" arrives as
  // it is.
  args.push_back("-z");
  const std::string out = r.git(args);
  std::vector<std::string> fields;
  std::size_t start = 0;
  // Any text after the last NUL is dropped; git's -z output ends every field with one.
  for (std::size_t end; (end = out.find('\0', start)) != std::string::npos; start = end + 1)
    fields.push_back(out.substr(start, end - start));
  std::vector<Stat> stats;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    const std::string& head = fields[i];
    // The second tab separates the counts from the path: for "2\t1\ta.txt" the tab is at 3, giving
    // counts "2\t1" and path "a.txt".
    const std::size_t tab = head.find('\t', head.find('\t') + 1);
    Stat s{head.substr(0, tab), head.substr(tab + 1), std::nullopt};
    // A rename leaves the path field empty and names both sides after it.
    if (s.path.empty()) {
      // For a rename, git -z puts the old path and then the new path in the next two fields, so i
      // advances past both.
      s.old_path = fields[++i];
      s.path = fields[++i];
    }
    stats.push_back(std::move(s));
  }
  return stats;
}

std::vector<Stat> git_numstat(const TempRepo& r, const std::string& parent, const std::string& commit) {
  // Sorted by path because the commit checks ignore order; stats_of sorts the same way.
  std::vector<Stat> stats = numstat_in_order(r, {"diff", "-M", parent, commit});
  std::ranges::sort(stats, {}, &Stat::path);
  return stats;
}

std::vector<Stat> stats_in_order(const repo::CommitChanges& changes) {
  std::vector<Stat> stats;
  for (std::size_t i = 0; i < changes.files.size(); ++i) {
    const repo::FileEntry& f = changes.files[i];
    // The binary case comes from the diff, not the FileEntry counts, so it can match git's "-\t-".
    const std::string counts = changes.diffs[i].is_binary
                                   ? std::string("-\t-")
                                   : std::to_string(f.additions) + "\t" + std::to_string(f.deletions);
    stats.push_back({counts, f.path, f.old_path});
  }
  return stats;
}

std::vector<Stat> stats_of(const repo::CommitChanges& changes) {
  std::vector<Stat> stats = stats_in_order(changes);
  std::ranges::sort(stats, {}, &Stat::path);
  return stats;
}

repo::CommitChanges read(const TempRepo& r, const std::string& id, repo::ChangesOf of = repo::ChangesOf::Commit) {
  repo::CommitChangesReader reader(r.str());
  auto changes = reader.read(id, of);
  // On failure the test records the error chain and carries on with an empty result, so the
  // comparisons that follow fail instead of crashing.
  EXPECT_TRUE(changes.has_value()) << (changes ? "" : changes.error().chain());
  return changes ? *changes : repo::CommitChanges{};
}

std::string lines(int n, const std::string& word) {
  std::string text;
  for (int i = 0; i < n; ++i) text += word + " line " + std::to_string(i) + "\n";
  return text;
}

class CommitChanges : public ::testing::Test {
protected:
  void SetUp() override {
    r.write("a.txt", lines(10, "a"));
    r.write("old name.txt", lines(20, "moving"));
    r.write("image.bin", std::string("\x89PNG\0\0\x01", 7));
    r.write("script.sh", "echo hi\n");
    r.write("gone.txt", "bye\n");
    root = r.commit_all("root");

    r.write("a.txt", "first\n" + lines(8, "a") + "last\n");
    r.remove("old name.txt");
    // Keeping 19 of the 20 lines is what lets `git diff -M` see a rename with an edit rather than
    // a delete and an add.
    r.write("new name.txt", lines(19, "moving") + "one more\n");
    r.write("image.bin", std::string("\x89PNG\0\0\x02\x03", 8));
    // Only the mode changes here; the test expects this to show as Modified.
    std::filesystem::permissions(r.path() / "script.sh", std::filesystem::perms::owner_exec,
                                 std::filesystem::perm_options::add);
    r.remove("gone.txt");
    r.write("dir/added.txt", "new\n");
    ordinary = r.commit_all("ordinary");
  }

  TempRepo r;
  std::string root, ordinary;
};

TEST_F(CommitChanges, FilesAndCountsAreGitsNumstat) {
  const repo::CommitChanges first = read(r, root);
  EXPECT_FALSE(first.parent.has_value());
  EXPECT_EQ(stats_of(first), git_numstat(r, kEmptyTree, root));
  for (const repo::FileEntry& f : first.files) EXPECT_EQ(f.kind, repo::ChangeKind::Added) << f.path;

  const repo::CommitChanges second = read(r, ordinary);
  EXPECT_EQ(second.parent, root);
  EXPECT_FALSE(second.merge);
  // Six changed files stay well under the listing bound, so none are left uncounted.
  EXPECT_EQ(second.more_files, 0u);
  ASSERT_EQ(second.diffs.size(), second.files.size());
  EXPECT_EQ(stats_of(second), git_numstat(r, root, ordinary));
  const auto kind_of = [&](const std::string& path) {
    for (const repo::FileEntry& f : second.files)
      if (f.path == path) return f.kind;
    ADD_FAILURE() << path << " is not listed";
    // Returned only so the lambda has a value after the failure is recorded.
    return repo::ChangeKind::Untracked;
  };
  EXPECT_EQ(kind_of("new name.txt"), repo::ChangeKind::Renamed);
  EXPECT_EQ(kind_of("gone.txt"), repo::ChangeKind::Deleted);
  EXPECT_EQ(kind_of("dir/added.txt"), repo::ChangeKind::Added);
  EXPECT_EQ(kind_of("script.sh"), repo::ChangeKind::Modified);  // its mode alone
}

TEST_F(CommitChanges, MergeIsAgainstItsFirstParent) {
  r.git({"checkout", "-q", "-b", "side"});
  r.commit_file("side.txt", "side\n", "side");
  r.git({"checkout", "-q", "main"});
  const std::string mainline = r.commit_file("a.txt", "mainline\n", "mainline");
  // --no-ff forces a commit with two parents, the first being mainline.
  r.git({"merge", "-q", "--no-ff", "-m", "merge side", "side"});
  const std::string merge = r.head_id();

  const repo::CommitChanges changes = read(r, merge);
  EXPECT_TRUE(changes.merge);
  EXPECT_EQ(changes.parent, mainline);
  EXPECT_EQ(stats_of(changes), git_numstat(r, mainline, merge));
  // Against its first parent, the merge brings in only side.txt.
  ASSERT_EQ(changes.files.size(), 1u);
  EXPECT_EQ(changes.files[0].path, "side.txt");
}

TEST_F(CommitChanges, AFilesDiffIsGitsPatchParsed) {
  const repo::CommitChanges changes = read(r, ordinary);
  // Covers a text edit, a binary change and a deletion.
  for (const std::string path : {"a.txt", "image.bin", "gone.txt"}) {
    const auto it = std::ranges::find(changes.files, path, &repo::FileEntry::path);
    ASSERT_NE(it, changes.files.end()) << path;
    const diff::FileDiff& ours = changes.diffs[static_cast<std::size_t>(it - changes.files.begin())];
    const diff::FileDiff git = diff::file_diff_from_patch(path, r.git({"diff", root, ordinary, "--", path}));
    EXPECT_EQ(ours, git) << path;
  }
}

// A stash lists what `git stash show` lists: its work tree against the
// commit it was made on, and with --include-untracked the files of its third
// parent among them, in git's order.
TEST(StashChanges, FilesAndCountsAreGitStashShow) {
  TempRepo r;
  r.write("a.txt", lines(10, "a"));
  r.write("m.txt", lines(20, "moving"));
  r.write("z.txt", "z\n");
  r.commit_all("base");
  r.write("a.txt", "first\n" + lines(9, "a"));
  r.write("staged.txt", "staged\n");
  r.git({"add", "staged.txt"});
  r.remove("m.txt");
  r.write("moved.txt", lines(20, "moving"));
  r.git({"add", "-A", "m.txt", "moved.txt"});
  r.write("b-new.txt", "untracked\n");
  r.write("dir/new.txt", "untracked\nfile\n");
  // This stash includes untracked files and becomes stash@{1} once the next push lands on top.
  r.git({"stash", "push", "-q", "-u"});
  r.write("z.txt", "changed\n");
  r.git({"stash", "push", "-q"});

  const std::string plain = trim_nl(r.git({"rev-parse", "stash@{0}"}));
  const std::string with_untracked = trim_nl(r.git({"rev-parse", "stash@{1}"}));
  // Each stash id is paired with the `git stash show` command whose numstat it must match.
  for (const auto& [id, args] :
       {std::pair{plain, std::vector<std::string>{"stash", "show", "stash@{0}"}},
        std::pair{with_untracked, std::vector<std::string>{"stash", "show", "--include-untracked", "stash@{1}"}}}) {
    SCOPED_TRACE(args.back());
    const repo::CommitChanges changes = read(r, id, repo::ChangesOf::Stash);
    EXPECT_EQ(changes.of, repo::ChangesOf::Stash);
    EXPECT_FALSE(changes.merge);
    ASSERT_EQ(changes.diffs.size(), changes.files.size());
    // Unsorted on both sides, because for a stash the order must also be git's.
    EXPECT_EQ(stats_in_order(changes), numstat_in_order(r, args));
  }

  // Read as a commit, the untracked files are not among its changes.
  EXPECT_EQ(stats_of(read(r, with_untracked)), numstat_in_order(r, {"stash", "show", "stash@{1}"}));

  // A file's diff is the one `git stash show -p` prints for it, tracked or untracked.
  const repo::CommitChanges changes = read(r, with_untracked, repo::ChangesOf::Stash);
  const std::string patch = r.git({"stash", "show", "-p", "--include-untracked", "stash@{1}"});
  for (const std::string path : {"a.txt", "dir/new.txt"}) {
    const std::string header = "diff --git a/" + path + " b/" + path + "\n";
    const std::size_t start = patch.find(header);
    ASSERT_NE(start, std::string::npos) << path;
    // For the last file, end is npos and substr runs to the end of the patch.
    const std::size_t end = patch.find("diff --git ", start + header.size());
    const diff::FileDiff git = diff::file_diff_from_patch(path, patch.substr(start, end - start));
    const auto it = std::ranges::find(changes.files, path, &repo::FileEntry::path);
    ASSERT_NE(it, changes.files.end()) << path;
    EXPECT_EQ(changes.diffs[static_cast<std::size_t>(it - changes.files.begin())], git) << path;
  }
}

TEST(CommitChangesBounds, AVeryLargeCommitListsItsFirstFiles) {
  TempRepo r;
  r.commit_file("seed.txt", "seed\n");
  // The numbers start at 10000 so every name has five digits and path order matches numeric order.
  // With 2003 new files, expecting 3 more_files assumes kCommitFilesListed is 2000.
  for (int i = 0; i < 2003; ++i) r.write("many/" + std::to_string(10000 + i) + ".txt", "x\n");
  const std::string many = r.commit_all("many files");
  const repo::CommitChanges listed = read(r, many);
  EXPECT_EQ(listed.files.size(), repo::kCommitFilesListed);
  EXPECT_EQ(listed.diffs.size(), repo::kCommitFilesListed);
  EXPECT_EQ(listed.more_files, 3u);

  // The first file alone is over the patch bound: it is listed with the
  // start of its diff, and the rest are counted.
  r.write("a-big.txt", lines(300'000, "big"));
  r.write("b-small.txt", "small\n");
  const std::string big = r.commit_all("big file");
  const repo::CommitChanges cut = read(r, big);
  ASSERT_EQ(cut.files.size(), 1u);
  EXPECT_EQ(cut.files[0].path, "a-big.txt");
  EXPECT_EQ(cut.files[0].additions, 300'000u);
  EXPECT_EQ(cut.more_files, 1u);
  // The diff is cut short but not empty: fewer lines than the file has, and more than 1000.
  EXPECT_LT(cut.diffs[0].lines.size(), 300'000u);
  EXPECT_GT(cut.diffs[0].lines.size(), 1000u);
}

TEST(CommitChangesErrors, AnUnknownCommitFailsWithItsShortId) {
  TempRepo r;
  r.commit_file("a.txt", "a\n");
  repo::CommitChangesReader reader(r.str());
  // An id that names no object in the repository; the message carries its first seven characters.
  const auto missing = reader.read("0123456789012345678901234567890123456789");
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().message(), "changes of 0123456");
}

}  // namespace
