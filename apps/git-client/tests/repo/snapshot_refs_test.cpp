// Branches, tags, stashes and remotes of a snapshot, and a repository without
// a work tree, checked against the git command.

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "repo/load_snapshot.hpp"
#include "support/repo_builder.hpp"
#include "support/sandbox.hpp"

namespace {

using repo::BranchEntry;
using repo::RepoSnapshot;
using testsupport::TempRepo;

using testsupport::lines_of;

// Splits on every separator and keeps empty fields, so "a||b" gives three entries and a trailing
// separator gives a trailing empty one. This keeps the for-each-ref fields at fixed indices even
// when symref or upstream is blank.
std::vector<std::string> split(const std::string& text, char sep) {
  std::vector<std::string> out;
  std::size_t start = 0;
  for (std::size_t pos; (pos = text.find(sep, start)) != std::string::npos; start = pos + 1)
    out.push_back(text.substr(start, pos - start));
  out.push_back(text.substr(start));
  return out;
}

// Strips only trailing newlines, such as the single one that ends git's output. Spaces and other
// characters are left in place.
std::string trim_nl(std::string s) {
  while (!s.empty() && s.back() == '\n') s.pop_back();
  return s;
}

// A missing snapshot is recorded as a non-fatal failure and replaced by an empty one. The caller's
// comparisons then fail instead of dereferencing nothing.
RepoSnapshot load(const TempRepo& r) {
  auto snapshot = repo::load_snapshot(r.str());
  EXPECT_TRUE(snapshot.has_value()) << "no snapshot for " << r.str();
  return snapshot.value_or(RepoSnapshot{});
}

// Every branch as git sees it, in the loader's terms: a symbolic ref has no
// tip, a configured upstream that is gone counts as none, and ahead and
// behind come from rev-list.
std::vector<BranchEntry> branches_from_git(const TempRepo& r, const std::string& current) {
  std::vector<BranchEntry> out;
  // Each record has five '|' fields: the ref name, the symref target (empty unless the ref is
  // symbolic), the object id, the upstream ref name, and the track state, which reads "[gone]"
  // when the upstream ref does not exist.
  const auto records = lines_of(r.git({"for-each-ref",
                                       "--format=%(refname)|%(symref)|%(objectname)|%(upstream)|%(upstream:track)",
                                       "refs/heads", "refs/remotes"}));
  for (const auto& rec : records) {
    const auto f = split(rec, '|');
    BranchEntry b;
    b.is_remote = f[0].starts_with("refs/remotes/");
    // 13 and 11 are the lengths of "refs/remotes/" and "refs/heads/", so
    // "refs/remotes/origin/HEAD" becomes "origin/HEAD" and "refs/heads/main" becomes "main".
    b.name = f[0].substr(b.is_remote ? 13 : 11);
    // Only a non-symbolic ref gets a tip, as the first 7 characters of its object id; origin/HEAD
    // keeps an empty tip.
    if (f[1].empty()) b.tip = f[2].substr(0, 7);
    if (!f[3].empty() && f[4] != "[gone]") {
      // The upstream may be local, as with follower tracking refs/heads/main, so either prefix is
      // stripped; "refs/remotes/elsewhere/stable" becomes "elsewhere/stable".
      b.upstream = f[3].substr(f[3].starts_with("refs/remotes/") ? 13 : 11);
      // With --left-right, "--count A...B" prints "left\tright": commits only on the branch
      // (ahead) and commits only on the upstream (behind). For main against origin/main after the
      // fetch this is "2\t1".
      const auto counts = split(trim_nl(r.git({"rev-list", "--left-right", "--count", f[0] + "..." + f[3]})), '\t');
      b.ahead = static_cast<std::uint32_t>(std::stoul(counts[0]));
      b.behind = static_cast<std::uint32_t>(std::stoul(counts[1]));
    }
    // A remote branch is never current, even when its name matches the checked-out branch.
    b.is_current = !b.is_remote && b.name == current;
    out.push_back(b);
  }
  return out;
}

std::vector<BranchEntry> sorted(std::vector<BranchEntry> v) {
  // Orders local branches before remote ones (false sorts before true), then by name, so neither
  // list's own order affects the comparison.
  std::sort(v.begin(), v.end(), [](const BranchEntry& a, const BranchEntry& b) {
    return std::tie(a.is_remote, a.name) < std::tie(b.is_remote, b.name);
  });
  return v;
}

TEST(SnapshotRefs, BranchesWithUpstreamsAheadAndBehind) {
  TempRepo origin;
  origin.commit_file("a.txt", "1\n", "one");
  origin.git({"branch", "stable"});
  // The clone starts with main tracking origin/main, plus the remote-tracking refs origin/stable
  // and origin/HEAD.
  TempRepo r = TempRepo::clone_of(origin);

  // main: two ahead of origin/main and, after the fetch, one behind.
  r.commit_file("a.txt", "local 1\n", "local one");
  r.commit_file("a.txt", "local 2\n", "local two");
  // The commit lands on origin after the clone's two local commits, and the fetch brings it in as
  // the one commit main lacks.
  origin.commit_file("b.txt", "remote\n", "remote one");
  r.git({"fetch", "-q"});
  // A branch that tracks a remote branch, one that tracks a local branch,
  // one without an upstream and one whose upstream is gone.
  r.git({"branch", "--track", "stable", "origin/stable"});
  // follower starts one commit behind main and tracks the local branch main, so git reports it 0
  // ahead and 1 behind.
  r.git({"branch", "follower", "main~1"});
  r.git({"branch", "--set-upstream-to=main", "follower"});
  r.git({"branch", "loner"});
  r.git({"branch", "orphaned"});
  // The configured upstream names a branch that origin never had, so for-each-ref marks it
  // "[gone]" and the helper treats it as no upstream.
  r.git({"config", "branch.orphaned.remote", "origin"});
  r.git({"config", "branch.orphaned.merge", "refs/heads/never-existed"});
  // A second remote, with a dot in its name and a fetch refspec that maps its
  // branches somewhere else.
  r.git({"remote", "add", "dot.remote", origin.str()});
  // --replace-all overwrites the refspec that "remote add" wrote. The branches of dot.remote
  // therefore land under refs/remotes/elsewhere/, and the loader must follow the refspec to find
  // mapped's upstream.
  r.git({"config", "--replace-all", "remote.dot.remote.fetch", "+refs/heads/*:refs/remotes/elsewhere/*"});
  r.git({"fetch", "-q", "dot.remote"});
  r.git({"branch", "--track", "mapped", "elsewhere/stable"});

  const RepoSnapshot s = load(r);
  // The loader's whole branch list must match git's, field for field, once both are put in the
  // same order.
  EXPECT_EQ(sorted(s.branches), sorted(branches_from_git(r, "main")));

  const auto main = std::find_if(s.branches.begin(), s.branches.end(), [](const auto& b) { return b.name == "main"; });
  ASSERT_NE(main, s.branches.end());
  EXPECT_EQ(main->upstream, "origin/main");
  EXPECT_EQ(main->ahead, 2u);
  EXPECT_EQ(main->behind, 1u);
  EXPECT_TRUE(main->is_current);
  // Exactly one entry may be current, which rules out the remote origin/main also being flagged.
  EXPECT_EQ(std::count_if(s.branches.begin(), s.branches.end(), [](const auto& b) { return b.is_current; }), 1);
  const auto mapped = std::find_if(s.branches.begin(), s.branches.end(), [](const auto& b) { return b.name == "mapped"; });
  ASSERT_NE(mapped, s.branches.end());
  EXPECT_EQ(mapped->upstream, "elsewhere/stable");
  // The remote's HEAD is listed too, without a tip of its own.
  const auto remote_head =
      std::find_if(s.branches.begin(), s.branches.end(), [](const auto& b) { return b.name == "origin/HEAD"; });
  ASSERT_NE(remote_head, s.branches.end());
  EXPECT_TRUE(remote_head->is_remote);
  EXPECT_EQ(remote_head->tip, "");
}

TEST(SnapshotRefs, AnnotatedAndLightweightTags) {
  TempRepo r;
  r.commit_file("a.txt", "a\n");
  // This is the blob id of a.txt at HEAD, used to tag an object that is not a commit.
  const std::string blob = trim_nl(r.git({"rev-parse", "HEAD:a.txt"}));
  // --cleanup=verbatim keeps the leading spaces and trailing blank lines in the stored message.
  // The expectation below drops the leading spaces and trailing newlines but keeps the inner
  // spacing.
  r.git({"tag", "-a", "--cleanup=verbatim", "v1.0", "-m", "  Release one  \n\nWith notes.\n\n"});
  r.git({"tag", "light"});
  r.git({"tag", "a-blob", blob});
  // nested is an annotated tag whose object is the v1.0 tag object, not a commit.
  r.git({"tag", "-a", "nested", "-m", "tag of a tag", "v1.0"});

  const RepoSnapshot s = load(r);
  std::vector<std::string> names;
  for (const auto& t : s.tags) names.push_back(t.name);
  // Names must come in the same order as plain "git tag" lists them.
  EXPECT_EQ(names, lines_of(r.git({"tag"})));
  for (const auto& t : s.tags)
    EXPECT_EQ(t.target, trim_nl(r.git({"rev-parse", "refs/tags/" + t.name})).substr(0, 7)) << t.name;

  const auto tag = [&](const std::string& name) {
    return *std::find_if(s.tags.begin(), s.tags.end(), [&](const auto& t) { return t.name == name; });
  };
  EXPECT_EQ(tag("v1.0").message, "Release one  \n\nWith notes.");
  EXPECT_EQ(tag("nested").message, "tag of a tag");
  // Lightweight tags have no message, including one that points at a blob.
  EXPECT_EQ(tag("light").message, std::nullopt);
  EXPECT_EQ(tag("a-blob").message, std::nullopt);
  // An annotated tag's target is its own tag object, not the commit.
  EXPECT_NE(tag("v1.0").target, r.head_id().substr(0, 7));
  EXPECT_EQ(tag("light").target, r.head_id().substr(0, 7));
}

TEST(SnapshotRefs, StashesNewestFirstWithTheirBranch) {
  TempRepo r;
  r.commit_file("a.txt", "a\n", "base commit");
  r.write("a.txt", "first change\n");
  // The first stash is made on main with git's default subject, "WIP on main: ...".
  r.git({"stash", "-q"});
  r.git({"checkout", "-q", "-b", "topic/x"});
  r.write("a.txt", "second change\n");
  // A stash with its own message gets the subject "On topic/x: kept: for later" rather than a "WIP
  // on" form.
  r.git({"stash", "push", "-q", "-m", "kept: for later"});
  r.write("a.txt", "third change\n");
  r.git({"stash", "-q"});

  const RepoSnapshot s = load(r);
  // %gs prints each stash's reflog subject, newest first, as stash@{0} onward.
  const auto messages = lines_of(r.git({"stash", "list", "--format=%gs"}));
  ASSERT_EQ(s.stashes.size(), messages.size());
  ASSERT_EQ(s.stashes.size(), 3u);
  for (std::size_t i = 0; i < s.stashes.size(); ++i) {
    // index is the position in the newest-first list, so stash@{0} has index 0.
    EXPECT_EQ(s.stashes[i].index, i);
    EXPECT_EQ(s.stashes[i].message, messages[i]);
  }
  EXPECT_EQ(s.stashes[0].branch, "topic/x");
  EXPECT_EQ(s.stashes[1].branch, "");  // "On topic/x: kept: for later"
  // The oldest stash, made on main before the checkout, comes last.
  EXPECT_EQ(s.stashes[2].branch, "main");
  EXPECT_TRUE(s.stashes[2].message.starts_with("WIP on main: ")) << s.stashes[2].message;
}

TEST(SnapshotRefs, RemotesWithTheirFetchUrls) {
  TempRepo r;
  r.commit_file("a.txt", "a\n");
  r.git({"remote", "add", "origin", "https://example.com/team/project.git"});
  r.git({"remote", "add", "backup", "ssh://git@example.org/backup.git"});
  // The push URL differs from the fetch URL. Only "(fetch)" lines are compared, so the push-only
  // URL must not appear.
  r.git({"remote", "set-url", "--push", "backup", "ssh://git@example.org/push-only.git"});
  // The longest insteadOf prefix rewrites the fetch URL.
  r.git({"remote", "add", "rewritten", "https://example.com/deep/repo.git"});
  r.git({"config", "url.https://short.example/.insteadOf", "https://"});
  r.git({"config", "url.https://mirror.example.net/.insteadOf", "https://example.com/deep/"});

  const RepoSnapshot s = load(r);
  std::vector<std::string> ours;
  // Builds lines in the same "name\turl (fetch)" shape that "git remote -v" prints.
  for (const auto& remote : s.remotes) ours.push_back(remote.name + "\t" + remote.url + " (fetch)");
  std::vector<std::string> git;
  for (const auto& line : lines_of(r.git({"remote", "-v"})))
    if (line.ends_with("(fetch)")) git.push_back(line);
  // Only our list is sorted, so the comparison relies on git's lines already being in name order.
  std::sort(ours.begin(), ours.end());
  EXPECT_EQ(ours, git);
}

TEST(SnapshotRefs, RepositoryWithoutWorkTree) {
  TempRepo origin;
  origin.commit_file("a.txt", "a\n", "one");
  origin.commit_file("b.txt", "b\n", "two");
  origin.git({"tag", "v1"});
  // A --bare clone has no work tree, and its branches go straight into refs/heads.
  const TempRepo bare = TempRepo::clone_of(origin, "clone", {"--bare"});

  const RepoSnapshot s = load(bare);
  // With no work tree, the name and path stay empty and all three change lists are empty.
  EXPECT_EQ(s.name, "");
  EXPECT_EQ(s.path, "");
  EXPECT_EQ(s.head, "main");
  EXPECT_TRUE(s.staged.empty());
  EXPECT_TRUE(s.unstaged.empty());
  EXPECT_TRUE(s.untracked.empty());
  EXPECT_EQ(s.commits.size(), 2u);
  // The bare clone holds only main, copied from origin, and it is the current branch.
  ASSERT_EQ(s.branches.size(), 1u);
  EXPECT_TRUE(s.branches[0].is_current);
  ASSERT_EQ(s.tags.size(), 1u);
  EXPECT_EQ(s.tags[0].name, "v1");
  // The bare clone still records origin as a remote.
  EXPECT_EQ(s.remotes.size(), 1u);
}

}  // namespace
