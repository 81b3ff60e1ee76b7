#include <gtest/gtest.h>

#include "repo/git.hpp"
#include "repo/open.hpp"
#include "support/repo_builder.hpp"
#include "support/sandbox.hpp"

namespace {

TEST(GitError, RendersClassAndCodeUnlessNoneOrGeneric) {
  struct Case {
    int error_class, code;
    const char* expected;
  };
  const Case cases[] = {
      {GIT_ERROR_NONE, GIT_ERROR, "msg"},
      {GIT_ERROR_REFERENCE, GIT_ERROR, "msg; class=Reference (4)"},
      {GIT_ERROR_NONE, GIT_ENOTFOUND, "msg; code=NotFound (-3)"},
      {GIT_ERROR_REFERENCE, GIT_ENOTFOUND, "msg; class=Reference (4); code=NotFound (-3)"},
      {GIT_ERROR_HTTP, GIT_EAUTH, "msg; class=Http (34); code=Auth (-16)"},
      {GIT_ERROR_NOMEMORY, -37, "msg; class=NoMemory (1); code=Timeout (-37)"},
      {GIT_ERROR_SHA1, GIT_EOWNER, "msg; class=Sha1 (33); code=Owner (-36)"},
      {GIT_ERROR_NET, GIT_ECERTIFICATE, "msg; class=Net (12); code=Certificate (-17)"},
      {99, -99, "msg; class=Unknown (99); code=Unknown (-99)"},
  };
  for (const auto& c : cases) EXPECT_EQ(repo::format_git_error("msg", c.error_class, c.code), c.expected);
}

TEST(GitError, EveryNamedClassAndCode) {
  const char* classes[] = {"None",      "NoMemory", "Os",        "Invalid",    "Reference", "Zlib",
                           "Repository", "Config",  "Regex",     "Odb",        "Index",     "Object",
                           "Net",       "Tag",      "Tree",      "Indexer",    "Ssl",       "Submodule",
                           "Thread",    "Stash",    "Checkout",  "FetchHead",  "Merge",     "Ssh",
                           "Filter",    "Revert",   "Callback",  "CherryPick", "Describe",  "Rebase",
                           "Filesystem", "Patch",   "Worktree",  "Sha1",       "Http"};
  for (int i = 0; i < 35; ++i) EXPECT_EQ(repo::git_error_class_name(i), classes[i]) << i;
  const std::pair<int, const char*> codes[] = {
      {-1, "GenericError"}, {-3, "NotFound"},       {-4, "Exists"},         {-5, "Ambiguous"},
      {-6, "BufSize"},      {-7, "User"},           {-8, "BareRepo"},       {-9, "UnbornBranch"},
      {-10, "Unmerged"},    {-11, "NotFastForward"}, {-12, "InvalidSpec"},  {-13, "Conflict"},
      {-14, "Locked"},      {-15, "Modified"},      {-16, "Auth"},          {-17, "Certificate"},
      {-18, "Applied"},     {-19, "Peel"},          {-20, "Eof"},           {-21, "Invalid"},
      {-22, "Uncommitted"}, {-23, "Directory"},     {-24, "MergeConflict"}, {-33, "HashsumMismatch"},
      {-34, "IndexDirty"},  {-35, "ApplyFail"},     {-36, "Owner"},         {-37, "Timeout"},
  };
  for (const auto& [code, name] : codes) EXPECT_EQ(repo::git_error_code_name(code), name) << code;
}

TEST(GitError, RealFailuresCarryLibgit2sClassAndCode) {
  testsupport::TempRepo r;
  auto opened = repo::open_repository(r.str());
  ASSERT_TRUE(opened);
  git_reference* ref = nullptr;
  const int code = git_reference_lookup(&ref, opened->get(), "refs/heads/nowhere");
  ASSERT_EQ(code, GIT_ENOTFOUND);
  EXPECT_EQ(repo::last_git_error(code).message(),
            "reference 'refs/heads/nowhere' not found; class=Reference (4); code=NotFound (-3)");

  git_object* obj = nullptr;
  const int bad = git_revparse_single(&obj, opened->get(), "not a revision ^^^");
  ASSERT_LT(bad, 0);
  const std::string text = repo::last_git_error(bad).message();
  EXPECT_NE(text.find("; class="), std::string::npos) << text;

  // Nothing set by libgit2: the text says so instead of repeating an old error.
  git_error_clear();
  EXPECT_EQ(repo::last_git_error(GIT_ERROR).message(), "no error message from libgit2");
}

TEST(OpenRepository, FindsTheEnclosingRepository) {
  testsupport::TempRepo r;
  r.write("sub/dir/file.txt", "x\n");
  const std::string sub = (r.path() / "sub" / "dir").string();
  EXPECT_TRUE(repo::open_repository(sub));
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
