// The history half of a snapshot: head label, commit walk, commit fields,
// decorations and lanes, with the git command as the oracle.

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <ctime>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "repo/load_snapshot.hpp"
#include "support/repo_builder.hpp"
#include "support/sandbox.hpp"

namespace {

using repo::CommitSummary;
using repo::Decoration;
using repo::DecorationKind;
using repo::RepoSnapshot;
using testsupport::TempRepo;

using testsupport::lines_of;

// Uses EXPECT rather than ASSERT, so a failed load is reported but the test keeps going with a
// default-constructed snapshot; later size or field checks then fail instead of the test aborting
// here.
RepoSnapshot load(const TempRepo& r) {
  auto snapshot = repo::load_snapshot(r.str());
  EXPECT_TRUE(snapshot.has_value()) << "no snapshot for " << r.str();
  return snapshot.value_or(RepoSnapshot{});
}

// Keeps the snapshot's walk order, so the result can be compared line for line with `git rev-list`
// output.
std::vector<std::string> ids_of(const std::vector<CommitSummary>& commits) {
  std::vector<std::string> ids;
  for (const auto& c : commits) ids.push_back(c.id);
  return ids;
}

// The returned pointer aims into `s.commits` and is valid only while `s` lives; nullptr means the
// walk did not load that id.
const CommitSummary* find_commit(const RepoSnapshot& s, const std::string& id) {
  const auto it = std::find_if(s.commits.begin(), s.commits.end(), [&](const CommitSummary& c) { return c.id == id; });
  return it == s.commits.end() ? nullptr : &*it;
}

// Builds histories with `git fast-import`: explicit commit times make the
// walk order deterministic, and a thousand commits take a moment, not minutes.
class HistoryImport {
public:
  // Adds a commit to `ref` whose parents are earlier marks (none: a root
  // commit) and returns its mark. Each commit writes one small file.
  int commit(const std::string& ref, std::int64_t time, const std::vector<int>& parents,
             const std::string& message = "", const std::string& author = "A U Thor <author@example.com>") {
    // Marks are numbered from 1 in call order, and the fast-import stream refers to them as `:N`.
    const int mark = ++last_mark_;
    const std::string text = message.empty() ? fmt::format("commit {}\n", mark) : message;
    // Without `reset`, a commit with no `from` on a ref already written in this stream would
    // continue from that ref's current tip instead of starting a new root.
    if (parents.empty()) stream_ += "reset " + ref + "\n";
    // Author and committer share the same epoch `time`, so the snapshot's commit time and git's
    // date ordering both follow the value passed in.
    stream_ += fmt::format("commit {}\nmark :{}\nauthor {} {} +0000\ncommitter C O Mitter <c@example.com> {} +0000\n",
                           ref, mark, author, time, time);
    // `data` takes an exact byte count, so `text.size()` must match the message; the newline after
    // it is the optional separator fast-import allows.
    stream_ += fmt::format("data {}\n{}\n", text.size(), text);
    if (!parents.empty()) stream_ += fmt::format("from :{}\n", parents[0]);
    // Parent order is kept: `parents[0]` becomes the first parent through `from`, and the rest are
    // added as merge parents in order.
    for (std::size_t i = 1; i < parents.size(); ++i) stream_ += fmt::format("merge :{}\n", parents[i]);
    const std::string content = fmt::format("content of {}\n", mark);
    // `mark % 7` cycles through seven file names, so mark 8 rewrites file-1.txt with new content
    // and each commit still changes something.
    stream_ += fmt::format("M 100644 inline file-{}.txt\ndata {}\n{}\n", mark % 7, content.size(), content);
    return mark;
  }

