/*
 * Exercises the remote operations end to end: choosing a remote, fetch, pull, push with and
 * without tracking, and the credentials callback. Transports include local paths, a git daemon, an
 * HTTP server and a real sshd. Many tests build a RemoteWorld, where "theirs" moves the bare
 * server on and the operations run in "mine". Outcomes are read back through git's own view of
 * refs, index, status and files. Failures are checked by the top message and by the cause chain of
 * util::Result errors, and refusals must leave the clone and server as they were.
 */
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <git2.h>
#include <git2/sys/credential.h>
#include <gtest/gtest.h>

#include "repo/open.hpp"
#include "repo/remote.hpp"
#include "support/git_daemon.hpp"
#include "support/http_server.hpp"
#include "support/repo_builder.hpp"
#include "support/sandbox.hpp"
#include "support/ssh_server.hpp"
#include "support/transports.hpp"

namespace {

namespace fs = std::filesystem;
using testsupport::Bare;
using testsupport::TempRepo;

// Drops every trailing newline so git's single-line output compares to a bare id or name.
std::string trim_nl(std::string s) {
  while (!s.empty() && s.back() == '\n') s.pop_back();
  return s;
}

// Resolves a revision to its full id through git itself, independent of the code under test.
std::string rev(const TempRepo& r, const std::string& what) {
  auto result = r.git_result({"rev-parse", "-q", "--verify", what});
  return result.exit_code == 0 ? trim_nl(result.out) : "<none>";
}

// A bare server with one commit on main, and two clones of it: ours, which
// the operations run in, and theirs, which moves the server on behind our back.
struct RemoteWorld {
  // Bare, so pushes to its main are accepted with no checked-out branch in the way.
  TempRepo server{testsupport::Identity::Configured, Bare::Yes};
  TempRepo mine;
  TempRepo theirs;

  // Members initialise in declaration order: server, mine, theirs. seed has therefore pushed main
  // before theirs clones the server.
  RemoteWorld() : mine(seed(server)), theirs(TempRepo::clone_of(server, "theirs")) {}

  // A throwaway non-bare repository makes the first commit and pushes main, since the bare server
  // has no work tree. mine is then a clone whose origin is the server.
  static TempRepo seed(const TempRepo& server) {
    TempRepo seeding;
    seeding.commit_file("file.txt", "one\n", "first");
    seeding.git({"push", "-q", server.str(), "main"});
    return TempRepo::clone_of(server, "mine");
  }

