// Content filter drivers against git itself: the same filters configured in
// two identical copies of a repository, one changed by the client and one by
// git, must store the same blobs, write the same work-tree files and show the
// same status; a required filter that fails must refuse and change nothing.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "repo/branches.hpp"
#include "repo/commit.hpp"
#include "repo/filters.hpp"
#include "repo/load_snapshot.hpp"
#include "repo/staging.hpp"
#include "support/repo_builder.hpp"
#include "support/sandbox.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;
using testsupport::RepoState;
using testsupport::TempRepo;

const std::string kRot13 = "tr A-Za-z N-ZA-Mn-za-m";

// A clean command that also proves "%f": it fails unless its argument names
// the file from the top of the work tree, however odd the name.
const std::string kCheckedRot13Clean = "sh -c 'test -f \"$1\" && exec " + kRot13 + "' clean %f";

// A long-running filter speaking protocol version 2: rot13 both ways, a
// refusal ("status=error") for content holding FAIL, and one line in the log
// named by its argument each time it starts.
const std::string kProcessFilter = R"py(import sys
inp, out = sys.stdin.buffer, sys.stdout.buffer
with open(sys.argv[1], "a") as log:
    log.write("start\n")
table = bytes.maketrans(b"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz",
                        b"NOPQRSTUVWXYZABCDEFGHIJKLMnopqrstuvwxyzabcdefghijklm")
def packet():
    head = inp.read(4)
    if len(head) < 4:
        sys.exit(0)
    size = int(head, 16)
    return None if size == 0 else inp.read(size - 4)
def lines():
    got = []
    while (p := packet()) is not None:
        got.append(p.decode().rstrip("\n"))
    return got
def send(data):
    out.write(b"%04x" % (len(data) + 4) + data)
def flush():
    out.write(b"0000")
    out.flush()
assert lines() == ["git-filter-client", "version=2"]
send(b"git-filter-server\n"); send(b"version=2\n"); flush()
lines()
send(b"capability=clean\n"); send(b"capability=smudge\n"); flush()
while True:
    lines()
    content = b""
    while (p := packet()) is not None:
        content += p
    if b"FAIL" in content:
        send(b"status=error\n"); flush()
        continue
    send(b"status=success\n"); flush()
    result = content.translate(table)
    for at in range(0, len(result), 65516):
        send(result[at:at + 65516])
    flush(); flush()
)py";

enum class Kind { Command, Process };

struct Filtered {
  TempRepo repo;
  fs::path log;  // the process filter's start log
};

