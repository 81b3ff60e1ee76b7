// Reloading after outside changes: the watcher reports what an edit touched,
// the reload re-examines only that, and the result must equal a whole load
// made at the same moment, whatever the edits were.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "repo/live_snapshot.hpp"
#include "repo/load_snapshot.hpp"
#include "support/repo_builder.hpp"
#include "support/sandbox.hpp"
#include "watch/watcher.hpp"

namespace {

namespace fs = std::filesystem;
using repo::ReloadKind;
using repo::RepoSnapshot;
using testsupport::TempRepo;

// The parts of a snapshot a failure needs to show, one line each.
std::string describe(const RepoSnapshot& s) {
  std::ostringstream out;
  const auto list = [&](const char* name, const std::vector<repo::FileEntry>& entries) {
    out << name << ':';
    for (const auto& e : entries)
      out << ' ' << e.path << '[' << repo::kind_letter(e.kind) << ' ' << e.additions << '+' << e.deletions << "-]";
    out << '\n';
  };
  list("staged", s.staged);
  list("unstaged", s.unstaged);
  list("untracked", s.untracked);
  out << "diffs:";
  for (const auto& [key, diff] : s.diffs) out << ' ' << key.first << (key.second ? "(s)" : "(w)");
  out << "\nhead: " << s.head << ", commits: " << s.commits.size() << '\n';
  return out.str();
}

// Starts a watcher on the repository as the window does.
watch::Watcher watch_repository(const TempRepo& r) {
  auto plan = repo::watch_plan(r.str());
  EXPECT_TRUE(plan.has_value());
  std::vector<watch::Tree> trees{{plan->work_tree, plan->skip_work_tree}};
  for (const auto& dir : plan->git_dirs) trees.push_back({dir, plan->skip_git_dir});
  auto watcher = watch::Watcher::start(std::move(trees));
  EXPECT_TRUE(watcher.has_value());
  return std::move(*watcher);
}

repo::OutsideChanges outside(watch::Changes changes) {
  repo::OutsideChanges out;
  out.everything = changes.lost;
  for (std::size_t t = 0; t < changes.paths.size(); ++t)
    for (const std::string& p : changes.paths[t]) (t == 0 ? out.work_tree : out.git_dir).push_back(p);
  return out;
}

// Random edits of a small repository with nested directories, ignored
// files, a force-added file in an ignored directory, CRLF conversion,
// executable bits, and now and then git itself staging, refreshing the
// index or committing.
class Editor {
public:
  Editor(const TempRepo& r, unsigned seed) : r_(r), random_(seed) {}

  void edit() {
    switch (pick(12)) {
      case 0:
      case 1: modify(); break;
      case 2:
      case 3: create(); break;
      case 4: remove_file(); break;
      case 5: rename(); break;
      case 6: create_ignored(); break;
      case 7: remove_directory(); break;
      case 8: toggle_executable(); break;
      case 9: stage(); break;
      case 10: refresh_index(); break;
      case 11:
        if (pick(3) == 0) {
          r_.git({"add", "-A"});
          r_.git({"commit", "-q", "--allow-empty", "-m", "batch"});
        } else {
          modify();
        }
        break;
    }
  }

private:
  std::size_t pick(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random_); }

  // The work tree's regular files or its directories, outside .git, sorted.
  std::vector<std::string> entries(bool directories) const {
    std::vector<std::string> out;
    for (auto it = fs::recursive_directory_iterator(r_.path()); it != fs::recursive_directory_iterator(); ++it) {
      const std::string rel = fs::relative(it->path(), r_.path()).generic_string();
      if (rel == ".git") {
        it.disable_recursion_pending();
        continue;
      }
      if (directories ? it->is_directory() : it->is_regular_file() && !rel.starts_with(".git")) out.push_back(rel);
    }
    std::sort(out.begin(), out.end());
    return out;
  }
  std::vector<std::string> files() const { return entries(false); }
  std::vector<std::string> directories() const { return entries(true); }
  std::string any_file() {
    const auto all = files();
    return all.empty() ? std::string("a.txt") : all[pick(all.size())];
  }
  std::string new_path() {
    static const char* const dirs[] = {"", "a/", "dir/sub/", "n1/", "n1/n2/n3/", "a-b/", "fresh/deep/"};
    const std::string dir = dirs[pick(std::size(dirs))];
    return fmt::format("{}f{}{}", dir, counter_++, pick(4) == 0 ? ".crlf" : ".txt");
  }
  std::string text(const std::string& path) {
    const char* eol = path.ends_with(".crlf") ? "\r\n" : "\n";
    std::string out;
    const std::size_t lines = 1 + pick(6);
    for (std::size_t i = 0; i < lines; ++i) out += fmt::format("line {} of {}{}", pick(5), counter_, eol);
    return out;
  }

