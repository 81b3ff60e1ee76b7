#include <fcntl.h>
#include <sys/stat.h>
#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "repo/branches.hpp"
#include "repo/load_snapshot.hpp"
#include "repo/staging.hpp"
#include "support/repo_builder.hpp"
#include "support/sandbox.hpp"

namespace {

using repo::Unstage;
using testsupport::TempRepo;

// "line 1\n" ... "line n\n".
std::string numbered(int n, const std::string& eol = "\n") {
  std::string out;
  for (int i = 1; i <= n; ++i) out += fmt::format("line {}{}", i, eol);
  return out;
}

// Replaces line `at` (from 1) of `text` by `with`, which may hold several
// lines or none.
std::string replace_line(const std::string& text, int at, const std::string& with) {
  std::size_t start = 0;
  for (int i = 1; i < at; ++i) start = text.find('\n', start) + 1;
  std::size_t end = text.find('\n', start);
  end = end == std::string::npos ? text.size() : end + 1;
  return text.substr(0, start) + with + text.substr(end);
}

// The hunks of a one-file `git diff` output: the file header and then each
// hunk's text from its "@@" line on.
struct PatchParts {
  std::string header;
  std::vector<std::string> hunks;
};

PatchParts split_patch(const std::string& text) {
  PatchParts parts;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find('\n', pos);
    end = end == std::string::npos ? text.size() : end + 1;
    const std::string line = text.substr(pos, end - pos);
    if (line.starts_with("@@")) parts.hunks.push_back(line);
    else if (parts.hunks.empty()) parts.header += line;
    else parts.hunks.back() += line;
    pos = end;
  }
  return parts;
}

// A hunk without its "@@" line, whose numbers move when other hunks change.
std::string body(const std::string& hunk) { return hunk.substr(hunk.find('\n') + 1); }

std::vector<std::string> bodies(const std::string& diff_text) {
  std::vector<std::string> out;
  for (const auto& h : split_patch(diff_text).hunks) out.push_back(body(h));
  return out;
}

std::vector<std::string> without(std::vector<std::string> v, std::size_t k) {
  v.erase(v.begin() + static_cast<std::ptrdiff_t>(k));
  return v;
}

std::string patch_of_hunk(const std::string& diff_text, std::size_t k) {
  const PatchParts parts = split_patch(diff_text);
  return parts.header + parts.hunks.at(k);
}

// The hunk count the window shows for a file, from a freshly loaded snapshot.
std::size_t shown_hunks(const TempRepo& r, const std::string& path, bool staged) {
  auto snapshot = repo::load_snapshot(r.str());
  if (!snapshot) {
    ADD_FAILURE() << "no snapshot of " << r.str();
    return 0;
  }
  auto it = snapshot->diffs.find({path, staged});
  return it == snapshot->diffs.end() ? 0 : it->second.hunks.size();
}

// What a snapshot loaded now shows of a file: the window's view of it just
// before a press.
repo::ShownDiff shown_now(const std::string& root, const std::string& path, bool staged) {
  auto snapshot = repo::load_snapshot(root);
  if (!snapshot) return std::nullopt;
  auto it = snapshot->diffs.find({path, staged});
  if (it == snapshot->diffs.end()) return std::nullopt;
  return it->second;
}

// The operations as the window runs them: on what it has just shown.
util::Result<void> stage_hunk_as_shown(const std::string& root, const std::string& path, std::size_t hunk,
                                       Unstage unstage) {
  return repo::stage_hunk(root, path, hunk, unstage, shown_now(root, path, unstage == Unstage::Yes));
}
util::Result<void> discard_hunk_as_shown(const std::string& root, const std::string& path, std::size_t hunk) {
  return repo::discard_hunk(root, path, hunk, shown_now(root, path, false));
}
util::Result<void> discard_file_as_shown(const std::string& root, const std::string& path) {
  return repo::discard_file(root, path, shown_now(root, path, false));
}

std::string index_entry(const TempRepo& r, const std::string& path) { return r.git({"ls-files", "-s", "--", path}); }

// What a repository looks like to the operations: index and work tree.
struct State {
  std::string index;
  std::string status;
  std::string cached;
  std::string unstaged;

  friend bool operator==(const State&, const State&) = default;
};

void PrintTo(const State& s, std::ostream* os) {
  *os << "index:\n" << s.index << "status:\n" << s.status << "cached:\n" << s.cached << "unstaged:\n" << s.unstaged;
}

State state_of(const TempRepo& r) {
  return {r.git({"ls-files", "-s"}), r.git({"status", "--porcelain", "--untracked-files=all"}),
          r.git({"diff", "--cached"}), r.git({"diff"})};
}

// One file in a given shape: what HEAD holds (nothing for a file new to the
// index), what the index holds when it differs from HEAD, and the work tree.
struct FileCase {
  std::string name;
  std::optional<std::string> head;
  std::optional<std::string> index;
  std::string worktree;
  std::size_t hunks;  // of the unstaged diff, checked against git and the snapshot
};

void PrintTo(const FileCase& c, std::ostream* os) { *os << c.name; }

const std::string kPath = "f.txt";

void build(TempRepo& r, const FileCase& c) {
  r.commit_file("other.txt", "untouched\n", "base");
  if (c.head) r.commit_file(kPath, *c.head, "file");
  if (c.index) {
    r.write(kPath, *c.index);
    r.git({"add", "--", kPath});
  }
  r.write(kPath, c.worktree);
}

