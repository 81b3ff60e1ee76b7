/*
 * Checks how libgit2 failures become readable text and how a repository is found from a path.
 * format_git_error adds "; class=Name (n)" and "; code=Name (n)" to a message, and the name tables
 * are checked against libgit2's own constants. last_git_error reads whatever libgit2 last recorded
 * and pairs it with the code the caller got back. open_repository searches upward from the path.
 * repository_root gives the work tree with a trailing "/", or nullopt for a bare repository or
 * when no repository is found.
 */
#include <gtest/gtest.h>

#include "repo/git.hpp"
#include "repo/open.hpp"
#include "support/repo_builder.hpp"
#include "support/sandbox.hpp"

namespace {

// Class None drops the class part and code GIT_ERROR drops the code part, so {NONE, GIT_ERROR}
// gives the bare "msg". Numbers outside the tables still print, as "Unknown" with the number, for
// example 99 and -99.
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

TEST(GitError, NamesFollowLibgit2sOwnConstants) {
  // Each name against the constant libgit2's header gives it, so a renumbered
  // or newly inserted class or code shows up here instead of in a user's report.
  const std::pair<int, const char*> classes[] = {
      {GIT_ERROR_NONE, "None"},         {GIT_ERROR_NOMEMORY, "NoMemory"},     {GIT_ERROR_OS, "Os"},
      {GIT_ERROR_INVALID, "Invalid"},   {GIT_ERROR_REFERENCE, "Reference"},   {GIT_ERROR_ZLIB, "Zlib"},
      {GIT_ERROR_REPOSITORY, "Repository"}, {GIT_ERROR_CONFIG, "Config"},    {GIT_ERROR_REGEX, "Regex"},
      {GIT_ERROR_ODB, "Odb"},           {GIT_ERROR_INDEX, "Index"},           {GIT_ERROR_OBJECT, "Object"},
      {GIT_ERROR_NET, "Net"},           {GIT_ERROR_TAG, "Tag"},               {GIT_ERROR_TREE, "Tree"},
      {GIT_ERROR_INDEXER, "Indexer"},   {GIT_ERROR_SSL, "Ssl"},               {GIT_ERROR_SUBMODULE, "Submodule"},
      {GIT_ERROR_THREAD, "Thread"},     {GIT_ERROR_STASH, "Stash"},           {GIT_ERROR_CHECKOUT, "Checkout"},
      {GIT_ERROR_FETCHHEAD, "FetchHead"}, {GIT_ERROR_MERGE, "Merge"},         {GIT_ERROR_SSH, "Ssh"},
      {GIT_ERROR_FILTER, "Filter"},     {GIT_ERROR_REVERT, "Revert"},         {GIT_ERROR_CALLBACK, "Callback"},
      {GIT_ERROR_CHERRYPICK, "CherryPick"}, {GIT_ERROR_DESCRIBE, "Describe"}, {GIT_ERROR_REBASE, "Rebase"},
      {GIT_ERROR_FILESYSTEM, "Filesystem"}, {GIT_ERROR_PATCH, "Patch"},       {GIT_ERROR_WORKTREE, "Worktree"},
      {GIT_ERROR_SHA, "Sha1"},         {GIT_ERROR_HTTP, "Http"},
  };
  for (const auto& [number, name] : classes) EXPECT_EQ(repo::git_error_class_name(number), name) << number;
  // A class number missing from the table maps to "Unknown" rather than failing.
  EXPECT_EQ(repo::git_error_class_name(99), "Unknown");
  const std::pair<int, const char*> codes[] = {
      {GIT_ERROR, "GenericError"},       {GIT_ENOTFOUND, "NotFound"},     {GIT_EEXISTS, "Exists"},
      {GIT_EAMBIGUOUS, "Ambiguous"},     {GIT_EBUFS, "BufSize"},          {GIT_EUSER, "User"},
      {GIT_EBAREREPO, "BareRepo"},       {GIT_EUNBORNBRANCH, "UnbornBranch"}, {GIT_EUNMERGED, "Unmerged"},
      {GIT_ENONFASTFORWARD, "NotFastForward"}, {GIT_EINVALIDSPEC, "InvalidSpec"}, {GIT_ECONFLICT, "Conflict"},
      {GIT_ELOCKED, "Locked"},           {GIT_EMODIFIED, "Modified"},     {GIT_EAUTH, "Auth"},
      {GIT_ECERTIFICATE, "Certificate"}, {GIT_EAPPLIED, "Applied"},       {GIT_EPEEL, "Peel"},
      {GIT_EEOF, "Eof"},                 {GIT_EINVALID, "Invalid"},       {GIT_EUNCOMMITTED, "Uncommitted"},
      {GIT_EDIRECTORY, "Directory"},     {GIT_EMERGECONFLICT, "MergeConflict"},
      {GIT_EMISMATCH, "HashsumMismatch"}, {GIT_EINDEXDIRTY, "IndexDirty"}, {GIT_EAPPLYFAIL, "ApplyFail"},
      {GIT_EOWNER, "Owner"},
      // Newer libgit2 releases name it GIT_TIMEOUT; 1.5 has no constant yet.
      {-37, "Timeout"},
  };
  // The `<< code` makes a failing row name its number in the gtest output.
  for (const auto& [code, name] : codes) EXPECT_EQ(repo::git_error_code_name(code), name) << code;
}

// A lookup of a branch that does not exist returns GIT_ENOTFOUND and leaves libgit2's own message.
// The expected text is that message followed by the class and code parts.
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
  // A malformed revision must fail, but only the presence of the class part is checked, so the
  // exact class and message libgit2 picks are not pinned here.
  const int bad = git_revparse_single(&obj, opened->get(), "not a revision ^^^");
  ASSERT_LT(bad, 0);
  const std::string text = repo::last_git_error(bad).message();
  EXPECT_NE(text.find("; class="), std::string::npos) << text;

  // Nothing set by libgit2: the text says so instead of repeating an old error.
  git_error_clear();
  EXPECT_EQ(repo::last_git_error(GIT_ERROR).message(), "no error message from libgit2");
}

// Opening from a nested directory walks up to the enclosing repository. repository_root gives the
// same work tree path with a trailing "/" whether it is asked from the subdirectory or the root.
TEST(OpenRepository, FindsTheEnclosingRepository) {
  testsupport::TempRepo r;
  r.write("sub/dir/file.txt", "x\n");
  const std::string sub = (r.path() / "sub" / "dir").string();
  EXPECT_TRUE(repo::open_repository(sub));
  EXPECT_EQ(repo::repository_root(sub), r.str() + "/");
  EXPECT_EQ(repo::repository_root(r.str()), r.str() + "/");
}

// An existing plain directory and a path that does not exist fail alike: the same message naming
// the path asked for, exactly one cause beneath it, and no root.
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

// A bare repository opens, but it has no work tree, so repository_root answers nullopt just as it
// does outside any repository.
TEST(OpenRepository, BareRepositoryHasNoRoot) {
  testsupport::TempRepo bare(testsupport::Identity::Configured, testsupport::Bare::Yes);
  EXPECT_TRUE(repo::open_repository(bare.str()));
  EXPECT_EQ(repo::repository_root(bare.str()), std::nullopt);
}

}  // namespace