  // Runs the import into `r` and returns the full id of every mark.
  std::map<int, std::string> run(const TempRepo& r) const {
    const std::string marks = (testsupport::make_temp_dir("marks") / "marks").string();
    // The stream opens with `feature done`, which makes fast-import require the trailing `done`
    // command; a stream cut short is then an error rather than a partial import.
    auto result = testsupport::git_result(r.path(), {"fast-import", "--quiet", "--export-marks=" + marks}, stream_ + "done\n");
    EXPECT_EQ(result.exit_code, 0) << result.err;
    std::map<int, std::string> ids;
    std::ifstream in(marks);
    // Each marks line reads `:<mark> <id>`; for example `:3 <id>` gives stoi("3 <id>") = 3,
    // because stoi stops at the space.
    for (std::string line; std::getline(in, line);) ids[std::stoi(line.substr(1))] = line.substr(line.find(' ') + 1);
    return ids;
  }

private:
  std::string stream_ = "feature done\n";
  int last_mark_ = 0;
};

TEST(SnapshotHistory, HeadLabels) {
  TempRepo unborn;
  EXPECT_EQ(load(unborn).head, "(no commits yet)");

  TempRepo on_branch;
  on_branch.commit_file("a.txt", "a\n");
  EXPECT_EQ(load(on_branch).head, "main");
  on_branch.git({"checkout", "-q", "-b", "feature/deep/name"});
  EXPECT_EQ(load(on_branch).head, "feature/deep/name");

  // Detaching at HEAD keeps the same commit, so the label is expected to hold the first 7
  // characters of that commit's id.
  on_branch.git({"checkout", "-q", "--detach", "HEAD"});
  const RepoSnapshot detached = load(on_branch);
  EXPECT_EQ(detached.head, "detached @ " + on_branch.head_id().substr(0, 7));
  for (const auto& b : detached.branches) EXPECT_FALSE(b.is_current) << b.name;
  ASSERT_FALSE(detached.commits.empty());
  ASSERT_FALSE(detached.commits[0].decorations.empty());
  // On a detached HEAD, no branch is current, and the HEAD decoration is expected first on the top
  // commit.
  EXPECT_EQ(detached.commits[0].decorations[0], (Decoration{"HEAD", DecorationKind::Head}));
}

TEST(SnapshotHistory, WalkOrderMatchesGitAndCoversEveryBranchButNotTags) {
  TempRepo r;
  HistoryImport h;
  const int a = h.commit("refs/heads/main", 1000, {});
  const int b = h.commit("refs/heads/main", 2000, {a});
  const int c = h.commit("refs/heads/side", 3000, {a});
  const int d = h.commit("refs/heads/main", 4000, {b, c});
  const int e = h.commit("refs/heads/main", 5000, {d});
  const int f = h.commit("refs/remotes/origin/feature", 6000, {c});
  // This commit is reachable only from a tag, so it must stay out of the walk; the six commits a–f
  // remain.
  const int t = h.commit("refs/tags/only-a-tag", 7000, {e});
  const auto ids = h.run(r);
  (void)f;
  (void)t;

  const RepoSnapshot s = load(r);
  // The oracle walks HEAD, every local branch and every remote-tracking branch, with topological
  // and date ordering, and no tags.
  const auto git_order = lines_of(r.git({"rev-list", "--topo-order", "--date-order", "HEAD", "--branches", "--remotes"}));
  EXPECT_EQ(ids_of(s.commits), git_order);
  EXPECT_EQ(s.commits.size(), 6u);
  EXPECT_EQ(find_commit(s, ids.at(t)), nullptr);

  const CommitSummary* merge = find_commit(s, ids.at(d));
  ASSERT_NE(merge, nullptr);
  EXPECT_EQ(merge->parents, (std::vector<std::string>{ids.at(b), ids.at(c)}));
  // The merge at d brings the side branch back, and the expected width for this history is two
  // lanes; every commit's lane index must fall below it.
  EXPECT_EQ(s.graph_width, 2u);
  for (const auto& commit : s.commits) EXPECT_LT(commit.lane, s.graph_width);
}

TEST(SnapshotHistory, UnbornBranchWalksRemoteTrackingTips) {
  TempRepo origin;
  origin.commit_file("a.txt", "a\n", "first");
  origin.commit_file("a.txt", "b\n", "second");

  TempRepo fresh;
  RepoSnapshot empty = load(fresh);
  EXPECT_TRUE(empty.commits.empty());
  // With no commits at all, the graph still reports a width of one lane, not zero.
  EXPECT_EQ(empty.graph_width, 1u);

  fresh.git({"remote", "add", "origin", origin.str()});
  fresh.git({"fetch", "-q", "origin"});
  const RepoSnapshot s = load(fresh);
  EXPECT_EQ(s.head, "(no commits yet)");
  // HEAD is unborn, yet the walk still loads the history reachable from the fetched
  // remote-tracking branch.
  EXPECT_EQ(ids_of(s.commits), lines_of(origin.git({"rev-list", "HEAD"})));
  ASSERT_FALSE(s.commits.empty());
  // An unborn HEAD gets no Head decoration, so the tip carries only its remote-branch label.
  EXPECT_EQ(s.commits[0].decorations, (std::vector<Decoration>{{"origin/main", DecorationKind::RemoteBranch}}));
}

TEST(SnapshotHistory, ThousandCommitsLoadExactlyTheFirstFourHundred) {
  TempRepo r;
  HistoryImport h;
  int last = h.commit("refs/heads/main", 1'000'000, {});
  // Times rise by 60 seconds per commit, so the date order matches the chain order.
  for (int i = 1; i < 1000; ++i) last = h.commit("refs/heads/main", 1'000'000 + i * 60, {last});
  h.run(r);

  const RepoSnapshot s = load(r);
  ASSERT_EQ(s.commits.size(), 400u);
  EXPECT_EQ(ids_of(s.commits), lines_of(r.git({"rev-list", "-400", "HEAD"})));
  // The 400th loaded commit still lists its parent, even though that parent lies past the cut and
  // is absent from `commits`.
  EXPECT_EQ(s.commits.back().parents.size(), 1u);
  EXPECT_EQ(s.graph_width, 1u);
}

TEST(SnapshotHistory, CommitFieldsMatchGitLog) {
  TempRepo r;
  r.write("a.txt", "a\n");
  r.git({"add", "a.txt"});
  // `--cleanup=verbatim` keeps the leading indentation and trailing spaces, so the snapshot's own
  // trimming is what gets checked.
  r.git({"commit", "-q", "--cleanup=verbatim", "-m",
         "Subject line\ncontinued subject\n\n  Body paragraph one.\n\nBody paragraph two.  \n\n"});
  {
    // Three hours and a little ago, so the relative time has one right answer.
    const std::string when = "@" + std::to_string(std::time(nullptr) - 3 * 3600 - 30) + " +0000";
    // The override lasts only for this block, so only the second commit gets the back-dated
    // committer time that `relative_time` is checked against.
    testsupport::ScopedEnv date("GIT_COMMITTER_DATE", when.c_str());
    r.commit_file("b.txt", "b\n", "one line only");
  }

  const RepoSnapshot s = load(r);
  ASSERT_EQ(s.commits.size(), 2u);
  // `%x09` is a tab; each commit here has at most one parent, so `%P` matches `parents[0]`, or an
  // empty field for the root.
  const auto fields = lines_of(r.git({"log", "--format=%H%x09%P%x09%an%x09%ae%x09%ct%x09%s"}));
  ASSERT_EQ(fields.size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    const CommitSummary& c = s.commits[i];
    const std::string parents = c.parents.empty() ? "" : c.parents[0];
    EXPECT_EQ(fields[i], fmt::format("{}\t{}\t{}\t{}\t{}\t{}", c.id, parents, c.author_name, c.author_email, c.time, c.summary));
    // History loading leaves per-commit file lists empty.
    EXPECT_TRUE(c.files.empty());
  }
  // The two subject lines are joined with a space, as git's `%s` does, yet the body begins at the
  // second line and loses its trailing whitespace and blank lines.
  EXPECT_EQ(s.commits[1].summary, "Subject line continued subject");
  EXPECT_EQ(s.commits[1].body, "continued subject\n\n  Body paragraph one.\n\nBody paragraph two.");
  EXPECT_EQ(s.commits[0].body, "");
  // 3 hours and 30 seconds is 10830 s, which floors to 3 whole hours.
  EXPECT_EQ(s.commits[0].relative_time, "3 hours ago");
}

TEST(SnapshotHistory, NonUtf8CommitTextIsLeftEmptyOrMarked) {
  TempRepo r;
  HistoryImport h;
  // The message and author contain bytes that are not valid UTF-8.
  const int bad = h.commit("refs/heads/main", 1000, {}, "R\xE9sum\xE9 du jour\n\nCorps \xE9\n",
                           "Ren\xE9 <ren\xE9@example.com>");
  const int mixed = h.commit("refs/heads/main", 2000, {bad}, "Plain subject\n\nbody \xFF\n", "Ren\xE9 <plain@example.com>");
  const auto ids = h.run(r);

  const RepoSnapshot s = load(r);
  ASSERT_EQ(s.commits.size(), 2u);
  const CommitSummary* first = find_commit(s, ids.at(bad));
  const CommitSummary* second = find_commit(s, ids.at(mixed));
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->summary, "");
  EXPECT_EQ(first->body, "");
  // An author name that is not valid UTF-8 becomes "?", and an invalid email becomes empty.
  EXPECT_EQ(first->author_name, "?");
  EXPECT_EQ(first->author_email, "");
  // Only the summary is read alone; the body needs the whole message valid.
  EXPECT_EQ(second->summary, "Plain subject");
  EXPECT_EQ(second->body, "");
  // The email is valid UTF-8 on its own, so it survives even though the name beside it does not.
  EXPECT_EQ(second->author_email, "plain@example.com");
}