std::vector<FileCase> file_cases() {
  const std::string thirty = numbered(30);
  std::string spread = replace_line(thirty, 25, "");                  // deletion
  spread = replace_line(spread, 12, "line 12\nnew a\nnew b\n");         // insertion
  spread = replace_line(spread, 2, "changed 2\n");                       // change

  std::string no_eol = numbered(20);
  no_eol.pop_back();
  std::string no_eol_changed = replace_line(no_eol, 3, "changed 3\n") + "\nline 21";

  const std::string crlf = numbered(20, "\r\n");
  std::string crlf_changed = replace_line(crlf, 15, "changed 15\r\n");
  crlf_changed = replace_line(crlf_changed, 2, "changed 2\r\n");

  const std::string twenty = numbered(20);
  std::string ends = replace_line(twenty, 20, "changed 20\n");
  ends = "new first\n" + replace_line(ends, 1, "changed 1\n");

  // Seven unchanged lines between the changes: the contexts of the two hunks
  // touch, yet they stay two hunks.
  std::string adjacent = replace_line(twenty, 13, "changed 13\n");
  adjacent = replace_line(adjacent, 5, "changed 5\nextra 5\n");

  std::string fresh = replace_line(twenty, 18, "changed 18\n");
  fresh = replace_line(fresh, 2, "");

  return {
      {"ChangesInsertionsAndDeletions", thirty, std::nullopt, spread, 3},
      {"NoFinalNewline", no_eol, std::nullopt, no_eol_changed, 2},
      {"CrlfLineEndings", crlf, std::nullopt, crlf_changed, 2},
      {"FirstAndLastLine", twenty, std::nullopt, ends, 2},
      {"AdjacentHunks", twenty, std::nullopt, adjacent, 2},
      {"NewInIndex", std::nullopt, twenty, fresh, 2},
  };
}

class HunkTable : public testing::TestWithParam<FileCase> {};

TEST_P(HunkTable, FixtureHasTheHunksTheWindowShows) {
  TempRepo r;
  build(r, GetParam());
  const std::string unstaged = r.git({"diff", "--", kPath});
  EXPECT_EQ(split_patch(unstaged).hunks.size(), GetParam().hunks) << unstaged;
  EXPECT_EQ(shown_hunks(r, kPath, false), GetParam().hunks);
  r.git({"add", "--", kPath});
  EXPECT_EQ(shown_hunks(r, kPath, true), split_patch(r.git({"diff", "--cached", "--", kPath})).hunks.size());
}

// Staging hunk k puts exactly what `git apply --cached` of that hunk puts in
// the index, takes it out of the unstaged diff and leaves the file alone.
TEST_P(HunkTable, StageEachHunk) {
  const FileCase& c = GetParam();
  for (std::size_t k = 0; k < c.hunks; ++k) {
    SCOPED_TRACE(fmt::format("hunk {}", k));
    TempRepo ours, oracle;
    build(ours, c);
    build(oracle, c);
    ASSERT_EQ(shown_hunks(ours, kPath, false), c.hunks);
    const std::string before = ours.git({"diff", "--", kPath});
    const std::string file = ours.read(kPath);

    auto result = stage_hunk_as_shown(ours.str(), kPath, k, Unstage::No);
    ASSERT_TRUE(result) << result.error().chain();

    testsupport::git_result(oracle.path(), {"apply", "--cached", "-"}, patch_of_hunk(before, k));
    EXPECT_EQ(index_entry(ours, kPath), index_entry(oracle, kPath));
    EXPECT_EQ(ours.git({"diff", "--cached"}), oracle.git({"diff", "--cached"}));
    EXPECT_EQ(bodies(ours.git({"diff", "--", kPath})), without(bodies(before), k));
    EXPECT_EQ(ours.read(kPath), file);
  }
}

TEST_P(HunkTable, UnstageEachHunk) {
  const FileCase& c = GetParam();
  TempRepo probe;
  build(probe, c);
  probe.git({"add", "--", kPath});
  const std::size_t staged_hunks = shown_hunks(probe, kPath, true);
  ASSERT_GT(staged_hunks, 0u);
  for (std::size_t k = 0; k < staged_hunks; ++k) {
    SCOPED_TRACE(fmt::format("hunk {}", k));
    TempRepo ours, oracle;
    for (TempRepo* r : {&ours, &oracle}) {
      build(*r, c);
      r->git({"add", "--", kPath});
    }
    const std::string before = ours.git({"diff", "--cached", "--", kPath});
    const std::string file = ours.read(kPath);

    auto result = stage_hunk_as_shown(ours.str(), kPath, k, Unstage::Yes);
    ASSERT_TRUE(result) << result.error().chain();

    testsupport::git_result(oracle.path(), {"apply", "--cached", "-R", "-"}, patch_of_hunk(before, k));
    EXPECT_EQ(index_entry(ours, kPath), index_entry(oracle, kPath));
    EXPECT_EQ(ours.git({"diff", "--cached"}), oracle.git({"diff", "--cached"}));
    if (!split_patch(before).header.contains("new file")) {
      EXPECT_EQ(bodies(ours.git({"diff", "--cached", "--", kPath})), without(bodies(before), k));
    }
    EXPECT_EQ(ours.read(kPath), file);
  }
}

