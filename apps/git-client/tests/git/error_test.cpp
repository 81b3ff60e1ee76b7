/*
 * Checks the helpers that turn libgit2 errors into text. format_git_error appends the class and
 * code names with their numbers, leaving out class None and the generic code. The name lookups are
 * checked one by one against libgit2's constants, with Unknown for numbers outside them.
 * last_git_error and last_git_error_message are run after real failing calls on a temporary
 * repository, and the test shows that reading the message clears libgit2's last error.
 */
#include <gtest/gtest.h>

#include "git/error.hpp"
#include "git/handles.hpp"
#include "support/repo_builder.hpp"

namespace {

// The adapter has no repository handle of its own (repo's ends filter
// processes); a plain one is enough here.
using RepositoryPtr = util::CHandle<git_repository, git_repository_free>;

RepositoryPtr open(const testsupport::TempRepo& r) {
  // Initialises libgit2 before opening. EXPECT_EQ rather than ASSERT lets a failed open return an
  // empty handle, which callers then check with ASSERT_NE.
  git_libgit2_init();
  RepositoryPtr repository;
  EXPECT_EQ(git_repository_open(git::out(repository), r.str().c_str()), 0);
  return repository;
}

TEST(GitError, RendersClassAndCodeUnlessNoneOrGeneric) {
  struct Case {
    int error_class, code;
    const char* expected;
  };
  // The class part and the code part are each added on their own. The -37 case gives "Timeout",
  // and 99 and -99 give "Unknown" with the number kept.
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
  for (const auto& c : cases) EXPECT_EQ(git::format_git_error("msg", c.error_class, c.code), c.expected);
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
  for (const auto& [number, name] : classes) EXPECT_EQ(git::git_error_class_name(number), name) << number;
  // 99 matches no class constant, so the name falls back to "Unknown".
  EXPECT_EQ(git::git_error_class_name(99), "Unknown");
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
  for (const auto& [code, name] : codes) EXPECT_EQ(git::git_error_code_name(code), name) << code;
}

TEST(GitError, RealFailuresCarryLibgit2sClassAndCode) {
  testsupport::TempRepo r;
  const RepositoryPtr opened = open(r);
  ASSERT_NE(opened, nullptr);
  git_reference* ref = nullptr;
  // Looking up a missing branch gives GIT_ENOTFOUND. The text is libgit2's message followed by the
  // class and code parts.
  const int code = git_reference_lookup(&ref, opened.get(), "refs/heads/nowhere");
  ASSERT_EQ(code, GIT_ENOTFOUND);
  EXPECT_EQ(git::last_git_error(code).message(),
            "reference 'refs/heads/nowhere' not found; class=Reference (4); code=NotFound (-3)");

  git_object* obj = nullptr;
  const int bad = git_revparse_single(&obj, opened.get(), "not a revision ^^^");
  ASSERT_LT(bad, 0);
  const std::string text = git::last_git_error(bad).message();
  // Only the presence of the class part is checked, not libgit2's exact wording for a bad
  // revision.
  EXPECT_NE(text.find("; class="), std::string::npos) << text;

  // Nothing set by libgit2: the text says so instead of repeating an old error.
  git_error_clear();
  EXPECT_EQ(git::last_git_error(GIT_ERROR).message(), "no error message from libgit2");
}

TEST(GitError, MessageAloneOrTheCallersWords) {
  testsupport::TempRepo r;
  const RepositoryPtr opened = open(r);
  ASSERT_NE(opened, nullptr);
  git_reference* ref = nullptr;
  ASSERT_EQ(git_reference_lookup(&ref, opened.get(), "refs/heads/nowhere"), GIT_ENOTFOUND);
  // Only the message is returned, without the class and code parts. "fallback" is used only when
  // libgit2 has no error set.
  EXPECT_EQ(git::last_git_error_message("fallback"), "reference 'refs/heads/nowhere' not found");
  // Read once: the error is cleared, so the next reading finds none.
  EXPECT_EQ(git::last_git_error_message("fallback"), "fallback");
  // libgit2's last error is null after the read, which is why the second call fell back.
  EXPECT_EQ(git_error_last(), nullptr);
}

}  // namespace