  void modify() {
    const std::string path = any_file();
    r_.write(path, pick(2) ? r_.read(path) + text(path) : text(path));
  }
  void create() {
    const std::string path = new_path();
    r_.write(path, text(path));
  }
  void remove_file() { r_.remove(any_file()); }
  void rename() {
    const std::string from = any_file();
    if (!fs::exists(r_.path() / from)) return;  // nothing left to move
    const std::string to = new_path();
    fs::create_directories((r_.path() / to).parent_path());
    fs::rename(r_.path() / from, r_.path() / to);
  }
  void create_ignored() {
    static const char* const paths[] = {"x.log", "a/y.log", "build/out.txt", "build/deep/o.txt", "build/forced.txt"};
    const std::string path = paths[pick(std::size(paths))];
    r_.write(path, text(path));
  }
  void remove_directory() {
    const auto dirs = directories();
    if (!dirs.empty()) fs::remove_all(r_.path() / dirs[pick(dirs.size())]);
  }
  void toggle_executable() {
    const fs::path path = r_.path() / any_file();
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) (void)::chmod(path.c_str(), st.st_mode ^ S_IXUSR);
  }
  // What a user stages and unstages: files, deletions, another file's
  // content (a rename or copy for git to find), or the index's own entry
  // back to HEAD's. Ignored files are refused, as git refuses them.
  void stage() {
    const std::string path = pick(2) ? any_file() : any_tracked();
    switch (pick(5)) {
      case 0: (void)r_.git_result({"add", "--", path}); break;
      case 1: (void)r_.git_result({"add", "-A", "--", path, any_tracked(), any_file()}); break;
      case 2: (void)r_.git_result({"reset", "-q", "--", path}); break;
      case 3: (void)r_.git_result({"rm", "-q", "--cached", "--", path}); break;
      case 4: {
        const std::string copy = new_path();
        r_.write(copy, r_.read(any_file()));
        (void)r_.git_result({"add", "--", copy});
        break;
      }
    }
  }
  std::string any_tracked() {
    const std::string listed = r_.git({"ls-files"});
    std::vector<std::string> all;
    std::istringstream lines(listed);
    for (std::string line; std::getline(lines, line);) all.push_back(line);
    return all.empty() ? std::string("a.txt") : all[pick(all.size())];
  }
  // Rewrites a file with the same bytes, so that only its file times move,
  // and lets git store the new times in the index.
  void refresh_index() {
    const std::string path = any_file();
    r_.write(path, r_.read(path));
    r_.git({"update-index", "-q", "--refresh"});
  }

  const TempRepo& r_;
  std::mt19937 random_;
  int counter_ = 0;
};

TempRepo start_repository() {
  TempRepo r;
  r.write(".gitignore", "*.log\nbuild/\n");
  r.write(".gitattributes", "*.crlf text eol=crlf\n");
  r.write("a.txt", "one\ntwo\nthree\n");
  r.write("a-b.txt", "dash\n");
  r.write("a/b.txt", "nested\n");
  r.write("dir/sub/x.txt", "deep\n");
  r.write("dir/y.crlf", "crlf\r\nlines\r\n");
  r.write("build/forced.txt", "tracked although ignored\n");
  r.git({"add", "-A"});
  r.git({"add", "-f", "build/forced.txt"});
  r.git({"commit", "-q", "-m", "start"});
  return r;
}

class LiveSnapshotRandom : public testing::TestWithParam<unsigned> {};