  // A commit on theirs' main, pushed to the server; returns its id.
  std::string advance_server(const std::string& content = "two\n") {
    // theirs first catches up with the server, so commits pushed earlier by mine or by a previous
    // advance don't make this push a non-fast-forward.
    theirs.git({"pull", "-q", "--ff-only"});
    const std::string id = theirs.commit_file("file.txt", content, "theirs");
    theirs.git({"push", "-q", "origin", "main"});
    return id;
  }
};

// Success becomes "<ok>", so an ASSERT_EQ against "<ok>" prints the whole error chain when it
// fails.
template <class T>
std::string chain_of(const util::Result<T>& result) {
  return result ? "<ok>" : result.error().chain();
}

// ---------------------------------------------------------------- remote selection

TEST(SelectRemote, PicksTheNamedOneOriginOrTheOnlyOne) {
  // The cases fix the order of choice. An asked name wins or fails even with no remotes. Without
  // one, origin is taken even when it isn't first, otherwise the only remote, and none configured
  // has its own message.
  struct Case {
    std::vector<std::string> remotes;
    std::optional<std::string> asked;
    std::string expected;  // a name, or the failure message
  };
  const std::vector<Case> cases = {
      {{"upstream", "origin"}, std::nullopt, "origin"},
      {{"upstream"}, std::nullopt, "upstream"},
      {{"origin", "upstream"}, "upstream", "upstream"},
      {{"origin"}, "nope", "no remote named nope"},
      {{}, std::nullopt, "no remotes configured"},
      {{}, "origin", "no remote named origin"},
  };
  for (const Case& c : cases) {
    TempRepo r;
    // Each remote gets a URL that doesn't exist; the expected results depend only on the names.
    for (const auto& name : c.remotes) r.git({"remote", "add", name, "/nowhere/" + name});
    auto opened = repo::open_repository(r.str());
    ASSERT_TRUE(opened);
    auto chosen = repo::select_remote(opened->get(), c.asked);
    // Success and failure compare in one string: the chosen name or the error chain.
    EXPECT_EQ(chosen ? *chosen : chosen.error().chain(), c.expected) << "asked " << c.asked.value_or("<none>");
  }
}

// ---------------------------------------------------------------- fetch

TEST(Fetch, UpdatesTheRemoteTrackingBranchesOfTheChosenRemote) {
  RemoteWorld world;
  const std::string before = rev(world.mine, "refs/remotes/origin/main");
  const std::string head_before = world.mine.head_id();
  const std::string pushed = world.advance_server();
  // Pushing main as topic creates a new branch on the server. The fetch must add origin/topic as
  // well as move origin/main, both to the pushed id.
  world.theirs.git({"push", "-q", "origin", "main:topic"});

  auto fetched = repo::fetch(world.mine.str(), std::nullopt);
  ASSERT_TRUE(fetched) << fetched.error().chain();
  EXPECT_EQ(fetched->remote, "origin");
  // Rules out a vacuous pass: origin/main must really have been elsewhere before the fetch.
  EXPECT_NE(before, pushed);
  EXPECT_EQ(rev(world.mine, "refs/remotes/origin/main"), pushed);
  EXPECT_EQ(rev(world.mine, "refs/remotes/origin/topic"), pushed);
  // A fetch never moves the local branch.
  EXPECT_EQ(world.mine.head_id(), head_before);
}

TEST(Fetch, AnotherRemoteByNameFromASubdirectory) {
  RemoteWorld world;
  TempRepo other(testsupport::Identity::Configured, Bare::Yes);
  world.theirs.git({"push", "-q", other.str(), "main:elsewhere"});
  world.mine.git({"remote", "add", "mirror", other.str()});
  world.mine.write("sub/x.txt", "x\n");

  // The path is a subdirectory, so the repository must be found above it. mirror is chosen by name
  // over origin.
  auto fetched = repo::fetch((world.mine.path() / "sub").string(), "mirror");
  ASSERT_TRUE(fetched) << fetched.error().chain();
  EXPECT_EQ(fetched->remote, "mirror");
  // The refspec from remote add maps mirror's branch "elsewhere" to refs/remotes/mirror/elsewhere,
  // which must hold theirs' main.
  EXPECT_EQ(rev(world.mine, "refs/remotes/mirror/elsewhere"), rev(world.theirs, "main"));
}

TEST(Fetch, FailuresNameWhatWasTried) {
  RemoteWorld world;
  // A path inside a fresh temporary directory that is never created, so the broken remote's URL
  // names nothing.
  const std::string missing = (testsupport::make_temp_dir("gone") / "none").string();
  world.mine.git({"remote", "add", "broken", missing});
  // An HTTP URL on port 1 of the loopback address serves as the second failing transport.
  world.mine.git({"remote", "add", "web", "http://127.0.0.1:1/r.git"});
  const fs::path plain = testsupport::make_temp_dir("plain");

  auto not_a_repo = repo::fetch(plain.string(), std::nullopt);
  ASSERT_FALSE(not_a_repo);
  // A path outside any repository fails before a remote is chosen, and the message carries the
  // path as given.
  EXPECT_EQ(not_a_repo.error().message(), "no git repository at or above " + plain.string());

  auto unknown = repo::fetch(world.mine.str(), "nope");
  ASSERT_FALSE(unknown);
  // chain() equals the bare message here, so an unknown remote carries no cause beneath it.
  EXPECT_EQ(unknown.error().chain(), "no remote named nope");

  // The cause under the context is libgit2's or the transport's own text.
  for (const std::string name : {"broken", "web"}) {
    // Transport failures share a fixed top message naming the remote. The transport's text sits
    // beneath as at least one cause, its wording not pinned.
    auto failed = repo::fetch(world.mine.str(), name);
    ASSERT_FALSE(failed) << name;
    EXPECT_EQ(failed.error().message(), "git fetch " + name);
    EXPECT_FALSE(failed.error().causes().empty()) << name;
  }
}

// ---------------------------------------------------------------- pull

// Everything a pull may change in our clone.
struct CloneState {
  std::string head;
  std::string head_ref;
  std::string index;
  std::string status;
  std::string file;
  // Defaulted equality compares every field, so any change a pull makes shows up as a mismatch.
  friend bool operator==(const CloneState&, const CloneState&) = default;
};

// gtest finds PrintTo by argument-dependent lookup and uses it to show both states when an
// EXPECT_EQ on CloneState fails.
void PrintTo(const CloneState& s, std::ostream* os) {
  *os << s.head << " " << s.head_ref << "\nindex:\n" << s.index << "status:\n" << s.status << "file: " << s.file;
}

CloneState state_of(const TempRepo& r) {
  auto symbolic = r.git_result({"symbolic-ref", "-q", "HEAD"});
  return {rev(r, "HEAD"), symbolic.exit_code == 0 ? trim_nl(symbolic.out) : "detached", r.git({"ls-files", "-s"}),
          r.git({"status", "--porcelain", "--untracked-files=all"}),
          r.exists("file.txt") ? r.read("file.txt") : "<absent>"};
}

TEST(RemoteSummary, SaysWhatAFetchOrPullBroughtIn) {
  RemoteWorld world;
  // value_or turns a failed fetch into Fetched{}'s summary rather than aborting the test, so a
  // failure shows as a mismatch.
  EXPECT_EQ(repo::fetch(world.mine.str(), std::nullopt).value_or(repo::Fetched{}).summary, "Already up to date");
  EXPECT_EQ(repo::pull(world.mine.str(), std::nullopt).value_or("<failed>"), "Already up to date");

  // Two advances put two commits on main. topic is then created, and a lightweight and an
  // annotated tag are pushed, giving the expected counts of 2 commits, one new branch and 2 tags.
  world.advance_server("two\n");
  world.advance_server("three\n");
  world.theirs.git({"push", "-q", "origin", "main:topic"});
  world.theirs.git({"tag", "v1.0"});
  world.theirs.git({"tag", "-a", "-m", "release", "v1.1"});
  world.theirs.git({"push", "-q", "origin", "--tags"});
  EXPECT_EQ(repo::fetch(world.mine.str(), std::nullopt).value_or(repo::Fetched{}).summary,
            "origin: 2 new commits on main, new branch topic, 2 new tags");

  // The fetch above brought main in already; the pull only moves the branch.
  EXPECT_EQ(repo::pull(world.mine.str(), std::nullopt).value_or("<failed>"), "main fast-forwarded by 2 commits");
  // One more server commit makes the pull both fetch and fast-forward, so its summary joins the
  // fetch part and the local part with "; ".
  world.advance_server("four\n");
  EXPECT_EQ(repo::pull(world.mine.str(), std::nullopt).value_or("<failed>"),
            "origin: 1 new commit on main; main fast-forwarded by 1 commit");

  // A branch rewritten on the server says so instead of counting.
  world.theirs.git({"commit", "-q", "--amend", "-m", "rewritten"});
  // The amended commit shares the old tip's parent, so the old tip mine fetched is no ancestor of
  // the new one and is reported as a rewrite.
  world.theirs.git({"push", "-q", "-f", "origin", "main"});
  EXPECT_EQ(repo::fetch(world.mine.str(), std::nullopt).value_or(repo::Fetched{}).summary,
            "origin: main rewritten");
}

// Nothing new on the server: the edit to file.txt and the untracked file must both come through
// unchanged.
TEST(Pull, UpToDateChangesNothing) {
  RemoteWorld world;
  world.mine.write("untracked.txt", "u\n");
  world.mine.write("file.txt", "edited\n");
  const CloneState before = state_of(world.mine);
  EXPECT_EQ(chain_of(repo::pull(world.mine.str(), std::nullopt)), "<ok>");
  EXPECT_EQ(state_of(world.mine), before);
}

TEST(Pull, FastForwardsTheBranchIndexAndWorkTree) {
  RemoteWorld world;
  const std::string pushed = world.advance_server("two\n");
  world.mine.write("untracked.txt", "u\n");

  ASSERT_EQ(chain_of(repo::pull(world.mine.str(), std::nullopt)), "<ok>");
  EXPECT_EQ(rev(world.mine, "HEAD"), pushed);
  EXPECT_EQ(trim_nl(world.mine.git({"symbolic-ref", "HEAD"})), "refs/heads/main");
  EXPECT_EQ(world.mine.read("file.txt"), "two\n");
  // The untracked file survives the fast-forward and is the only status entry left.
  EXPECT_EQ(world.mine.git({"status", "--porcelain"}), "?? untracked.txt\n");
  EXPECT_EQ(trim_nl(world.mine.git({"reflog", "-1", "--format=%gs", "refs/heads/main"})), "pull: fast-forward");
}

TEST(Pull, RefusalsLeaveTheCloneAsItWasAfterTheFetch) {
  struct Case {
    std::string name;
    std::function<void(RemoteWorld&)> prepare;
    std::string expected;
    bool fetches;  // whether the refusal comes after the fetch updated origin/main
  };
  const std::vector<Case> cases = {
      {"diverged",
       [](RemoteWorld& w) { w.mine.commit_file("mine.txt", "m\n", "mine"); },
       "non-fast-forward: main has diverged from its upstream", true},
      {"detached",
       [](RemoteWorld& w) { w.mine.git({"checkout", "-q", "--detach"}); },
       "not on a branch — cannot pull", true},
      {"no upstream",
       [](RemoteWorld& w) { w.mine.git({"checkout", "-q", "-b", "topic"}); },
       "branch topic has no upstream", true},
      {"upstream gone",
       [](RemoteWorld& w) {
         // topic tracks origin/main, then its merge key is pointed at a server branch that doesn't
         // exist, so no upstream resolves.
         w.mine.git({"checkout", "-q", "-b", "topic", "--track", "origin/main"});
         w.mine.git({"config", "branch.topic.merge", "refs/heads/vanished"});
       },
       "branch topic has no upstream", true},
      {"local changes",
       [](RemoteWorld& w) { w.mine.write("file.txt", "mine, unsaved\n"); },
       "cannot pull over local changes", true},
      {"untracked file in the way",
       [](RemoteWorld& w) {
         // The server gains new.txt while mine holds an untracked new.txt with other bytes, which
         // the fast-forward would overwrite.
         w.theirs.commit_file("new.txt", "theirs\n", "add new");
         w.theirs.git({"push", "-q", "origin", "main"});
         w.mine.write("new.txt", "mine, never committed\n");
       },
       "cannot pull over local changes", true},
      {"unborn HEAD",
       [](RemoteWorld& w) { w.mine.git({"checkout", "-q", "--orphan", "fresh"}); },
       "no HEAD to pull into", true},
      {"no remote",
       [](RemoteWorld& w) { w.mine.git({"remote", "remove", "origin"}); },
       "no remotes configured", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RemoteWorld world;
    // Every case starts with the server one commit ahead. A refusal that comes after the fetch can
    // then be told apart by origin/main having moved.
    world.advance_server("two\n");
    c.prepare(world);
    const std::string pushed = rev(world.theirs, "main");
    const std::string old_tracking = rev(world.mine, "refs/remotes/origin/main");
    const CloneState before = state_of(world.mine);

    auto result = repo::pull(world.mine.str(), std::nullopt);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message(), c.expected) << result.error().chain();
    // HEAD, index, status and file.txt must match the snapshot. The tracking ref is checked
    // separately because a fetch may move it.
    EXPECT_EQ(state_of(world.mine), before);
    // Only the "no remote" case fails before fetching; every other refusal leaves origin/main at
    // the server's new id.
    EXPECT_EQ(rev(world.mine, "refs/remotes/origin/main"), c.fetches ? pushed : old_tracking);
  }
}

// other.txt is committed and pushed before the server advances, so the incoming commit changes
// only file.txt. The unsaved edit lies outside it.
TEST(Pull, LocalChangesElsewhereDoNotStopTheFastForward) {
  RemoteWorld world;
  world.mine.commit_file("other.txt", "base\n", "other");
  world.mine.git({"push", "-q", "origin", "main"});
  const std::string pushed = world.advance_server("two\n");
  world.mine.write("other.txt", "unsaved\n");

  ASSERT_EQ(chain_of(repo::pull(world.mine.str(), std::nullopt)), "<ok>");
  EXPECT_EQ(rev(world.mine, "HEAD"), pushed);
  EXPECT_EQ(world.mine.read("other.txt"), "unsaved\n");
  EXPECT_EQ(world.mine.read("file.txt"), "two\n");
}

// ---------------------------------------------------------------- push

TEST(Push, UpdatesTheBranchOfTheSameName) {
  RemoteWorld world;
  const std::string id = world.mine.commit_file("file.txt", "pushed\n", "mine");
  // A commit on top of origin's main is a plain fast-forward for the server.
  ASSERT_EQ(chain_of(repo::push(world.mine.str(), std::nullopt)), "<ok>");
  EXPECT_EQ(rev(world.server, "refs/heads/main"), id);
  // libgit2 moves the remote-tracking branch along.
  EXPECT_EQ(rev(world.mine, "refs/remotes/origin/main"), id);
}

// topic tracks origin/main, yet the push must land on the server's topic: the destination follows
// the local branch name, not the upstream.
TEST(Push, CreatesTheBranchOfTheSameNameWhateverTheUpstream) {
  RemoteWorld world;
  const std::string main_before = rev(world.server, "refs/heads/main");
  world.mine.git({"checkout", "-q", "-b", "topic", "--track", "origin/main"});
  const std::string id = world.mine.commit_file("topic.txt", "t\n", "topic");

  ASSERT_EQ(chain_of(repo::push(world.mine.str(), std::nullopt)), "<ok>");
  EXPECT_EQ(rev(world.server, "refs/heads/topic"), id);
  EXPECT_EQ(rev(world.server, "refs/heads/main"), main_before);
  // The upstream configuration stays as it was.
  EXPECT_EQ(trim_nl(world.mine.git({"config", "branch.topic.merge"})), "refs/heads/main");
}

TEST(Push, AndTrackSetsTheUpstreamAsGitPushUDoes) {
  RemoteWorld world;
  world.mine.git({"checkout", "-q", "-b", "feature"});
  world.mine.commit_file("feature.txt", "f\n", "feature");
  // The oracle: the same branch pushed by git from a copy of the clone.
  TempRepo copy = TempRepo::clone_of(world.server, "copy");
  // copy fetches mine's feature into its own branch with the same commit ids. A first push -u
  // writes tracking for another name, which is deleted from the server and unset. A second push -u
  // records origin/feature, and deleting the server's feature lets our push create it anew.
  copy.git({"fetch", "-q", world.mine.str(), "feature:feature"});
  copy.git({"checkout", "-q", "feature"});
  copy.git({"push", "-q", "-u", "origin", "feature:other-name-for-git"});
  copy.git({"push", "-q", "origin", "--delete", "other-name-for-git"});
  copy.git({"config", "--unset-all", "branch.feature.merge"});
  copy.git({"config", "--unset-all", "branch.feature.remote"});
  copy.git({"push", "-q", "-u", "origin", "feature"});
  copy.git({"push", "-q", "origin", "--delete", "feature"});

  // Track::Yes with no remote named pushes the current branch to origin and must record its
  // upstream.
  auto pushed = repo::push(world.mine.str(), std::nullopt, nullptr, repo::Track::Yes);
  ASSERT_TRUE(pushed) << pushed.error().chain();
  EXPECT_EQ(*pushed, "Pushed feature to origin, tracking origin/feature");
  EXPECT_EQ(rev(world.server, "refs/heads/feature"), rev(world.mine, "feature"));
  // The whole branch.feature.* section, key order included, must equal what git's push -u left in
  // the copy.
  EXPECT_EQ(world.mine.git({"config", "--get-regexp", "^branch\\.feature\\."}),
            copy.git({"config", "--get-regexp", "^branch\\.feature\\."}));
  EXPECT_EQ(trim_nl(world.mine.git({"rev-parse", "--abbrev-ref", "feature@{upstream}"})), "origin/feature");

  // Without tracking, a push says what it did and leaves the configuration.
  world.mine.git({"checkout", "-q", "-b", "plain"});
  EXPECT_EQ(repo::push(world.mine.str(), std::nullopt).value_or("<failed>"), "Pushed plain to origin");
  // config exits 1 for an unset key, so no tracking was recorded for plain.
  EXPECT_EQ(world.mine.git_result({"config", "branch.plain.remote"}).exit_code, 1);
}

TEST(Push, RefusalsBeforeAnythingIsSent) {
  struct Case {
    std::string name;
    std::function<void(RemoteWorld&)> prepare;
    std::optional<std::string> remote;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"detached", [](RemoteWorld& w) { w.mine.git({"checkout", "-q", "--detach"}); }, std::nullopt,
       "not on a branch — cannot push"},
      {"unborn HEAD", [](RemoteWorld& w) { w.mine.git({"checkout", "-q", "--orphan", "fresh"}); }, std::nullopt,
       "no HEAD to push"},
      {"unknown remote", [](RemoteWorld&) {}, "nope", "no remote named nope"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RemoteWorld world;
    world.mine.commit_file("file.txt", "pushed\n", "mine");
    c.prepare(world);
    // for-each-ref lists every server ref with its id, so any ref the refused push created or
    // moved would show.
    const std::string server_before = world.server.git({"for-each-ref"});
    auto result = repo::push(world.mine.str(), c.remote);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message(), c.expected);
    EXPECT_EQ(world.server.git({"for-each-ref"}), server_before);
  }
}

