// Tags, branches at a commit, renames, upstreams and a detached check-out,
// each run on one repository and by git on an identical copy of it: the refs,
// configuration, HEAD, index and files must come out the same.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "repo/branches.hpp"
#include "repo/ref_operations.hpp"
#include "support/repo_builder.hpp"
#include "support/sandbox.hpp"

namespace {

using testsupport::TempRepo;

// Strips every trailing newline so git's one-line outputs join into a single line; an empty string
// stays empty.
std::string trim_nl(std::string s) {
  while (!s.empty() && s.back() == '\n') s.pop_back();
  return s;
}

// What the operations may change, as git reports it, and the tracked files'
// bytes. Tag objects are shown without their tagger line's time, which
// differs by the second they ran.
std::string picture(const TempRepo& r) {
  // symbolic-ref prints nothing on a detached HEAD, so that case leaves only the commit id. An
  // attached HEAD gives e.g. "HEAD refs/heads/main <id>", so detaching shows up as a difference.
  std::string out = "HEAD " + trim_nl(r.git_result({"symbolic-ref", "-q", "HEAD"}).out) + " " +
                    trim_nl(r.git({"rev-parse", "HEAD"})) + "\n";
  // %(*objectname) is the object an annotated tag peels to and is empty for other refs, so a tag's
  // target is compared as well as the tag itself.
  out += r.git({"for-each-ref", "--format=%(refname) %(objecttype) %(*objectname) %(objectname)"});
  // Only annotated tags have a tag object to print; lightweight ones list as type commit and are
  // skipped by the check below.
  for (const std::string& line : testsupport::lines_of(
           r.git({"for-each-ref", "--format=%(refname) %(objecttype)", "refs/tags"}))) {
    if (!line.ends_with(" tag")) continue;
    // The ref name is everything before the first space, e.g. "refs/tags/v0" from "refs/tags/v0
    // tag".
    const std::string tag = line.substr(0, line.find(' '));
    // A tagger line is cut just after the closing '>' of the e-mail, dropping timestamp and zone.
    // Every other line of the tag object, message included, is kept verbatim, so message clean-up
    // is compared.
    for (const std::string& field : testsupport::lines_of(r.git({"cat-file", "tag", tag})))
      out += field.starts_with("tagger ") ? field.substr(0, field.rfind('>') + 1) + "\n" : field + "\n";
  }
  // git_result is used because config exits non-zero when no branch.* key is set at all. That case
  // adds nothing instead of failing the test.
  out += r.git_result({"config", "--local", "--get-regexp", "^branch\\."}).out;
  out += r.git({"ls-files", "-s"});
  // Untracked files are listed one by one, so a checkout that drops or moves them differs from
  // git's.
  out += r.git({"status", "--porcelain", "--untracked-files=all"});
  // For each path in the index, the work-tree bytes follow, or "<absent>" for a deleted file.
  // Edits that never reached the index are compared too.
  for (const std::string& path : testsupport::lines_of(r.git({"ls-files"})))
    out += path + ":\n" + (r.exists(path) ? r.read(path) : "<absent>\n");
  return out;
}

// A main with two commits, a branch "topic" a commit ahead of main's first
// one, a remote "origin" with its remote-tracking "origin/main" and
// "origin/topic" (git tracks only what a remote's fetch refspec maps), and an
// annotated tag.
TempRepo sample() {
  // After this, main is at "second" with HEAD on it, and topic is one commit past "first".
  // origin/main is one behind main, origin/topic equals topic, and v0 tags main~1.
  TempRepo r;
  r.commit_file("a.txt", "one\n", "first");
  r.git({"branch", "topic"});
  r.commit_file("a.txt", "two\n", "second");
  r.git({"checkout", "-q", "topic"});
  r.commit_file("b.txt", "topic\n", "topic work");
  r.git({"checkout", "-q", "main"});
  r.git({"remote", "add", "origin", "https://example.invalid/sample.git"});
  // update-ref writes the remote-tracking refs directly, without any fetch.
  r.git({"update-ref", "refs/remotes/origin/main", "main~1"});
  r.git({"update-ref", "refs/remotes/origin/topic", "topic"});
  r.git({"tag", "-a", "-m", "old", "v0", "main~1"});
  return r;
}

// One operation compared with git. With a null refusal, ours must succeed and leave the same
// picture as git's command on the copy. Otherwise ours must fail with a message starting with
// refusal and change nothing.
struct Case {
  const char* name;
  std::function<void(const TempRepo&)> prepare;  // on the sample, before the copy
  // Runs our operation on the repository at the given path and returns its success or error.
  std::function<util::Result<void>(const std::string& path)> ours;
  std::vector<std::string> git;  // the same by git; empty: git refuses too
  const char* refusal;           // the start of our refusal, when we refuse
};

// Each case runs on its own fresh sample and copy. A failing case is reported and skipped, so
// later cases still run.
void run_cases(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh sample per case keeps one case's changes out of the next.
    TempRepo ours = sample();
    if (c.prepare) c.prepare(ours);
    // The copy is taken after prepare, so git starts from exactly the prepared state ours does.
    TempRepo theirs = TempRepo::copy_of(ours, "oracle");
    // Both snapshots are taken before our operation, so a refusal can be checked against them
    // afterwards.
    const std::string before = picture(ours);
    const auto state_before = testsupport::RepoState::of(ours);
    const auto done = c.ours(ours.str());
    // A refusal case that succeeds is a failure in itself; nothing else is checked for it.
    if (c.refusal != nullptr) {
      if (done) {
        ADD_FAILURE() << "not refused";
        continue;
      }
      // Only the prefix is compared, so our message may go on after it. For example, "tag 'v9' not
      // found." checks the first 19 characters.
      EXPECT_EQ(done.error().message().substr(0, std::string(c.refusal).size()), c.refusal);
      EXPECT_EQ(picture(ours), before) << "a refusal changes nothing";
      EXPECT_TRUE(testsupport::RepoState::of(ours) == state_before) << "the index is untouched, byte for byte";
      // With no git command, git is not run at all for this case.
      if (!c.git.empty()) {
        EXPECT_NE(theirs.git_result(c.git).exit_code, 0) << "git refuses as well";
      }
      continue;
    }
    // Every case runs, whichever fails.
    if (!done) {
      // chain() gives the whole cause list, not just the top message.
      ADD_FAILURE() << done.error().chain();
      continue;
    }
    // git's command runs on the copy only after ours succeeded, so both pictures follow the same
    // change.
    theirs.git(c.git);
    EXPECT_EQ(picture(ours), picture(theirs));
  }
}