TEST_P(HunkTable, DiscardEachHunk) {
  const FileCase& c = GetParam();
  for (std::size_t k = 0; k < c.hunks; ++k) {
    SCOPED_TRACE(fmt::format("hunk {}", k));
    TempRepo ours, oracle;
    build(ours, c);
    build(oracle, c);
    const std::string before = ours.git({"diff", "--", kPath});
    const std::string index_before = ours.git({"ls-files", "-s"});

    auto result = discard_hunk_as_shown(ours.str(), kPath, k);
    ASSERT_TRUE(result) << result.error().chain();

    testsupport::git_result(oracle.path(), {"apply", "-R", "-"}, patch_of_hunk(before, k));
    EXPECT_EQ(ours.read(kPath), oracle.read(kPath));
    EXPECT_EQ(bodies(ours.git({"diff", "--", kPath})), without(bodies(before), k));
    EXPECT_EQ(ours.git({"ls-files", "-s"}), index_before);
  }
}

// The hunk index one past the last names nothing; nothing changes.
TEST_P(HunkTable, IndexPastTheLastHunkIsNotFound) {
  const FileCase& c = GetParam();
  TempRepo r;
  build(r, c);
  const std::string expected = fmt::format("hunk {} not found for {}", c.hunks, kPath);
  const State before = state_of(r);
  const std::string file = r.read(kPath);

  auto staged = stage_hunk_as_shown(r.str(), kPath, c.hunks, Unstage::No);
  ASSERT_FALSE(staged);
  EXPECT_EQ(staged.error().message(), expected);
  auto discarded = discard_hunk_as_shown(r.str(), kPath, c.hunks);
  ASSERT_FALSE(discarded);
  EXPECT_EQ(discarded.error().message(), expected);
  EXPECT_EQ(state_of(r), before);
  EXPECT_EQ(r.read(kPath), file);

  r.git({"add", "--", kPath});
  const std::size_t staged_hunks = shown_hunks(r, kPath, true);
  const State added = state_of(r);
  auto unstaged = stage_hunk_as_shown(r.str(), kPath, staged_hunks, Unstage::Yes);
  ASSERT_FALSE(unstaged);
  EXPECT_EQ(unstaged.error().message(), fmt::format("hunk {} not found for {}", staged_hunks, kPath));
  EXPECT_EQ(state_of(r), added);
}

INSTANTIATE_TEST_SUITE_P(Files, HunkTable, testing::ValuesIn(file_cases()),
                         [](const testing::TestParamInfo<FileCase>& info) { return info.param.name; });

// Everything a refused operation must leave alone: the file's bytes, the
// index file's bytes and what git reports (without letting git refresh the
// index while it looks).
struct Untouched {
  std::string file;
  std::string index_bytes;
  std::string status;

  friend bool operator==(const Untouched&, const Untouched&) = default;
};

void PrintTo(const Untouched& u, std::ostream* os) {
  *os << "file:\n" << u.file << "status:\n" << u.status << "index: " << u.index_bytes.size() << " bytes";
}

Untouched untouched(const TempRepo& r, const std::string& path) {
  return {r.exists(path) ? r.read(path) : "<absent>", r.read(".git/index"),
          r.git({"--no-optional-locks", "status", "--porcelain=v2", "--untracked-files=all"})};
}

// The window shows a file; something else changes it on disk; an operation
// on what the window showed is refused and changes nothing.
struct StaleCase {
  std::string name;
  std::function<void(TempRepo&)> build;           // the state the window shows
  std::function<void(TempRepo&)> change_outside;  // the change made behind its back
  bool staged;                                    // which diff the window shows
  std::function<util::Result<void>(const std::string& root, const repo::ShownDiff&)> operation;
};

void PrintTo(const StaleCase& c, std::ostream* os) { *os << c.name; }

const std::string kForty = numbered(40);

std::vector<StaleCase> stale_cases() {
  const auto line30 = [](TempRepo& r) {
    r.commit_file(kPath, kForty);
    r.write(kPath, replace_line(kForty, 30, "edited 30\n"));
  };
  const auto line30_staged = [](TempRepo& r) {
    r.commit_file(kPath, kForty);
    r.write(kPath, replace_line(kForty, 30, "edited 30\n"));
    r.git({"add", kPath});
  };
  const auto edit_line3 = [](TempRepo& r) { r.write(kPath, replace_line(r.read(kPath), 3, "edited 3\n")); };
  const auto stage_line3 = [](TempRepo& r) {
    r.write(kPath, replace_line(r.read(kPath), 3, "edited 3\n"));
    r.git({"add", kPath});
  };
  const auto reedit_line30 = [](TempRepo& r) { r.write(kPath, replace_line(r.read(kPath), 30, "again 30\n")); };
  const auto stage0 = [](const std::string& root, const repo::ShownDiff& shown) {
    return repo::stage_hunk(root, kPath, 0, Unstage::No, shown);
  };
  const auto unstage0 = [](const std::string& root, const repo::ShownDiff& shown) {
    return repo::stage_hunk(root, kPath, 0, Unstage::Yes, shown);
  };
  const auto discard0 = [](const std::string& root, const repo::ShownDiff& shown) {
    return repo::discard_hunk(root, kPath, 0, shown);
  };
  const auto discard_all = [](const std::string& root, const repo::ShownDiff& shown) {
    return repo::discard_file(root, kPath, shown);
  };
  return {
      // A new hunk above the shown one takes its number.
      {"DiscardHunkAfterAnEditAbove", line30, edit_line3, false, discard0},
      {"StageHunkAfterAnEditAbove", line30, edit_line3, false, stage0},
      {"UnstageHunkAfterAStagedEditAbove", line30_staged, stage_line3, true, unstage0},
      // The same hunk, header and all, with other lines.
      {"DiscardHunkEditedAgain", line30, reedit_line30, false, discard0},
      {"StageHunkEditedAgain", line30, reedit_line30, false, stage0},
      {"DiscardFileEditedElsewhere", line30, edit_line3, false, discard_all},
      {"DiscardFileEditedAgain", line30, reedit_line30, false, discard_all},
      // A binary file shows no lines, only the ids of its two versions.
      {"DiscardBinaryFileEditedAgain",
       [](TempRepo& r) {
         r.commit_file("f.txt", std::string("\0\1\2bin\0", 7));
         r.write("f.txt", std::string("\0\1\3bin\0", 7));
       },
       [](TempRepo& r) { r.write("f.txt", std::string("\0\1\4bin\0", 7)); }, false, discard_all},
      // Untracked, the window shows no diff; once tracked and edited it does.
      {"DiscardFileOfAnUntrackedFileAddedAndEdited", [](TempRepo& r) { r.write(kPath, kForty); },
       [edit_line3](TempRepo& r) {
         r.git({"add", kPath});
         edit_line3(r);
       },
       false, discard_all},
  };
}

