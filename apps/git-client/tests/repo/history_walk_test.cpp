// The history order against `git log --date-order` over HEAD and every local
// and remote-tracking branch, with and without a commit-graph, with split
// graphs, shallow clones and damaged graph files.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "repo/commit_graph.hpp"
#include "repo/load_snapshot.hpp"
#include "support/repo_builder.hpp"
#include "support/sandbox.hpp"

namespace {

namespace fs = std::filesystem;
using testsupport::lines_of;
using testsupport::TempRepo;

constexpr std::size_t shown = repo::max_snapshot_commits;

std::vector<std::string> snapshot_order(const TempRepo& r) {
  const auto snapshot = repo::load_snapshot(r.str());
  EXPECT_TRUE(snapshot.has_value());
  std::vector<std::string> ids;
  if (snapshot)
    for (const auto& commit : snapshot->commits) ids.push_back(commit.id);
  return ids;
}

// git's order; `options` go before the command (for example to make git
// ignore a damaged graph).
std::vector<std::string> git_order(const TempRepo& r, std::vector<std::string> options = {}) {
  options.insert(options.end(), {"log", "--date-order", "--format=%H", fmt::format("-{}", shown), "HEAD", "--branches",
                                 "--remotes"});
  return lines_of(r.git(options));
}

// A random history made with fast-import: merges of up to three parents
// among recent commits, several roots, times drawn from `distinct_times`
// values (few values give many equal times, and parents newer than their
// children), local and remote-tracking branches, a symbolic origin/HEAD, a tag
// that only it reaches, and sometimes a detached HEAD.
void import_random_history(const TempRepo& r, unsigned seed, int commits, int distinct_times) {
  std::mt19937 rng(seed);
  const auto below = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  std::string stream = "feature done\n";
  const int roots = 1 + below(3);
  for (int mark = 1; mark <= commits; ++mark) {
    std::vector<int> parents;
    if (mark > roots) {
      const int window = std::min(mark - 1, 30);
      const int count = below(10) < 7 ? 1 : (below(10) < 8 ? 2 : 3);
      for (int k = 0; k < count; ++k) {
        const int parent = mark - 1 - below(window);
        if (std::find(parents.begin(), parents.end(), parent) == parents.end()) parents.push_back(parent);
      }
    }
    const long time = 1'500'000'000L + below(distinct_times) * 60L;
    if (parents.empty()) stream += "reset refs/heads/scratch\n";
    stream += fmt::format("commit refs/heads/scratch\nmark :{}\ncommitter C <c@example.com> {} +0000\ndata 2\nc\n",
                          mark, time);
    if (!parents.empty()) stream += fmt::format("from :{}\n", parents[0]);
    for (std::size_t k = 1; k < parents.size(); ++k) stream += fmt::format("merge :{}\n", parents[k]);
    stream += fmt::format("M 100644 inline f{}\ndata {}\n{}\n", mark % 5, std::to_string(mark).size(), mark);
  }
  const auto any = [&] { return 1 + below(commits); };
  stream += fmt::format("reset refs/heads/main\nfrom :{}\n\n", any());
  for (int b = below(4); b > 0; --b) stream += fmt::format("reset refs/heads/topic-{}\nfrom :{}\n\n", below(50), any());
  for (int b = below(4); b > 0; --b)
    stream += fmt::format("reset refs/remotes/{}/r{}\nfrom :{}\n\n", below(2) ? "origin" : "up", below(50), any());
  stream += fmt::format("reset refs/remotes/origin/zz\nfrom :{}\n\n", any());
  stream += fmt::format("reset refs/tags/only-a-tag\nfrom :{}\n\n", commits);
  stream += "reset refs/heads/scratch\nfrom :1\n\ndone\n";
  const auto result = testsupport::git_result(r.path(), {"fast-import", "--quiet"}, stream);
  ASSERT_EQ(result.exit_code, 0) << result.err;
  r.git({"update-ref", "-d", "refs/heads/scratch"});
  r.git({"symbolic-ref", "refs/remotes/origin/HEAD", "refs/remotes/origin/zz"});
  if (below(3) == 0) r.git({"update-ref", "--no-deref", "HEAD", "main~0"});
}

// A long history: a main line with a side line merged every ten commits,
// three commits to each time so that equal times meet the bound, a second
// root, and remote-tracking branches behind main.
void import_long_history(const TempRepo& r, int commits, long first_time = 1'600'000'000L) {
  std::string stream = "feature done\n";
  int main_tip = 0, side_tip = 0;
  for (int mark = 1; mark <= commits; ++mark) {
    const long time = first_time + (mark / 3) * 60L;
    const bool side = mark % 10 == 4 || mark % 10 == 5;
    const bool second_root = mark == commits / 2;
    const std::string ref = side ? "refs/heads/side" : "refs/heads/main";
    if (mark == 1 || second_root) stream += fmt::format("reset {}\n", ref);
    stream += fmt::format("commit {}\nmark :{}\ncommitter C <c@example.com> {} +0000\ndata 2\nc\n", ref, mark, time);
    if (side) {
      stream += fmt::format("from :{}\n", side_tip ? side_tip : main_tip);
      side_tip = mark;
    } else if (!second_root && main_tip) {
      stream += fmt::format("from :{}\n", main_tip);
      if (mark % 10 == 6 && side_tip) stream += fmt::format("merge :{}\n", side_tip);
    }
    if (!side) main_tip = mark;
    stream += fmt::format("M 100644 inline f{}\ndata {}\n{}\n", mark % 5, std::to_string(mark).size(), mark);
  }
  stream += fmt::format("reset refs/remotes/origin/main\nfrom :{}\n\n", main_tip - 7);
  stream += "done\n";
  const auto result = testsupport::git_result(r.path(), {"fast-import", "--quiet"}, stream);
  ASSERT_EQ(result.exit_code, 0) << result.err;
}

void add_commits(const TempRepo& r, int count, long first_time) {
  for (int i = 0; i < count; ++i) {
    const std::string date = fmt::format("@{} +0000", first_time + i / 2 * 60);
    testsupport::ProcessOptions options;
    options.cwd = r.path();
    options.env = {{"GIT_COMMITTER_DATE", date}, {"GIT_AUTHOR_DATE", date}};
    const auto result =
        testsupport::run_process({"git", "commit", "-q", "--allow-empty", "-m", fmt::format("more {}", i)}, options);
    ASSERT_EQ(result.exit_code, 0) << result.err;
  }
}

enum class Graph { None, Single, Chain };

void write_graph(const TempRepo& r, Graph graph) {
  if (graph == Graph::Single) r.git({"commit-graph", "write", "--reachable"});
  if (graph == Graph::Chain) r.git({"commit-graph", "write", "--reachable", "--split"});
}

fs::path graph_file(const TempRepo& r) { return r.path() / ".git/objects/info/commit-graph"; }

std::string read_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

void write_bytes(const fs::path& path, const std::string& bytes) {
  fs::permissions(path, fs::perms::owner_write, fs::perm_options::add);
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// Where a chunk starts (or ends) by the table of contents of an intact graph
// file; 0 when it has no such chunk.
std::size_t chunk_offset(const std::string& file, const std::string& id, bool end = false) {
  const auto byte = [&](std::size_t i) { return static_cast<std::uint64_t>(static_cast<unsigned char>(file[i])); };
  const std::size_t chunks = byte(6);
  for (std::size_t i = 0; i < chunks; ++i) {
    const std::size_t entry = 8 + 12 * i;
    if (file.compare(entry, 4, id) != 0) continue;
    std::uint64_t offset = 0;
    for (std::size_t k = 0; k < 8; ++k) offset = offset << 8 | byte(entry + 4 + (end ? 12 : 0) + k);
    return static_cast<std::size_t>(offset);
  }
  return 0;
}

std::string hex(const git_oid& id) {
  char text[GIT_OID_HEXSZ + 1];
  git_oid_tostr(text, sizeof text, &id);
  return text;
}

// Every commit the graph holds, with its parents and time as the graph has
// them, against git's own account of the same commits; and every parent has
// the smaller generation.
void expect_graph_matches_git(const TempRepo& r, std::size_t layers) {
  const auto graph = repo::CommitGraph::load(r.path() / ".git/objects");
  ASSERT_TRUE(graph.has_value());
  EXPECT_EQ(graph->layers(), layers);
  EXPECT_TRUE(graph->corrected_dates());
  const auto commits = lines_of(r.git({"log", "--all", "--format=%H %ct %P"}));
  ASSERT_EQ(graph->size(), commits.size());
  repo::GraphCommit entry, parent;
  for (std::string line : commits) {
    while (line.ends_with(' ')) line.pop_back();  // a root has no parents after the time
    git_oid id;
    ASSERT_EQ(git_oid_fromstrn(&id, line.data(), GIT_OID_HEXSZ), 0);
    const auto position = graph->find(id);
    ASSERT_TRUE(position.has_value()) << line;
    EXPECT_EQ(hex(graph->id(*position)), line.substr(0, GIT_OID_HEXSZ));
    ASSERT_TRUE(graph->read(*position, entry)) << line;
    std::string seen = fmt::format("{} {}", line.substr(0, GIT_OID_HEXSZ), entry.time);
    for (const std::uint32_t p : entry.parents) {
      seen += " " + hex(graph->id(p));
      ASSERT_TRUE(graph->read(p, parent));
      EXPECT_TRUE(graph->generations_ordered(parent.generation, entry.generation)) << line;
      EXPECT_LT(parent.generation, entry.generation) << line;
    }
    EXPECT_EQ(seen, line);
  }
  git_oid absent;
  ASSERT_EQ(git_oid_fromstr(&absent, "0123456789012345678901234567890123456789"), 0);
  EXPECT_FALSE(graph->find(absent).has_value());
}

TEST(CommitGraph, ReadsWhatGitWrote) {
  TempRepo r;
  import_random_history(r, 5, 300, 3);
  EXPECT_FALSE(repo::CommitGraph::load(r.path() / ".git/objects").has_value());
  write_graph(r, Graph::Single);
  expect_graph_matches_git(r, 1);

  // Octopus merges need the extra edge list; a chain adds a layer on top.
  TempRepo split;
  import_random_history(split, 6, 200, 3);
  write_graph(split, Graph::Chain);
  add_commits(split, 5, 1'500'000'000L);
  write_graph(split, Graph::Chain);
  expect_graph_matches_git(split, 2);
}

TEST(HistoryWalk, RandomHistoriesMatchGitWithAndWithoutGraph) {
  for (unsigned seed = 1; seed <= 12; ++seed) {
    for (const Graph graph : {Graph::None, Graph::Single, Graph::Chain}) {
      SCOPED_TRACE(fmt::format("seed {} graph {}", seed, static_cast<int>(graph)));
      TempRepo r;
      import_random_history(r, seed, 20 + static_cast<int>(seed) * 9, seed % 3 == 0 ? 2000 : 1 + seed % 4);
      write_graph(r, graph);
      EXPECT_EQ(snapshot_order(r), git_order(r));
    }
  }
}

TEST(HistoryWalk, LongHistoryStopsAtTheBoundInGitsOrder) {
  TempRepo r;
  import_long_history(r, 3000);
  r.git({"reset", "-q", "--hard", "main"});
  const auto without_graph = snapshot_order(r);
  ASSERT_EQ(without_graph.size(), shown);
  EXPECT_EQ(without_graph, git_order(r));

  write_graph(r, Graph::Single);
  EXPECT_EQ(snapshot_order(r), git_order(r));

  // Commits made after the graph come from the object database, among them
  // some older than commits the graph holds.
  add_commits(r, 30, 1'600'000'000L + 900 * 60L);
  EXPECT_EQ(snapshot_order(r), git_order(r));
}

TEST(HistoryWalk, SplitGraphChainsMatchGit) {
  TempRepo r;
  import_long_history(r, 1500);
  r.git({"reset", "-q", "--hard", "main"});
  write_graph(r, Graph::Chain);
  add_commits(r, 40, 1'600'000'000L + 600 * 60L);
  write_graph(r, Graph::Chain);
  add_commits(r, 10, 1'700'000'000L);
  write_graph(r, Graph::Chain);
  const auto chain = lines_of(read_bytes(r.path() / ".git/objects/info/commit-graphs/commit-graph-chain"));
  ASSERT_GE(chain.size(), 2u);
  EXPECT_EQ(snapshot_order(r), git_order(r));

  // A chain whose top layer is gone still serves through its lower layers;
  // one whose base is gone serves nothing, and the objects take over.
  const fs::path layers = r.path() / ".git/objects/info/commit-graphs";
  fs::remove(layers / ("graph-" + chain.back() + ".graph"));
  EXPECT_EQ(snapshot_order(r), git_order(r, {"-c", "core.commitGraph=false"}));
  fs::remove(layers / ("graph-" + chain.front() + ".graph"));
  EXPECT_EQ(snapshot_order(r), git_order(r, {"-c", "core.commitGraph=false"}));
}

TEST(HistoryWalk, ShallowClonesEndTheirLinesAtTheBoundary) {
  TempRepo origin;
  import_long_history(origin, 600);
  origin.git({"branch", "topic", "main~25"});
  for (const Graph graph : {Graph::None, Graph::Single}) {
    SCOPED_TRACE(static_cast<int>(graph));
    const fs::path dir = testsupport::make_temp_dir("shallow") / "work";
    origin.git({"clone", "-q", "--depth", "20", "--no-single-branch", "file://" + origin.str(), dir.string()});
    TempRepo clone = TempRepo::at(dir);
    ASSERT_TRUE(fs::exists(dir / ".git/shallow"));
    // git may decline to write a graph for a shallow repository.
    if (graph == Graph::Single) (void)clone.git_result({"commit-graph", "write", "--reachable"});
    const auto order = snapshot_order(clone);
    EXPECT_FALSE(order.empty());
    EXPECT_EQ(order, git_order(clone));
  }
}

struct Damage {
  const char* name;
  std::function<void(std::string&)> apply;
};

TEST(HistoryWalk, DamagedGraphFallsBackToTheObjects) {
  TempRepo r;
  import_long_history(r, 1200);
  r.git({"reset", "-q", "--hard", "main"});
  write_graph(r, Graph::Single);
  const std::string original = read_bytes(graph_file(r));
  ASSERT_GT(original.size(), 2000u);
  const auto expected = git_order(r, {"-c", "core.commitGraph=false"});
  ASSERT_EQ(expected.size(), shown);

  const auto fill = [](double at, std::size_t length, char value) {
    return [=](std::string& bytes) {
      const auto start = static_cast<std::size_t>(static_cast<double>(bytes.size()) * at);
      for (std::size_t i = start; i < std::min(bytes.size(), start + length); ++i) bytes[i] = value;
    };
  };
  const Damage damages[] = {
      {"empty", [](std::string& b) { b.clear(); }},
      {"header only", [](std::string& b) { b.resize(8); }},
      {"cut in the table of contents", [](std::string& b) { b.resize(30); }},
      {"cut in half", [](std::string& b) { b.resize(b.size() / 2); }},
      {"last byte missing", [](std::string& b) { b.pop_back(); }},
      {"wrong signature", [](std::string& b) { b[0] = 'X'; }},
      {"unknown hash", [](std::string& b) { b[5] = 2; }},
      {"chunk count too high", [](std::string& b) { b[6] = static_cast<char>(200); }},
      {"chunk offset past the end", [](std::string& b) { b[8 + 4] = 0x7f; }},
      {"table of contents zeroed", fill(0.0, 80, 0)},
      {"ones early", fill(0.1, 256, '\xff')},
      {"ones in the middle", fill(0.5, 256, '\xff')},
      {"zeros in the middle", fill(0.55, 256, 0)},
      {"ones late", fill(0.8, 256, '\xff')},
      {"zeros late", fill(0.9, 512, 0)},
      {"everything after the header flipped",
       [](std::string& b) {
         for (std::size_t i = 200; i < b.size(); ++i) b[i] = static_cast<char>(b[i] ^ 0x5a);
       }},
  };
  for (const Damage& damage : damages) {
    SCOPED_TRACE(damage.name);
    std::string bytes = original;
    damage.apply(bytes);
    write_bytes(graph_file(r), bytes);
    EXPECT_EQ(snapshot_order(r), expected);
  }

  // Damage no check of the file can see: a branch tip that no other commit
  // descends from, dated far later in the graph than in its object, with
  // generations still in order. That would list it first; the listed
  // commits are read from the objects anyway, and they disagree.
  fs::remove(graph_file(r));  // git itself may crash on the damage above
  r.git({"checkout", "-q", "-b", "topic", "main~300"});
  add_commits(r, 1, 1'600'000'000L + 100 * 60L);
  const std::string topic = lines_of(r.git({"rev-parse", "topic"})).at(0);
  r.git({"checkout", "-q", "main"});
  write_graph(r, Graph::Single);
  std::string later = read_bytes(graph_file(r));
  const auto topic_expected = git_order(r, {"-c", "core.commitGraph=false"});
  git_oid raw;
  ASSERT_EQ(git_oid_fromstr(&raw, topic.c_str()), 0);
  const std::size_t oids = chunk_offset(later, "OIDL"), data = chunk_offset(later, "CDAT");
  std::size_t index = 0;
  while (later.compare(oids + 20 * index, 20, reinterpret_cast<const char*>(raw.id), 20) != 0) ++index;
  ASSERT_LT(oids + 20 * index, data);
  later[data + 36 * index + 32] = static_cast<char>(later[data + 36 * index + 32] + 1);  // + 2^24 seconds
  write_bytes(graph_file(r), later);
  EXPECT_NE(topic_expected.front(), topic);
  EXPECT_EQ(snapshot_order(r), topic_expected);
}

}  // namespace