// A repository whose *.txt files go through driver "rot13", required.
Filtered filtered_repo(Kind kind) {
  Filtered f{TempRepo(), testsupport::make_temp_dir("filter") / "starts.log"};
  const fs::path script = f.log.parent_path() / "filter.py";
  std::ofstream(script) << kProcessFilter;
  if (kind == Kind::Command) {
    f.repo.git({"config", "filter.rot13.clean", kCheckedRot13Clean});
    f.repo.git({"config", "filter.rot13.smudge", kRot13});
  } else {
    f.repo.git({"config", "filter.rot13.process", "python3 " + script.string() + " " + f.log.string()});
  }
  f.repo.git({"config", "filter.rot13.required", "true"});
  f.repo.commit_file(".gitattributes", "*.txt filter=rot13\n");
  return f;
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

std::optional<diff::FileDiff> shown_now(const std::string& root, const std::string& path) {
  auto snapshot = repo::load_snapshot(root);
  if (!snapshot) return std::nullopt;
  auto it = snapshot->diffs.find({path, false});
  if (it == snapshot->diffs.end()) return std::nullopt;
  return it->second;
}

// Moves a file's modification time on, so that status must look at its
// content instead of trusting the index's stat data.
void touch_later(const TempRepo& r, const std::string& rel) {
  const fs::path p = r.path() / rel;
  fs::last_write_time(p, fs::last_write_time(p) + std::chrono::hours(1));
}

const std::string kOddName = "dir/it's a file!.txt";

class FilterDriver : public ::testing::TestWithParam<Kind> {};

TEST_P(FilterDriver, StagesTheBlobsGitAddStores) {
  Filtered f = filtered_repo(GetParam());
  f.repo.write("plain.txt", "Hello World\n");
  f.repo.write(kOddName, "Odd Name\n");
  f.repo.write("big.txt", std::string(200'000, 'a') + "\n");
  f.repo.write("raw.dat", "Not Filtered\n");
  TempRepo oracle = TempRepo::copy_of(f.repo);

  // The process filter's starts during each of the client's operations.
  const auto starts = [&] { return testsupport::lines_of(read_file(f.log)).size(); };
  std::size_t before = starts();
  ASSERT_TRUE(repo::stage_file(f.repo.str(), "plain.txt"));
  if (GetParam() == Kind::Process) {
    EXPECT_EQ(starts() - before, 1u);
  }
  oracle.git({"add", "--", "plain.txt"});
  EXPECT_EQ(f.repo.git({"ls-files", "-s"}), oracle.git({"ls-files", "-s"}));
  EXPECT_EQ(f.repo.git({"cat-file", "-p", ":plain.txt"}), "Uryyb Jbeyq\n");

  before = starts();
  auto staged = repo::stage_all(f.repo.str());
  ASSERT_TRUE(staged) << staged.error().chain();
  // One process for the whole operation, whatever the number of files.
  if (GetParam() == Kind::Process) {
    EXPECT_EQ(starts() - before, 1u);
  }
  oracle.git({"add", "-A"});
  EXPECT_EQ(f.repo.git({"ls-files", "-s"}), oracle.git({"ls-files", "-s"}));
}

TEST_P(FilterDriver, UnchangedFilteredFilesAreCleanAsGitSaysAfterACheckout) {
  Filtered f = filtered_repo(GetParam());
  f.repo.write("plain.txt", "Hello World\n");
  f.repo.write(kOddName, "Odd Name\n");
  f.repo.commit_all("filtered");
  touch_later(f.repo, "plain.txt");
  touch_later(f.repo, kOddName);
  TempRepo oracle = TempRepo::copy_of(f.repo);

  auto snapshot = repo::load_snapshot(f.repo.str());
  ASSERT_TRUE(snapshot);
  EXPECT_TRUE(snapshot->unstaged.empty()) << snapshot->unstaged.front().path;
  EXPECT_EQ(oracle.git({"status", "--porcelain"}), "");

  // A real change still shows, as the cleaned content's diff.
  f.repo.write("plain.txt", "Hello There\n");
  snapshot = repo::load_snapshot(f.repo.str());
  ASSERT_TRUE(snapshot);
  ASSERT_EQ(snapshot->unstaged.size(), 1u);
  EXPECT_EQ(snapshot->unstaged.front().path, "plain.txt");
}

TEST_P(FilterDriver, DiscardWritesWhatGitCheckoutWrites) {
  Filtered f = filtered_repo(GetParam());
  f.repo.write("plain.txt", "Hello World\n");
  f.repo.commit_all("filtered");
  f.repo.write("plain.txt", "Hello Changed\n");
  TempRepo oracle = TempRepo::copy_of(f.repo);

  auto discarded = repo::discard_file(f.repo.str(), "plain.txt", shown_now(f.repo.str(), "plain.txt"));
  ASSERT_TRUE(discarded) << discarded.error().chain();
  oracle.git({"checkout", "--", "plain.txt"});
  EXPECT_EQ(f.repo.read("plain.txt"), oracle.read("plain.txt"));
  EXPECT_EQ(f.repo.read("plain.txt"), "Hello World\n");
  EXPECT_EQ(f.repo.git({"status", "--porcelain"}), "");
}

INSTANTIATE_TEST_SUITE_P(Kinds, FilterDriver, ::testing::Values(Kind::Command, Kind::Process),
                         [](const auto& info) { return info.param == Kind::Command ? "Command" : "Process"; });

// A failing required filter refuses; a failing optional one is a no-op, as
// for git, which then stores the file as it is.
TEST(FilterDriverFailure, RequiredRefusesAndOptionalPassesThrough) {
  struct Case {
    std::string name;
    std::vector<std::pair<std::string, std::string>> config;
    std::string content;
    bool refused;
  };
  const std::vector<Case> cases = {
      {"missing command", {{"filter.rot13.clean", "no-such-filter-program"}}, "x\n", true},
      {"non-zero exit", {{"filter.rot13.clean", "cat >/dev/null; exit 3"}}, "x\n", true},
      {"no clean command", {{"filter.rot13.smudge", "cat"}}, "x\n", true},
      {"process refuses", {}, "FAIL\n", true},
      {"process missing", {{"filter.rot13.process", "no-such-filter-program"}}, "x\n", true},
      {"optional, non-zero exit", {{"filter.rot13.clean", "exit 3"}, {"filter.rot13.required", "false"}}, "x\n",
       false},
      {"optional, process refuses", {{"filter.rot13.required", "false"}}, "FAIL\n", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Filtered f = filtered_repo(Kind::Process);
    if (!c.config.empty() && c.name != "optional, process refuses") f.repo.git({"config", "--unset", "filter.rot13.process"});
    for (const auto& [key, value] : c.config) f.repo.git({"config", key, value});
    f.repo.write("file.txt", c.content);
    TempRepo oracle = TempRepo::copy_of(f.repo);
    const RepoState before = RepoState::of(f.repo);

    auto one = repo::stage_file(f.repo.str(), "file.txt");
    auto all = repo::stage_all(f.repo.str());
    const auto oracle_add = oracle.git_result({"add", "-A"});
    if (c.refused) {
      ASSERT_FALSE(one);
      ASSERT_FALSE(all);
      EXPECT_NE(oracle_add.exit_code, 0);
      EXPECT_NE(one.error().chain().find("file.txt: clean filter 'rot13' failed"), std::string::npos)
          << one.error().chain();
      EXPECT_NE(all.error().message().find("file.txt: clean filter 'rot13' failed"), std::string::npos)
          << all.error().message();
      EXPECT_EQ(RepoState::of(f.repo), before);
      EXPECT_EQ(RepoState::of(oracle), before);
    } else {
      ASSERT_TRUE(one) << one.error().chain();
      ASSERT_TRUE(all) << all.error().chain();
      EXPECT_EQ(oracle_add.exit_code, 0);
      EXPECT_EQ(f.repo.git({"ls-files", "-s"}), oracle.git({"ls-files", "-s"}));
      EXPECT_EQ(f.repo.git({"cat-file", "-p", ":file.txt"}), c.content);
    }
  }
}

// Of the whole file or of one hunk.
TEST(FilterDriverFailure, RequiredSmudgeThatFailsLeavesTheFileToDiscard) {
  for (const bool whole : {true, false}) {
    Filtered f = filtered_repo(Kind::Command);
    f.repo.write("plain.txt", "Hello World\n");
    f.repo.commit_all("filtered");
    f.repo.write("plain.txt", "Hello Changed\n");
    f.repo.git({"config", "filter.rot13.smudge", "cat >/dev/null; exit 1"});
    const RepoState before = RepoState::of(f.repo);

    const auto shown = shown_now(f.repo.str(), "plain.txt");
    auto discarded = whole ? repo::discard_file(f.repo.str(), "plain.txt", shown)
                           : repo::discard_hunk(f.repo.str(), "plain.txt", 0, shown);
    ASSERT_FALSE(discarded) << whole;
    EXPECT_NE(discarded.error().chain().find("plain.txt: smudge filter 'rot13' failed"), std::string::npos)
        << discarded.error().chain();
    EXPECT_EQ(f.repo.read("plain.txt"), "Hello Changed\n");
    EXPECT_EQ(RepoState::of(f.repo), before);
  }
}

TEST(FilterDriverFailure, RequiredSmudgeThatFailsKeepsTheBranch) {
  Filtered f = filtered_repo(Kind::Command);
  f.repo.write("a.txt", "On Main\n");
  f.repo.write("b.txt", "On Main Too\n");
  f.repo.commit_all("main");
  f.repo.git({"checkout", "-q", "-b", "other"});
  f.repo.write("a.txt", "On Other\n");
  f.repo.write("b.txt", "On Other Too\n");
  f.repo.commit_all("other");
  f.repo.git({"checkout", "-q", "main"});
  // b.txt fails, a.txt would have been written first.
  f.repo.git({"config", "filter.rot13.smudge", "sh -c 'test \"$1\" != b.txt && exec " + kRot13 + "' smudge %f"});
  const RepoState before = RepoState::of(f.repo);

  auto switched = repo::checkout_branch(f.repo.str(), "other");
  ASSERT_FALSE(switched);
  EXPECT_NE(switched.error().chain().find("b.txt: smudge filter 'rot13' failed"), std::string::npos)
      << switched.error().chain();
  EXPECT_EQ(RepoState::of(f.repo), before);
  EXPECT_EQ(f.repo.read("a.txt"), "On Main\n");
  // git refuses too, though only after writing a.txt.
  EXPECT_NE(f.repo.git_result({"checkout", "-q", "other"}).exit_code, 0);
}

TEST(FilterCommand, PercentFIsTheQuotedPath) {
  EXPECT_EQ(repo::expand_filter_command("f %f", "a b"), "f 'a b'");
  EXPECT_EQ(repo::expand_filter_command("f %f", "it's!"), "f 'it'\\''s'\\!''");
  EXPECT_EQ(repo::expand_filter_command("%% %x %", "p"), "% %x %");
}

// The real git-lfs, with its objects in the repository's own store and no
// server: pointer files in the index, contents in the work tree.
class GitLfs : public ::testing::Test {
protected:
  void SetUp() override {
    if (testsupport::git_result(r.path(), {"lfs", "version"}).exit_code != 0) GTEST_SKIP() << "git-lfs is missing";
    // HOME is the sandbox's, and stays untouched: the hooks go into this
    // repository alone.
    r.git({"lfs", "install", "--local"});
    r.git({"lfs", "track", "*.bin"});
    r.commit_all("track");
  }
  TempRepo r;
};

TEST_F(GitLfs, StagesPointersDiscardsToContentAndShowsCleanStatus) {
  std::string payload;
  for (int i = 0; i < 5000; ++i) payload += "binary line " + std::to_string(i) + "\n";
  r.write("data.bin", payload);
  r.write("sub/more.bin", "more\0bytes"s);
  TempRepo oracle = TempRepo::copy_of(r);

  auto staged = repo::stage_all(r.str());
  ASSERT_TRUE(staged) << staged.error().chain();
  oracle.git({"add", "-A"});
  EXPECT_EQ(r.git({"ls-files", "-s"}), oracle.git({"ls-files", "-s"}));
  EXPECT_NE(r.git({"cat-file", "-p", ":data.bin"}).find("version https://git-lfs.github.com/spec/v1"),
            std::string::npos);
  auto committed = repo::commit(r.str(), "lfs");
  ASSERT_TRUE(committed) << committed.error().chain();
  EXPECT_EQ(r.git({"lfs", "ls-files", "-n"}), "data.bin\nsub/more.bin\n");

  touch_later(r, "data.bin");
  auto snapshot = repo::load_snapshot(r.str());
  ASSERT_TRUE(snapshot);
  EXPECT_TRUE(snapshot->unstaged.empty());
  EXPECT_EQ(r.git({"status", "--porcelain"}), "");

  r.write("data.bin", "overwritten\n");
  TempRepo checked_out = TempRepo::copy_of(r);
  auto discarded = repo::discard_file(r.str(), "data.bin", shown_now(r.str(), "data.bin"));
  ASSERT_TRUE(discarded) << discarded.error().chain();
  checked_out.git({"checkout", "--", "data.bin"});
  EXPECT_EQ(r.read("data.bin"), checked_out.read("data.bin"));
  EXPECT_EQ(r.read("data.bin"), payload);
}

}  // namespace