class StaleTable : public testing::TestWithParam<StaleCase> {};

TEST_P(StaleTable, RefusedAndNothingChanges) {
  const StaleCase& c = GetParam();
  TempRepo r;
  r.commit_file("other.txt", "untouched\n", "base");
  c.build(r);
  const repo::ShownDiff shown = shown_now(r.str(), kPath, c.staged);
  c.change_outside(r);
  const Untouched before = untouched(r, kPath);

  auto result = c.operation(r.str(), shown);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message(), "f.txt changed on disk \u2014 reloaded, try again");
  EXPECT_EQ(result.error().kind(), util::ErrorKind::ChangedOnDisk);
  EXPECT_EQ(untouched(r, kPath), before);

  // What is shown after a reload is what the operation acts on.
  auto again = c.operation(r.str(), shown_now(r.str(), kPath, c.staged));
  EXPECT_TRUE(again) << again.error().chain();
}

INSTANTIATE_TEST_SUITE_P(Files, StaleTable, testing::ValuesIn(stale_cases()),
                         [](const testing::TestParamInfo<StaleCase>& info) { return info.param.name; });

// The whole story as a user meets it: line 30 changed and shown, line 3
// changed in an editor, "Discard" pressed on the one hunk shown.
TEST(DiscardHunk, EditAboveTheShownHunkSurvives) {
  TempRepo r;
  r.commit_file(kPath, kForty);
  r.write(kPath, replace_line(kForty, 30, "edited 30\n"));
  const repo::ShownDiff shown = shown_now(r.str(), kPath, false);
  ASSERT_TRUE(shown);
  ASSERT_EQ(shown->hunks.size(), 1u);
  const std::string both = replace_line(replace_line(kForty, 30, "edited 30\n"), 3, "edited 3\n");
  r.write(kPath, both);
  const Untouched before = untouched(r, kPath);

  auto refused = repo::discard_hunk(r.str(), kPath, 0, shown);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), "f.txt changed on disk \u2014 reloaded, try again");
  EXPECT_EQ(untouched(r, kPath), before);

  const repo::ShownDiff reloaded = shown_now(r.str(), kPath, false);
  ASSERT_TRUE(reloaded);
  ASSERT_EQ(reloaded->hunks.size(), 2u);
  auto discarded = repo::discard_hunk(r.str(), kPath, 1, reloaded);
  ASSERT_TRUE(discarded) << discarded.error().chain();
  EXPECT_EQ(r.read(kPath), replace_line(kForty, 3, "edited 3\n"));
}

// A change elsewhere that leaves the shown hunk as it was does not stop it:
// the hunk, and only the hunk, is what git applies too.
TEST(StageHunk, ShownHunkUnchangedByAnEditBelowIsStillTaken) {
  TempRepo ours, oracle;
  for (TempRepo* r : {&ours, &oracle}) {
    r->commit_file(kPath, kForty);
    r->write(kPath, replace_line(kForty, 3, "edited 3\n"));
  }
  const repo::ShownDiff shown = shown_now(ours.str(), kPath, false);
  for (TempRepo* r : {&ours, &oracle}) r->write(kPath, replace_line(r->read(kPath), 30, "edited 30\n"));

  ASSERT_TRUE(repo::stage_hunk(ours.str(), kPath, 0, Unstage::No, shown));
  testsupport::git_result(oracle.path(), {"apply", "--cached", "-"}, patch_of_hunk(oracle.git({"diff", "--", kPath}), 0));
  EXPECT_EQ(index_entry(ours, kPath), index_entry(oracle, kPath));

  ASSERT_TRUE(repo::discard_hunk(ours.str(), kPath, 0, shown_now(ours.str(), kPath, false)));
  EXPECT_EQ(ours.read(kPath), replace_line(kForty, 3, "edited 3\n"));
}

TEST(StageHunk, UntrackedFileIsStagedWholeWhateverTheIndex) {
  for (std::size_t k : {0u, 7u}) {
    TempRepo r;
    r.commit_file("base.txt", "base\n");
    r.write("dir/new.txt", numbered(40));
    ASSERT_EQ(shown_hunks(r, "dir/new.txt", false), 0u);
    auto result = stage_hunk_as_shown(r.str(), "dir/new.txt", k, Unstage::No);
    ASSERT_TRUE(result) << result.error().chain();
    EXPECT_EQ(r.git({"status", "--porcelain"}), "A  dir/new.txt\n");
  }
}