// theirs moves the server's main while mine commits on the old tip, so mine's main can't
// fast-forward the server's.
TEST(Push, NonFastForwardIsRefusedAndTheServerKeepsItsBranch) {
  RemoteWorld world;
  const std::string theirs = world.advance_server();
  world.mine.commit_file("mine.txt", "m\n", "mine");

  // Once without the server's commit at hand, once after fetching it.
  for (bool fetched : {false, true}) {
    // Without the fetch, mine lacks the server's commit. After it, origin/main has the commit, yet
    // main still doesn't contain it, so both pushes must fail.
    if (fetched) world.mine.git({"fetch", "-q"});
    auto result = repo::push(world.mine.str(), std::nullopt);
    ASSERT_FALSE(result) << "fetched " << fetched;
    // The top message is the same "git push origin main" context either way; the causes aren't
    // pinned.
    EXPECT_EQ(result.error().message(), "git push origin main");
    EXPECT_EQ(rev(world.server, "refs/heads/main"), theirs);
  }
}

TEST(Push, ServerRefusalCarriesTheReferenceAndTheServersReason) {
  RemoteWorld world;
  // The daemon serves the server's parent directory, so the server is addressed by its directory
  // name.
  testsupport::GitDaemon daemon(world.server.path().parent_path());
  ASSERT_TRUE(daemon.running());
  world.mine.git({"remote", "set-url", "origin", daemon.url_of(world.server.path().filename().string())});
  // A pre-receive hook that prints a reason and exits 1 makes the server decline the update.
  // owner_all makes the hook executable.
  world.server.write("hooks/pre-receive", "#!/bin/sh\necho 'not today' >&2\nexit 1\n");
  fs::permissions(world.server.path() / "hooks/pre-receive", fs::perms::owner_all);
  const std::string before = rev(world.server, "refs/heads/main");
  world.mine.commit_file("file.txt", "pushed\n", "mine");

  auto result = repo::push(world.mine.str(), std::nullopt);
  ASSERT_FALSE(result);
  // The chain joins levels with ": ". The cause names the refused ref and the server's status
  // text, not the hook's own output.
  EXPECT_EQ(result.error().chain(), "git push origin main: remote rejected refs/heads/main: pre-receive hook declined");
  EXPECT_EQ(rev(world.server, "refs/heads/main"), before);

  // The same server takes the push once the hook lets it through.
  fs::remove(world.server.path() / "hooks/pre-receive");
  // With the hook gone, the same daemon URL accepts the push, so the earlier failure came from the
  // hook.
  ASSERT_EQ(chain_of(repo::push(world.mine.str(), std::nullopt)), "<ok>");
  EXPECT_EQ(rev(world.server, "refs/heads/main"), world.mine.head_id());
  // And a fetch over the same server works too.
  const std::string pushed = world.advance_server("three\n");
  ASSERT_TRUE(repo::fetch(world.mine.str(), std::nullopt));
  EXPECT_EQ(rev(world.mine, "refs/remotes/origin/main"), pushed);
}

