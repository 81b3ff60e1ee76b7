// One handle kept across operations, with the real git changing the
// repository in between: each operation must see what git did exactly as a
// freshly opened handle would.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "repo/branches.hpp"
#include "repo/commit.hpp"
#include "repo/kept_repository.hpp"
#include "repo/staging.hpp"
#include "support/repo_builder.hpp"
#include "support/sandbox.hpp"

namespace {

using testsupport::TempRepo;

// Runs `operation` on the kept handle and fails the test when it fails.
template <typename Operation>
void run_ok(repo::KeptRepository& kept, Operation&& operation) {
  auto result = kept.run(std::forward<Operation>(operation));
  ASSERT_TRUE(result) << result.error().message();
}

using Check = std::pair<std::vector<std::string>, std::string>;  // a git command and its exact output

struct OutsideCase {
  const char* name;
  // What git does between two operations of the kept handle.
  std::function<void(const TempRepo&)> outside;
  // The operation after it, on the kept handle.
  std::function<void(repo::KeptRepository&)> then;
  std::vector<Check> checks;
};

TEST(KeptRepository, SeesWhatGitDidBetweenOperations) {
  const auto stage = [](const char* path) {
    return [path](repo::KeptRepository& kept) {
      run_ok(kept, [&](git_repository* repository) { return repo::stage_file(repository, path); });
    };
  };
  const auto commit = [](repo::KeptRepository& kept) {
    run_ok(kept, [](git_repository* repository) { return repo::commit(repository, "kept\n", "."); });
  };
  const OutsideCase cases[] = {
      // The kept index must be read again, or b.txt's staging is written over.
      {"git add", [](const TempRepo& r) { r.git({"add", "b.txt"}); }, stage("a.txt"),
       {{{"status", "--porcelain"}, "M  a.txt\nM  b.txt\n"}}},
      {"git reset", [](const TempRepo& r) { r.git({"reset", "-q"}); }, stage("b.txt"),
       {{{"status", "--porcelain"}, " M a.txt\nM  b.txt\n"}}},
      {"index removed", [](const TempRepo& r) { std::filesystem::remove(r.path() / ".git" / "index"); }, stage("a.txt"),
       {{{"status", "--porcelain"}, "M  a.txt\nD  b.txt\n?? b.txt\n"}}},
      {"git commit",
       [](const TempRepo& r) {
         r.git({"add", "b.txt"});
         r.git({"commit", "-q", "-m", "outside"});
       },
       commit, {{{"log", "--format=%s", "-3"}, "kept\noutside\nbase\n"}, {{"status", "--porcelain"}, ""}}},
      {"git checkout", [](const TempRepo& r) { r.git({"checkout", "-q", "-b", "elsewhere"}); }, commit,
       {{{"rev-parse", "--abbrev-ref", "HEAD"}, "elsewhere\n"}, {{"log", "--format=%s", "-2"}, "kept\nbase\n"}}},
      {"git config user.name", [](const TempRepo& r) { r.git({"config", "user.name", "Someone Else"}); }, commit,
       {{{"log", "--format=%an", "-1"}, "Someone Else\n"}}},
      // A switch libgit2 keeps for the handle's life: with it off, a file
      // made executable is staged with its old mode, as git stages it.
      {"git config core.filemode",
       [](const TempRepo& r) {
         r.git({"config", "core.filemode", "false"});
         std::filesystem::permissions(r.path() / "b.txt", std::filesystem::perms::owner_exec,
                                      std::filesystem::perm_options::add);
       },
       stage("b.txt"), {{{"diff", "--cached", "--summary"}, ""}, {{"status", "--porcelain"}, "M  a.txt\nM  b.txt\n"}}},
  };
  for (const OutsideCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempRepo r;
    r.write("a.txt", "a\n");
    r.write("b.txt", "b\n");
    r.commit_all("base");
    r.write("a.txt", "a2\n");
    r.write("b.txt", "b2\n");

    repo::KeptRepository kept(r.str());
    // The handle has read the index and the configuration before git acts.
    stage("a.txt")(kept);
    c.outside(r);
    c.then(kept);
    for (const auto& [command, expected] : c.checks) EXPECT_EQ(r.git(command), expected);
  }
}

TEST(KeptRepository, ConfigurationChangeOpensTheHandleAnew) {
  TempRepo r;
  r.commit_file("a.txt", "a\n");
  repo::KeptRepository kept(r.str());
  ASSERT_TRUE(kept.acquire());
  const auto first = kept.generation();
  r.write("a.txt", "b\n");
  run_ok(kept, [](git_repository* repository) { return repo::stage_file(repository, "a.txt"); });
  EXPECT_EQ(kept.generation(), first) << "an index change alone keeps the handle";
  r.git({"config", "core.autocrlf", "input"});
  ASSERT_TRUE(kept.acquire());
  EXPECT_GT(kept.generation(), first);
}

TEST(KeptRepository, RepositoryGoneAndBackIsFoundAgain) {
  TempRepo r;
  r.commit_file("a.txt", "a\n");
  repo::KeptRepository kept(r.str());
  ASSERT_TRUE(kept.acquire());
  std::filesystem::rename(r.path() / ".git", r.path() / "moved.git");
  auto gone = kept.acquire();
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error().message().rfind("no git repository at or above " + r.str(), 0), 0u)
      << gone.error().message();
  std::filesystem::rename(r.path() / "moved.git", r.path() / ".git");
  r.write("a.txt", "b\n");
  run_ok(kept, [](git_repository* repository) { return repo::stage_file(repository, "a.txt"); });
  EXPECT_EQ(r.git({"status", "--porcelain"}), "M  a.txt\n");
}

TEST(KeptRepository, FailedOperationLeavesNothingForTheNext) {
  // An embedded repository without a commit fails stage-all after libgit2
  // added the other files to the handle's index in memory; the next
  // operation must not write them.
  TempRepo r;
  r.commit_file("a.txt", "a\n");
  r.write("a.txt", "a2\n");
  r.write("new.txt", "new\n");
  testsupport::git(r.path(), {"init", "-q", "inner"});
  r.write("inner/file.txt", "x\n");
  repo::KeptRepository kept(r.str());
  auto staged = kept.run([](git_repository* repository) { return repo::stage_all(repository); });
  ASSERT_FALSE(staged);
  EXPECT_EQ(staged.error().message(), "'inner/' does not have a commit checked out");
  r.write("b.txt", "b\n");
  run_ok(kept, [](git_repository* repository) { return repo::stage_file(repository, "b.txt"); });
  EXPECT_EQ(r.git({"status", "--porcelain", "--untracked-files=all"}), " M a.txt\nA  b.txt\n?? inner/\n?? new.txt\n");
}

}  // namespace