TEST(StageHunk, BinaryFileHasNoHunks) {
  TempRepo r;
  r.commit_file("blob.bin", std::string("\0\1\2binary\0", 10));
  r.write("blob.bin", std::string("\0\1\3binary!\0", 11));
  ASSERT_EQ(shown_hunks(r, "blob.bin", false), 0u);
  const State before = state_of(r);
  const std::string bytes = r.read("blob.bin");

  auto staged = stage_hunk_as_shown(r.str(), "blob.bin", 0, Unstage::No);
  ASSERT_FALSE(staged);
  EXPECT_EQ(staged.error().message(), "hunk 0 not found for blob.bin");
  auto discarded = discard_hunk_as_shown(r.str(), "blob.bin", 0);
  ASSERT_FALSE(discarded);
  EXPECT_EQ(discarded.error().message(), "hunk 0 not found for blob.bin");
  EXPECT_EQ(state_of(r), before);
  EXPECT_EQ(r.read("blob.bin"), bytes);

  r.git({"add", "blob.bin"});
  const State added = state_of(r);
  auto unstaged = stage_hunk_as_shown(r.str(), "blob.bin", 0, Unstage::Yes);
  ASSERT_FALSE(unstaged);
  EXPECT_EQ(unstaged.error().message(), "hunk 0 not found for blob.bin");
  EXPECT_EQ(state_of(r), added);
}

// A deleted file shows one hunk that removes every line. libgit2 applies a
// deletion without asking about its hunks, and writes an addition (the
// reverse of a deletion) even when its one hunk was skipped; neither may
// happen for a hunk that does not exist.
TEST(StageHunk, DeletedFile) {
  TempRepo r;
  r.commit_file(kPath, numbered(5));
  r.remove(kPath);
  ASSERT_EQ(shown_hunks(r, kPath, false), 1u);

  const State deleted = state_of(r);
  auto stage_missing = stage_hunk_as_shown(r.str(), kPath, 1, Unstage::No);
  ASSERT_FALSE(stage_missing);
  EXPECT_EQ(stage_missing.error().message(), "hunk 1 not found for f.txt");
  auto discard_missing = discard_hunk_as_shown(r.str(), kPath, 1);
  ASSERT_FALSE(discard_missing);
  EXPECT_EQ(discard_missing.error().message(), "hunk 1 not found for f.txt");
  EXPECT_EQ(state_of(r), deleted);
  EXPECT_FALSE(r.exists(kPath));

  ASSERT_TRUE(stage_hunk_as_shown(r.str(), kPath, 0, Unstage::No));
  EXPECT_EQ(r.git({"status", "--porcelain"}), "D  f.txt\n");

  const State staged = state_of(r);
  auto unstage_missing = stage_hunk_as_shown(r.str(), kPath, 1, Unstage::Yes);
  ASSERT_FALSE(unstage_missing);
  EXPECT_EQ(unstage_missing.error().message(), "hunk 1 not found for f.txt");
  EXPECT_EQ(state_of(r), staged);

  ASSERT_TRUE(stage_hunk_as_shown(r.str(), kPath, 0, Unstage::Yes));
  EXPECT_EQ(r.git({"status", "--porcelain"}), " D f.txt\n");

  ASSERT_TRUE(discard_hunk_as_shown(r.str(), kPath, 0));
  EXPECT_EQ(r.read(kPath), numbered(5));
  EXPECT_EQ(r.git({"status", "--porcelain"}), "");
}

// A mode change rides along with a hunk of the same file, but never with a
// hunk that does not exist.
TEST(StageHunk, ModeChangeNeedsAnExistingHunk) {
  TempRepo r;
  r.commit_file("run.sh", numbered(5));
  r.write("run.sh", replace_line(numbered(5), 3, "changed\n"));
  std::filesystem::permissions(r.path() / "run.sh", std::filesystem::perms::owner_exec,
                               std::filesystem::perm_options::add);
  const State before = state_of(r);
  auto missing = stage_hunk_as_shown(r.str(), "run.sh", 1, Unstage::No);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(), "hunk 1 not found for run.sh");
  EXPECT_EQ(state_of(r), before);
}