// ---------------------------------------------------------------- over HTTP

// The operations leave the repository's configuration where the HTTP
// transport looks for it: the credential helper of this repository, and no
// other, answers the server's 401.
TEST(OverHttp, PushAndFetchAuthenticateWithTheRepositorysHelper) {
  testsupport::HttpServer server;
  ASSERT_NE(server.port(), 0);
  const fs::path bare = server.make_bare_repo("r.git");
  TempRepo mine;
  const std::string id = mine.commit_file("file.txt", "one\n", "first");
  mine.git({"remote", "add", "origin", server.url("auth", "r.git")});

  // Without a credential helper the server's 401 can't be answered. The push fails and the bare
  // repository still has no main.
  auto refused = repo::push(mine.str(), std::nullopt);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), "git push origin main");
  EXPECT_NE(testsupport::git_result(bare, {"rev-parse", "-q", "--verify", "refs/heads/main"}).exit_code, 0);

  // A shell-function helper in this repository's own configuration answers with fixed credentials.
  mine.git({"config", "credential.helper", "!f() { echo username=alice; echo password=s3cret-pass; }; f"});
  ASSERT_EQ(chain_of(repo::push(mine.str(), std::nullopt)), "<ok>");
  EXPECT_EQ(trim_nl(testsupport::git(bare, {"rev-parse", "refs/heads/main"})), id);

  // Deleting the tracking ref that the push moved makes the fetch show it retrieved main over
  // authenticated HTTP itself.
  mine.git({"update-ref", "-d", "refs/remotes/origin/main"});
  auto fetched = repo::fetch(mine.str(), std::nullopt);
  ASSERT_TRUE(fetched) << fetched.error().chain();
  EXPECT_EQ(rev(mine, "refs/remotes/origin/main"), id);
}

