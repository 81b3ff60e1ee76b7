// The history list past its first load, and the history's filter, against
// git on a generated history with merges, equal commit times, several
// authors and files in folders.

#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "model/history_graph.hpp"
#include "repo/history_filter.hpp"
#include "repo/load_snapshot.hpp"
#include "support/repo_builder.hpp"
#include "support/sandbox.hpp"

namespace {

using testsupport::lines_of;
using testsupport::TempRepo;

// One load's worth of rows. The first snapshot and each later extension both ask for this many.
constexpr std::size_t first_load = repo::max_snapshot_commits;

// `commits` commits on main and two side lines merged back now and then,
// three commits to each time; authors and messages from small sets so that
// filters meet many and few; files under src/, docs/ and at the top, some
// changed only on a side line; a mode change; remote-tracking and local
// branches off main.
void import_history(const TempRepo& r, int commits, unsigned seed = 7) {
  // A fixed seed yields the same history on every run, so git's log and the loader always see
  // identical data.
  std::mt19937 rng(seed);
  const auto below = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  const char* authors[] = {"Ada Lovelace <ada@example.com>", "Alan Turing <alan@example.org>",
                           "Grace Hopper <grace@navy.example>"};
  const char* words[] = {"Fix", "Add", "Refactor", "Document", "Speed up"};
  const char* files[] = {"src/main.cpp", "src/util/io.cpp", "docs/guide.md", "README", "docs/api/index.md"};
  std::string stream = "feature done\n";
  int main_tip = 0, side_tip[2] = {0, 0};
  for (int mark = 1; mark <= commits; ++mark) {
    // Integer division gives three marks one time, for example marks 3, 4 and 5 all get
    // 1'600'000'060. This forces equal commit times that the date order must break.
    const long time = 1'600'000'000L + (mark / 3) * 60L;
    // mark % 7 == 3 goes to side1 (marks 3, 10, 17), otherwise mark % 11 == 5 goes to side2 (5,
    // 16, 27). A mark meeting both, such as 38, goes to side1 because that test comes first.
    const int line = mark % 7 == 3 ? 1 : mark % 11 == 5 ? 2 : 0;  // 0 main, 1 and 2 the side lines
    const std::string ref = line == 0 ? "refs/heads/main" : fmt::format("refs/heads/side{}", line);
    // Only the first commit resets main, so it is a root. Every later main commit names its parent
    // with "from".
    if (mark == 1) stream += "reset refs/heads/main\n";
    const std::string message = fmt::format("{} part {} of the thing", words[below(5)], mark);
    stream += fmt::format("commit {}\nmark :{}\nauthor {} {} +0000\ncommitter C <c@example.com> {} +0000\ndata {}\n{}\n",
                          ref, mark, authors[below(3)], time, time, message.size(), message);
    if (line != 0) {
      // A side line continues from its own tip, or forks from main's tip once a merge has cleared
      // it to 0. Mark 3 forks from :2, the main tip at that point.
      const int from = side_tip[line - 1] ? side_tip[line - 1] : main_tip;
      if (from) stream += fmt::format("from :{}\n", from);
      side_tip[line - 1] = mark;
      // Side lines change only the docs, so merging them changes the docs
      // on main but nothing under src/.
      stream += fmt::format("M 100644 inline docs/side{}.md\ndata {}\n{}\n", line, std::to_string(mark).size(), mark);
    } else {
      if (main_tip) stream += fmt::format("from :{}\n", main_tip);
      for (int s = 0; s < 2; ++s)
        if (side_tip[s] && below(4) == 0) {
          // Each pending side tip is merged with a one-in-four chance. Clearing it makes the next
          // commit on that line fork afresh from main.
          stream += fmt::format("merge :{}\n", side_tip[s]);
          side_tip[s] = 0;
        }
      main_tip = mark;
      const char* file = files[below(5)];
      // Main commits with marks divisible by 97 (97, 194, ...) write their file as executable.
      const char* mode = mark % 97 == 0 ? "100755" : "100644";
      stream += fmt::format("M {} inline {}\ndata {}\n{}\n", mode, file, std::to_string(mark).size(), mark);
    }
  }
  // origin/main and old point at the commits marked commits/2 and commits/3, for example :1500 and
  // :1000 for 3000. These may be side-line commits rather than main ones.
  stream += fmt::format("reset refs/remotes/origin/main\nfrom :{}\n\n", commits / 2);
  stream += fmt::format("reset refs/heads/old\nfrom :{}\n\ndone\n", commits / 3);
  // fast-import reads the stream on its standard input, and a non-zero exit fails the caller with
  // git's error output.
  const auto result = testsupport::git_result(r.path(), {"fast-import", "--quiet"}, stream);
  ASSERT_EQ(result.exit_code, 0) << result.err;
  r.git({"checkout", "-q", "main"});
}

// length is the number of rows to load; current_branch limits the walk to HEAD instead of all
// branches and remotes.
repo::HistoryOptions history(std::size_t length, bool current_branch = false) {
  repo::HistoryOptions options;
  options.length = length;
  options.current_branch = current_branch;
  return options;
}

std::vector<std::string> ids_of(const std::vector<repo::CommitSummary>& commits) {
  std::vector<std::string> ids;
  for (const auto& c : commits) ids.push_back(c.id);
  return ids;
}

// git's own date order as full ids. The extra args follow the format option, so they can add
// limits, refs or paths.
std::vector<std::string> git_log(const TempRepo& r, std::vector<std::string> args) {
  std::vector<std::string> command = {"log", "--date-order", "--format=%H"};
  command.insert(command.end(), args.begin(), args.end());
  return lines_of(r.git(command));
}

// The 3000-commit repository is built once in SetUpTestSuite and shared by every test in the
// suite. A test that changes it works on a copy instead.
class HistoryExtend : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    repo_ = new TempRepo();
    import_history(*repo_, 3000);
  }
  static void TearDownTestSuite() {
    delete repo_;
    repo_ = nullptr;
  }
  static TempRepo* repo_;
};
TempRepo* HistoryExtend::repo_ = nullptr;

