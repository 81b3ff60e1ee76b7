// Merges, reverts and cherry-picks, each run on one repository and by git on
// an identical copy of it: the commits made (trees, parents, messages,
// identities), or the state a conflict stops in, must come out the same, and
// so must the hooks that ran. A refusal changes nothing.

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "repo/merge_pick.hpp"
#include "support/repo_builder.hpp"
#include "support/sandbox.hpp"

namespace {

namespace fs = std::filesystem;
using testsupport::TempRepo;

// Strips every trailing newline, so git output such as a ref name or an object id compares without
// its line end; a string of only newlines becomes empty.
std::string trim_nl(std::string s) {
  while (!s.empty() && s.back() == '\n') s.pop_back();
  return s;
}

// Shows a file under .git by name with its bytes, or marks it absent, so a picture tells a missing
// state file from an empty one.
std::string git_file(const TempRepo& r, const std::string& name) {
  const fs::path path = r.path() / ".git" / name;
  if (!fs::exists(path)) return name + ": absent\n";
  std::ifstream in(path, std::ios::binary);
  return name + ":\n" + std::string(std::istreambuf_iterator<char>(in), {});
}

// The author date "topic work" was made with, far from any test's clock.
constexpr const char* kTopicDate = "981173106 +0000";

// Everything the operations may change, as git reports it. Commits are shown
// by content: their ids differ by the second they were made, and so does an
// author date, which shows only when it is the one a pick must keep.
std::string picture(const TempRepo& r) {
  // The output is taken whatever the exit code, so on a detached HEAD, where symbolic-ref fails
  // quietly, the line reads "HEAD " with no name.
  std::string out = "HEAD " + trim_nl(r.git_result({"symbolic-ref", "-q", "HEAD"}).out) + "\n";
  // An unborn branch has no log to show.
  for (std::string line : testsupport::lines_of(
           r.git_result({"log", "-3", "--date=raw",
                         "--format=tree %T parents %P%nauthor %an <%ae> %ad%ncommitter %cn <%ce>%n%B--"})
               .out)) {
    if (line.starts_with("author ") && !line.ends_with(kTopicDate)) line = line.substr(0, line.rfind('>') + 1);
    out += line + "\n";
  }
  // Only tags and remote-tracking refs are listed with ids. Branches would point at commits whose
  // ids differ by the second, so their content is shown through the log instead.
  out += r.git({"for-each-ref", "--format=%(refname) %(objectname)", "refs/tags", "refs/remotes"});
  // The stage numbers in ls-files -s show the conflict entries a stopped merge, revert or pick
  // leaves in the index.
  out += r.git({"ls-files", "-s"});
  out += r.git({"status", "--porcelain", "--untracked-files=all"});
  // Each tracked path's work-tree bytes, or "<absent>" when the index still lists a path that is
  // gone from disk.
  for (const std::string& path : testsupport::lines_of(r.git({"ls-files"})))
    out += path + ":\n" + (r.exists(path) ? r.read(path) : "<absent>\n");
  // These are the files git writes while a merge, revert or pick is stopped, and ORIG_HEAD, which
  // a merge sets. Each must match git's byte for byte or be absent on both sides.
  for (const char* name : {"ORIG_HEAD", "MERGE_HEAD", "CHERRY_PICK_HEAD", "REVERT_HEAD", "MERGE_MSG", "MERGE_MODE"})
    out += git_file(r, name);
  // The hook log exists only once some hook has run. It lives beside the repository, not in it, so
  // it never shows in status.
  if (std::ifstream log(r.str() + ".hooks", std::ios::binary); log)
    out += "hooks:\n" + std::string(std::istreambuf_iterator<char>(log), {});
  return out;
}

// Every hook these commands may run notes its name and arguments in a file
// beside the repository.
void log_hooks(const TempRepo& r) {
  for (const char* hook : {"pre-commit", "prepare-commit-msg", "commit-msg", "post-commit", "pre-merge-commit",
                           "post-merge"}) {
    const std::string rel = std::string(".git/hooks/") + hook;
    // The script finds the top level when it runs, so the copy made for git logs beside the copy
    // and not beside the original repository.
    r.write(rel, std::string("#!/bin/sh\necho ") + hook + " \"$@\" >> \"$(git rev-parse --show-toplevel).hooks\"\n");
    // Git skips a hook that is not executable, so without this the hooks would never run or log
    // anything.
    fs::permissions(r.path() / rel, fs::perms::owner_all, fs::perm_options::add);
  }
}

// main: a.txt "1 2 3" then "1 M 3 4" (commit "main work"); behind: the
// first commit; topic from it: b.txt (commit "topic work", another author);
// clash from it: a.txt "1 X 3", which meets main's line; ahead: main plus
// c.txt.
TempRepo sample() {
  // Topic, clash and behind are cut at "first" before main moves on, and ahead is cut at "main
  // work". The function ends back on main, so every case starts there unless its prepare step
  // checks out another branch.
  TempRepo r;
  r.commit_file("a.txt", "1\n2\n3\n", "first");
  r.git({"branch", "topic"});
  r.git({"branch", "clash"});
  r.git({"branch", "behind"});
  r.commit_file("a.txt", "1\nM\n3\n4\n", "main work\n\nwith a body");
  r.git({"branch", "ahead"});
  r.git({"checkout", "-q", "topic"});
  r.write("b.txt", "topic\n");
  r.git({"add", "b.txt"});
  // The -c options and --date give "topic work" another identity and a fixed author date. A
  // cherry-pick must carry both over, and picture keeps that date visible.
  r.git({"-c", "user.name=Topic Author", "-c", "user.email=topic@example.com", "commit", "-q", "-m",
         "topic work", std::string("--date=") + kTopicDate});
  r.git({"checkout", "-q", "clash"});
  r.commit_file("a.txt", "1\nX\n3\n", "clash work");
  r.git({"checkout", "-q", "ahead"});
  r.commit_file("c.txt", "c\n", "ahead work");
  r.git({"checkout", "-q", "main"});
  return r;
}

struct Case {
  const char* name;
  std::function<void(const TempRepo&)> prepare;  // on the sample, before the copy
  // Takes the repository's path and returns our status line. For a refusal, the error's message is
  // what gets compared.
  std::function<util::Result<std::string>(const std::string& path)> ours;
  // Run on the copy. An empty command is used only for refusals that git is not asked to confirm.
  std::vector<std::string> git;  // the same by git (which may stop on conflicts)
  const char* said;              // the start of our status line, or of our refusal
  // When set, the case passes only if ours fails and leaves the picture, every ref and the index
  // exactly as they were.
  bool refused = false;
};

// For each case: build a fresh sample, prepare it, copy it for git, then run ours on one side and
// git on the other and compare the two pictures.
void run_cases(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempRepo ours = sample();
    if (c.prepare) c.prepare(ours);
    // The copy is made after prepare so both sides start identical. The hook log lies outside the
    // repository, so it is copied separately to start both logs alike.
    TempRepo theirs = TempRepo::copy_of(ours, "oracle");
    if (fs::exists(ours.str() + ".hooks")) fs::copy_file(ours.str() + ".hooks", theirs.str() + ".hooks");
    const std::string before = picture(ours);
    // The ref list adds the branches that picture leaves out, so a refusal that moved a branch is
    // caught.
    const std::string refs_before = ours.git({"for-each-ref"});
    const auto state_before = testsupport::RepoState::of(ours);
    const auto done = c.ours(ours.str());
    // Holds either the success line or the error message, so said is checked against whichever
    // came out.
    const std::string text = done ? *done : done.error().message();
    // Only the first size(said) characters are compared, so said is a prefix. For example,
    // "Reverted " matches whatever commit follows it.
    EXPECT_EQ(text.substr(0, std::string(c.said).size()), c.said) << text;
    if (c.refused) {
      if (done) {
        ADD_FAILURE() << "not refused";
        continue;
      }
      EXPECT_EQ(picture(ours), before) << "a refusal changes nothing";
      EXPECT_EQ(ours.git({"for-each-ref"}), refs_before);
      EXPECT_TRUE(testsupport::RepoState::of(ours) == state_before) << "the index is untouched, byte for byte";
      // Git runs here only to show that it refuses too; an empty command skips this check.
      if (!c.git.empty()) {
        const auto git = theirs.git_result(c.git);
        EXPECT_NE(git.exit_code, 0) << "git refuses as well";
      }
      continue;
    }
    // Every case runs, whichever fails.
    if (!done) {
      ADD_FAILURE() << done.error().chain();
      continue;
    }
    (void)theirs.git_result(c.git);
    EXPECT_EQ(picture(ours), picture(theirs));
  }
}