TEST_P(LiveSnapshotRandom, IncrementalReloadEqualsWholeLoadAfterEveryBatch) {
  const TempRepo r = start_repository();
  watch::Watcher watcher = watch_repository(r);
  repo::IndexStamp stamp = repo::read_index_stamp(r.str());
  auto previous = repo::load_snapshot(r.str());
  ASSERT_TRUE(previous);

  Editor editor(r, GetParam());
  int incremental = 0;
  for (int batch = 0; batch < 25; ++batch) {
    const int edits = 1 + batch % 4;
    // The window may have read the diffs without white space for the last
    // picture; those must not survive into the next.
    if (batch % 2) repo::load_diffs_ignoring_whitespace(r.str(), *previous);
    for (int e = 0; e < edits; ++e) editor.edit();
    auto reloaded = repo::reload_snapshot(r.str(), *previous, outside(watcher.take()), stamp);
    const auto whole = repo::load_snapshot(r.str());
    ASSERT_TRUE(reloaded && whole);
    ASSERT_EQ(reloaded->snapshot, *whole) << "batch " << batch << "\nreloaded:\n"
                                          << describe(reloaded->snapshot) << "whole:\n"
                                          << describe(*whole);
    if (reloaded->kind == ReloadKind::Incremental) ++incremental;
    previous = std::move(reloaded->snapshot);
  }
  // Most batches touch only the work tree; they must not all fall back.
  EXPECT_GE(incremental, 10);
}

INSTANTIATE_TEST_SUITE_P(Seeds, LiveSnapshotRandom, testing::Values(1u, 2u, 3u, 4u, 5u, 18u, 38u));

TEST(LiveSnapshot, WhatCannotBeReexaminedPathByPathIsLoadedWhole) {
  const TempRepo r = start_repository();
  r.write("a.txt", "changed\n");
  repo::IndexStamp stamp = repo::read_index_stamp(r.str());
  const auto previous = repo::load_snapshot(r.str());
  ASSERT_TRUE(previous);

  struct Case {
    const char* name;
    repo::OutsideChanges changes;
    ReloadKind kind;
  };
  const Case cases[] = {
      {"a work-tree file", {{"a.txt"}, {}, false}, ReloadKind::Incremental},
      {"a lock file beside the index", {{}, {"index.lock"}, false}, ReloadKind::Incremental},
      {"an ignore file", {{"a/.gitignore"}, {}, false}, ReloadKind::Full},
      {"an attributes file", {{".gitattributes"}, {}, false}, ReloadKind::Full},
      {"HEAD", {{}, {"HEAD"}, false}, ReloadKind::Full},
      {"a branch", {{}, {"refs/heads/main"}, false}, ReloadKind::Full},
      {"lost events", {{}, {}, true}, ReloadKind::Full},
  };
  for (const Case& c : cases) {
    auto reloaded = repo::reload_snapshot(r.str(), *previous, c.changes, stamp);
    ASSERT_TRUE(reloaded) << c.name;
    EXPECT_EQ(reloaded->kind, c.kind) << c.name;
    EXPECT_EQ(reloaded->snapshot, *repo::load_snapshot(r.str())) << c.name;
  }

  std::vector<std::string> many;
  for (std::size_t i = 0; i <= repo::max_incremental_paths; ++i) many.push_back(fmt::format("f{}", i));
  EXPECT_EQ(repo::reload_snapshot(r.str(), *previous, {many, {}, false}, stamp)->kind, ReloadKind::Full);
}

TEST(LiveSnapshot, AFolderThatBecomesARepositoryOfItsOwnIsListedAsGitDoes) {
  const TempRepo r = start_repository();
  r.write("fresh/x.txt", "x\n");
  r.write("fresh/y.txt", "y\n");
  repo::IndexStamp stamp = repo::read_index_stamp(r.str());
  const auto previous = repo::load_snapshot(r.str());
  ASSERT_TRUE(previous);
  // The watcher sees only the new `.git` in the folder; status lists the
  // folder now, not its files.
  r.git({"init", "-q", "fresh"});
  auto reloaded = repo::reload_snapshot(r.str(), *previous, {{"fresh/.git"}, {}, false}, stamp);
  ASSERT_TRUE(reloaded);
  EXPECT_EQ(reloaded->snapshot, *repo::load_snapshot(r.str()));
}