TEST_F(HistoryExtend, RowsLoadedOnFollowGitsOrderAndKeepTheirLanes) {
  const TempRepo& r = *repo_;
  for (const bool current_branch : {false, true}) {
    SCOPED_TRACE(current_branch ? "current branch" : "all branches");
    // git's first 1200 ids are what the extended list must equal, with or without the other
    // branches and remotes.
    const auto expected = current_branch ? git_log(r, {"-1200", "HEAD"})
                                         : git_log(r, {"-1200", "HEAD", "--branches", "--remotes"});
    auto snapshot = repo::load_snapshot(r.str(), nullptr, nullptr, history(first_load, current_branch));
    ASSERT_TRUE(snapshot);
    EXPECT_EQ(snapshot->commits.size(), first_load);
    EXPECT_TRUE(snapshot->history_continues);
    EXPECT_EQ(snapshot->history_current_branch, current_branch);

    // Extended 400 at a time, as the window does.
    std::vector<repo::CommitSummary> list = snapshot->commits;
    std::vector<std::vector<std::size_t>> lanes_at_each_length;
    while (list.size() < 1200) {
      // Lanes are worked out on a copy, so list keeps exactly the rows as loaded for the next
      // extension and the final comparison.
      auto copy = list;
      lanes_at_each_length.push_back(repo::assign_lanes(copy, repo::HistoryEnd::Continues).row_lanes);
      // The length asks for one batch past what is shown, and the offset skips the rows already
      // held. Each call must therefore return exactly first_load new rows.
      auto more = repo::load_history_rows(r.str(), history(list.size() + first_load, current_branch), list.size());
      ASSERT_TRUE(more) << more.error().chain();
      ASSERT_EQ(more->rows.size(), first_load);
      EXPECT_TRUE(more->continues);
      list.insert(list.end(), more->rows.begin(), more->rows.end());
    }
    EXPECT_EQ(ids_of(list), expected);

    const auto final_lanes = repo::assign_lanes(list, repo::HistoryEnd::Continues).row_lanes;
    // Each earlier lane assignment must be a prefix of the final one: loading more rows never
    // moves a row already drawn.
    for (const auto& earlier : lanes_at_each_length)
      EXPECT_TRUE(std::equal(earlier.begin(), earlier.end(), final_lanes.begin())) << "after " << earlier.size();
  }
}

TEST_F(HistoryExtend, TheLastRowsSayTheListEnds) {
  const TempRepo& r = *repo_;
  const std::size_t total = git_log(r, {"HEAD", "--branches", "--remotes"}).size();
  // Starting 10 rows before the end with a length past the total leaves only 10 rows, so continues
  // must be false.
  auto rest = repo::load_history_rows(r.str(), history(total + 50), total - 10);
  ASSERT_TRUE(rest);
  EXPECT_EQ(rest->rows.size(), 10u);
  EXPECT_FALSE(rest->continues);
}

TEST_F(HistoryExtend, AReloadKeepsTheLengthOnlyWhileTheTipsStay) {
  // This test commits, and the suite's repository is shared, so it works on a copy.
  TempRepo r = TempRepo::copy_of(*repo_, "moving");
  auto shown = repo::load_snapshot(r.str());
  ASSERT_TRUE(shown);
  auto more = repo::load_history_rows(r.str(), history(2 * first_load), first_load);
  ASSERT_TRUE(more);
  shown->commits.insert(shown->commits.end(), more->rows.begin(), more->rows.end());

  // history_options_of carries the extended length shown. While no tip has moved, the reload
  // returns the same extended list.
  auto again = repo::load_snapshot(r.str(), nullptr, nullptr, repo::history_options_of(*shown));
  ASSERT_TRUE(again);
  EXPECT_EQ(ids_of(again->commits), ids_of(shown->commits));

  r.write("new.txt", "new\n");
  r.commit_all("a new tip");
  // A new commit moves the tip, so the reload drops back to a single first load with the new
  // commit at the front.
  auto moved = repo::load_snapshot(r.str(), nullptr, nullptr, repo::history_options_of(*shown));
  ASSERT_TRUE(moved);
  EXPECT_EQ(moved->commits.size(), first_load);
  EXPECT_EQ(moved->commits.front().summary, "a new tip");
}

