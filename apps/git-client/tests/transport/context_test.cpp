// The per-thread repository context that the transport factories read.

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "repo/git.hpp"
#include "support/repo_builder.hpp"
#include "transport/context.hpp"

namespace {

using testsupport::TempRepo;
using transport::ContextGuard;

// Opens the repository through libgit2 and returns its configuration; EXPECT rather than ASSERT is
// used because ASSERT cannot return from a function with a value.
git::ConfigPtr repository_config(const TempRepo& r) {
  repo::ensure_libgit2();
  git_repository* raw = nullptr;
  EXPECT_EQ(git_repository_open(&raw, r.str().c_str()), 0);
  repo::RepositoryPtr repository(raw);
  git::ConfigPtr config;
  EXPECT_EQ(git_repository_config(git::out(config), repository.get()), 0);
  return config;
}

// A missing key reads as "<absent>", and libgit2's last error is cleared so it is not mistaken for
// a later failure.
std::string read_string(git_config* config, const char* name) {
  git_config_entry* entry = nullptr;
  if (git_config_get_entry(&entry, config, name) < 0) {
    git_error_clear();
    return "<absent>";
  }
  std::string value = entry->value;
  git_config_entry_free(entry);
  return value;
}

// ASSERT_FALSE returns from this helper before error() is read when a context exists.
void expect_no_context() {
  const auto config = transport::current_config();
  ASSERT_FALSE(config.has_value());
  EXPECT_EQ(config.error().message(), "network operation has no repository context");
}

// Guards nest like a stack: the inner one shadows the outer, leaving its scope restores the
// outer's config, and leaving the outer restores no context.
TEST(RepositoryContext, GuardsNestAndRestore) {
  TempRepo first;
  TempRepo second;
  first.git({"config", "remote.origin.url", "https://first.example/r"});
  second.git({"config", "remote.origin.url", "https://second.example/r"});
  const auto first_config = repository_config(first);
  const auto second_config = repository_config(second);

  expect_no_context();
  {
    ContextGuard outer(first_config.get());
    EXPECT_EQ(read_string(transport::current_config()->get(), "remote.origin.url"), "https://first.example/r");
    {
      ContextGuard inner(second_config.get());
      EXPECT_EQ(read_string(transport::current_config()->get(), "remote.origin.url"), "https://second.example/r");
    }
    EXPECT_EQ(read_string(transport::current_config()->get(), "remote.origin.url"), "https://first.example/r");
  }
  expect_no_context();
}

TEST(RepositoryContext, OtherThreadsSeeTheirOwnSlot) {
  TempRepo r;
  const auto config = repository_config(r);
  ContextGuard guard(config.get());
  // The new thread sees no context although this thread holds one while it runs.
  std::thread other([] { expect_no_context(); });
  other.join();
  EXPECT_TRUE(transport::current_config().has_value());
}

TEST(RepositoryContext, TheSnapshotKeepsItsValues) {
  TempRepo r;
  r.git({"config", "credential.username", "before"});
  const auto config = repository_config(r);
  ContextGuard guard(config.get());
  const auto snapshot = transport::current_config();
  ASSERT_TRUE(snapshot.has_value());
  // Changed through git after the snapshot, so only configuration read afresh shows the new value.
  r.git({"config", "credential.username", "after"});
  EXPECT_EQ(read_string(snapshot->get(), "credential.username"), "before");
  // A new snapshot, as the next fetch takes, sees the change.
  EXPECT_EQ(read_string(transport::current_config()->get(), "credential.username"), "after");
}

}  // namespace
