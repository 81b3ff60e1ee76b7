// Renamed files and names that are not UTF-8: every entry the snapshot lists
// can be staged, unstaged and discarded, with the same result as the git
// command on an identical copy of the repository.

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "repo/load_snapshot.hpp"
#include "repo/staging.hpp"
#include "support/repo_builder.hpp"
#include "support/sandbox.hpp"

namespace {

using repo::ChangeArea;
using repo::FileEntry;
using repo::RepoSnapshot;
using testsupport::TempRepo;

// Everything in the work tree outside .git, byte for byte.
std::map<std::string, std::string> work_tree(const TempRepo& r) {
  // Descends into .git as well, so those entries are filtered out by prefix. Directories are
  // skipped, and files are keyed by path relative to the repository.
  std::map<std::string, std::string> out;
  for (const auto& item : std::filesystem::recursive_directory_iterator(r.path())) {
    const auto rel = std::filesystem::relative(item.path(), r.path()).string();
    if (rel == ".git" || rel.starts_with(".git/") || !item.is_regular_file()) continue;
    std::ifstream in(item.path(), std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    out[rel] = bytes.str();
  }
  return out;
}

struct State {
  std::string status;  // git status --porcelain=v2 -z
  std::string index;   // git ls-files -s
  // Maps each work-tree file's relative path to its bytes.
  std::map<std::string, std::string> files;

  // Two states are equal only if status, index listing and every file's bytes all match.
  friend bool operator==(const State&, const State&) = default;
};

void PrintTo(const State& s, std::ostream* os) {
  std::string status = s.status;
  // NULs from the -z output become newlines so failure messages read line by line. Files are
  // printed by name only.
  for (char& c : status)
    if (c == '\0') c = '\n';
  *os << "status:\n" << status << "index:\n" << s.index << "files:";
  for (const auto& [path, bytes] : s.files) *os << " " << path;
}

State state_of(const TempRepo& r) {
  // -uall lists every untracked file instead of collapsing folders. -z emits paths as raw bytes
  // without quoting, so non-UTF-8 names compare exactly.
  return {r.git({"status", "--porcelain=v2", "-z", "-uall"}), r.git({"ls-files", "-s", "-z"}), work_tree(r)};
}

// The hunk operations act on hunk 0 of a file whose diff has one hunk, which
// is the whole file's change.
enum class Op { Stage, Unstage, Discard, StageHunk, UnstageHunk, DiscardHunk };

struct PathCase {
  const char* name;
  std::function<void(const TempRepo&)> setup;
  ChangeArea area;
  std::string shown_path;  // the entry as the list shows it
  Op op;
  // For unstaging a rename, the git arguments name both the old and new paths.
  std::vector<std::string> git_args;  // what git runs on the copy
};

void PrintTo(const PathCase& c, std::ostream* os) { *os << c.name; }

void rename_edited(const TempRepo& r) {
  // The six-line file gains a seventh line after the move, leaving a staged rename a.txt to b.txt
  // with one unstaged hunk.
  r.commit_file("a.txt", "1\n2\n3\n4\n5\n6\n");
  r.git({"mv", "a.txt", "b.txt"});
  r.write("b.txt", "1\n2\n3\n4\n5\n6\nx\n");
}

// Renamed into another directory, the rename edited and staged, then edited
// again.
void rename_changed_on_both_sides(const TempRepo& r) {
  r.commit_file("dir/a.txt", "1\n2\n3\n4\n5\n6\n7\n8\n");
  r.git({"mv", "dir/a.txt", "b.txt"});
  // The staged side is the rename plus a ninth line, and the work tree then adds "0" at the top.
  r.write("b.txt", "1\n2\n3\n4\n5\n6\n7\n8\n9\n");
  r.git({"add", "b.txt"});
  r.write("b.txt", "0\n1\n2\n3\n4\n5\n6\n7\n8\n9\n");
}

void moved_in_work_tree(const TempRepo& r) {
  r.commit_file("c.txt", "same\ncontent\nhere\n");
  // The file is moved outside git, so the index still holds c.txt. It shows as an unstaged
  // deletion, and d.txt as untracked.
  std::filesystem::rename(r.path() / "c.txt", r.path() / "d.txt");
}

void latin1_names(const TempRepo& r) {
  // A lone 0xE9 byte is not valid UTF-8. The table expects the shown path to carry U+FFFD where
  // git's arguments carry the raw byte.
  r.write("caf\xE9-edited.txt", "one\n");
  r.write("caf\xE9-moved.txt", "m\no\nv\ne\n");
  r.commit_all("base");
  r.write("caf\xE9-edited.txt", "two\n");
  // Renames one non-UTF-8 name to another and stages the rename, for UnstageNonUtf8Rename.
  r.git({"mv", "caf\xE9-moved.txt", "na\xEFve-moved.txt"});
  r.write("caf\xE9-staged.txt", "s\n");
  r.git({"add", "caf\xE9-staged.txt"});
  r.write("caf\xE9-new.txt", "n\n");
}

// Changed in the index and changed again in the work tree.
void latin1_on_both_sides(const TempRepo& r) {
  r.commit_file("caf\xE9-both.txt", "one\nthree\n");
  r.write("caf\xE9-both.txt", "one\ntwo\nthree\n");
  r.git({"add", "caf\xE9-both.txt"});
  r.write("caf\xE9-both.txt", "one\ntwo\nthree\nfour\n");
}

const PathCase path_cases[] = {
    {"StageEditOfStagedRename", rename_edited, ChangeArea::Unstaged, "b.txt", Op::Stage, {"add", "--", "b.txt"}},
    {"UnstageStagedRename", rename_edited, ChangeArea::Staged, "b.txt", Op::Unstage,
     {"reset", "-q", "--", "a.txt", "b.txt"}},
    {"DiscardEditOfStagedRename", rename_edited, ChangeArea::Unstaged, "b.txt", Op::Discard,
     {"checkout", "--", "b.txt"}},
    {"UnstageChangedRename", rename_changed_on_both_sides, ChangeArea::Staged, "b.txt", Op::Unstage,
     {"reset", "-q", "--", "dir/a.txt", "b.txt"}},
    {"StageEditOfChangedRename", rename_changed_on_both_sides, ChangeArea::Unstaged, "b.txt", Op::Stage,
     {"add", "--", "b.txt"}},
    {"DiscardEditOfChangedRename", rename_changed_on_both_sides, ChangeArea::Unstaged, "b.txt", Op::Discard,
     {"checkout", "--", "b.txt"}},
    {"StageHunkOfEditOfStagedRename", rename_edited, ChangeArea::Unstaged, "b.txt", Op::StageHunk,
     {"add", "--", "b.txt"}},
    {"DiscardHunkOfEditOfStagedRename", rename_edited, ChangeArea::Unstaged, "b.txt", Op::DiscardHunk,
     {"checkout", "--", "b.txt"}},
    {"StageDeletionOfMovedFile", moved_in_work_tree, ChangeArea::Unstaged, "c.txt", Op::Stage,
     {"add", "--", "c.txt"}},
    {"StageNewSideOfMovedFile", moved_in_work_tree, ChangeArea::Untracked, "d.txt", Op::Stage,
     {"add", "--", "d.txt"}},
    {"DiscardDeletionOfMovedFile", moved_in_work_tree, ChangeArea::Unstaged, "c.txt", Op::Discard,
     {"checkout", "--", "c.txt"}},
    {"StageNonUtf8Edit", latin1_names, ChangeArea::Unstaged, "caf\uFFFD-edited.txt", Op::Stage,
     {"add", "--", "caf\xE9-edited.txt"}},
    {"DiscardNonUtf8Edit", latin1_names, ChangeArea::Unstaged, "caf\uFFFD-edited.txt", Op::Discard,
     {"checkout", "--", "caf\xE9-edited.txt"}},
    {"StageNonUtf8Untracked", latin1_names, ChangeArea::Untracked, "caf\uFFFD-new.txt", Op::Stage,
     {"add", "--", "caf\xE9-new.txt"}},
    {"DiscardNonUtf8Untracked", latin1_names, ChangeArea::Untracked, "caf\uFFFD-new.txt", Op::Discard,
     {"clean", "-q", "-f", "--", "caf\xE9-new.txt"}},
    {"UnstageNonUtf8Addition", latin1_names, ChangeArea::Staged, "caf\uFFFD-staged.txt", Op::Unstage,
     {"reset", "-q", "--", "caf\xE9-staged.txt"}},
    {"StageHunkOfNonUtf8Name", latin1_on_both_sides, ChangeArea::Unstaged, "caf\uFFFD-both.txt", Op::StageHunk,
     {"add", "--", "caf\xE9-both.txt"}},
    {"UnstageHunkOfNonUtf8Name", latin1_on_both_sides, ChangeArea::Staged, "caf\uFFFD-both.txt", Op::UnstageHunk,
     {"reset", "-q", "--", "caf\xE9-both.txt"}},
    {"DiscardHunkOfNonUtf8Name", latin1_on_both_sides, ChangeArea::Unstaged, "caf\uFFFD-both.txt", Op::DiscardHunk,
     {"checkout", "--", "caf\xE9-both.txt"}},
    {"UnstageNonUtf8Rename", latin1_names, ChangeArea::Staged, "na\uFFFDve-moved.txt", Op::Unstage,
     {"reset", "-q", "--", "caf\xE9-moved.txt", "na\xEFve-moved.txt"}},
};

const std::vector<FileEntry>& list_of(const RepoSnapshot& s, ChangeArea area) {
  // Any area other than Staged or Unstaged selects the untracked list.
  return area == ChangeArea::Staged ? s.staged : area == ChangeArea::Unstaged ? s.unstaged : s.untracked;
}

class PathTable : public testing::TestWithParam<PathCase> {};

TEST_P(PathTable, ActsLikeGitOnACopy) {
  const PathCase& c = GetParam();
  TempRepo ours, theirs;
  c.setup(ours);
  c.setup(theirs);
  // Stops early if either setup already recorded a failure, such as a failed git call.
  if (HasFailure()) return;
  // Both copies must start identical, so any later difference comes from the operation alone.
  ASSERT_EQ(state_of(ours), state_of(theirs));

  const auto snapshot = repo::load_snapshot(ours.str());
  ASSERT_TRUE(snapshot);
  const FileEntry* entry = nullptr;
  for (const FileEntry& e : list_of(*snapshot, c.area))
    if (e.path == c.shown_path) entry = &e;
  ASSERT_NE(entry, nullptr) << c.shown_path << " is not listed";

  // The operations take this path rather than entry->path. For the non-UTF-8 cases, the shown name
  // holds U+FFFD while git needs the raw bytes.
  const std::string& path = repo::operation_path(*entry);
  const auto shown = [&](bool staged) {
    // Diffs are keyed by shown path and staged flag. A missing diff gives a default ShownDiff.
    const auto it = snapshot->diffs.find({entry->path, staged});
    return it == snapshot->diffs.end() ? repo::ShownDiff() : repo::ShownDiff(it->second);
  };
  const auto run = [&]() -> util::Result<void> {
    switch (c.op) {
      case Op::Stage: return repo::stage_file(ours.str(), path);
      // Unstage also gets the old path, so a staged rename's source returns to the index just as
      // "git reset -- old new" does.
      case Op::Unstage: return repo::unstage_file(ours.str(), path, repo::operation_old_path(*entry));
      case Op::Discard: return repo::discard_file(ours.str(), path, shown(false));
      case Op::StageHunk: return repo::stage_hunk(ours.str(), path, 0, repo::Unstage::No, shown(false));
      // Unstaging a hunk works from the staged diff, while staging or discarding one uses the
      // unstaged diff.
      case Op::UnstageHunk: return repo::stage_hunk(ours.str(), path, 0, repo::Unstage::Yes, shown(true));
      case Op::DiscardHunk: return repo::discard_hunk(ours.str(), path, 0, shown(false));
    }
    // Reached only if op holds a value outside the enum.
    return util::fail("unknown operation");
  };
  const auto result = run();
  // chain() joins the error with its causes so a failure shows why.
  ASSERT_TRUE(result) << result.error().chain();
  // git then runs on the copy, and the two repositories must end in the same state.
  theirs.git(c.git_args);
  EXPECT_EQ(state_of(ours), state_of(theirs));
}

INSTANTIATE_TEST_SUITE_P(Paths, PathTable, testing::ValuesIn(path_cases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(StageHunk, HunkOfAStagedRenameIsRefusedAndNothingChanges) {
  TempRepo r;
  r.commit_file("a.txt", "1\n2\n3\n4\n5\n6\n");
  r.git({"mv", "a.txt", "b.txt"});
  r.write("b.txt", "1\n2\n3\n4\n5\n6\nx\n");
  // Here the edit is staged together with the rename, so the staged diff is a single hunk covering
  // rename and edit.
  r.git({"add", "b.txt"});
  const auto snapshot = repo::load_snapshot(r.str());
  ASSERT_TRUE(snapshot);
  const auto it = snapshot->diffs.find({"b.txt", true});
  ASSERT_NE(it, snapshot->diffs.end());
  ASSERT_EQ(it->second.hunks.size(), 1u);

  const State before = state_of(r);
  auto result = repo::stage_hunk(r.str(), "b.txt", 0, repo::Unstage::Yes, it->second);
  ASSERT_FALSE(result);
  // message() gives only the outer context. chain() appends each cause after ": ", ending with the
  // refusal.
  EXPECT_EQ(result.error().message(), "git apply (reverse) hunk 0 of b.txt");
  EXPECT_EQ(result.error().chain(), "git apply (reverse) hunk 0 of b.txt: b.txt is a rename: unstage the whole file");
  // The refused call must leave status, index and work tree exactly as they were.
  EXPECT_EQ(state_of(r), before);
}

}  // namespace