// Every filter over the whole history, against git's own search.
TEST_F(HistoryExtend, FilterFindsWhatGitFinds) {
  const TempRepo& r = *repo_;
  // An id well past the first load, so an id-prefix search must reach beyond the rows already
  // loaded.
  const std::string some_id = git_log(r, {"-1", "--skip=2500", "HEAD"}).at(0);
  struct Case {
    std::string text;
    std::vector<std::string> git_args;
    bool current_branch = false;
  };
  const std::vector<Case> cases = {
      {"part 2999 of", {"-i", "--grep=part 2999 of"}},
      {"SPEED UP", {"-i", "--grep=speed up"}},
      {"grace", {"-i", "--author=grace"}},
      {"navy.example", {"--author=navy.example"}},
      {some_id.substr(0, 9), {"-1", some_id}},
      {"speed up", {"-i", "--grep=speed up"}, true},
      {"path:src/main.cpp", {"--full-history", "--", "src/main.cpp"}},
      {"path:src/", {"--full-history", "--", "src/"}},
      {"path:docs/", {"--full-history", "--", "docs/"}},
      {"path:docs/side1.md", {"--full-history", "--", "docs/side1.md"}, true},
      {"path:nothing/here", {"--full-history", "--", "nothing/here"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Current-branch cases search from HEAD only and all-branch cases add every branch and remote.
    // The "-1 id" case starts from that id, so it gets no refs.
    std::vector<std::string> args = c.git_args;
    if (c.current_branch) {
      args.insert(args.begin(), "HEAD");
    } else if (c.git_args.front() != "-1") {
      args.insert(args.begin(), {"HEAD", "--branches", "--remotes"});
    }
    std::vector<std::string> expected = git_log(r, args);
    std::vector<std::string> found;
    std::size_t batches = 0;
    // filter_history hands matches to the callback in batches and returns the total count, which
    // must equal what was delivered.
    auto count = repo::filter_history(r.str(), repo::parse_history_filter(c.text), c.current_branch,
                                      [&](std::vector<repo::CommitSummary> batch) {
                                        ++batches;
                                        for (auto& row : batch) found.push_back(row.id);
                                      });
    ASSERT_TRUE(count);
    EXPECT_EQ(*count, found.size());
    EXPECT_EQ(found, expected);
    // A search with no matches may never call the callback, so batches are only required when git
    // finds something.
    if (!expected.empty()) {
      EXPECT_GE(batches, 1u);
    }
  }
}

// Every generated message contains "part", so all 3000 commits match. The callback cancels after
// its first batch, and the walk must stop short while its count still equals the rows delivered.
TEST_F(HistoryExtend, FilterStopsOnceCancelled) {
  std::atomic<bool> cancel{false};
  std::size_t found = 0;
  auto count = repo::filter_history(repo_->str(), repo::parse_history_filter("part"), false,
                                    [&](std::vector<repo::CommitSummary> batch) {
                                      found += batch.size();
                                      cancel = true;
                                    }, &cancel);
  ASSERT_TRUE(count);
  EXPECT_EQ(*count, found);
  EXPECT_GT(found, 0u);
  EXPECT_LT(found, 3000u);
}

// Text is stored lowercased. Six hex characters count as an id prefix, while three do not. Only
// the lowercase "path:" prefix makes a path filter, and it drops a leading "./"; a trailing "/" is
// dropped and marks the filter directory-only.
TEST(HistoryFilterText, Parsing) {
  struct Case {
    const char* text;
    repo::HistoryFilter::Kind kind;
    std::string stored;
    bool id_prefix;
    bool directory_only;
  };
  using K = repo::HistoryFilter::Kind;
  const Case cases[] = {
      {"Fix Crash", K::Text, "fix crash", false, false},
      {"abc", K::Text, "abc", false, false},  // too short for an id
      {"ABCD12", K::Text, "abcd12", true, false},
      {"path:docs/", K::Path, "docs", false, true},
      {"path:./src/main.cpp", K::Path, "src/main.cpp", false, false},
      {"Path:x", K::Text, "path:x", false, false},
  };
  for (const Case& c : cases) {
    const auto f = repo::parse_history_filter(c.text);
    EXPECT_EQ(f.kind, c.kind) << c.text;
    EXPECT_EQ(f.text, c.stored) << c.text;
    EXPECT_EQ(f.id_prefix, c.id_prefix) << c.text;
    EXPECT_EQ(f.directory_only, c.directory_only) << c.text;
  }
}

}  // namespace