TEST(SnapshotHistory, DecorationsLabelTheCommitsTheirReferencesPointAt) {
  TempRepo origin;
  origin.commit_file("a.txt", "a\n");
  TempRepo r = TempRepo::clone_of(origin);
  const std::string base = r.head_id();
  r.git({"tag", "light"});
  r.git({"tag", "-a", "annotated", "-m", "an annotated tag"});
  // A ref outside heads, remotes and tags, pointing at the first commit.
  r.git({"update-ref", "refs/custom/marker", base});
  r.commit_file("b.txt", "b\n");
  r.git({"branch", "topic"});

  const RepoSnapshot s = load(r);
  ASSERT_EQ(s.commits.size(), 2u);
  const auto& top = s.commits[0].decorations;
  ASSERT_FALSE(top.empty());
  EXPECT_EQ(top[0], (Decoration{"HEAD", DecorationKind::Head}));
  // Only the HEAD position is fixed, so the remaining labels are sorted before comparing.
  std::vector<Decoration> rest(top.begin() + 1, top.end());
  std::vector<Decoration> want_top{{"main", DecorationKind::LocalBranch}, {"topic", DecorationKind::LocalBranch}};
  auto by_label = [](const Decoration& x, const Decoration& y) { return x.label < y.label; };
  std::sort(rest.begin(), rest.end(), by_label);
  EXPECT_EQ(rest, want_top);

  // The remote's HEAD is symbolic and adds nothing; an annotated tag labels
  // the commit its tag object points at, as a lightweight one does; any other
  // namespace counts as a local branch.
  std::vector<Decoration> below = s.commits[1].decorations;
  std::sort(below.begin(), below.end(), by_label);
  const std::vector<Decoration> want_below{{"annotated", DecorationKind::Tag},
                                           {"custom/marker", DecorationKind::LocalBranch},
                                           {"light", DecorationKind::Tag},
                                           {"origin/main", DecorationKind::RemoteBranch}};
  EXPECT_EQ(below, want_below);
}