TEST(LiveSnapshot, IndexChangesAreReexaminedPathByPathUnlessARenameOrConflictMayPair) {
  const TempRepo r = start_repository();
  r.write("old-name.txt", "a file long enough to be recognised once it moves\nsecond line\nthird line\n");
  r.git({"add", "old-name.txt"});
  r.git({"commit", "-q", "-m", "more"});
  repo::IndexStamp stamp = repo::read_index_stamp(r.str());
  auto previous = repo::load_snapshot(r.str());
  ASSERT_TRUE(previous);

  struct Step {
    const char* name;
    std::function<void()> act;
    std::vector<std::string> work_tree;  // what a watcher would report besides the index
    ReloadKind kind;
  };
  const std::vector<Step> steps = {
      // Same bytes, new times: git stores the times, the content stays.
      {"new file times only",
       [&] {
         r.write("a/b.txt", r.read("a/b.txt"));
         r.git({"update-index", "--refresh"});
       },
       {"a/b.txt"}, ReloadKind::Incremental},
      {"a modification staged",
       [&] {
         r.write("a/b.txt", "staged now\n");
         r.git({"add", "a/b.txt"});
       },
       {"a/b.txt"}, ReloadKind::Incremental},
      {"a new file staged beside it",
       [&] {
         r.write("n1/new.txt", "new\n");
         r.git({"add", "n1/new.txt"});
       },
       {"n1"}, ReloadKind::Incremental},
      // The new file could pair with the modified one as a rewrite: the
      // diff of both tells that it does not.
      {"a deletion staged", [&] { r.git({"rm", "-q", "a-b.txt"}); }, {"a-b.txt"}, ReloadKind::Incremental},
      {"a modification unstaged", [&] { r.git({"reset", "-q", "--", "a/b.txt"}); }, {}, ReloadKind::Incremental},
      {"a new file unstaged", [&] { r.git({"rm", "-q", "--cached", "n1/new.txt"}); }, {}, ReloadKind::Incremental},
      // Added content that matches a deleted file: git pairs them.
      {"a rename staged",
       [&] {
         r.write("moved.txt", r.read("old-name.txt"));
         r.remove("old-name.txt");
         r.git({"add", "-A", "--", "old-name.txt", "moved.txt"});
       },
       {"old-name.txt", "moved.txt"}, ReloadKind::Full},
      {"the rename undone",
       [&] { r.git({"reset", "-q", "--", "old-name.txt", "moved.txt"}); },
       {}, ReloadKind::Full},  // the picture before held a rename
      // Compared with the staged deletion of a-b.txt, it does not pair.
      {"the new name staged alone", [&] { r.git({"add", "moved.txt"}); }, {}, ReloadKind::Incremental},
      {"the old name's deletion staged", [&] { r.git({"add", "old-name.txt"}); }, {}, ReloadKind::Full},
  };
  for (const Step& step : steps) {
    step.act();
    auto reloaded = repo::reload_snapshot(r.str(), *previous, {step.work_tree, {"index"}, false}, stamp);
    ASSERT_TRUE(reloaded) << step.name;
    EXPECT_EQ(reloaded->kind, step.kind) << step.name;
    const auto whole = repo::load_snapshot(r.str());
    ASSERT_EQ(reloaded->snapshot, *whole) << step.name << "\nreloaded:\n"
                                          << describe(reloaded->snapshot) << "whole:\n"
                                          << describe(*whole);
    previous = std::move(reloaded->snapshot);
  }

  // A conflict in the index is loaded whole.
  const std::string blob = r.git({"rev-parse", "HEAD:a.txt"}).substr(0, 40);
  ASSERT_EQ(testsupport::git_result(r.path(), {"update-index", "--index-info"}, "100644 " + blob + " 1\ta.txt\n")
                .exit_code,
            0);
  auto reloaded = repo::reload_snapshot(r.str(), *previous, {{}, {"index"}, false}, stamp);
  ASSERT_TRUE(reloaded);
  EXPECT_EQ(reloaded->kind, ReloadKind::Full);
  EXPECT_EQ(reloaded->snapshot, *repo::load_snapshot(r.str()));
}