// Each case names what it checks. Success cases must leave the same picture as git; refusals must
// match the refusal's start and also fail in git when a command is given.
TEST(RefOperations, EachMatchesGitOrIsRefusedAsGitRefusesIt) {
  const std::vector<Case> cases = {
      {"branch at a commit",
       nullptr,
       [](const std::string& p) { return repo::create_branch_at(p, "fix/one", "main~1"); },
       {"branch", "fix/one", "main~1"},
       nullptr},
      {"branch at a tag's commit",
       nullptr,
       [](const std::string& p) { return repo::create_branch_at(p, "from-tag", "v0"); },
       {"branch", "from-tag", "v0"},
       nullptr},
      {"branch that exists",
       nullptr,
       [](const std::string& p) { return repo::create_branch_at(p, "topic", "main"); },
       {"branch", "topic", "main"},
       "a branch named 'topic' already exists"},
      {"branch at nothing",
       nullptr,
       [](const std::string& p) { return repo::create_branch_at(p, "x", "no-such-rev"); },
       {"branch", "x", "no-such-rev"},
       "not a valid object name: 'no-such-rev'"},
      {"lightweight tag",
       nullptr,
       [](const std::string& p) { return repo::create_tag(p, "v1", "main~1", ""); },
       {"tag", "v1", "main~1"},
       nullptr},
      {"annotated tag, message cleaned up as git's",
       nullptr,
       [](const std::string& p) { return repo::create_tag(p, "v1", "main", "Release  \n\n\n# note\nbody"); },
       {"tag", "-a", "-m", "Release  \n\n\n# note\nbody", "v1", "main"},
       nullptr},
      {"annotated tag of only white space",
       nullptr,
       [](const std::string& p) { return repo::create_tag(p, "v1", "main", "  "); },
       {"tag", "-a", "-m", "  ", "v1", "main"},
       nullptr},
      {"tag that exists",
       nullptr,
       [](const std::string& p) { return repo::create_tag(p, "v0", "main", ""); },
       {"tag", "v0", "main"},
       "tag 'v0' already exists"},
      {"delete tag",
       nullptr,
       [](const std::string& p) { return repo::delete_tag(p, "v0"); },
       {"tag", "-d", "v0"},
       nullptr},
      {"delete missing tag",
       nullptr,
       [](const std::string& p) { return repo::delete_tag(p, "v9"); },
       {"tag", "-d", "v9"},
       "tag 'v9' not found."},
      {"rename another branch with its upstream, its settings where they stood",
       [](const TempRepo& r) {
         // Both branches get upstreams, so renaming topic must move only branch.topic.* and leave
         // main's keys where they stood.
         r.git({"branch", "--set-upstream-to=origin/topic", "topic"});
         r.git({"branch", "--set-upstream-to=origin/main", "main"});
       },
       [](const std::string& p) { return repo::rename_branch(p, "topic", "feature/topic"); },
       {"branch", "-m", "topic", "feature/topic"},
       nullptr},
      {"rename the current branch with its upstream",
       [](const TempRepo& r) {
         // The description shares main's config section with the tracking keys, so the whole
         // section, not only remote and merge, is compared after the rename.
         r.git({"branch", "--set-upstream-to=origin/main", "main"});
         r.git({"config", "branch.main.description", "the trunk"});
       },
       [](const std::string& p) { return repo::rename_branch(p, "main", "trunk"); },
       {"branch", "-m", "main", "trunk"},
       nullptr},
      {"rename onto an existing branch",
       nullptr,
       [](const std::string& p) { return repo::rename_branch(p, "topic", "main"); },
       {"branch", "-m", "topic", "main"},
       "a branch named 'main' already exists"},
      {"rename a missing branch",
       nullptr,
       [](const std::string& p) { return repo::rename_branch(p, "nope", "other"); },
       {"branch", "-m", "nope", "other"},
       "No branch named 'nope'."},
      {"set upstream",
       nullptr,
       [](const std::string& p) { return repo::set_upstream(p, "topic", "origin/topic"); },
       {"branch", "--set-upstream-to=origin/topic", "topic"},
       nullptr},
      {"set a local upstream",
       nullptr,
       [](const std::string& p) { return repo::set_upstream(p, "topic", "main"); },
       {"branch", "--set-upstream-to=main", "topic"},
       nullptr},
      {"replace an upstream, other settings between",
       [](const TempRepo& r) {
         // config --get-regexp lists keys in file order. The picture therefore also checks where
         // the replaced remote and merge lines land relative to this description.
         r.git({"branch", "--set-upstream-to=origin/topic", "topic"});
         r.git({"config", "branch.topic.description", "work"});
       },
       [](const std::string& p) { return repo::set_upstream(p, "topic", "main"); },
       {"branch", "--set-upstream-to=main", "topic"},
       nullptr},
      {"set upstream where branch.autoSetupRebase asks for rebasing",
       [](const TempRepo& r) { r.git({"config", "branch.autoSetupRebase", "local"}); },
       [](const std::string& p) { return repo::set_upstream(p, "topic", "main"); },
       {"branch", "--set-upstream-to=main", "topic"},
       nullptr},
      {"upstream no remote fetches into",
       [](const TempRepo& r) { r.git({"update-ref", "refs/remotes/elsewhere/main", "main"}); },
       [](const std::string& p) { return repo::set_upstream(p, "main", "elsewhere/main"); },
       {"branch", "--set-upstream-to=elsewhere/main", "main"},
       "cannot set up tracking information; starting point 'elsewhere/main' is not a branch"},
      {"unset an upstream that is gone",
       [](const TempRepo& r) {
         // The upstream is recorded, then its remote-tracking ref is deleted, so unsetting must
         // work from configuration alone.
         r.git({"branch", "--set-upstream-to=origin/topic", "topic"});
         r.git({"update-ref", "-d", "refs/remotes/origin/topic"});
       },
       [](const std::string& p) { return repo::set_upstream(p, "topic", ""); },
       {"branch", "--unset-upstream", "topic"},
       nullptr},
      {"unset upstream",
       [](const TempRepo& r) { r.git({"branch", "--set-upstream-to=origin/main", "main"}); },
       [](const std::string& p) { return repo::set_upstream(p, "main", ""); },
       {"branch", "--unset-upstream", "main"},
       nullptr},
      {"unset where there is none",
       nullptr,
       [](const std::string& p) { return repo::set_upstream(p, "main", ""); },
       {"branch", "--unset-upstream", "main"},
       "Branch 'main' has no upstream information"},
      {"upstream that does not exist",
       nullptr,
       [](const std::string& p) { return repo::set_upstream(p, "main", "origin/nope"); },
       {"branch", "--set-upstream-to=origin/nope", "main"},
       "the requested upstream branch 'origin/nope' does not exist"},
      {"upstream of a missing branch",
       nullptr,
       [](const std::string& p) { return repo::set_upstream(p, "nope", "origin/main"); },
       {"branch", "--set-upstream-to=origin/main", "nope"},
       "branch 'nope' does not exist"},
      {"detached check-out of a branch's commit",
       nullptr,
       [](const std::string& p) { return repo::checkout_branch(p, "topic", repo::Detach::Yes); },
       {"checkout", "-q", "--detach", "topic"},
       nullptr},
      {"detached check-out carries unrelated local changes",
       [](const TempRepo& r) {
         // Neither n.txt nor u.txt exists in HEAD or main~1. The checkout has no reason to touch
         // them, and both the staged and the untracked file must come through as git leaves them.
         r.write("n.txt", "staged\n");
         r.git({"add", "n.txt"});
         r.write("u.txt", "untracked\n");
       },
       [](const std::string& p) { return repo::checkout_branch(p, "main~1", repo::Detach::Yes); },
       {"checkout", "-q", "--detach", "main~1"},
       nullptr},
      // git carries a file whose staged content already is the target's;
      // libgit2's safe check-out sees only the work tree differ from HEAD, so
      // this is refused (nothing changed) rather than carried.
      {"detached check-out over a change that already is the target's",
       [](const TempRepo& r) {
         // a.txt is staged at main~1's content and then changed in the work tree. The index
         // already matches the target while the work tree differs from both.
         r.git({"checkout", "-q", "main~1", "--", "a.txt"});
         r.write("a.txt", "one\nmore\n");
       },
       [](const std::string& p) { return repo::checkout_branch(p, "main~1", repo::Detach::Yes); },
       {},
       "checkout would overwrite local changes to a.txt"},
      {"detached check-out over local changes",
       [](const TempRepo& r) { r.write("a.txt", "edited\n"); },
       [](const std::string& p) { return repo::checkout_branch(p, "main~1", repo::Detach::Yes); },
       {"checkout", "-q", "--detach", "main~1"},
       "checkout would overwrite local changes to a.txt"},
  };
  run_cases(cases);
}