// A file whose name reads as a pattern is still one file: a.txt, which the
// patterns match, is never touched.
TEST(Staging, PatternLikeNamesNameOneFile) {
  const std::vector<std::string> names = {"[ab].txt", "*.txt", "a?txt", "back\\slash.txt"};
  TempRepo r;
  r.write("a.txt", numbered(5));
  for (const auto& name : names) r.write(name, numbered(5));
  r.commit_all("base");
  r.write("a.txt", replace_line(numbered(5), 3, "a changed\n"));
  for (const auto& name : names) r.write(name, replace_line(numbered(5), 3, "changed\n"));
  r.git({"add", "a.txt"});
  const std::string a_index = index_entry(r, "a.txt");
  const auto unstaged = [&](const std::string& name) {
    return r.git({"diff", "--name-only", "--", ":(literal)" + name});
  };
  const auto staged = [&](const std::string& name) {
    return r.git({"diff", "--cached", "--name-only", "--", ":(literal)" + name});
  };

  for (const auto& name : names) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(stage_hunk_as_shown(r.str(), name, 0, Unstage::No));
    EXPECT_NE(staged(name), "");
    EXPECT_EQ(unstaged(name), "");
    ASSERT_TRUE(stage_hunk_as_shown(r.str(), name, 0, Unstage::Yes));
    EXPECT_EQ(staged(name), "");
    ASSERT_TRUE(repo::stage_file(r.str(), name));
    ASSERT_TRUE(repo::unstage_file(r.str(), name));
    EXPECT_EQ(staged(name), "");
    EXPECT_NE(unstaged(name), "");
    const std::string file = r.read(name);
    auto discarded = discard_hunk_as_shown(r.str(), name, 0);
    if (name.contains('\\')) {
      // libgit2 cannot write such a name back through its apply; the failure
      // must show rather than pass for a discard.
      ASSERT_FALSE(discarded);
      EXPECT_EQ(discarded.error().message(), "git discard hunk 0 of " + name);
      EXPECT_EQ(r.read(name), file);
    } else {
      ASSERT_TRUE(discarded) << discarded.error().chain();
      EXPECT_EQ(unstaged(name), "");
    }
    r.write(name, "again\n");
    ASSERT_TRUE(discard_file_as_shown(r.str(), name));
    EXPECT_EQ(unstaged(name), "");
    EXPECT_EQ(index_entry(r, "a.txt"), a_index);
  }
  EXPECT_EQ(r.git({"status", "--porcelain"}), "M  a.txt\n");
  EXPECT_EQ(r.read("a.txt"), replace_line(numbered(5), 3, "a changed\n"));

  for (const auto& name : names) r.write("new/" + name, "untracked\n");
  r.write("new/a.txt", "keep\n");
  for (const auto& name : names) ASSERT_TRUE(discard_file_as_shown(r.str(), "new/" + name));
  EXPECT_EQ(r.git({"status", "--porcelain", "--untracked-files=all"}), "M  a.txt\n?? new/a.txt\n");
}

TEST(UnbornBranch, UnstageLeavesTheIndex) {
  TempRepo r;
  r.write("a.txt", numbered(5));
  r.write("b.txt", numbered(5));
  r.write("c.txt", numbered(5));
  r.git({"add", "."});
  ASSERT_EQ(shown_hunks(r, "b.txt", true), 1u);

  ASSERT_TRUE(repo::unstage_file(r.str(), "a.txt"));
  EXPECT_EQ(r.git({"status", "--porcelain"}), "A  b.txt\nA  c.txt\n?? a.txt\n");

  auto past = stage_hunk_as_shown(r.str(), "b.txt", 1, Unstage::Yes);
  ASSERT_FALSE(past);
  EXPECT_EQ(past.error().message(), "hunk 1 not found for b.txt");
  ASSERT_TRUE(stage_hunk_as_shown(r.str(), "b.txt", 0, Unstage::Yes));
  EXPECT_EQ(r.git({"status", "--porcelain"}), "A  c.txt\n?? a.txt\n?? b.txt\n");

  ASSERT_TRUE(repo::unstage_all(r.str()));
  EXPECT_EQ(r.git({"ls-files"}), "");
  EXPECT_EQ(r.read("c.txt"), numbered(5));
}

TEST(StageFile, AddsModifiedNewAndDeletedFiles) {
  TempRepo r;
  r.write("mod.txt", "one\n");
  r.write("gone.txt", "bye\n");
  r.commit_all("base");
  r.write("mod.txt", "two\n");
  r.write("sub/new.txt", "new\n");
  r.remove("gone.txt");

  for (const char* path : {"mod.txt", "sub/new.txt", "gone.txt"}) {
    auto result = repo::stage_file(r.str(), path);
    ASSERT_TRUE(result) << path << ": " << result.error().chain();
  }
  EXPECT_EQ(r.git({"status", "--porcelain"}), "D  gone.txt\nM  mod.txt\nA  sub/new.txt\n");
}

TEST(StageFile, PathsLibgit2RefusesChangeNothing) {
  TempRepo r;
  r.commit_file("sub/a.txt", "a\n");
  r.write("sub/a.txt", "changed\n");
  const State before = state_of(r);
  for (const std::string path : {".git/config", "sub"}) {
    auto result = repo::stage_file(r.str(), path);
    ASSERT_FALSE(result) << path;
    EXPECT_EQ(result.error().message(), "git add " + path);
  }
  EXPECT_EQ(state_of(r), before);
}

// The link is what Git tracks; a target that went away does not make the
// link a deletion.
TEST(StageFile, DanglingSymlinkIsStagedAsALink) {
  TempRepo r;
  r.commit_file("target.txt", "t\n");
  r.git({"rm", "-q", "target.txt"});
  std::filesystem::create_symlink("target.txt", r.path() / "link");
  ASSERT_TRUE(repo::stage_file(r.str(), "link"));
  EXPECT_EQ(r.git({"status", "--porcelain"}), "A  link\nD  target.txt\n");
  EXPECT_TRUE(r.git({"ls-files", "-s", "link"}).starts_with("120000"));
}

TEST(UnstageFile, RestoresTheHeadEntryOrRemovesANewOne) {
  TempRepo r;
  r.write("mod.txt", "one\n");
  r.write("gone.txt", "bye\n");
  r.commit_all("base");
  r.write("mod.txt", "two\n");
  r.write("new.txt", "new\n");
  r.remove("gone.txt");
  r.git({"add", "-A"});

  for (const char* path : {"mod.txt", "new.txt", "gone.txt"}) {
    auto result = repo::unstage_file(r.str(), path);
    ASSERT_TRUE(result) << path << ": " << result.error().chain();
  }
  EXPECT_EQ(r.git({"status", "--porcelain"}), " D gone.txt\n M mod.txt\n?? new.txt\n");
}