// Lines enough for git to pair two files that share them.
std::string lines(const std::string& word) {
  std::string out;
  for (int i = 0; i < 12; ++i) out += fmt::format("{} line {}\n", word, i);
  return out;
}

// A state of the index and what then changes it, in a small repository of
// its own.
struct IndexCase {
  using Act = std::function<void(const TempRepo&)>;
  const char* name;
  Act before;  // the state the picture shows
  Act change;  // what the reload is to take in
  bool unborn = false;
};

void link_in_place(const TempRepo& r, const char* target, const char* at) {
  r.remove(at);
  fs::create_symlink(target, r.path() / at);
}

// The watcher reports what the change touched as it would in the window: the
// reload must equal a whole load, whether it went path by path or fell back.
void expect_reload_equals_whole_load(const IndexCase& c) {
  SCOPED_TRACE(c.name);
  const TempRepo r;
  r.write("a/x", "nested\n");
  r.write("a-b", "dash\n");
  r.write("a.txt", "one\ntwo\nthree\n");
  r.write("long.txt", lines("long"));
  r.write("other.txt", lines("other"));
  r.write("empty", "");
  fs::create_symlink("a.txt", r.path() / "link");
  if (!c.unborn) r.commit_all("start");
  c.before(r);
  watch::Watcher watcher = watch_repository(r);
  repo::IndexStamp stamp = repo::read_index_stamp(r.str());
  const auto previous = repo::load_snapshot(r.str());
  ASSERT_TRUE(previous);
  c.change(r);
  const auto reloaded = repo::reload_snapshot(r.str(), *previous, outside(watcher.take()), stamp);
  const auto whole = repo::load_snapshot(r.str());
  ASSERT_TRUE(reloaded && whole);
  EXPECT_EQ(reloaded->snapshot, *whole) << (reloaded->kind == ReloadKind::Full ? "whole" : "path by path")
                                        << "\nreloaded:\n"
                                        << describe(reloaded->snapshot) << "whole:\n"
                                        << describe(*whole);
}

