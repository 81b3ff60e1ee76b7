#include <gtest/gtest.h>

#include <string>

#include "git/handles.hpp"
#include "support/repo_builder.hpp"

namespace {

using RepositoryPtr = util::CHandle<git_repository, git_repository_free>;

git_oid oid(const std::string& hex) {
  git_oid id;
  EXPECT_EQ(git_oid_fromstr(&id, hex.c_str()), 0) << hex;
  return id;
}

std::string id_of(const git::CommitPtr& commit) { return git::full_id(*git_commit_id(commit.get())); }

class OutParam : public testing::Test {
protected:
  void SetUp() override {
    git_libgit2_init();
    first_ = repo_.commit_file("a.txt", "1\n");
    second_ = repo_.commit_file("a.txt", "2\n");
    ASSERT_EQ(git_repository_open(git::out(repository_), repo_.str().c_str()), 0);
    ASSERT_NE(repository_, nullptr);
  }

  testsupport::TempRepo repo_;
  std::string first_, second_;
  RepositoryPtr repository_;
};

TEST_F(OutParam, HandleTakesWhatTheCallCreated) {
  git::CommitPtr commit;
  const git_oid id = oid(second_);
  ASSERT_EQ(git_commit_lookup(git::out(commit), repository_.get(), &id), 0);
  ASSERT_NE(commit, nullptr);
  EXPECT_EQ(id_of(commit), second_);
  EXPECT_EQ(git::short_id(id), second_.substr(0, 7));
}

TEST_F(OutParam, TheCallStillReadsWhatTheHandleHeld) {
  // The parent is looked up from the commit the same handle then takes it
  // from: the old object must stay alive until the call has returned.
  git::CommitPtr commit;
  const git_oid id = oid(second_);
  ASSERT_EQ(git_commit_lookup(git::out(commit), repository_.get(), &id), 0);
  ASSERT_EQ(git_commit_parent(git::out(commit), commit.get(), 0), 0);
  EXPECT_EQ(id_of(commit), first_);
}

TEST_F(OutParam, FailedCallLeavesTheHandleAsItWas) {
  git::CommitPtr commit;
  const git_oid id = oid(first_);
  ASSERT_EQ(git_commit_lookup(git::out(commit), repository_.get(), &id), 0);
  // The root commit has no parent.
  EXPECT_EQ(git_commit_parent(git::out(commit), commit.get(), 0), GIT_ENOTFOUND);
  git_error_clear();
  ASSERT_NE(commit, nullptr);
  EXPECT_EQ(id_of(commit), first_);
}

TEST_F(OutParam, PeeledObjectGoesIntoAHandleOfItsType) {
  git::ReferencePtr head;
  ASSERT_EQ(git_repository_head(git::out(head), repository_.get()), 0);
  git::CommitPtr commit;
  ASSERT_EQ(git_reference_peel(git::out<git_object>(commit), head.get(), GIT_OBJECT_COMMIT), 0);
  ASSERT_NE(commit, nullptr);
  // Read as a commit, not merely as an object: its parent is the first commit.
  EXPECT_EQ(id_of(commit), second_);
  EXPECT_EQ(git::full_id(*git_commit_parent_id(commit.get(), 0)), first_);
}

}  // namespace
