#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "model/display_order.hpp"
#include "support/repo_builder.hpp"

namespace {

using repo::BranchEntry;
using repo::RemoteEntry;
using repo::TagEntry;

TEST(DisplayOrder, TagsAreNewestVersionFirstAsGitSortsThem) {
  const std::vector<std::string> names = {"v0.2.0",  "v0.10.0", "v0.9.0", "v1.0",      "v1.0-rc1", "v1.0.1",
                                          "1.2",     "release-2", "release-10", "v01.1", "v001.1",  "v1.00",
                                          "alpha",   "beta",    "v2",     "v10",       "v1.0a"};
  testsupport::TempRepo repo;
  repo.write("a", "a\n");
  repo.git({"add", "a"});
  repo.git({"commit", "-q", "-m", "a"});
  std::vector<TagEntry> tags;
  for (const auto& n : names) {
    repo.git({"tag", n});
    TagEntry tag;
    tag.name = n;
    tags.push_back(tag);
  }
  std::vector<std::string> ours;
  for (const std::size_t i : repo::tag_display_order(tags)) ours.push_back(tags[i].name);

  std::vector<std::string> git;
  std::istringstream listed(repo.git({"-c", "versionsort.suffix=", "tag", "--sort=-v:refname"}));
  for (std::string line; std::getline(listed, line);) git.push_back(line);
  EXPECT_EQ(ours, git);
}

TEST(DisplayOrder, RemoteBranchesFollowTheLocalOnesGroupedByRemote) {
  auto branch = [](std::string n, bool is_remote) {
    BranchEntry b;
    b.name = std::move(n);
    b.is_remote = is_remote;
    return b;
  };
  auto local = [&](std::string n) { return branch(std::move(n), false); };
  auto remote = [&](std::string n) { return branch(std::move(n), true); };
  const std::vector<BranchEntry> branches = {remote("upstream/main"), local("main"),        remote("origin/zeta"),
                                             remote("team/a/main"),   remote("origin/main"), local("feature"),
                                             remote("gone/x"),        remote("team/b")};
  // "team/a" is a remote of its own, longer than "team".
  const std::vector<RemoteEntry> remotes = {{"origin", ""}, {"team", ""}, {"team/a", ""}, {"upstream", ""}};
  std::vector<std::string> shown;
  for (const std::size_t i : repo::branch_display_order(branches, remotes)) shown.push_back(branches[i].name);
  EXPECT_EQ(shown, (std::vector<std::string>{"main", "feature", "origin/main", "origin/zeta", "team/b", "team/a/main",
                                             "upstream/main", "gone/x"}));
}

TEST(FilterRefs, KeepsWhatHoldsTheTextInEveryListWithoutCase) {
  repo::RepoSnapshot snapshot;
  BranchEntry main_branch;
  main_branch.name = "main";
  BranchEntry topic;
  topic.name = "feature/Blur";
  BranchEntry tracking;
  tracking.name = "origin/main";
  tracking.is_remote = true;
  snapshot.branches = {main_branch, topic, tracking};
  snapshot.tags = {{"v1.0", "abc1234", std::string("Release of the blur pass")}, {"v2.0", "def5678", std::nullopt}};
  repo::StashEntry wip;
  wip.message = "WIP on main: tune";
  wip.index = 0;
  repo::StashEntry other;
  other.message = "On topic: try";
  other.index = 1;
  snapshot.stashes = {wip, other};
  snapshot.remotes = {{"origin", "https://ann:hunter2@example.com/r.git"}, {"upstream", "ssh://git@example.org/r"}};

  struct Case {
    std::string filter;
    std::vector<std::string> branches, tags, stashes, remotes;
  };
  const Case cases[] = {
      {"", {"main", "feature/Blur", "origin/main"}, {"v1.0", "v2.0"}, {"WIP on main: tune", "On topic: try"},
       {"origin", "upstream"}},
      {"  MAIN ", {"main", "origin/main"}, {}, {"WIP on main: tune"}, {}},
      {"blur", {"feature/Blur"}, {"v1.0"}, {}, {}},  // a tag by its message
      {"stash@{1}", {}, {}, {"On topic: try"}, {}},
      {"example", {}, {}, {}, {"origin", "upstream"}},  // by address
      {"hunter2", {}, {}, {}, {}},                      // never by a password
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("filter '" + c.filter + "'");
    const repo::RefLists kept = repo::filter_refs(snapshot, c.filter);
    std::vector<std::string> names;
    for (const auto& b : kept.branches) names.push_back(b.name);
    EXPECT_EQ(names, c.branches);
    names.clear();
    for (const auto& t : kept.tags) names.push_back(t.name);
    EXPECT_EQ(names, c.tags);
    names.clear();
    for (const auto& s : kept.stashes) names.push_back(s.message);
    EXPECT_EQ(names, c.stashes);
    names.clear();
    for (const auto& r : kept.remotes) names.push_back(r.name);
    EXPECT_EQ(names, c.remotes);
  }
}

}  // namespace