TEST(UnstageAll, MakesTheIndexEqualHeadAndKeepsTheWorkTree) {
  TempRepo r;
  r.write("mod.txt", "one\n");
  r.commit_all("base");
  r.write("mod.txt", "two\n");
  r.write("new.txt", "new\n");
  r.git({"add", "-A"});
  ASSERT_TRUE(repo::unstage_all(r.str()));
  EXPECT_EQ(r.git({"status", "--porcelain"}), " M mod.txt\n?? new.txt\n");
  EXPECT_EQ(r.read("mod.txt"), "two\n");
}

TEST(DiscardFile, TouchesOnlyWhatItNames) {
  TempRepo r;
  r.write("mod.txt", "one\n");
  r.write("gone.txt", "bye\n");
  r.write("[ab].txt", "pattern\n");
  r.write("a.txt", "a\n");
  r.write("b.txt", "b\n");
  r.commit_all("base");
  r.write("mod.txt", "staged\n");
  r.git({"add", "mod.txt"});
  r.write("mod.txt", "worktree\n");
  r.remove("gone.txt");
  r.write("[ab].txt", "changed\n");
  r.write("a.txt", "keep a\n");
  r.write("b.txt", "keep b\n");
  r.write("untracked.txt", "scratch\n");
  r.write("other-untracked.txt", "keep\n");

  for (const char* path : {"mod.txt", "gone.txt", "[ab].txt", "untracked.txt"}) {
    auto result = discard_file_as_shown(r.str(), path);
    ASSERT_TRUE(result) << path << ": " << result.error().chain();
  }
  // The staged content wins over the work tree; nothing else moved.
  EXPECT_EQ(r.read("mod.txt"), "staged\n");
  EXPECT_EQ(r.read("gone.txt"), "bye\n");
  EXPECT_EQ(r.read("[ab].txt"), "pattern\n");
  EXPECT_FALSE(r.exists("untracked.txt"));
  EXPECT_EQ(r.git({"status", "--porcelain"}), " M a.txt\n M b.txt\nM  mod.txt\n?? other-untracked.txt\n");

  // An untracked file that is already gone is nothing to do.
  EXPECT_TRUE(discard_file_as_shown(r.str(), "untracked.txt"));
}

// Paths that would leave the work tree, or that libgit2 would read in another
// way than the window meant, never reach libgit2.
TEST(PathValidation, RefusedWithTheOperationsContext) {
  TempRepo r;
  r.commit_file("f.txt", numbered(5));
  r.write("f.txt", replace_line(numbered(5), 2, "x\n"));
  const auto outside_dir = testsupport::make_temp_dir("outside");
  const std::string outside = (outside_dir / "victim.txt").string();
  testsupport::TempRepo::at(outside_dir).write("victim.txt", "precious\n");
  const std::string escaping = "../" + outside_dir.filename().string() + "/victim.txt";

  struct Bad {
    std::string path;
    std::string cause;
  };
  const std::vector<Bad> bad = {
      {"", "repo path should not be empty"},
      {outside, "repo path `" + outside + "` should be relative"},
      {".", "repo path `.` should not start with `.`"},
      {"./f.txt", "repo path `./f.txt` should not start with `.`"},
      {"..", "repo path `..` should not start with `..`"},
      {escaping, "repo path `" + escaping + "` should not start with `..`"},
      {"sub/../../x", "repo path `sub/../../x` should not contain `..`"},
      {"sub/..", "repo path `sub/..` should not contain `..`"},
  };
  using Op = std::function<util::Result<void>(const std::string&)>;
  struct Operation {
    std::string context;  // with {} for the path
    Op run;
  };
  const std::string root = r.str();
  const std::vector<Operation> operations = {
      {"git add {}", [&](const std::string& p) { return repo::stage_file(root, p); }},
      {"git reset HEAD -- {}", [&](const std::string& p) { return repo::unstage_file(root, p); }},
      {"git apply  hunk 0 of {}", [&](const std::string& p) { return stage_hunk_as_shown(root, p, 0, Unstage::No); }},
      {"git apply (reverse) hunk 0 of {}",
       [&](const std::string& p) { return stage_hunk_as_shown(root, p, 0, Unstage::Yes); }},
      {"git restore {}", [&](const std::string& p) { return discard_file_as_shown(root, p); }},
      {"git discard hunk 0 of {}", [&](const std::string& p) { return discard_hunk_as_shown(root, p, 0); }},
  };
  const State before = state_of(r);
  for (const auto& op : operations) {
    for (const auto& b : bad) {
      SCOPED_TRACE(fmt::format("{} with '{}'", op.context, b.path));
      auto result = op.run(b.path);
      ASSERT_FALSE(result);
      EXPECT_EQ(result.error().message(), fmt::format(fmt::runtime(op.context), b.path));
      EXPECT_EQ(result.error().causes(), std::vector<std::string>{b.cause});
    }
  }
  EXPECT_EQ(state_of(r), before);
  EXPECT_EQ(testsupport::TempRepo::at(outside_dir).read("victim.txt"), "precious\n");

  // Names that merely start with dots are ordinary files.
  EXPECT_TRUE(repo::check_repo_path(".gitignore"));
  EXPECT_TRUE(repo::check_repo_path("..data/x"));
  EXPECT_TRUE(repo::check_repo_path("a/.../b"));
}

