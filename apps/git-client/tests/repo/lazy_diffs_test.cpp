// The diffs of a snapshot are built when first read: each must equal what
// git prints for the file at that moment, and a reload must reuse the diffs
// of the files it did not see change.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "diff/diff_model.hpp"
#include "repo/live_snapshot.hpp"
#include "repo/load_snapshot.hpp"
#include "repo/shown_diffs.hpp"
#include "support/repo_builder.hpp"
#include "support/sandbox.hpp"

namespace {

using repo::DiffKey;
using testsupport::TempRepo;

// The lines of a diff below its header, which is where ours and git's may
// differ in spelling (the length of abbreviated ids) but not in content.
std::vector<diff::DiffLine> body(const diff::FileDiff& file) {
  std::vector<diff::DiffLine> lines;
  for (const diff::DiffLine& line : file.lines)
    if (line.kind != diff::DiffLineKind::Meta) lines.push_back(line);
  return lines;
}

std::string numbered(int from, int to, const std::string& tag = "") {
  std::string text;
  for (int i = from; i <= to; ++i) text += "line " + std::to_string(i) + tag + "\n";
  return text;
}

TempRepo repository_with_changes() {
  TempRepo r;
  r.write("a.txt", numbered(1, 30));
  r.write("b.txt", numbered(1, 30));
  r.write("c.txt", numbered(1, 30));
  r.write("gone.txt", "soon gone\n");
  r.git({"add", "-A"});
  r.git({"commit", "-q", "-m", "start"});
  r.write("a.txt", numbered(1, 10) + "edited\n" + numbered(12, 30));
  r.write("b.txt", numbered(1, 30) + "appended\n");
  r.git({"add", "b.txt"});
  r.write("b.txt", "first\n" + numbered(1, 30) + "appended\n");
  r.git({"mv", "c.txt", "moved.txt"});
  r.git({"rm", "-q", "gone.txt"});
  return r;
}

TEST(LazyDiffs, ADiffFirstReadAfterAReloadIsTheOneGitPrintsThen) {
  const TempRepo r = repository_with_changes();
  repo::IndexStamp stamp = repo::read_index_stamp(r.str());
  const auto previous = repo::load_snapshot(r.str());
  ASSERT_TRUE(previous);
  EXPECT_EQ(previous->diffs.built_count(), 0u) << "a load builds no diff";

  r.write("a.txt", numbered(1, 10) + "edited again\n" + numbered(12, 29));
  auto reloaded = repo::reload_snapshot(r.str(), *previous, {{"a.txt"}, {}, false}, stamp);
  ASSERT_TRUE(reloaded);
  const auto whole = repo::load_snapshot(r.str());
  ASSERT_TRUE(whole);

  struct Case {
    std::string path;
    bool staged;
  };
  const Case cases[] = {{"a.txt", false}, {"b.txt", false}, {"b.txt", true}, {"moved.txt", true}, {"gone.txt", true}};
  for (const repo::RepoSnapshot* s : std::vector<const repo::RepoSnapshot*>{&reloaded->snapshot, &*whole}) {
    for (const Case& c : cases) {
      std::vector<std::string> args{"diff"};
      if (c.staged) args.emplace_back("--cached");
      args.insert(args.end(), {"-M", "--", c.path});
      if (c.path == "moved.txt") args.emplace_back("c.txt");
      const diff::FileDiff git = diff::file_diff_from_patch(c.path, r.git(args));
      const diff::FileDiff* ours = s->diffs.shown(DiffKey{c.path, c.staged});
      ASSERT_NE(ours, nullptr) << c.path << " staged=" << c.staged;
      EXPECT_EQ(body(*ours), body(git)) << c.path << " staged=" << c.staged;
      EXPECT_FALSE(ours->hunks.empty() && c.path != "moved.txt") << c.path;
      EXPECT_EQ(ours->is_deleted, c.path == "gone.txt");
      EXPECT_EQ(ours->old_path, c.path == "moved.txt" ? std::optional<std::string>("c.txt") : std::nullopt);
    }
  }
}

TEST(LazyDiffs, AReloadAfterAOneFileEditReusesTheOtherFilesDiffs) {
  const TempRepo r = repository_with_changes();
  repo::IndexStamp stamp = repo::read_index_stamp(r.str());
  const auto first = repo::load_snapshot(r.str());
  ASSERT_TRUE(first);
  const std::size_t files = first->diffs.size();
  ASSERT_GE(files, 4u);
  const auto before = repo::diff_build_counts();
  for ([[maybe_unused]] const auto& item : first->diffs) {
  }
  EXPECT_EQ(repo::diff_build_counts().made, before.made + files);

  r.write("a.txt", numbered(1, 10) + "edited again\n" + numbered(12, 30));
  const auto after_first = repo::diff_build_counts();
  auto reloaded = repo::reload_snapshot(r.str(), *first, {{"a.txt"}, {}, false}, stamp);
  ASSERT_TRUE(reloaded);
  for ([[maybe_unused]] const auto& item : reloaded->snapshot.diffs) {
  }
  EXPECT_EQ(repo::diff_build_counts().made, after_first.made + 1) << "only a.txt's diff is made again";

  // A whole load finds every diff already made, the edited one included.
  const auto after_reload = repo::diff_build_counts();
  const auto whole = repo::load_snapshot(r.str());
  ASSERT_TRUE(whole);
  for ([[maybe_unused]] const auto& item : whole->diffs) {
  }
  EXPECT_EQ(repo::diff_build_counts().made, after_reload.made);
  EXPECT_EQ(repo::diff_build_counts().reused, after_reload.reused + files);
  EXPECT_EQ(whole->diffs.at({"a.txt", false}), reloaded->snapshot.diffs.at({"a.txt", false}));
}

// A file changed between the load and the first read of its diff: the diff
// shows the file as it is, but is marked stale, so that an operation guarded
// by it is refused rather than acting on changes the snapshot never counted.
TEST(LazyDiffs, ADiffOfAFileChangedSinceTheLoadIsStale) {
  const TempRepo r = repository_with_changes();
  const auto loaded = repo::load_snapshot(r.str());
  ASSERT_TRUE(loaded);
  r.write("a.txt", numbered(1, 10) + "edited again, longer\n" + numbered(12, 30));
  r.git({"add", "moved.txt"});  // the staged side: ids unchanged, so not stale
  const diff::FileDiff* changed = loaded->diffs.shown(DiffKey{"a.txt", false});
  ASSERT_NE(changed, nullptr);
  EXPECT_TRUE(changed->stale);
  const diff::FileDiff* same = loaded->diffs.shown(DiffKey{"moved.txt", true});
  ASSERT_NE(same, nullptr);
  EXPECT_FALSE(same->stale);
  // The same snapshot's other files, untouched, are not.
  const diff::FileDiff* untouched = loaded->diffs.shown(DiffKey{"b.txt", false});
  ASSERT_NE(untouched, nullptr);
  EXPECT_FALSE(untouched->stale);
}

}  // namespace