TEST(LiveSnapshot, IndexChangesEqualAWholeLoadWhateverTheEntriesHold) {
  const auto nothing = [](const TempRepo&) {};
  const auto stage = [](std::string path, std::string content) {
    return [=](const TempRepo& r) {
      r.write(path, content);
      r.git({"add", path});
    };
  };
  const auto stage_long_as_other = stage("other.txt", lines("long"));
  const auto announce = [](const char* path, const char* content) {
    return [=](const TempRepo& r) {
      r.write(path, content);
      r.git({"add", "-N", path});
    };
  };
  const auto add_gitlink = [](const TempRepo& r) {
    r.git({"update-index", "--add", "--cacheinfo", "160000," + r.head_id() + ",sub"});
  };
  const auto folder_to_file = [](const TempRepo& r) {
    fs::remove_all(r.path() / "a");
    r.write("a", "now a file\n");
    r.git({"add", "-A"});
  };
  const auto leave_out = [](const TempRepo& r) {
    r.git({"update-index", "--skip-worktree", "a.txt"});
    r.remove("a.txt");
  };
  const IndexCase cases[] = {
      // A rewrite pairs, as the source of a rename and as its target.
      {"a rewrite staged with a deleted file's content", [](auto& r) { r.git({"rm", "-q", "long.txt"}); },
       stage_long_as_other},
      {"a deletion staged of what a staged rewrite holds", stage_long_as_other,
       [](auto& r) { r.git({"rm", "-q", "long.txt"}); }},
      {"a rewrite staged with another rewrite's old content", stage("other.txt", lines("third")),
       stage("long.txt", lines("other"))},
      {"a rewrite staged with a new file's old content", stage("copy.txt", lines("other")),
       stage("other.txt", lines("third"))},
      {"a file announced", nothing, announce("n.txt", "n\n")},
      {"an announced file withdrawn", announce("n.txt", "n\n"),
       [](auto& r) { r.git({"rm", "-q", "--cached", "n.txt"}); }},
      {"an announced file staged", announce("n.txt", "n\n"), [](auto& r) { r.git({"add", "n.txt"}); }},
      {"a file left out of the work tree", nothing, leave_out},
      {"a file taken back into the work tree", leave_out,
       [](auto& r) { r.git({"update-index", "--no-skip-worktree", "a.txt"}); }},
      {"an edited file assumed unchanged", [](auto& r) { r.write("a.txt", "edited\n"); },
       [](auto& r) { r.git({"update-index", "--assume-unchanged", "a.txt"}); }},
      {"the executable bit alone staged", nothing,
       [](auto& r) {
         fs::permissions(r.path() / "a.txt", fs::perms::owner_exec, fs::perm_options::add);
         r.git({"add", "a.txt"});
       }},
      {"a commit staged as a folder's entry", nothing, add_gitlink},
      {"a commit's entry unstaged", add_gitlink, [](auto& r) { r.git({"rm", "-q", "--cached", "sub"}); }},
      // "a" sorts before "a-b" and "a.txt", the files below it after them.
      {"a file replaced by a folder", nothing,
       [](auto& r) {
         r.remove("a.txt");
         r.write("a.txt/inner", "inner\n");
         r.git({"add", "-A"});
       }},
      {"a folder replaced by a file", nothing, folder_to_file},
      {"a folder replaced by a file, unstaged", folder_to_file, [](auto& r) { r.git({"reset", "-q"}); }},
      {"a rename of the letter case", nothing, [](auto& r) { r.git({"mv", "a.txt", "A.txt"}); }},
      {"a name that is not UTF-8 staged", nothing,
       [](auto& r) {
         r.write("caf\xe9", "latin-1\n");
         r.git({"add", "-A"});
       }},
      {"the index rewritten in version 4", nothing, [](auto& r) { r.git({"update-index", "--index-version", "4"}); }},
      {"a file staged in an index of version 4", [](auto& r) { r.git({"update-index", "--index-version", "4"}); },
       stage("a-b", "staged\n")},
      {"the index split", nothing, [](auto& r) { r.git({"update-index", "--split-index"}); }},
      {"many files staged", nothing,
       [](auto& r) {
         for (int i = 0; i < 300; ++i) r.write(fmt::format("many/f{}", i), fmt::format("{}\n", i));
         r.git({"add", "many"});
       }},
      {"a deletion staged beside many new files",
       [](auto& r) {
         for (int i = 0; i < 300; ++i) r.write(fmt::format("many/f{}", i), lines(fmt::format("f{}", i)));
         r.git({"add", "many"});
       },
       [](auto& r) { r.git({"rm", "-q", "long.txt"}); }},
      {"a file staged on an unborn branch", nothing, [](auto& r) { r.git({"add", "a.txt"}); }, true},
      {"a copy staged on an unborn branch", [](auto& r) { r.git({"add", "long.txt"}); },
       stage("copy.txt", lines("long")), true},
      {"a file unstaged on an unborn branch", [](auto& r) { r.git({"add", "-A"}); },
       [](auto& r) { r.git({"rm", "-q", "--cached", "a-b"}); }, true},
  };
  for (const IndexCase& c : cases) expect_reload_equals_whole_load(c);
}