util::Result<std::string> merge(const std::string& p, const char* name) { return repo::merge_branch(p, name); }

TEST(MergePick, EachMatchesGitOrIsRefusedAsGitRefusesIt) {
  // Returns a prepare step that checks out the given branch.
  const auto on = [](const char* branch) {
    return [branch](const TempRepo& r) { r.git({"checkout", "-q", branch}); };
  };
  const std::vector<Case> cases = {
      {"merge: fast-forward", on("behind"), [](auto p) { return merge(p, "main"); }, {"merge", "-q", "main"},
       "Fast-forwarded to main"},
      {"merge: a merge commit on main", nullptr, [](auto p) { return merge(p, "topic"); },
       {"merge", "-q", "--no-edit", "topic"}, "Merged topic into main"},
      {"merge: a merge commit on another branch, with the hooks",
       [&](const TempRepo& r) {
         on("clash")(r);
         log_hooks(r);
       },
       [](auto p) { return merge(p, "topic"); }, {"merge", "-q", "--no-edit", "topic"}, "Merged topic into clash"},
      {"merge: of a remote-tracking branch",
       [](const TempRepo& r) { r.git({"update-ref", "refs/remotes/origin/topic", "topic"}); },
       [](auto p) { return merge(p, "origin/topic"); }, {"merge", "-q", "--no-edit", "origin/topic"},
       "Merged origin/topic into main"},
      {"merge: merge.ff false makes a commit", [](const TempRepo& r) { r.git({"config", "merge.ff", "false"}); },
       [](auto p) { return merge(p, "ahead"); }, {"merge", "-q", "--no-edit", "ahead"}, "Merged ahead into main"},
      {"merge: conflicts stop as git stops", nullptr, [](auto p) { return merge(p, "clash"); },
       {"merge", "-q", "--no-edit", "clash"}, "Merging clash stopped on conflicts in a.txt"},
      {"merge: already up to date", on("ahead"), [](auto p) { return merge(p, "main"); }, {"merge", "-q", "main"},
       "Already up to date."},
      {"merge: unknown name", nullptr, [](auto p) { return merge(p, "nope"); }, {"merge", "nope"},
       "merge: nope - not something we can merge", true},
      {"merge: fast-forward over a changed file", [](const TempRepo& r) {
         // On behind, a.txt differs from HEAD and the fast-forward to main would rewrite it, so
         // the merge must refuse.
         r.git({"checkout", "-q", "behind"});
         r.write("a.txt", "local\n");
       },
       [](auto p) { return merge(p, "main"); }, {"merge", "main"}, "merge would overwrite local changes to a.txt",
       true},
      {"merge: over a changed file", [](const TempRepo& r) { r.write("a.txt", "local\n"); },
       [](auto p) { return merge(p, "clash"); }, {"merge", "--no-edit", "clash"},
       "merge would overwrite local changes to a.txt", true},
      {"merge: over an untracked file in the way", [](const TempRepo& r) { r.write("b.txt", "mine\n"); },
       [](auto p) { return merge(p, "topic"); }, {"merge", "--no-edit", "topic"},
       "merge would overwrite local changes to b.txt", true},
      {"merge: with staged changes",
       [](const TempRepo& r) {
         // Topic never touches z.txt, yet a staged change alone is enough for the merge to refuse.
         r.write("z.txt", "z\n");
         r.git({"add", "z.txt"});
       },
       [](auto p) { return merge(p, "topic"); }, {"merge", "--no-edit", "topic"},
       "merge would overwrite local changes to z.txt", true},
      {"merge: during a merge",
       [](const TempRepo& r) { (void)r.git_result({"merge", "-q", "--no-edit", "clash"}); },
       [](auto p) { return merge(p, "topic"); }, {"merge", "--no-edit", "topic"}, "cannot merge while a merge",
       true},
      {"merge: unrelated local change stays", [](const TempRepo& r) { r.write("a.txt", "1\nM\n3\n4\nlocal\n"); },
       [](auto p) { return merge(p, "topic"); }, {"merge", "-q", "--no-edit", "topic"}, "Merged topic into main"},

      {"revert: clean, with the hooks", log_hooks, [](auto p) { return repo::revert_commit(p, "main"); },
       {"revert", "--no-edit", "main"}, "Reverted "},
      {"revert: on a detached HEAD",
       [](const TempRepo& r) { r.git({"checkout", "-q", "--detach", "ahead"}); },
       [](auto p) { return repo::revert_commit(p, "ahead~1"); }, {"revert", "--no-edit", "ahead~1"}, "Reverted "},
      {"revert: conflicts stop as git stops", on("clash"), [](auto p) { return repo::revert_commit(p, "main"); },
       {"revert", "--no-edit", "main"}, "Reverting "},
      {"revert: a merge commit",
       [](const TempRepo& r) { r.git({"merge", "-q", "--no-edit", "topic"}); },
       [](auto p) { return repo::revert_commit(p, "HEAD"); }, {"revert", "--no-edit", "HEAD"},
       "cannot revert merge commit", true},
      {"revert: over a changed file", [](const TempRepo& r) { r.write("a.txt", "local\n"); },
       [](auto p) { return repo::revert_commit(p, "main"); }, {"revert", "--no-edit", "main"},
       "revert would overwrite local changes to a.txt", true},
      {"revert: a change that is not there",
       on("topic"), [](auto p) { return repo::revert_commit(p, "ahead"); }, {}, "reverting ", true},

      {"cherry-pick: clean keeps the author, with the hooks",
       [](const TempRepo& r) { log_hooks(r); },
       [](auto p) { return repo::cherry_pick_commit(p, "topic"); }, {"cherry-pick", "topic"}, "Cherry-picked "},
      {"cherry-pick: conflicts stop as git stops", nullptr,
       [](auto p) { return repo::cherry_pick_commit(p, "clash"); }, {"cherry-pick", "clash"}, "Cherry-picking "},
      {"cherry-pick: with staged changes",
       [](const TempRepo& r) {
         // Topic changes only b.txt, so the refusal comes from the staged a.txt itself and not
         // from any overlap.
         r.write("a.txt", "staged\n");
         r.git({"add", "a.txt"});
       },
       [](auto p) { return repo::cherry_pick_commit(p, "topic"); }, {"cherry-pick", "topic"},
       "cherry-pick would overwrite local changes to a.txt", true},
      {"cherry-pick: an unborn branch",
       [](const TempRepo& r) { r.git({"checkout", "-q", "--orphan", "fresh"}); },
       [](auto p) { return repo::cherry_pick_commit(p, "topic"); }, {}, "cannot cherry-pick: the branch", true},
  };
  run_cases(cases);
}

