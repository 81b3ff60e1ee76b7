// Staging, unstaging and discarding some lines of a hunk. The oracle is git
// itself: the partial patch the client builds is handed to `git apply
// --cached` (or `git apply` for the work tree) in an identical copy of the
// repository, and the index or file the client writes through libgit2 must
// come out the same, and as the table says `git add -p` editing would leave it.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "repo/load_snapshot.hpp"
#include "repo/staging.hpp"
#include "support/numbered_text.hpp"
#include "support/repo_builder.hpp"

namespace {

using repo::HunkLines;
using repo::LinesTarget;
using testsupport::RepoState;
using testsupport::numbered_lines;
using testsupport::TempRepo;
using testsupport::with_line;

repo::ShownDiff shown_now(const TempRepo& r, const std::string& path, bool staged) {
  auto snapshot = repo::load_snapshot(r.str());
  if (!snapshot) return std::nullopt;
  auto it = snapshot->diffs.find({path, staged});
  if (it == snapshot->diffs.end()) return std::nullopt;
  return it->second;
}

// A body line of a shown hunk as a patch writes it: "+text", "-text", " text".
std::string marked(const diff::DiffLine& line) {
  switch (line.kind) {
    case diff::DiffLineKind::Added: return "+" + line.text;
    case diff::DiffLineKind::Removed: return "-" + line.text;
    default: return " " + line.text;
  }
}

// The lines of hunk `hunk` from the one marked `from` to the one marked `to`.
HunkLines run_of(const repo::ShownDiff& shown, std::size_t hunk, const std::string& from, const std::string& to) {
  HunkLines lines{hunk, 0, 0};
  if (!shown || hunk >= shown->hunks.size()) {
    ADD_FAILURE() << "no hunk " << hunk;
    return lines;
  }
  const diff::Hunk& h = shown->hunks[hunk];
  std::optional<std::size_t> first, last;
  for (std::size_t i = h.first_line + 1; i < h.end_line; ++i) {
    const std::string m = marked(shown->lines[i]);
    if (!first && m == from) first = i - h.first_line - 1;
    if (first && m == to) {
      last = i - h.first_line - 1;
      break;
    }
  }
  if (!first || !last) ADD_FAILURE() << "no run " << from << " .. " << to << " in hunk " << hunk;
  lines.first = first.value_or(0);
  lines.end = last.value_or(0) + 1;
  return lines;
}

struct LinesCase {
  const char* name;
  std::string path;
  std::string before;  // HEAD's content
  std::string after;   // the changed content
  std::size_t hunk;
  std::string from, to;  // the chosen run, by its first and last line
  // The content once the chosen lines are staged on `before`, and once they
  // are taken out of `after` (unstaged or discarded).
  std::string staged;
  std::string taken_back;
};

std::vector<LinesCase> cases() {
  const std::string twenty = numbered_lines(20);
  return {
      {"only an added line, first of the file", "dir/a \"quoted\" \xc3\xa9.txt", "a\nb\nc\nd\n", "A\nb\nc\nd\n", 0,
       "+A", "+A", "a\nA\nb\nc\nd\n", "b\nc\nd\n"},
      {"only a removed line, first of the file", "f.txt", "a\nb\nc\nd\n", "A\nb\nc\nd\n", 0, "-a", "-a",
       "b\nc\nd\n", "a\nA\nb\nc\nd\n"},
      {"last line of the file", "f.txt", "a\nb\nc\nd\n", "a\nb\nc\nD\n", 0, "-d", "+D", "a\nb\nc\nD\n",
       "a\nb\nc\nd\n"},
      {"added after a last line without newline", "f.txt", "a\nb", "a\nb\nc\n", 0, "+c", "+c", "a\nb\nc\n",
       "a\nb\n"},
      {"the removed last line without newline", "f.txt", "a\nb", "a\nb\nc\n", 0, "-b", "-b", "a\n",
       "a\nb\nb\nc\n"},
      {"an added last line without newline", "f.txt", "a\nb\n", "a\nb\nc", 0, "+c", "+c", "a\nb\nc", "a\nb\n"},
      {"CRLF lines", "f.txt", "a\r\nb\r\nc\r\n", "a\r\nB\r\nc\r\n", 0, "+B", "+B", "a\r\nb\r\nB\r\nc\r\n",
       "a\r\nc\r\n"},
      {"second of two adjacent hunks", "f.txt", twenty, with_line(with_line(twenty, 2, "two\n"), 10, "ten\n"), 1,
       "-line 10", "+ten", with_line(twenty, 10, "ten\n"), with_line(twenty, 2, "two\n")},
      {"across a removed and an added block", "f.txt", "a\nb\nc\nd\ne\n", "a\nB\nC\nd\ne\n", 0, "-c", "+B",
       "a\nb\nB\nd\ne\n", "a\nc\nC\nd\ne\n"},
  };
}

enum class Where { Index, WorkTree };

// The file as the index or the work tree holds it.
std::string content(const TempRepo& r, const std::string& path, Where where) {
  if (where == Where::WorkTree) return r.read(path);
  return testsupport::git_result(r.path(), {"cat-file", "blob", ":" + path}).out;
}

// Runs one case for `target`: sets the repository up, builds the patch, has
// git apply it to a copy and the client to the original.
void check_case(const LinesCase& c, LinesTarget target) {
  TempRepo r;
  r.commit_file(c.path, c.before);
  r.write(c.path, c.after);
  if (target == LinesTarget::Unstage) r.git({"add", "--", c.path});
  const bool staged = target == LinesTarget::Unstage;
  const repo::ShownDiff shown = shown_now(r, c.path, staged);
  ASSERT_TRUE(shown);
  const HunkLines lines = run_of(shown, c.hunk, c.from, c.to);

  auto patch = repo::lines_patch(r.str(), c.path, lines, target, shown);
  ASSERT_TRUE(patch) << patch.error().message();
  const TempRepo oracle = TempRepo::copy_of(r);
  std::vector<std::string> apply{"apply"};
  if (target != LinesTarget::Discard) apply.push_back("--cached");
  const auto applied = testsupport::git_result(oracle.path(), apply, *patch);
  ASSERT_EQ(applied.exit_code, 0) << applied.err << "\n" << *patch;

  const auto done = target == LinesTarget::Discard
                        ? repo::discard_lines(r.str(), c.path, lines, shown)
                        : repo::stage_lines(r.str(), c.path, lines,
                                            staged ? repo::Unstage::Yes : repo::Unstage::No, shown);
  ASSERT_TRUE(done) << done.error().message() << "\n" << *patch;

  const Where where = target == LinesTarget::Discard ? Where::WorkTree : Where::Index;
  EXPECT_EQ(content(r, c.path, where), content(oracle, c.path, where)) << *patch;
  EXPECT_EQ(content(r, c.path, where), target == LinesTarget::Stage ? c.staged : c.taken_back) << *patch;
  // The other side stays as it was.
  if (target == LinesTarget::Discard) EXPECT_EQ(content(r, c.path, Where::Index), c.before);
  else EXPECT_EQ(r.read(c.path), c.after);
}

TEST(LineStaging, StagesTheChosenLinesAsGitApplyDoes) {
  for (const LinesCase& c : cases()) {
    SCOPED_TRACE(c.name);
    check_case(c, LinesTarget::Stage);
  }
}

TEST(LineStaging, UnstagesTheChosenLinesAsGitApplyDoes) {
  for (const LinesCase& c : cases()) {
    SCOPED_TRACE(c.name);
    check_case(c, LinesTarget::Unstage);
  }
}

TEST(LineStaging, DiscardsTheChosenLinesAsGitApplyDoes) {
  for (const LinesCase& c : cases()) {
    SCOPED_TRACE(c.name);
    check_case(c, LinesTarget::Discard);
  }
}

TEST(LineStaging, RefusesRunsThatMoveNothingAndChangesNothing) {
  TempRepo r;
  r.commit_file("f.txt", "a\nb\nc\nd\ne\n");
  r.write("f.txt", "a\nb\nC\nd\ne\n");
  r.write("new.txt", "n\n");
  const repo::ShownDiff shown = shown_now(r, "f.txt", false);
  ASSERT_TRUE(shown);
  const RepoState before = RepoState::of(r);
  const std::string work = r.read("f.txt");

  struct Refusal {
    const char* name;
    std::string path;
    HunkLines lines;
    std::string message;
  };
  const Refusal refusals[] = {
      {"context only", "f.txt", run_of(shown, 0, " a", " b"), "no added or removed line chosen in hunk 0 of f.txt"},
      {"no such hunk", "f.txt", {3, 0, 1}, "hunk 3 not found for f.txt"},
      {"past the hunk's end", "f.txt", {0, 2, 40}, "lines 2..40 are not in hunk 0 of f.txt"},
      {"empty run", "f.txt", {0, 2, 2}, "lines 2..2 are not in hunk 0 of f.txt"},
      {"untracked file", "new.txt", {0, 0, 1}, "new.txt is untracked: stage the whole file"},
  };
  for (const Refusal& refusal : refusals) {
    SCOPED_TRACE(refusal.name);
    for (const bool discard : {false, true}) {
      const auto shown_for = refusal.path == "f.txt" ? shown : shown_now(r, refusal.path, false);
      const auto result = discard ? repo::discard_lines(r.str(), refusal.path, refusal.lines, shown_for)
                                  : repo::stage_lines(r.str(), refusal.path, refusal.lines, repo::Unstage::No,
                                                      shown_for);
      ASSERT_FALSE(result);
      EXPECT_NE(result.error().chain().find(refusal.message), std::string::npos) << result.error().chain();
    }
  }
  EXPECT_EQ(RepoState::of(r), before);
  EXPECT_EQ(r.read("f.txt"), work);
}

// Staging some lines of a deletion keeps the rest in the index, but lines
// given back to the deleted file would make a file of them alone: refused.
TEST(LineStaging, DiscardingLinesOfADeletedFileIsRefusedAndStagingThemWorks) {
  TempRepo r;
  r.commit_file("f.txt", "a\nb\nc\n");
  r.remove("f.txt");
  const repo::ShownDiff shown = shown_now(r, "f.txt", false);
  ASSERT_TRUE(shown);
  const RepoState before = RepoState::of(r);
  const auto discarded = repo::discard_lines(r.str(), "f.txt", run_of(shown, 0, "-a", "-a"), shown);
  ASSERT_FALSE(discarded);
  EXPECT_NE(discarded.error().chain().find("f.txt is deleted: discard the whole file to restore it"),
            std::string::npos)
      << discarded.error().chain();
  EXPECT_EQ(RepoState::of(r), before);
  EXPECT_FALSE(std::filesystem::exists(r.path() / "f.txt"));

  ASSERT_TRUE(repo::stage_lines(r.str(), "f.txt", run_of(shown, 0, "-a", "-a"), repo::Unstage::No, shown));
  EXPECT_EQ(r.git({"show", ":f.txt"}), "b\nc\n");
}

TEST(LineStaging, RefusesWhenTheFileChangedSinceItWasShown) {
  TempRepo r;
  r.commit_file("f.txt", "a\nb\nc\n");
  r.write("f.txt", "a\nB\nc\n");
  const repo::ShownDiff shown = shown_now(r, "f.txt", false);
  const HunkLines lines = run_of(shown, 0, "+B", "+B");
  r.write("f.txt", "a\nBB\nc\n");
  const RepoState before = RepoState::of(r);

  for (const bool discard : {false, true}) {
    SCOPED_TRACE(discard ? "discard" : "stage");
    const auto result = discard ? repo::discard_lines(r.str(), "f.txt", lines, shown)
                                : repo::stage_lines(r.str(), "f.txt", lines, repo::Unstage::No, shown);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind(), util::ErrorKind::ChangedOnDisk);
    EXPECT_EQ(result.error().message(), "f.txt changed on disk \u2014 reloaded, try again");
  }
  EXPECT_EQ(RepoState::of(r), before);
  EXPECT_EQ(r.read("f.txt"), "a\nBB\nc\n");
}

TEST(LineStaging, RefusesLinesOfAStagedRename) {
  TempRepo r;
  r.commit_file("old.txt", numbered_lines(10));
  r.git({"mv", "old.txt", "new.txt"});
  r.write("new.txt", with_line(numbered_lines(10), 5, "five\n"));
  r.git({"add", "new.txt"});
  const repo::ShownDiff shown = shown_now(r, "new.txt", true);
  ASSERT_TRUE(shown && shown->old_path);
  const RepoState before = RepoState::of(r);
  const auto result = repo::stage_lines(r.str(), "new.txt", run_of(shown, 0, "-line 5", "+five"),
                                        repo::Unstage::Yes, shown);
  ASSERT_FALSE(result);
  EXPECT_NE(result.error().chain().find("new.txt is a rename: unstage the whole file"), std::string::npos)
      << result.error().chain();
  EXPECT_EQ(RepoState::of(r), before);
}

}  // namespace
