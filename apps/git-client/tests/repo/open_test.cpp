/*
 * Checks that opening from a path walks up to the enclosing repository. A path outside any
 * repository, whether it exists or not, fails with exactly one cause and no root. A bare
 * repository opens but has no work-tree root.
 */
#include <gtest/gtest.h>

#include "repo/open.hpp"
#include "support/repo_builder.hpp"
#include "support/sandbox.hpp"

namespace {

TEST(OpenRepository, FindsTheEnclosingRepository) {
  testsupport::TempRepo r;
  r.write("sub/dir/file.txt", "x\n");
  const std::string sub = (r.path() / "sub" / "dir").string();
  EXPECT_TRUE(repo::open_repository(sub));
  // The root comes back with a trailing slash, both from a subdirectory and from the top itself.
  EXPECT_EQ(repo::repository_root(sub), r.str() + "/");
  EXPECT_EQ(repo::repository_root(r.str()), r.str() + "/");
}

TEST(OpenRepository, FailsOutsideAnyRepository) {
  const std::string outside = testsupport::make_temp_dir("plain").string();
  const std::string missing = outside + "/does/not/exist";
  for (const std::string& path : {outside, missing}) {
    auto opened = repo::open_repository(path);
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error().message(), "no git repository at or above " + path);
    EXPECT_EQ(opened.error().causes().size(), 1u);
    EXPECT_EQ(repo::repository_root(path), std::nullopt);
  }
}

TEST(OpenRepository, BareRepositoryHasNoRoot) {
  testsupport::TempRepo bare(testsupport::Identity::Configured, testsupport::Bare::Yes);
  EXPECT_TRUE(repo::open_repository(bare.str()));
  EXPECT_EQ(repo::repository_root(bare.str()), std::nullopt);
}

}  // namespace