// ---------------------------------------------------------------- over SSH

// The SSH transport reads the repository it works for from the context the
// operations install: this repository's own core.sshCommand is refused.
TEST(OverSsh, TheTransportSeesTheRepositorysConfiguration) {
  TempRepo mine;
  mine.commit_file("file.txt", "one\n", "first");
  // Both passes fail against this address. Only the top messages are pinned, and the refusal text
  // must lead the chain only when core.sshCommand is set.
  mine.git({"remote", "add", "origin", "ssh://git@127.0.0.1:1/r.git"});
  const std::string refused = "custom SSH commands are unsupported by the built-in SSH transport";
  for (bool custom_command : {true, false}) {
    SCOPED_TRACE(custom_command ? "with core.sshCommand" : "without");
    // The second pass unsets the key that the first pass set, so the order of the two values
    // matters.
    if (custom_command) mine.git({"config", "core.sshCommand", "ssh -i elsewhere"});
    else mine.git({"config", "--unset", "core.sshCommand"});
    auto fetched = repo::fetch(mine.str(), std::nullopt);
    auto pushed = repo::push(mine.str(), std::nullopt);
    ASSERT_FALSE(fetched);
    ASSERT_FALSE(pushed);
    EXPECT_EQ(fetched.error().message(), "git fetch origin");
    EXPECT_EQ(pushed.error().message(), "git push origin main");
    EXPECT_EQ(fetched.error().chain().starts_with("git fetch origin: " + refused), custom_command)
        << fetched.error().chain();
    EXPECT_EQ(pushed.error().chain().starts_with("git push origin main: " + refused), custom_command)
        << pushed.error().chain();
  }
}