TEST(Staging, NoRepository) {
  const std::string dir = testsupport::make_temp_dir("plain").string();
  const std::string expected = "no git repository at or above " + dir;
  const std::vector<util::Result<void>> results = {
      repo::stage_file(dir, "f"),          repo::unstage_file(dir, "f"),    stage_hunk_as_shown(dir, "f", 0, Unstage::No),
      stage_hunk_as_shown(dir, "f", 0, Unstage::Yes), discard_file_as_shown(dir, "f"), discard_hunk_as_shown(dir, "f", 0),
      repo::unstage_all(dir)};
  for (const auto& result : results) {
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message(), expected);
  }
}

// A lock left by another Git process makes every index write fail; each
// operation reports it under its own context and nothing changes.
TEST(Staging, LockedIndexChangesNothing) {
  TempRepo r;
  r.commit_file("f.txt", numbered(10));
  r.write("f.txt", replace_line(numbered(10), 5, "changed\n"));
  r.write("new.txt", "new\n");
  r.git({"add", "new.txt"});
  r.write(".git/index.lock", "");
  const State before = state_of(r);

  struct Row {
    std::string expected;
    util::Result<void> result;
  };
  const std::string root = r.str();
  std::vector<Row> rows;
  rows.push_back({"git apply  hunk 0 of f.txt", stage_hunk_as_shown(root, "f.txt", 0, Unstage::No)});
  rows.push_back({"git apply (reverse) hunk 0 of new.txt", stage_hunk_as_shown(root, "new.txt", 0, Unstage::Yes)});
  rows.push_back({"git reset HEAD -- new.txt", repo::unstage_file(root, "new.txt")});
  rows.push_back({"git reset HEAD", repo::unstage_all(root)});
  for (const auto& row : rows) {
    ASSERT_FALSE(row.result) << row.expected;
    EXPECT_EQ(row.result.error().message(), row.expected);
  }
  // Without a context of their own, index writes show libgit2's error.
  auto staged = repo::stage_file(root, "f.txt");
  ASSERT_FALSE(staged);
  EXPECT_TRUE(staged.error().message().ends_with("; code=Locked (-14)")) << staged.error().message();

  r.remove(".git/index.lock");
  EXPECT_EQ(state_of(r), before);
}

TEST(Staging, BareRepositoryHasNoWorkTreeDiff) {
  TempRepo r(testsupport::Identity::Configured, testsupport::Bare::Yes);
  auto staged = stage_hunk_as_shown(r.str(), "f.txt", 0, Unstage::No);
  ASSERT_FALSE(staged);
  EXPECT_EQ(staged.error().message(), "diff index..workdir for stage");
  auto discarded = discard_hunk_as_shown(r.str(), "f.txt", 0);
  ASSERT_FALSE(discarded);
  EXPECT_EQ(discarded.error().message(), "diff index..workdir for discard");
  auto restored = discard_file_as_shown(r.str(), "f.txt");
  ASSERT_FALSE(restored);
  EXPECT_EQ(restored.error().message(), "git restore f.txt");
}

}  // namespace

// A change made in the same second as git's last index write, after it, is
// seen by git only because the index is "racily clean". Whatever index our
// operations write a second later must still show that change to git.
struct RacyCase {
  const char* name;
  std::function<util::Result<void>(const std::string&)> operation;
};

class RacilyCleanChange : public ::testing::TestWithParam<RacyCase> {};

TEST_P(RacilyCleanChange, StaysVisibleToGit) {
  TempRepo r;
  r.git({"config", "core.trustctime", "false"});
  r.commit_file("c.txt", "1\n2\n3\n");
  const time_t past = ::time(nullptr) - 100;
  const auto set_mtime = [&](const std::string& rel, long nanoseconds) {
    const timespec times[2] = {{0, UTIME_OMIT}, {past, nanoseconds}};
    ASSERT_EQ(::utimensat(AT_FDCWD, (r.str() + "/" + rel).c_str(), times, 0), 0);
  };
  // a.txt enters the index with a time in the past; git wrote the index in
  // that same second, and a.txt changed again within it, keeping its size.
  r.write("a.txt", "one\n");
  set_mtime("a.txt", 100);
  r.git({"add", "a.txt"});
  r.git({"commit", "-q", "-m", "a"});
  r.git({"branch", "other"});
  set_mtime(".git/index", 200);
  r.write("a.txt", "two\n");
  set_mtime("a.txt", 300);

  r.write("b.txt", "new\n");
  r.write("c.txt", "1\n2\n3\n4\n");
  const auto done = GetParam().operation(r.str());
  ASSERT_TRUE(done.has_value()) << done.error().chain();
  EXPECT_EQ(r.git({"diff", "--name-only", "--", "a.txt"}), "a.txt\n");
  EXPECT_EQ(r.read("a.txt"), "two\n");
}

INSTANTIATE_TEST_SUITE_P(
    Operations, RacilyCleanChange,
    ::testing::Values(
        RacyCase{"StageFile", [](const std::string& p) { return repo::stage_file(p, "b.txt"); }},
        RacyCase{"StageHunk", [](const std::string& p) { return stage_hunk_as_shown(p, "c.txt", 0, Unstage::No); }},
        RacyCase{"UnstageFile", [](const std::string& p) { return repo::unstage_file(p, "c.txt"); }},
        RacyCase{"DiscardFile", [](const std::string& p) { return discard_file_as_shown(p, "c.txt"); }},
        RacyCase{"UnstageAll", [](const std::string& p) { return repo::unstage_all(p); }},
        RacyCase{"CheckoutBranch", [](const std::string& p) { return repo::checkout_branch(p, "other"); }}),
    [](const auto& info) { return std::string(info.param.name); });