struct AgeCase {
  std::int64_t age;
  const char* text;
};

TEST(RelativeTime, Table) {
  // The unit steps sit at 60, 3600, 86400, 604800, 2592000 (30 days) and 31536000 (365 days)
  // seconds, and counts are floored, so 119 s gives "1 minute ago". A negative age, meaning a
  // future commit, reads "just now".
  const AgeCase cases[] = {
      {-5, "just now"},          {0, "just now"},           {59, "just now"},
      {60, "1 minute ago"},      {119, "1 minute ago"},     {120, "2 minutes ago"},
      {3599, "59 minutes ago"},  {3600, "1 hour ago"},      {7199, "1 hour ago"},
      {7200, "2 hours ago"},     {86399, "23 hours ago"},   {86400, "1 day ago"},
      {604799, "6 days ago"},    {604800, "1 week ago"},    {1209600, "2 weeks ago"},
      {2591999, "4 weeks ago"},  {2592000, "1 month ago"},  {5184000, "2 months ago"},
      {31535999, "12 months ago"}, {31536000, "1 year ago"}, {63072000, "2 years ago"},
  };
  const std::int64_t now = 1'700'000'000;
  for (const auto& c : cases) EXPECT_EQ(repo::relative_time(now - c.age, now), c.text) << "age " << c.age;

  // Commit times at the ends of the range neither overflow nor go negative.
  EXPECT_EQ(repo::relative_time(INT64_MIN, now), fmt::format("{} years ago", INT64_MAX / 31536000));
  EXPECT_EQ(repo::relative_time(INT64_MAX, now), "just now");
}

}  // namespace
