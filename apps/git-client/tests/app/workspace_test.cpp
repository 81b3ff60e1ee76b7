// The repository workspace keeps one handle and, after an operation that
// moved no reference, takes the history of its last load over: after every
// kind of operation, its own or git's, what it loads must equal a whole load.

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "app/workspace.hpp"
#include "repo/load_snapshot.hpp"
#include "support/repo_builder.hpp"
#include "support/sandbox.hpp"

namespace {

using testsupport::TempRepo;

const repo::FileEntry& entry_for(const std::vector<repo::FileEntry>& list, const std::string& path) {
  for (const repo::FileEntry& entry : list)
    if (repo::operation_path(entry) == path) return entry;
  ADD_FAILURE() << path << " is not listed";
  static const repo::FileEntry none;
  return none;
}

repo::ShownDiff shown(const repo::RepoSnapshot& snapshot, const std::string& path) {
  const auto it = snapshot.diffs.find({path, false});
  if (it == snapshot.diffs.end()) return std::nullopt;
  return it->second;
}

void expect_ok(const util::Result<void>& result) { EXPECT_TRUE(result) << result.error().message(); }

struct Step {
  const char* name;
  std::function<void(app::Workspace&, const TempRepo&, const repo::RepoSnapshot& last)> run;
};

// The steps run in order on one repository, and each one relies on the state the earlier ones
// left, for example "unstage it" needs a.txt staged by the step before.
TEST(RepositoryWorkspace, EveryLoadEqualsAWholeLoad) {
  TempRepo r;
  r.write("a.txt", "a\n");
  r.write("b.txt", "b\n");
  // The annotated tag v0 on the base commit gives every load a tag from the start.
  r.commit_all("base");
  r.git({"tag", "-a", "-m", "first", "v0"});
  // Two tracked files modified and one untracked file give the first steps entries to stage and
  // discard.
  r.write("a.txt", "a2\n");
  r.write("b.txt", "b2\n");
  r.write("new.txt", "new\n");

  const Step steps[] = {
      {"stage a file",
       [](app::Workspace& w, const TempRepo&, const repo::RepoSnapshot& last) {
         // The entry comes from the previous load's unstaged list; once staged, the next step
         // finds a.txt in last.staged.
         expect_ok(w.toggle_stage(repo::ChangeArea::Unstaged, entry_for(last.unstaged, "a.txt")));
       }},
      {"unstage it",
       [](app::Workspace& w, const TempRepo&, const repo::RepoSnapshot& last) {
         expect_ok(w.toggle_stage(repo::ChangeArea::Staged, entry_for(last.staged, "a.txt")));
       }},
      {"discard a file",
       [](app::Workspace& w, const TempRepo&, const repo::RepoSnapshot& last) {
         expect_ok(w.discard_file(entry_for(last.unstaged, "b.txt"), shown(last, "b.txt")));
       }},
      {"stage all", [](app::Workspace& w, const TempRepo&, const repo::RepoSnapshot&) { EXPECT_TRUE(w.stage_all()); }},
      {"commit",
       [](app::Workspace& w, const TempRepo&, const repo::RepoSnapshot&) { expect_ok(w.commit("second\n", repo::Amend::No)); }},
      {"stash twice",
       [](app::Workspace& w, const TempRepo& r, const repo::RepoSnapshot&) {
         r.write("a.txt", "stashed once\n");
         // Two stashes leave the stash log with "two" at index 0 and "one" at index 1, since git
         // lists the newest first.
         expect_ok(w.save_stash("one", false));
         r.write("a.txt", "stashed twice\n");
         expect_ok(w.save_stash("two", false));
       }},
      // Only the stash log changes: no reference moves.
      {"drop the older stash",
       [](app::Workspace& w, const TempRepo&, const repo::RepoSnapshot& last) {
         ASSERT_EQ(last.stashes.size(), 2u);
         // Index 1 with its id drops "one", which is why the final stash list shows only "two".
         EXPECT_TRUE(w.drop_stash(1, last.stashes[1].id));
       }},
      {"create a branch",
       [](app::Workspace& w, const TempRepo&, const repo::RepoSnapshot&) { expect_ok(w.create_branch("topic")); }},
      {"git tag outside",
       [](app::Workspace&, const TempRepo& r, const repo::RepoSnapshot&) { r.git({"tag", "v1"}); }},
      {"git update-ref outside",
       [](app::Workspace&, const TempRepo& r, const repo::RepoSnapshot&) {
         // The remote-tracking ref points one commit behind HEAD, so topic's upstream later
         // differs from the branch.
         r.git({"update-ref", "refs/remotes/origin/topic", "HEAD~1"});
       }},
      // Only the configuration changes: the branch gains an upstream.
      {"git config outside",
       [](app::Workspace&, const TempRepo& r, const repo::RepoSnapshot&) {
         r.git({"config", "remote.origin.url", "https://example.invalid/r.git"});
         r.git({"config", "remote.origin.fetch", "+refs/heads/*:refs/remotes/origin/*"});
         r.git({"config", "branch.topic.remote", "origin"});
         r.git({"config", "branch.topic.merge", "refs/heads/topic"});
       }},
      {"git commit outside",
       [](app::Workspace&, const TempRepo& r, const repo::RepoSnapshot&) {
         r.write("c.txt", "c\n");
         r.git({"add", "c.txt"});
         r.git({"commit", "-q", "-m", "outside"});
       }},
      {"undo the commit",
       [](app::Workspace& w, const TempRepo&, const repo::RepoSnapshot&) { EXPECT_TRUE(w.undo_commit()); }},
      {"stage after undo",
       [](app::Workspace& w, const TempRepo& r, const repo::RepoSnapshot&) {
         r.write("c.txt", "c2\n");
         EXPECT_TRUE(w.stage_all());
       }},
  };

  // The workspace's first load has no earlier history to take over, and it must already match a
  // whole load.
  auto workspace = app::open_workspace(r.str());
  auto first = workspace->load({});
  ASSERT_TRUE(first);
  ASSERT_EQ(*first, *repo::load_snapshot(r.str()));
  repo::RepoSnapshot last = std::move(*first);
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    // Each step gets the snapshot of the previous load so it can pick entries that exist right
    // now.
    step.run(*workspace, r, last);
    auto ours = workspace->load({});
    const auto whole = repo::load_snapshot(r.str());
    ASSERT_TRUE(ours);
    ASSERT_TRUE(whole);
    // The field-by-field checks come before the whole comparison so a failure names the part that
    // differs.
    EXPECT_EQ(ours->commits, whole->commits);
    EXPECT_EQ(ours->branches, whole->branches);
    EXPECT_EQ(ours->tags, whole->tags);
    EXPECT_EQ(ours->stashes, whole->stashes);
    EXPECT_EQ(*ours, *whole);
    // The snapshot from this load becomes the input of the next step.
    last = std::move(*ours);
  }
  // Nothing moved, but the list asked for is another one: it is read again.
  repo::HistoryOptions current;
  current.current_branch = true;
  auto scoped = workspace->load(current);
  ASSERT_TRUE(scoped);
  EXPECT_EQ(*scoped, *repo::load_snapshot(r.str(), nullptr, nullptr, current));
  EXPECT_TRUE(scoped->history_current_branch);
  // The steps reached what each was to change.
  EXPECT_EQ(r.git({"stash", "list", "--format=%gs"}), "On main: two\n");
  EXPECT_EQ(r.git({"status", "--porcelain"}), "A  c.txt\n");
}

}  // namespace
