// Repositories that git reads and libgit2 cannot: the snapshot names the
// problem instead of showing a tree with nothing changed, and the Git
// operations refuse without touching anything.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "repo/branches.hpp"
#include "repo/load_snapshot.hpp"
#include "repo/staging.hpp"
#include "support/repo_builder.hpp"
#include "support/sandbox.hpp"
#include "support/unreadable_repos.hpp"

namespace {

using testsupport::TempRepo;

// Reads the whole file as raw bytes. A file that cannot be opened reads as an empty string.
std::string file_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string trim_nl(std::string s) {
  while (!s.empty() && s.back() == '\n') s.pop_back();
  return s;
}

TEST(SnapshotUnreadable, NamesTheProblemInsteadOfEmptyLists) {
  // Each row builds a broken repository and gives its name, whether git can still read it, and the
  // message the snapshot must carry.
  for (const auto& row : testsupport::unreadable_repos()) {
    SCOPED_TRACE(row.name);
    const TempRepo r = row.make();
    if (row.git_reads) {
      // git still sees the changes that an empty list would hide.
      EXPECT_NE(r.git({"--no-optional-locks", "status", "--porcelain"}), "");
    }
    auto snapshot = repo::load_snapshot(r.str());
    ASSERT_TRUE(snapshot.has_value());
    EXPECT_EQ(snapshot->unreadable, row.message(r));
    EXPECT_TRUE(snapshot->staged.empty());
    EXPECT_TRUE(snapshot->unstaged.empty());
    EXPECT_TRUE(snapshot->untracked.empty());
    // path ends in a slash, and name is the last component of the repository's directory.
    EXPECT_EQ(snapshot->path, r.str() + "/");
    EXPECT_EQ(snapshot->name, r.path().filename().string());
  }
}

TEST(SnapshotUnreadable, ReadableRepositoriesCarryNoProblem) {
  TempRepo r;
  r.commit_file("a.txt", "a\n");
  // Turning the split index on and then off again must leave an index that loads without a
  // problem.
  r.git({"update-index", "--split-index"});
  r.git({"update-index", "--no-split-index"});
  r.write("b.txt", "b\n");
  auto snapshot = repo::load_snapshot(r.str());
  ASSERT_TRUE(snapshot.has_value());
  EXPECT_EQ(snapshot->unreadable, std::nullopt);
  ASSERT_EQ(snapshot->untracked.size(), 1u);
}

TEST(SnapshotUnreadable, OperationsRefuseAndChangeNothing) {
  for (const auto& row : testsupport::unreadable_repos()) {
    SCOPED_TRACE(row.name);
    const TempRepo r = row.make();
    // The index bytes and a.txt are captured first, so the refused operations can be shown to
    // leave both unchanged and to write no stash ref.
    const std::string index_before = file_bytes(r.path() / ".git" / "index");
    const std::string file_before = r.read("a.txt");
    EXPECT_FALSE(repo::stage_file(r.str(), "a.txt"));
    EXPECT_FALSE(repo::save_stash(r.str(), "m"));
    EXPECT_EQ(file_bytes(r.path() / ".git" / "index"), index_before);
    EXPECT_EQ(r.read("a.txt"), file_before);
    EXPECT_FALSE(std::filesystem::exists(r.path() / ".git" / "refs" / "stash"));
  }
}

TEST(SnapshotUnreadable, UnreadableHistoryIsNamed) {
  TempRepo r;
  r.commit_file("a.txt", "a\n");
  const std::string head = trim_nl(r.git({"rev-parse", "HEAD"}));
  // A loose object lives at objects/<first two hex digits>/<rest>. Removing the HEAD commit's
  // object leaves history that cannot be read.
  std::filesystem::remove(r.path() / ".git" / "objects" / head.substr(0, 2) / head.substr(2));
  auto snapshot = repo::load_snapshot(r.str());
  ASSERT_TRUE(snapshot.has_value());
  ASSERT_TRUE(snapshot->unreadable.has_value());
  EXPECT_TRUE(snapshot->unreadable->starts_with("the history cannot be read: ")) << *snapshot->unreadable;
}

TEST(SnapshotUnreadable, ShallowCloneShowsItsHistory) {
  TempRepo origin;
  for (int i = 0; i < 5; ++i) origin.commit_file("a.txt", std::to_string(i) + "\n", "c" + std::to_string(i));
  const auto dir = testsupport::make_temp_dir("shallow") / "work";
  testsupport::git(dir.parent_path(), {"clone", "-q", "--depth", "3", "file://" + origin.str(), dir.string()});
  const TempRepo clone = TempRepo::at(dir);
  auto snapshot = repo::load_snapshot(clone.str());
  ASSERT_TRUE(snapshot.has_value());
  EXPECT_EQ(snapshot->unreadable, std::nullopt);
  std::vector<std::string> ids;
  for (const auto& commit : snapshot->commits) ids.push_back(commit.id);
  EXPECT_EQ(ids, testsupport::lines_of(clone.git({"rev-list", "HEAD"})));
  // The shallow boundary must not count as unreadable history. The snapshot lists exactly the 3
  // commits git has.
  EXPECT_EQ(ids.size(), 3u);
}

}  // namespace
