// Pushing a tag and pushing any local branch with tracking, against a local
// bare repository, compared with what git's push makes of an identical copy.

#include <string>

#include <gtest/gtest.h>

#include "repo/remote.hpp"
#include "support/repo_builder.hpp"
#include "support/sandbox.hpp"
#include "support/transports.hpp"

namespace {

using testsupport::Bare;
using testsupport::TempRepo;

std::string refs_of(const TempRepo& r) { return r.git({"for-each-ref", "--format=%(refname) %(objectname)"}); }

// A bare server with main, and a clone of it with an annotated tag, a
// lightweight one and a branch "topic" that is not checked out.
struct World {
  TempRepo server{testsupport::Identity::Configured, Bare::Yes};
  TempRepo mine = seed(server);

  static TempRepo seed(const TempRepo& server) {
    TempRepo seeding;
    seeding.commit_file("file.txt", "one\n", "first");
    seeding.git({"push", "-q", server.str(), "main"});
    TempRepo clone = TempRepo::clone_of(server, "mine");
    clone.commit_file("file.txt", "two\n", "second");
    clone.git({"tag", "-a", "-m", "release", "v1"});
    clone.git({"tag", "light", "HEAD~1"});
    clone.git({"branch", "topic"});
    clone.git({"checkout", "-q", "HEAD~1"});
    return clone;
  }
};

TEST(PushRefs, ATagAndABranchReachTheServerAsGitsPushSendsThem) {
  World ours;
  // Settings git keeps in place or moves when it records the upstream, and
  // the one that makes it add a rebase.
  ours.mine.git({"config", "branch.topic.merge", "refs/heads/old"});
  ours.mine.git({"config", "branch.topic.description", "kept"});
  ours.mine.git({"config", "branch.autoSetupRebase", "remote"});
  TempRepo server_copy = TempRepo::copy_of(ours.server, "server-oracle");
  TempRepo oracle = TempRepo::copy_of(ours.mine, "oracle");
  oracle.git({"remote", "set-url", "origin", server_copy.str()});

  auto tag = repo::push_tag(ours.mine.str(), "origin", "v1");
  ASSERT_TRUE(tag) << tag.error().chain();
  EXPECT_EQ(*tag, "Pushed tag v1 to origin");
  auto light = repo::push_tag(ours.mine.str(), "origin", "light");
  ASSERT_TRUE(light) << light.error().chain();
  oracle.git({"push", "-q", "origin", "refs/tags/v1", "refs/tags/light"});

  auto branch = repo::push(ours.mine.str(), "origin", nullptr, repo::Track::Yes, "topic");
  ASSERT_TRUE(branch) << branch.error().chain();
  EXPECT_EQ(*branch, "Pushed topic to origin, tracking origin/topic");
  oracle.git({"push", "-q", "-u", "origin", "topic"});

  EXPECT_EQ(refs_of(ours.server), refs_of(server_copy));
  EXPECT_EQ(refs_of(ours.mine), refs_of(oracle));
  EXPECT_EQ(ours.mine.git({"config", "--get-regexp", "^branch\\."}),
            oracle.git({"config", "--get-regexp", "^branch\\."}));
  // HEAD stayed detached where it was: only the named branch moved.
  EXPECT_EQ(ours.mine.git_result({"symbolic-ref", "-q", "HEAD"}).exit_code, 1);
}

TEST(PushRefs, RefusalsNameWhatIsMissing) {
  World world;
  const std::string before = refs_of(world.server);
  const auto chain = [](const util::Result<std::string>& r) { return r ? *r : r.error().chain(); };
  EXPECT_EQ(chain(repo::push_tag(world.mine.str(), "origin", "nope")).substr(0, 21), "tag 'nope' not found.");
  EXPECT_EQ(chain(repo::push(world.mine.str(), "origin", nullptr, repo::Track::Yes, "nope")).substr(0, 25),
            "no such local branch nope");
  EXPECT_EQ(chain(repo::push_tag(world.mine.str(), "elsewhere", "v1")).substr(0, 25), "no remote named elsewhere");
  EXPECT_EQ(refs_of(world.server), before);
  EXPECT_EQ(world.mine.git_result({"config", "branch.nope.remote"}).exit_code, 1);

}

}  // namespace