// Fetch, pull and push of a clone whose origin is a real sshd, logging in with
// a key from a real ssh-agent, as a user's clone over SSH works.
TEST(OverSsh, FetchPullAndPushThroughTheServer) {
  const fs::path keys = testsupport::make_temp_dir("user-keys");
  const fs::path key = testsupport::make_ssh_key(keys, "user");
  testsupport::SshServer sshd;
  sshd.authorize({key});
  testsupport::SshAgent agent;
  agent.add(key);
  // The agent's socket goes into SSH_AUTH_SOCK, so the transport reaches the key through the
  // agent.
  testsupport::ScopedEnv agent_socket("SSH_AUTH_SOCK", agent.socket().c_str());
  // known_hosts under HOME is overwritten with the server's host key entry so that verification
  // passes; the file is removed at the test's end.
  const fs::path known_hosts = fs::path(std::getenv("HOME")) / ".ssh" / "known_hosts";
  fs::create_directories(known_hosts.parent_path());
  std::ofstream(known_hosts, std::ios::trunc) << sshd.known_hosts_name() << " " << sshd.host_key_entry() << "\n";

  RemoteWorld world;
  world.mine.git({"remote", "set-url", "origin", sshd.url(world.server.path())});
  const std::string theirs = world.advance_server();
  // The server's log is shown only when the pull fails.
  ASSERT_EQ(chain_of(repo::pull(world.mine.str(), std::nullopt)), "<ok>") << sshd.log();
  EXPECT_EQ(rev(world.mine, "HEAD"), theirs);

  const std::string mine = world.mine.commit_file("file.txt", "mine\n", "mine");
  ASSERT_EQ(chain_of(repo::push(world.mine.str(), std::nullopt)), "<ok>") << sshd.log();
  EXPECT_EQ(rev(world.server, "refs/heads/main"), mine);

  // A host key that no longer matches stops the fetch before anything moves.
  std::ofstream(known_hosts, std::ios::trunc) << sshd.known_hosts_name() << " "
                                              << testsupport::public_key_entry(key) << "\n";
  // known_hosts now lists the user's key under the server's name. The fetch must fail with an SSH
  // cause, and origin/main stays at the commit the push moved it to.
  world.advance_server("three\n");
  auto refused = repo::fetch(world.mine.str(), std::nullopt);
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().chain().starts_with("git fetch origin: SSH: ")) << refused.error().chain();
  EXPECT_EQ(rev(world.mine, "refs/remotes/origin/main"), mine);
  fs::remove(known_hosts);
}