// Names git's check-ref-format refuses are refused with git's reason, before
// anything is looked up; the names git takes are taken.
TEST(RefOperations, NamesAreJudgedAsGitJudgesThem) {
  // Each name is judged by git's check-ref-format on a real repository and compared with both of
  // our checks, including the exact refusal text.
  TempRepo r;
  r.commit_file("a.txt", "a\n", "first");
  // The list mixes names the format check rejects, a leading dash, HEAD, the empty name, and ones
  // it accepts, including non-ASCII.
  for (const std::string name : {"a..b", "-x", "x.lock", "a b", "", "a/", "a~b", "@{x", "HEAD", "ok/name", "v1.0",
                                 "Ünïcode"}) {
    SCOPED_TRACE(name);
    // For a branch, a name starting with '-' or equal to HEAD counts as refused even when
    // check-ref-format --branch accepts it.
    const bool git_branch_ok = r.git_result({"check-ref-format", "--branch", name}).exit_code == 0 &&
                               !name.starts_with('-') && name != "HEAD";
    // Tags are checked as full refs under refs/tags/, so HEAD is not excluded here as it is for
    // branches; only a leading dash is.
    const bool git_tag_ok =
        r.git_result({"check-ref-format", "refs/tags/" + name}).exit_code == 0 && !name.starts_with('-');
    const auto branch = repo::check_branch_name(name);
    EXPECT_EQ(static_cast<bool>(branch), git_branch_ok);
    if (!branch) {
      // The branch message has no closing period; the tag message below ends with one.
      EXPECT_EQ(branch.error().message(), "'" + name + "' is not a valid branch name");
    }
    const auto tag = repo::check_tag_name(name);
    EXPECT_EQ(static_cast<bool>(tag), git_tag_ok);
    if (!tag) {
      EXPECT_EQ(tag.error().message(), "'" + name + "' is not a valid tag name.");
    }
  }
}

}  // namespace