// Still failing, the whole load being the one at fault: libgit2's status
// pairs as renames what `git status` lists apart, an announced file with the
// staged deletion of an empty one (both the empty blob), and the blob side of
// a file turned link, or of a link turned file, with a file of that content
// (git: a type change beside an addition or deletion; the link turned file
// even comes out twice under one path). The reload, which pairs only the
// kinds the lists show, keeps them apart as git does.
TEST(LiveSnapshot, DISABLED_IndexChangesPairingWithEntriesNoListShowsEqualAWholeLoad) {
  const auto announce_empty = [](const TempRepo& r) {
    r.write("fresh", "");
    r.git({"add", "-N", "fresh"});
  };
  const auto stage_link_for_long = [](const TempRepo& r) {
    link_in_place(r, "a.txt", "long.txt");
    r.git({"add", "long.txt"});
  };
  const auto stage_new_as_long = [](const TempRepo& r) {
    r.write("new.txt", lines("long"));
    r.git({"add", "new.txt"});
  };
  const IndexCase cases[] = {
      {"a file announced beside a staged deletion of an empty one", [](auto& r) { r.git({"rm", "-q", "empty"}); },
       announce_empty},
      {"an empty file's deletion staged beside an announced one", announce_empty,
       [](auto& r) { r.git({"rm", "-q", "empty"}); }},
      {"a file turned link staged beside a new file of its content", stage_new_as_long, stage_link_for_long},
      {"a new file staged with the content of a file turned link", stage_link_for_long, stage_new_as_long},
      {"a link turned file staged with a deleted file's content", [](auto& r) { r.git({"rm", "-q", "long.txt"}); },
       [](auto& r) {
         r.remove("link");
         r.write("link", lines("long"));
         r.git({"add", "link"});
       }},
  };
  for (const IndexCase& c : cases) expect_reload_equals_whole_load(c);
}

TEST(Watcher, ReportsEditsInNewDirectoriesAndLeavesIgnoredOnesUnwatched) {
  const TempRepo r = start_repository();
  fs::create_directories(r.path() / "build" / "deep");
  watch::Watcher watcher = watch_repository(r);
  (void)watcher.take();

  r.write("n1/n2/new.txt", "x\n");  // made before the new directories are watched
  auto first = watcher.take();
  ASSERT_EQ(first.paths.size(), 2u);
  EXPECT_TRUE(first.paths[0].contains("n1")) << fmt::format("{}", fmt::join(first.paths[0], " "));
  // Now watched: a later edit inside is reported by its own path.
  r.write("n1/n2/new.txt", "y\n");
  EXPECT_TRUE(watcher.take().paths[0].contains("n1/n2/new.txt"));

  // Inside an ignored directory nothing is watched; the force-added file's
  // directory is watched all the same.
  r.write("build/deep/out.txt", "ignored\n");
  EXPECT_TRUE(watcher.take().empty());
  r.write("build/forced.txt", "still tracked\n");
  EXPECT_TRUE(watcher.take().paths[0].contains("build/forced.txt"));

  // Git's own writes are reported against the Git directory, apart.
  r.write("a.txt", "to be staged\n");
  (void)watcher.take();
  r.git({"add", "a.txt"});
  const auto staged = watcher.take();
  EXPECT_TRUE(staged.paths[0].empty());
  EXPECT_TRUE(staged.paths[1].contains("index"));

  // A directory moved away is reported, and no longer under its old name.
  fs::rename(r.path() / "n1", r.path() / "m1");
  const auto moved = watcher.take();
  EXPECT_TRUE(moved.paths[0].contains("n1"));
  EXPECT_TRUE(moved.paths[0].contains("m1"));
  r.write("m1/n2/new.txt", "z\n");
  EXPECT_TRUE(watcher.take().paths[0].contains("m1/n2/new.txt"));
}

TEST(Watcher, ADirectoryBeyondTheWatchLimitIsStillReportedAndWatchingTurnsIncomplete) {
  const TempRepo r = start_repository();
  auto plan = repo::watch_plan(r.str());
  ASSERT_TRUE(plan);
  const auto trees = [&] { return std::vector<watch::Tree>{{plan->work_tree, plan->skip_work_tree}}; };
  const std::size_t needed = watch::Watcher::start(trees())->watch_count();

  const auto refused = watch::Watcher::start(trees(), needed - 1);
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().limit_reached);
  EXPECT_EQ(refused.error().error.message(), watch::limit_reason());

  auto watcher = watch::Watcher::start(trees(), needed);
  ASSERT_TRUE(watcher);
  r.write("later/file.txt", "x\n");
  const auto changes = watcher->take();
  EXPECT_TRUE(changes.paths[0].contains("later"));
  EXPECT_EQ(watcher->incomplete(), watch::limit_reason());
}

}  // namespace