// ---------------------------------------------------------------- credentials

using ConfigEntries = std::vector<std::pair<std::string, std::string>>;

// Builds a real repository configuration from the entries and keeps its git_config in a ConfigPtr.
// Entries go in with --add, so a repeated key keeps every value.
struct ConfigFile {
  repo::ConfigPtr config;
  explicit ConfigFile(const ConfigEntries& entries) {
    TempRepo r;
    for (const auto& [key, value] : entries) r.git({"config", "--add", key, value});
    auto opened = repo::open_repository(r.str());
    git_config* raw = nullptr;
    // The config object comes from the opened repository, so it reads that repository's
    // configuration.
    EXPECT_EQ(git_repository_config(&raw, opened->get()), 0);
    config.reset(raw);
  }
};

std::string credential_text(git_credential* credential) {
  if (credential == nullptr) return "<none>";
  switch (credential->credtype) {
    case GIT_CREDENTIAL_USERPASS_PLAINTEXT: {
      // credtype names the concrete credential struct, which is what makes this cast match.
      auto* c = reinterpret_cast<git_credential_userpass_plaintext*>(credential);
      return std::string("userpass ") + c->username + ":" + c->password;
    }
    case GIT_CREDENTIAL_SSH_KEY: return std::string("ssh-agent ") + git_credential_get_username(credential);
    case GIT_CREDENTIAL_USERNAME: return std::string("username ") + git_credential_get_username(credential);
    case GIT_CREDENTIAL_DEFAULT: return "default";
    default: return "other";
  }
}