// Once the conflict is resolved, committing (as the changes screen does)
// finishes the operation; the state git's own commit clears is gone.
TEST(MergePick, AStoppedMergeShowsAsInProgressForTheChangesScreen) {
  TempRepo r = sample();
  // A stop on conflicts comes back as a success, the same way the cases' status line reports it,
  // so this assertion passes.
  ASSERT_TRUE(repo::merge_branch(r.str(), "clash"));
  EXPECT_EQ(trim_nl(r.git({"rev-parse", "MERGE_HEAD"})), trim_nl(r.git({"rev-parse", "clash"})));
  EXPECT_EQ(r.read("a.txt"), "1\n<<<<<<< HEAD\nM\n=======\nX\n>>>>>>> clash\n3\n4\n");
  r.write("a.txt", "resolved\n");
  r.git({"add", "a.txt"});
  // With --no-edit, git takes MERGE_MSG as the message and MERGE_HEAD as the second parent; the
  // next check proves both were left as git expects.
  r.git({"commit", "-q", "--no-edit"});
  // HEAD^1 is read after the commit, so it names main's commit from before the merge.
  EXPECT_EQ(r.git({"log", "-1", "--format=%s %P"}),
            "Merge branch 'clash' " + trim_nl(r.git({"rev-parse", "HEAD^1"})) + " " +
                trim_nl(r.git({"rev-parse", "clash"})) + "\n");
}

}  // namespace