// One CredentialAttempts serves every call, so each call moves on to the next kind. The order is
// helper user and password, SSH agent, user name, default, then GIT_EAUTH once all are used.
TEST(CredentialsCallback, EachKindIsOfferedOnceThenAuthenticationFails) {
  ConfigFile file(ConfigEntries{{"credential.helper", "!f() { echo username=helper; echo password=secret; }; f"},
                   {"credential.username", "configured"}});
  constexpr unsigned all = GIT_CREDENTIAL_USERPASS_PLAINTEXT | GIT_CREDENTIAL_SSH_KEY | GIT_CREDENTIAL_USERNAME |
                           GIT_CREDENTIAL_DEFAULT;
  struct Step {
    unsigned allowed;
    const char* user_from_url;
    std::string expected;
  };
  const std::vector<Step> steps = {
      // As in Git, a configured user name is sent to the helper and kept.
      {all, nullptr, "userpass configured:secret"},
      {all, "git", "ssh-agent git"},
      {all, nullptr, "username configured"},
      {all, nullptr, "default"},
      {all, nullptr, "<none>"},
  };
  // Holds the configuration the callback reads and the tried_* flags it sets between calls.
  repo::CredentialAttempts attempts{file.config.get()};
  for (const Step& step : steps) {
    git_credential* credential = nullptr;
    // The SSH step gets "git" as the URL's user and sends that to the agent. The user-name step
    // has no URL user and falls back to credential.username.
    const int code =
        repo::credentials_callback(&credential, "https://host.example/r.git", step.user_from_url, step.allowed, &attempts);
    EXPECT_EQ(credential_text(credential), step.expected);
    if (credential == nullptr) {
      EXPECT_EQ(code, GIT_EAUTH);
      // On exhaustion the callback also leaves this text as libgit2's last error.
      EXPECT_STREQ(git_error_last()->message, "authentication failed: configure a Git credential helper or SSH agent");
    } else {
      EXPECT_EQ(code, 0);
      git_credential_free(credential);
    }
  }
}

TEST(CredentialsCallback, KindsThatCannotAnswerAreSkipped) {
  // No helper, no configured user name and no user in the URL: the user name
  // and password and the SSH key kinds have nothing to offer.
  ConfigFile file(ConfigEntries{});
  repo::CredentialAttempts attempts{file.config.get()};
  git_credential* credential = nullptr;
  const unsigned allowed = GIT_CREDENTIAL_USERPASS_PLAINTEXT | GIT_CREDENTIAL_SSH_KEY | GIT_CREDENTIAL_USERNAME;
  // With nothing to offer, one call marks all three allowed kinds as tried and fails at once.
  // Default wasn't allowed, so it stays untried.
  EXPECT_EQ(repo::credentials_callback(&credential, "https://host.example/r.git", nullptr, allowed, &attempts), GIT_EAUTH);
  EXPECT_EQ(credential, nullptr);
  EXPECT_TRUE(attempts.tried_userpass && attempts.tried_ssh_key && attempts.tried_username);
  EXPECT_FALSE(attempts.tried_default);
}

}  // namespace
