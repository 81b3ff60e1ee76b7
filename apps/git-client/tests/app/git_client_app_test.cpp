// Drives a real application object over real repositories, the way the window
// does: construction from the environment, keys, presses on the regions that
// painting would have recorded, and the repository judged with git.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <vector>
#include <filesystem>

#include "app/catalogue.hpp"
#include "app/git_client_app.hpp"
#include "host/state.hpp"
#include "host/theme.hpp"
#include "repo/demo.hpp"
#include "support/app_state.hpp"
#include "support/repo_builder.hpp"
#include "support/sandbox.hpp"
#include "support/transports.hpp"
#include "support/unreadable_repos.hpp"

using app::testing::StateAccess;

namespace {

using app::GitClientApp;
using app::InputId;
using draw::Screen;
using host::ui::Key;
using host::ui::KeyEvent;
using host::ui::PointerEvent;
using host::ui::Rect;
using repo::ChangeArea;
using testsupport::ScopedEnv;
using testsupport::TempRepo;

using CleanEnv = testsupport::ClientEnvironment;

// Each app is built while GIT_CLIENT_REPO names `r`; the variable is held by a ScopedEnv local to
// this call, so only the construction reads it. Layout then gives the app an 800-tall window of
// the chosen width with the dark theme, as a window's first frame would.
std::unique_ptr<GitClientApp> open_app(const TempRepo& r, float width = 1280) {
  ScopedEnv repo("GIT_CLIENT_REPO", r.str().c_str());
  auto a = std::make_unique<GitClientApp>();
  a->layout(Rect{0, 0, width, 800}, host::ui::Theme::dark());
  return a;
}

// Upper bound on any wait for the worker, so a worker that never ends fails the test instead of
// hanging it.
constexpr std::chrono::seconds kPatience{60};

// The frame that shows what the worker has read: waits for it to end, then
// lets the next frame take its result, as the window's would.
void show_what_was_read(GitClientApp& a) {
  // Apps without live reloading have no LiveReload, so its absence stops this helper before any
  // use of it; the wait only happens when a worker exists.
  app::LiveReload* live = StateAccess::live_reload(a);
  ASSERT_NE(live, nullptr);
  if (live->worker()) {
    ASSERT_TRUE(live->worker()->wait_until_done(kPatience)) << "the worker never ended";
  }
  // This frame takes the finished worker's result into the snapshot; afterwards nothing may still
  // be reading.
  a.update();
  EXPECT_FALSE(live->reading());
}

// A frame takes what the watcher saw and hands it to the worker; the next
// one shows the result.
void read_outside_changes(GitClientApp& a) {
  // Two frames are needed: this one passes the watcher's news to the worker, and
  // show_what_was_read waits and takes the result.
  a.update();
  show_what_was_read(a);
}

// Only the key is set; text, letter and modifiers stay at their defaults.
KeyEvent key(Key k) {
  KeyEvent e;
  e.key = k;
  return e;
}
// A one-character text also sets `letter`, so typed("2") carries both the text "2" and the letter
// '2'. Digit shortcuts and text inputs each see the field they read.
KeyEvent typed(const std::string& text) {
  KeyEvent e;
  e.text = text;
  if (text.size() == 1) e.letter = text[0];
  return e;
}
// `quick_repeat`: the press comes as the second of a double click.
void press_at(GitClientApp& a, const Rect& r, bool quick_repeat = false) {
  // Pressing at the centre keeps the press inside the recorded rectangle, whatever its size.
  PointerEvent e;
  e.kind = PointerEvent::Kind::Press;
  e.position = r.center();
  e.quick_repeat = quick_repeat;
  a.pointer(e);
}

// The app is pointed at a subdirectory and must find the work tree's root. Only a.txt counts as
// unstaged; sub/new.txt is untracked. The selection starts on the first unstaged entry.
TEST(GitClientApp, StartsOnTheRepositoryOfTheEnvironment) {
  CleanEnv env;
  TempRepo r;
  r.commit_file("a.txt", "a\n");
  r.write("a.txt", "b\n");
  r.write("sub/new.txt", "n\n");
  ScopedEnv repo_env("GIT_CLIENT_REPO", (r.path() / "sub").c_str());
  GitClientApp a;
  EXPECT_FALSE(a.no_repository());
  // The root path is reported with a trailing slash.
  EXPECT_EQ(a.root_path(), r.str() + "/");
  EXPECT_EQ(a.snapshot().unstaged.size(), 1u);
  EXPECT_EQ(a.selected_change(), (app::ChangeSelection{ChangeArea::Unstaged, 0}));
  EXPECT_EQ(a.screen(), Screen::Changes);
  // No layout has run yet, and the flap starts fully open.
  EXPECT_EQ(a.flap_openness(), 1.0f);
}

// Each row sets one variable on top of GIT_CLIENT_REPO, builds a fresh app, and checks what that
// value alone changes.
TEST(GitClientApp, EnvironmentRules) {
  CleanEnv env;
  TempRepo r;
  r.commit_file("a.txt", "a\n");
  ScopedEnv repo_env("GIT_CLIENT_REPO", r.str().c_str());
  struct Case {
    const char* name;
    const char* value;
    std::function<void(const GitClientApp&)> check;
  };
  const Case cases[] = {
      {"GIT_CLIENT_SAMPLE", "0", [](const GitClientApp& a) { EXPECT_TRUE(a.root_path()); }},
      {"GIT_CLIENT_SAMPLE", "", [](const GitClientApp& a) { EXPECT_TRUE(a.root_path()); }},
      {"GIT_CLIENT_SAMPLE", "\xff", [](const GitClientApp& a) { EXPECT_TRUE(a.root_path()); }},
      {"GIT_CLIENT_SAMPLE", "yes", [](const GitClientApp& a) {
         // Of the four sample values only "yes" swaps the real repository for the built-in sample,
         // which has no root path. The other three keep the repository.
         EXPECT_FALSE(a.root_path());
         EXPECT_EQ(a.snapshot().name, "renderer");
       }},
      {"GIT_CLIENT_SCREEN", "history", [](const GitClientApp& a) { EXPECT_EQ(a.screen(), Screen::History); }},
      {"GIT_CLIENT_SCREEN", "panels", [](const GitClientApp& a) { EXPECT_EQ(a.screen(), Screen::Branches); }},
      {"GIT_CLIENT_SCREEN", "branches", [](const GitClientApp& a) { EXPECT_EQ(a.screen(), Screen::Changes); }},
      {"GIT_CLIENT_SPLIT", "0", [](const GitClientApp& a) {
         // Even "0" turns side by side on for GIT_CLIENT_SPLIT, and it also asks for the settings
         // window at start.
         EXPECT_TRUE(a.settings().settings.side_by_side);
         EXPECT_TRUE(a.settings().start_settings_win);
       }},
      {"GIT_CLIENT_SPLIT", "", [](const GitClientApp& a) { EXPECT_TRUE(a.settings().settings.side_by_side); }},
      {"GIT_CLIENT_FLAP_OPEN", "0", [](const GitClientApp& a) { EXPECT_FALSE(a.flap_override()); }},
      {"GIT_CLIENT_FLAP_OPEN", "1",
       [](const GitClientApp& a) { EXPECT_EQ(a.flap_override(), app::FlapOverride::Open); }},
  };
  // SCOPED_TRACE labels any failure with name=value, because every row runs the same check code.
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + "=" + c.value);
    ScopedEnv var(c.name, c.value);
    GitClientApp a;
    c.check(a);
  }
  // Built after the loop with no variable set, this app shows that none of the rows' values
  // lingered. Both split settings are off by default.
  GitClientApp plain;
  EXPECT_FALSE(plain.settings().settings.side_by_side);
  EXPECT_FALSE(plain.settings().start_settings_win);
}

// A plain directory is no repository: the app opens anyway, with the path input prefilled, and
// waits for a typed path.
TEST(GitClientApp, NoRepositoryShowsTheCurrentDirectoryAndOpensATypedPath) {
  CleanEnv env;
  const auto plain = testsupport::make_temp_dir("plain");
  ScopedEnv repo_env("GIT_CLIENT_REPO", plain.c_str());
  GitClientApp a;
  EXPECT_TRUE(a.no_repository());
  EXPECT_FALSE(a.root_path());
  EXPECT_FALSE(a.input(app::InputId::RepositoryPath).text().empty());

  // The spaces around the path are trimmed, so the notice names the bare path.
  a.input(app::InputId::RepositoryPath).set_text("  " + plain.string() + "  ");
  a.open_repository_from_input();
  EXPECT_TRUE(a.no_repository());
  EXPECT_EQ(a.notice(), "No git repository at " + plain.string());

  TempRepo r;
  r.commit_file("a.txt", "a\n");
  r.write("b.txt", "b\n");
  a.input(app::InputId::RepositoryPath).set_text(r.str());
  // Enter in the focused path input opens the typed path, the same way open_repository_from_input
  // does.
  a.focus_input(InputId::RepositoryPath);
  a.key(key(Key::Enter));
  EXPECT_FALSE(a.no_repository());
  // A successful open clears the earlier "No git repository" notice.
  EXPECT_FALSE(a.notice());
  EXPECT_EQ(a.root_path(), r.str() + "/");
  EXPECT_EQ(a.snapshot().untracked.size(), 1u);
  // b.txt is the only change, so the first selection falls on the untracked list.
  EXPECT_EQ(a.selected_change().area, ChangeArea::Untracked);
}

TEST(GitClientApp, UnreadableRepositoryOpensWithItsReason) {
  CleanEnv env;
  // Each row builds a repository that git cannot read normally. It must still open at its root,
  // and show the row's reason instead of counting as no repository.
  for (const auto& row : testsupport::unreadable_repos()) {
    SCOPED_TRACE(row.name);
    const TempRepo r = row.make();
    r.write("sub/x.txt", "x\n");
    ScopedEnv repo_env("GIT_CLIENT_REPO", (r.path() / "sub").c_str());
    GitClientApp a;
    EXPECT_FALSE(a.no_repository());
    EXPECT_EQ(a.root_path(), r.str() + "/");
    EXPECT_EQ(a.snapshot().unreadable, row.message(r));
    // A reload gives the same reason and does not drop it.
    a.reload();
    EXPECT_EQ(a.snapshot().unreadable, row.message(r));
  }
}

TEST(GitClientApp, CommitFlowEndsOnHistoryWithAnEmptyInput) {
  CleanEnv env;
  TempRepo r;
  r.commit_file("a.txt", "a\n");
  r.write("a.txt", "changed\n");
  auto a = open_app(r);
  // Staging the one change gives the commit something to record.
  a->stage_file(ChangeArea::Unstaged, 0);
  ASSERT_EQ(a->snapshot().staged.size(), 1u);

  a->focus_input(InputId::CommitMessage);
  // Each character is typed separately while the input has focus.
  for (const char* ch : {"F", "i", "x", " ", "2"}) a->key(typed(ch));  // "2" types, it does not switch screens
  EXPECT_EQ(a->input(app::InputId::CommitMessage).text(), "Fix 2");
  EXPECT_EQ(a->screen(), Screen::Changes);
  // Plain Enter in the commit input commits.
  a->key(key(Key::Enter));

  // A successful commit moves to history, empties the input and drops its focus.
  EXPECT_EQ(a->screen(), Screen::History);
  EXPECT_EQ(a->input(app::InputId::CommitMessage).text(), "");
  EXPECT_FALSE(a->focused_input());
  // git itself confirms the commit's summary, not just the app's picture.
  EXPECT_EQ(r.git({"log", "-1", "--format=%s"}), "Fix 2\n");
  EXPECT_TRUE(a->snapshot().staged.empty());
  EXPECT_EQ(a->snapshot().commits.front().summary, "Fix 2");
}

// The window acts on the bytes of a name that is not UTF-8 and on both paths
// of a staged rename.
TEST(GitClientApp, RenamesAndNonUtf8NamesAreStagedAndUnstagedWhole) {
  CleanEnv env;
  TempRepo r;
  r.write("a.txt", "1\n2\n3\n4\n");
  // The file name holds a byte that is not UTF-8. git prints it quoted with an octal escape.
  r.write("caf\xE9.txt", "one\n");
  r.commit_all("base");
  // git mv stages the rename. The later edit to b.txt and the edit to the second file stay
  // unstaged, giving two unstaged entries.
  r.git({"mv", "a.txt", "b.txt"});
  r.write("b.txt", "1\n2\n3\n4\nx\n");
  r.write("caf\xE9.txt", "two\n");
  auto a = open_app(r);
  ASSERT_EQ(a->snapshot().staged.size(), 1u);
  EXPECT_EQ(a->snapshot().staged[0].old_path, "a.txt");
  ASSERT_EQ(a->snapshot().unstaged.size(), 2u);

  // Index 0 twice: each stage removes an entry from the unstaged list, so index 0 then names the
  // next file.
  a->stage_file(ChangeArea::Unstaged, 0);
  a->stage_file(ChangeArea::Unstaged, 0);
  EXPECT_EQ(a->notice(), std::nullopt);
  // The rename stays one staged entry, and the non-UTF-8 name was staged by its bytes.
  EXPECT_EQ(r.git({"status", "--porcelain"}), "R  a.txt -> b.txt\nM  \"caf\\351.txt\"\n");

  // Unstaging the rename by index 0 puts back both of its paths. a.txt shows as deleted and b.txt
  // as untracked, which proves both paths were acted on.
  a->unstage_file(0);
  a->unstage_file(0);
  EXPECT_EQ(r.git({"status", "--porcelain"}), " D a.txt\n M \"caf\\351.txt\"\n?? b.txt\n");
}

TEST(GitClientApp, MergeIsConcludedFromTheComposerWithGitsMessage) {
  CleanEnv env;
  TempRepo r;
  r.commit_file("f.txt", "base\n", "base");
  r.git({"checkout", "-q", "-b", "side"});
  r.commit_file("f.txt", "side\n", "side");
  r.git({"checkout", "-q", "main"});
  r.commit_file("f.txt", "mine\n", "mine");
  // Both branches changed f.txt, so the merge stops on a conflict and leaves the repository
  // mid-merge.
  EXPECT_NE(r.git_result({"merge", "side"}).exit_code, 0);
  const std::string ours = r.head_id();
  // rev-parse prints the 40-character id followed by a newline. substr keeps just the id.
  const std::string theirs = r.git({"rev-parse", "side"}).substr(0, 40);

  auto a = open_app(r);
  // The snapshot names the operation in progress and the two branches.
  EXPECT_EQ(a->snapshot().operation_label, "Merging side into main");
  // The composer opens filled with the message git prepared for the merge.
  EXPECT_EQ(a->input(app::InputId::CommitMessage).text(), "Merge branch 'side'");
  a->commit_from_input();
  // The commit is refused while a conflicted path remains, the notice lists it, and HEAD stays on
  // our commit.
  EXPECT_EQ(a->notice(), "resolve conflicts before committing: f.txt");
  EXPECT_EQ(r.head_id(), ours);

  // A reload does not bring back a message the user has cleared.
  a->input(app::InputId::CommitMessage).set_text("");
  a->reload();
  EXPECT_EQ(a->input(app::InputId::CommitMessage).text(), "");
  a->input(app::InputId::CommitMessage).set_text("Merge branch 'side'");

  // Resolving and staging everything clears the conflict, so the commit may go through.
  r.write("f.txt", "resolved\n");
  a->stage_all();
  a->commit_from_input();
  EXPECT_FALSE(a->notice());
  // The merge commit's parents are ours then theirs, and its message is the composer's text.
  EXPECT_EQ(r.git({"log", "-1", "--format=%P%n%B"}), ours + " " + theirs + "\nMerge branch 'side'\n");
  // Neither status nor MERGE_HEAD shows a merge any more.
  EXPECT_EQ(r.git({"status", "--porcelain=v2", "--branch"}).find("MERGE"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(r.path() / ".git" / "MERGE_HEAD"));
  EXPECT_EQ(a->snapshot().operation, repo::RepoOperation::None);
  // Once the merge is concluded the composer is emptied.
  EXPECT_EQ(a->input(app::InputId::CommitMessage).text(), "");
}

TEST(GitClientApp, ShiftEnterWritesABodyAndCtrlEnterCommits) {
  CleanEnv env;
  TempRepo r;
  r.commit_file("a.txt", "a\n");
  r.write("a.txt", "changed\n");
  auto a = open_app(r);
  a->stage_file(ChangeArea::Unstaged, 0);
  a->focus_input(InputId::CommitMessage);
  // Enter with Shift adds a newline; Enter with Control commits.
  KeyEvent shift_enter = key(Key::Enter);
  shift_enter.modifiers.shift = true;
  KeyEvent ctrl_enter = key(Key::Enter);
  ctrl_enter.modifiers.control = true;
  // Two Shift+Enter presses leave a blank line between the summary "S" and the body "B".
  for (const KeyEvent& k : {typed("S"), shift_enter, shift_enter, typed("B")}) a->key(k);
  EXPECT_EQ(a->input(app::InputId::CommitMessage).text(), "S\n\nB");
  // Still on Changes: Shift+Enter did not commit.
  EXPECT_EQ(a->screen(), Screen::Changes);
  a->key(ctrl_enter);
  EXPECT_EQ(a->screen(), Screen::History);
  // git ends the stored message with a newline.
  EXPECT_EQ(r.git({"log", "-1", "--format=%B"}), "S\n\nB\n");
}

TEST(GitClientApp, CommitNeedsStagedFilesAndAMessage) {
  CleanEnv env;
  TempRepo r;
  r.commit_file("a.txt", "a\n");
  r.write("a.txt", "changed\n");
  auto a = open_app(r);
  const std::string head = r.head_id();
  // The first attempt has a message but nothing staged. The second has something staged but only
  // spaces as its message.
  a->input(app::InputId::CommitMessage).set_text("nothing staged");
  a->commit_from_input();
  a->stage_all();
  a->input(app::InputId::CommitMessage).set_text("   ");
  a->commit_from_input();
  // Neither attempt created a commit or left the changes screen.
  EXPECT_EQ(r.head_id(), head);
  EXPECT_EQ(a->screen(), Screen::Changes);
}

TEST(GitClientApp, ArrowsMoveAcrossTheThreeLists) {
  CleanEnv env;
  TempRepo r;
  r.commit_file("base.txt", "x\n");
  r.write("s1.txt", "1\n");
  r.write("s2.txt", "2\n");
  r.git({"add", "s1.txt", "s2.txt"});
  r.write("u1.txt", "1\n");
  r.write("u2.txt", "2\n");
  r.write("u3.txt", "3\n");
  auto a = open_app(r);
  // Two staged, none unstaged, three untracked: the empty middle list is what the arrows must
  // cross.
  ASSERT_EQ(a->snapshot().staged.size(), 2u);
  ASSERT_EQ(a->snapshot().unstaged.size(), 0u);
  ASSERT_EQ(a->snapshot().untracked.size(), 3u);
  a->select_change(ChangeArea::Staged, 1);
  // The diff scroll is set so the test can see that moving the selection resets it.
  StateAccess::diff_scroll(*a) = 50;
  // Down from the last staged entry skips the empty unstaged list and lands on the first untracked
  // one.
  a->key(key(Key::Down));
  EXPECT_EQ(a->selected_change(), (app::ChangeSelection{ChangeArea::Untracked, 0}));
  EXPECT_EQ(a->diff_scroll(), 0);
  a->select_change(ChangeArea::Untracked, 2);
  // At the last row of the last list, Down stays put.
  a->key(key(Key::Down));
  EXPECT_EQ(a->selected_change(), (app::ChangeSelection{ChangeArea::Untracked, 2}));
  a->select_change(ChangeArea::Staged, 0);
  // At the first row of the first list, Up stays put.
  a->key(key(Key::Up));
  EXPECT_EQ(a->selected_change(), (app::ChangeSelection{ChangeArea::Staged, 0}));
}

TEST(GitClientApp, F5AndCtrlRReloadWhatChangedOutside) {
  CleanEnv env;
  TempRepo r;
  r.commit_file("a.txt", "a\n");
  auto a = open_app(r);
  ASSERT_TRUE(a->snapshot().unstaged.empty());
  // Ctrl+R arrives with a control character as its text, the letter 'r' and the Control modifier.
  // The shortcut must go by the letter and modifier.
  KeyEvent ctrl_r = typed("\x12");
  ctrl_r.letter = 'r';
  ctrl_r.modifiers.control = true;
  // Typing into the commit input first shows that both reload keys still work while an input has
  // focus.
  a->focus_input(InputId::CommitMessage);
  a->key(typed("w"));
  int changes = 0;
  // Before each key a new file is written, so after the n-th key the app must list n untracked
  // files.
  for (const KeyEvent& press : {key(Key::F5), ctrl_r}) {
    r.write("file" + std::to_string(++changes) + ".txt", "new\n");
    EXPECT_TRUE(a->key(press));
    // key returns true, so each press counts as handled.
    EXPECT_EQ(a->snapshot().untracked.size(), static_cast<std::size_t>(changes));
  }
  // The message being typed stays.
  EXPECT_EQ(a->input(InputId::CommitMessage).text(), "w");
}

TEST(GitClientApp, OutsideChangesReachAHostWithoutDescriptorWatchOnTheNextFrame) {
  CleanEnv env;
  TempRepo r;
  r.commit_file("a.txt", "a\n");
  r.commit_file("b.txt", "b\n");
  r.write("a.txt", "A\n");
  r.write("b.txt", "B\n");
  host::state::State host;
  auto a = open_app(r);
  // Attaching to a host is what creates the LiveReload.
  a->attach(host);
  ASSERT_NE(StateAccess::live_reload(*a), nullptr);
  // b.txt is selected so the test can check the selection follows the path across the reload.
  a->select_change(ChangeArea::Unstaged, 1);

  r.write("0.txt", "new\n");
  // b.txt goes from "b" to two lines "B", so the diff has 2 additions.
  r.write("b.txt", "B\nB\n");
  read_outside_changes(*a);
  ASSERT_EQ(a->snapshot().untracked.size(), 1u);
  // The selection is still on b.txt after the reload.
  EXPECT_EQ(a->selected_file()->path, "b.txt");
  EXPECT_EQ(a->selected_file()->additions, 2u);
  // The outside change was read once, path by path.
  EXPECT_EQ(StateAccess::live_reload(*a)->incremental_reloads(), 1);

  // The application's own reload has seen what happened before it; the
  // watcher's report of the same does not load again.
  r.write("c.txt", "c\n");
  // The app's own reload reads c.txt directly.
  a->reload();
  EXPECT_EQ(a->snapshot().untracked.size(), 2u);
  // The watcher's report of c.txt arrives on this frame. Because the reload already saw it, the
  // count of watcher reloads stays at 1.
  a->update();
  EXPECT_EQ(StateAccess::live_reload(*a)->incremental_reloads() + StateAccess::live_reload(*a)->full_reloads(), 1);

  // The demonstration repository is not watched.
  GitClientApp demo(repo::demo_snapshot(), std::nullopt);
  demo.attach(host);
  EXPECT_EQ(StateAccess::live_reload(demo), nullptr);
}

TEST(GitClientApp, OutsideChangesThatMoveTheWatchesAreFollowed) {
  CleanEnv env;
  TempRepo r;
  // build/ is ignored, so build/out.txt starts untracked and unwatched.
  r.commit_file(".gitignore", "build/\n");
  r.write("build/out.txt", "1\n");
  host::state::State host;
  auto a = open_app(r);
  a->attach(host);

  // A first change of the index is read whole; the next ones path by path.
  r.write("a.txt", "a\n");
  r.git({"add", "a.txt"});
  read_outside_changes(*a);
  ASSERT_EQ(a->snapshot().staged.size(), 1u);

  // Added by force from outside: the ignored folder, left unwatched, now
  // holds a tracked file whose later edits must show.
  r.git({"add", "-f", "build/out.txt"});
  read_outside_changes(*a);
  ASSERT_EQ(a->snapshot().staged.size(), 2u);
  // At least the second change was read path by path.
  EXPECT_GE(StateAccess::live_reload(*a)->incremental_reloads(), 1);
  a->update();  // watches anew
  // This edit must reach the snapshot, so the now-tracked file must be watched.
  r.write("build/out.txt", "2\n");
  read_outside_changes(*a);
  ASSERT_EQ(a->snapshot().unstaged.size(), 1u);
  EXPECT_EQ(a->snapshot().unstaged[0].path, "build/out.txt");
}

TEST(GitClientApp, TheReloadAfterAnOwnChangeLooksOnlyAtWhatChangedAndMissesNothing) {
  CleanEnv env;
  TempRepo r;
  r.commit_file("a.txt", "a\n");
  r.commit_file("b.txt", "b\n");
  r.commit_file("c.txt", "c\n");
  r.write("a.txt", "A\n");
  r.write("c.txt", "C\n");
  host::state::State host;
  auto a = open_app(r);
  a->attach(host);
  // A reference to the LiveReload is kept so its counters can be read after every step.
  const app::LiveReload& live = *StateAccess::live_reload(*a);

  // Nothing tells yet which index the picture was read with: read whole.
  a->stage_file(ChangeArea::Unstaged, 0);
  // After the app's own stage, the snapshot must equal a fresh full load of the repository.
  ASSERT_EQ(a->snapshot(), *repo::load_snapshot(r.str()));
  ASSERT_EQ(live.own_incremental_loads(), 0);

  // Each change of the window's own is read again path by path, and so is
  // what changed outside meanwhile without being shown yet.
  struct Step {
    const char* name;
    std::function<void()> act;
  };
  const Step steps[] = {
      {"unstage after an outside edit",
       [&] {
         r.write("b.txt", "B\n");
         // a.txt, staged earlier, returns to the unstaged list, joining b.txt's outside edit and
         // c.txt: a, b, c.
         a->unstage_file(0);
       }},
      {"stage after an outside new file",
       [&] {
         r.write("new.txt", "new\n");
         // The outside file new.txt is untracked, so b.txt is still unstaged index 1.
         ASSERT_EQ(a->snapshot().unstaged.at(1).path, "b.txt");
         a->stage_file(ChangeArea::Unstaged, 1);
       }},
      {"discard a file",
       [&] {
         // With b.txt staged, the unstaged list is a.txt then c.txt.
         ASSERT_EQ(a->snapshot().unstaged.at(1).path, "c.txt");
         a->discard_file(ChangeArea::Unstaged, 1);
         // Discarding c.txt puts back its committed content.
         ASSERT_EQ(r.read("c.txt"), "c\n");
       }},
  };
  // `own` counts the steps, so after the k-th step exactly k own path-by-path loads have happened.
  int own = 0;
  for (const Step& step : steps) {
    step.act();
    EXPECT_EQ(a->snapshot(), *repo::load_snapshot(r.str())) << step.name;
    EXPECT_EQ(live.own_incremental_loads(), ++own) << step.name;
  }
}

TEST(GitClientApp, APictureFromOutsideTakesNoPressBeforeItIsPainted) {
  CleanEnv env;
  TempRepo r;
  r.commit_file("a.txt", "a\n");
  r.commit_file("b.txt", "b\n");
  r.write("b.txt", "B\n");
  host::state::State host;
  auto a = open_app(r);
  a->attach(host);
  // The painted frame has b.txt's stage button where a.txt's will be.
  StateAccess::frame(*a).change_regions = {{draw::HitKind::StageButton, 1, 0, Rect{280, 100, 300, 120}}};

  r.write("a.txt", "A\n");
  // a.txt's outside edit adds a second unstaged entry, so the painted regions no longer match the
  // picture.
  read_outside_changes(*a);
  ASSERT_EQ(a->snapshot().unstaged.size(), 2u);
  // The press lands on the region painted for the older picture. The app must ignore it until the
  // new picture has been painted, so nothing is staged.
  press_at(*a, a->frame().change_regions[0].rect);
  EXPECT_EQ(r.git({"diff", "--cached", "--name-only"}), "") << "a press aimed at b.txt staged what replaced it";
}

TEST(GitClientApp, AtTheWatchLimitTheReasonShowsOnceAndFocusReadsEverything) {
  CleanEnv env;
  TempRepo r;
  r.commit_file("a.txt", "a\n");
  // Cap lowers max_watches to 1 for this test. Its destructor restores the saved value, even when
  // an assertion ends the test early.
  struct Cap {
    std::size_t saved = app::LiveReload::max_watches;
    Cap() { app::LiveReload::max_watches = 1; }  // the work tree's root, not the Git directory
    ~Cap() { app::LiveReload::max_watches = saved; }
  } cap;
  host::state::State host;
  auto a = open_app(r);
  a->attach(host);
  ASSERT_NE(StateAccess::live_reload(*a), nullptr);
  // With too few watches the reload falls back to scanning, and the notice gives the limit as the
  // reason.
  EXPECT_TRUE(StateAccess::live_reload(*a)->scanning());
  EXPECT_EQ(a->notice(), watch::limit_reason());
  // The notice is cleared so the test can check that it is not raised again.
  StateAccess::notice(*a).reset();

  r.write("b.txt", "b\n");
  // Nothing watches, so a frame alone does not see b.txt.
  a->update();
  EXPECT_TRUE(a->snapshot().untracked.empty());  // nothing watches
  // Regaining window focus starts a full read on the worker.
  a->window_focus_changed(true);
  show_what_was_read(*a);
  ASSERT_EQ(a->snapshot().untracked.size(), 1u);
  EXPECT_FALSE(a->notice());  // said once
}

TEST(GitClientApp, TheFirstLoadIsReadByTheWorkerAndTakesNoInputMeanwhile) {
  CleanEnv env;
  TempRepo r;
  r.commit_file("a.txt", "a\n");
  r.write("a.txt", "A\n");
  host::state::State host;
  // Apps built here start with their first load pending, read by the worker, with GIT_CLIENT_REPO
  // set only during construction.
  const auto pending_app = [&] {
    ScopedEnv repo("GIT_CLIENT_REPO", r.str().c_str());
    return std::make_unique<GitClientApp>(app::FirstLoad::Pending);
  };
  // Closed while its first load is read: the worker is waited for and its
  // result goes nowhere.
  pending_app()->attach(host);

  auto a = pending_app();
  a->layout(Rect{0, 0, 1280, 800}, host::ui::Theme::dark());
  // Before the load is taken, the snapshot has only the directory's name and no changes.
  ASSERT_TRUE(a->loading());
  EXPECT_EQ(a->snapshot().name, r.path().filename().string());
  EXPECT_TRUE(a->snapshot().unstaged.empty());
  a->attach(host);
  // Changed while the first load is read: shown too, at the latest by the
  // reload that follows it.
  r.write("b.txt", "b\n");
  // While loading, both F5 and the digit shortcut are declined (key returns false), and the screen
  // stays on Changes.
  EXPECT_FALSE(a->key(key(Key::F5)));
  EXPECT_FALSE(a->key(typed("2")));
  EXPECT_EQ(a->screen(), Screen::Changes);
  // A typed mutation is refused too, with a "Loading" message naming the repository and ending in
  // an ellipsis.
  const auto refused = a->handle_typed_operation(host::actions::OperationKind::Mutation, "git_client.operation",
                                                 "{}", std::nullopt);
  EXPECT_EQ(refused, host::actions::OperationOutcome::failed("Loading " + a->snapshot().name + "\u2026"));

  // The first load is taken; the following reload also brings in b.txt, written meanwhile.
  show_what_was_read(*a);
  ASSERT_FALSE(a->loading());
  read_outside_changes(*a);
  ASSERT_EQ(a->snapshot().unstaged.size(), 1u);
  ASSERT_EQ(a->snapshot().untracked.size(), 1u);
  EXPECT_EQ(a->snapshot().untracked[0].path, "b.txt");
  // The selection lands on the one unstaged file, a.txt.
  EXPECT_EQ(a->selected_file()->path, "a.txt");
  EXPECT_EQ(a->snapshot().commits.size(), 1u);
  // Once the load is taken, the digit shortcut is handled again.
  EXPECT_TRUE(a->key(typed("2")));
}

// A host that keeps its descriptor call-backs for the test to make: which
// comes first, the watcher's news or the worker's result, is then the
// test's choice rather than the scheduler's.
class HeldCallbacks final : public host::app::App {
public:
  // Everything but when_readable is a minimal host: it keeps the title in memory, uses a memory
  // clipboard, has scale 1 and requests no frames.
  void set_window_title(const std::string& title) override { title_ = title; }
  [[nodiscard]] const std::string& window_title() const override { return title_; }
  [[nodiscard]] host::ui::Clipboard& clipboard() override { return clipboard_; }
  [[nodiscard]] float scale_factor() const override { return 1; }
  void request_frame() override {}
  [[nodiscard]] host::actions::ActionRegistry& action_registry_mut() override { return registry_; }
  // The callback is stored in a shared Held. The Subscription returned to the caller owns it, and
  // the host keeps only a weak pointer. Once the subscription is dropped, the weak pointer expires
  // and ready skips that callback.
  [[nodiscard]] std::unique_ptr<Subscription> when_readable(int fd, std::function<void()> ready) override {
    auto held = std::make_shared<Held>(Held{fd, std::move(ready)});
    held_.push_back(held);
    return std::make_unique<Kept>(held);
  }

  // Makes the call-back of `fd`, or of every descriptor but `fd`.
  void ready(int fd, bool all_but = false) {
    // The loop runs over a copy of held_, so a callback that subscribes again while running cannot
    // disturb the loop. (fd == held) != all_but selects only `fd` when all_but is false, and every
    // other descriptor when it is true.
    for (const auto& weak : std::vector(held_))
      if (auto held = weak.lock(); held && (held->fd == fd) != all_but) held->ready();
  }

private:
  // One held subscription: the descriptor and its callback.
  struct Held {
    int fd;
    std::function<void()> ready;
  };
  // The subscription handed back to the app, keeping its Held alive.
  struct Kept final : Subscription {
    explicit Kept(std::shared_ptr<Held> held) : held(std::move(held)) {}
    std::shared_ptr<Held> held;
  };
  std::string title_;
  host::ui::MemoryClipboard clipboard_;
  host::actions::ActionRegistry registry_;
  // Weak pointers, so ended subscriptions simply expire here.
  std::vector<std::weak_ptr<Held>> held_;
};

TEST(GitClientApp, AReloadMadeStaleBeforeItIsShownIsDropped) {
  CleanEnv env;
  // longest_unshown is raised to an hour and restored afterwards, so it cannot be reached while
  // this test runs.
  struct Patience {
    std::chrono::milliseconds saved = app::LiveReload::longest_unshown;
    Patience() { app::LiveReload::longest_unshown = std::chrono::hours(1); }  // no machine is that slow
    ~Patience() { app::LiveReload::longest_unshown = saved; }
  } patience;
  TempRepo r;
  r.commit_file("a.txt", "a\n");
  r.write("a.txt", "A\n");
  HeldCallbacks host;
  auto a = open_app(r);
  a->attach(host);
  app::LiveReload* live = StateAccess::live_reload(*a);
  ASSERT_NE(live, nullptr);
  ASSERT_NE(live->worker(), nullptr);
  // The worker's descriptor; every other held descriptor belongs to the watcher.
  const int worker = live->worker()->fd();
  // The watcher's news, then the frame that reads it.
  const auto changed_outside = [&](const std::string& path) {
    r.write(path, "new\n");
    host.ready(worker, /*all_but=*/true);
    a->update();
    ASSERT_TRUE(live->reading());
    ASSERT_TRUE(live->worker()->wait_until_done(kPatience));
  };

  // The worker has read a.txt unstaged; the user stages it before that
  // picture is shown, and the window's own reload shows more than it.
  changed_outside("b.txt");
  // The user stages a.txt before the worker's result is taken. The app's own reload already shows
  // more than that result.
  a->stage_file(ChangeArea::Unstaged, 0);
  ASSERT_EQ(a->snapshot().staged.size(), 1u);
  // Only now does the worker report. Its result is older than the own reload and must be dropped.
  host.ready(worker);
  EXPECT_EQ(a->snapshot().staged.size(), 1u) << "the older picture replaced the newer one";
  EXPECT_TRUE(a->snapshot().unstaged.empty());
  EXPECT_FALSE(live->reading());
  // The dropped result counts as neither kind of reload.
  EXPECT_EQ(live->incremental_reloads() + live->full_reloads(), 0);

  // A newer change before a reload's result is taken: only the reload that
  // reads both is shown.
  changed_outside("c.txt");
  changed_outside("d.txt");
  host.ready(worker);
  EXPECT_FALSE(live->reading());
  EXPECT_EQ(live->incremental_reloads() + live->full_reloads(), 1);
  std::vector<std::string> untracked;
  for (const auto& e : a->snapshot().untracked) untracked.push_back(e.path);
  // The final picture holds all three outside files.
  EXPECT_EQ(untracked, (std::vector<std::string>{"b.txt", "c.txt", "d.txt"}));
}

TEST(GitClientApp, DigitKeysSwitchScreensAndTheFlapFollowsTheWidth) {
  CleanEnv env;
  TempRepo r;
  r.commit_file("a.txt", "a\n");
  // Width 700 is narrow enough that the flap no longer fits beside the content.
  auto a = open_app(r, 700);
  // Narrow changes screen: the flap starts open (preference) only where it fits.
  EXPECT_FALSE(a->flap_is_open());
  a->key(typed("2"));
  EXPECT_EQ(a->screen(), Screen::History);
  EXPECT_FALSE(a->flap_is_open());
  a->key(typed("3"));
  EXPECT_EQ(a->screen(), Screen::Branches);
  // On Branches the flap is open even at this width.
  EXPECT_TRUE(a->flap_is_open());
  // "d" toggles side by side, and the choice is written to the settings document as "split".
  a->key(typed("d"));
  EXPECT_TRUE(a->settings().settings.side_by_side);
  EXPECT_EQ(a->document().get("settings", "diff_layout")->get<std::string>(), "split");
  a->key(typed("1"));
  EXPECT_EQ(a->screen(), Screen::Changes);
}

TEST(GitClientApp, FlapCoveringTheContentTakesOnlyArrowsAndEscape) {
  CleanEnv env;
  TempRepo r;
  r.commit_file("a.txt", "a\n");
  auto a = open_app(r, 700);
  // Forcing the flap open at width 700 makes it cover the content.
  StateAccess::flap_override(*a) = app::FlapOverride::Open;
  ASSERT_TRUE(a->flap_covers_content());
  // A digit does nothing while the flap covers the content.
  a->key(typed("2"));
  EXPECT_EQ(a->screen(), Screen::Changes);
  // Escape closes the flap through the override.
  a->key(key(Key::Escape));
  EXPECT_EQ(a->flap_override(), app::FlapOverride::Closed);
  EXPECT_FALSE(a->flap_covers_content());
}

TEST(GitClientApp, FlapAnimationMovesByTheExponentialRule) {
  CleanEnv env;
  TempRepo r;
  r.commit_file("a.txt", "a\n");
  auto a = open_app(r, 700);  // target closed
  const auto t0 = std::chrono::steady_clock::now();
  // The first call only records the time: openness stays at 1.
  a->advance_flap(t0);
  EXPECT_EQ(a->flap_openness(), 1.0f);  // first frame: no time has passed
  a->advance_flap(t0 + std::chrono::milliseconds(500));
  // Steps longer than 0.1 s count as 0.1 s.
  EXPECT_NEAR(a->flap_openness(), std::exp(-1.4f), 1e-5);
  // The flap is still between its states, so the app asks for another frame.
  EXPECT_TRUE(a->wants_another_frame());
  // 99 more steps of 0.1 s leave the openness at exactly 0.
  for (int i = 1; i < 100; ++i) a->advance_flap(t0 + std::chrono::milliseconds(500 + 100 * i));
  EXPECT_EQ(a->flap_openness(), 0.0f);
}

TEST(GitClientApp, DiscardAsksFirstAndAnotherPressCancels) {
  CleanEnv env;
  TempRepo r;
  r.commit_file("f.txt", "one\ntwo\n");
  r.write("f.txt", "ONE\ntwo\n");
  auto a = open_app(r);
  // The button rectangle is recorded as painting would have recorded it.
  StateAccess::frame(*a).discard_file_button = Rect{900, 60, 980, 90};
  // A rectangle outside every recorded region, used as a press on nothing.
  const Rect elsewhere{600, 400, 610, 410};

  // The first press only asks for confirmation; the file is untouched.
  press_at(*a, a->frame().discard_file_button);
  EXPECT_EQ(a->discard_confirmation(), app::DiscardConfirmation::file());
  EXPECT_EQ(r.read("f.txt"), "ONE\ntwo\n");
  // A press anywhere else cancels the question.
  press_at(*a, elsewhere);
  EXPECT_EQ(a->discard_confirmation(), app::DiscardConfirmation::none());
  // The second press of a double click is no answer: it keeps asking.
  press_at(*a, a->frame().discard_file_button);
  // The second press of a double click neither confirms nor cancels.
  press_at(*a, a->frame().discard_file_button, /*quick_repeat=*/true);
  EXPECT_EQ(a->discard_confirmation(), app::DiscardConfirmation::file());
  EXPECT_EQ(r.read("f.txt"), "ONE\ntwo\n");
  // A separate press on the same button confirms, and the file returns to its committed content.
  press_at(*a, a->frame().discard_file_button);
  EXPECT_EQ(r.read("f.txt"), "one\ntwo\n");
  EXPECT_TRUE(a->snapshot().unstaged.empty());

  // Hunks: the same question, tied to one hunk.
  r.write("f.txt", "ONE\ntwo\n");
  // The file is changed again, and a reload shows the new change before its hunk buttons are
  // recorded.
  a->reload();
  StateAccess::frame(*a).hunk_buttons = {{0, Rect{800, 100, 860, 118}, 0}, {0, Rect{870, 100, 930, 118}, 1}};
  // This button asks to discard hunk 0, and the question names that hunk.
  press_at(*a, a->frame().hunk_buttons[1].rect);
  EXPECT_EQ(a->discard_confirmation(), app::DiscardConfirmation::for_hunk(0));
  press_at(*a, elsewhere);
  EXPECT_EQ(a->discard_confirmation(), app::DiscardConfirmation::none());
  EXPECT_EQ(r.read("f.txt"), "ONE\ntwo\n");
  // Confirmation follows the same rule as for files: the double click's second press keeps asking,
  // and only a separate press discards.
  press_at(*a, a->frame().hunk_buttons[1].rect);
  press_at(*a, a->frame().hunk_buttons[1].rect, /*quick_repeat=*/true);
  EXPECT_EQ(a->discard_confirmation(), app::DiscardConfirmation::for_hunk(0));
  EXPECT_EQ(r.read("f.txt"), "ONE\ntwo\n");
  press_at(*a, a->frame().hunk_buttons[1].rect);
  EXPECT_EQ(r.read("f.txt"), "one\ntwo\n");
}

// A file changed on disk after the window showed it: the discard it asked
// for is refused, the notice says so, and the window shows the file anew.
TEST(GitClientApp, DiscardOfAFileChangedOnDiskIsRefusedAndReloaded) {
  CleanEnv env;
  TempRepo r;
  r.commit_file("a.txt", "a\n");
  r.commit_file("f.txt", "one\ntwo\n");
  r.write("a.txt", "b\n");
  r.write("f.txt", "ONE\ntwo\n");
  auto a = open_app(r);
  // f.txt is the second unstaged entry, after a.txt.
  a->select_change(ChangeArea::Unstaged, 1);
  ASSERT_EQ(a->selected_file()->path, "f.txt");
  // The file changes again after the app showed it.
  r.write("f.txt", "ONE\nTWO\n");

  // The discard is refused, the file keeps its newer text, and the reload shows 2 additions: ONE
  // and TWO against one and two.
  a->discard_file(ChangeArea::Unstaged, 1);
  EXPECT_EQ(a->notice(), "f.txt changed on disk \u2014 reloaded, try again");
  EXPECT_EQ(r.read("f.txt"), "ONE\nTWO\n");
  ASSERT_EQ(a->selected_file()->path, "f.txt");
  EXPECT_EQ(a->selected_file()->additions, 2u);  // what is on disk now

  // On the second attempt the shown picture matches the disk. The discard goes through and offers
  // undo.
  a->discard_file(ChangeArea::Unstaged, 1);
  EXPECT_EQ(a->notice(), "Discarded f.txt");
  EXPECT_TRUE(a->notice_offers_undo());
  EXPECT_EQ(r.read("f.txt"), "one\ntwo\n");
}

TEST(GitClientApp, BusyRefusesEveryChangeAndLeavesTheRepositoryAlone) {
  CleanEnv env;
  // The default locale's message bundles are installed so the busy notice comes out in the
  // expected words.
  ASSERT_TRUE(host::i18n::I18nManager::install_system(app::kDefaultLocale, app::message_bundles()));
  TempRepo r;
  r.commit_file("a.txt", "a\n");
  r.write("a.txt", "b\n");
  r.write("new.txt", "n\n");
  auto a = open_app(r);
  // A pending remote operation makes the app busy.
  StateAccess::pending_remote(*a) = app::PendingRemote{};
  // The status is captured first, so the test can show that none of the attempts below touched the
  // work tree or the index.
  const std::string status = r.git({"status", "--porcelain"});
  a->stage_all();
  a->stage_file(ChangeArea::Unstaged, 0);
  a->discard_file(ChangeArea::Unstaged, 0);
  a->input(app::InputId::BranchName).set_text("topic");
  a->create_branch_from_input();
  a->branch_or_stash(app::SaveStashRequest{"x"});
  // No change and no branch resulted; every attempt left the same notice.
  EXPECT_EQ(r.git({"status", "--porcelain"}), status);
  EXPECT_EQ(r.git({"branch", "--list", "topic"}), "");
  EXPECT_EQ(a->notice(), "Wait for the current remote operation to finish.");
  // Starting another remote operation is refused with the same message.
  EXPECT_EQ(a->start_remote(app::RemoteKind::Fetch, std::nullopt), "Wait for the current remote operation to finish.");
}

TEST(GitClientApp, ErrorsBecomeTheNoticeAndKeepTheSnapshot) {
  CleanEnv env;
  TempRepo r;
  r.commit_file("a.txt", "a\n");
  auto a = open_app(r);
  // Checking out a branch that does not exist sets a notice and leaves the snapshot on main.
  a->branch_or_stash(draw::CheckoutBranch{"no-such-branch"});
  ASSERT_TRUE(a->notice());
  EXPECT_EQ(a->snapshot().head, "main");
  // The branch name is trimmed. Creating the branch switches HEAD to it, clears the notice and
  // empties the input.
  a->input(app::InputId::BranchName).set_text("  topic  ");
  a->create_branch_from_input();
  EXPECT_FALSE(a->notice());
  EXPECT_EQ(a->snapshot().head, "topic");
  EXPECT_EQ(a->input(app::InputId::BranchName).text(), "");
}

TEST(GitClientApp, PressesFollowRegionOrder) {
  CleanEnv env;
  TempRepo r;
  r.commit_file("a.txt", "a\n");
  r.write("a.txt", "b\n");
  r.write("z.txt", "z\n");
  auto a = open_app(r);
  // The stage button comes first and lies inside the row: it wins.
  StateAccess::frame(*a).change_regions = {
      {draw::HitKind::StageButton, 1, 0, Rect{280, 100, 300, 120}},
      {draw::HitKind::FileRow, 1, 0, Rect{0, 100, 276, 130}},
      {draw::HitKind::FileRow, 2, 0, Rect{0, 140, 276, 170}},
  };
  // A press on the third region selects the first untracked file, z.txt.
  press_at(*a, a->frame().change_regions[2].rect);
  EXPECT_EQ(a->selected_change(), (app::ChangeSelection{ChangeArea::Untracked, 0}));
  // A press on the stage button stages a.txt.
  press_at(*a, a->frame().change_regions[0].rect);
  EXPECT_EQ(r.git({"diff", "--cached", "--name-only"}), "a.txt\n");
}

TEST(GitClientApp, DemonstrationRepositoryChangesInMemory) {
  CleanEnv env;
  GitClientApp a(repo::demo_snapshot(), std::nullopt);
  a.layout(Rect{0, 0, 1280, 800}, host::ui::Theme::dark());
  ASSERT_FALSE(a.root_path());
  ASSERT_FALSE(a.no_repository());
  // The demo's counts are recorded so each in-memory change can be measured against them.
  const auto staged = a.snapshot().staged.size(), unstaged = a.snapshot().unstaged.size(),
             untracked = a.snapshot().untracked.size();
  a.stage_file(ChangeArea::Unstaged, 0);
  EXPECT_EQ(a.snapshot().staged.size(), staged + 1);
  EXPECT_EQ(a.snapshot().unstaged.size(), unstaged - 1);
  a.stage_all();
  // Stage all moves every unstaged and untracked entry to staged.
  EXPECT_EQ(a.snapshot().staged.size(), staged + unstaged + untracked);
  EXPECT_TRUE(a.snapshot().unstaged.empty() && a.snapshot().untracked.empty());
  a.unstage_all();
  EXPECT_TRUE(a.snapshot().staged.empty());
  a.stage_all();

  const auto commits = a.snapshot().commits.size();
  a.input(app::InputId::CommitMessage).set_text("Tune the bloom pass");
  a.commit_from_input();
  // The in-memory commit goes to the front of the history, labelled "just now".
  EXPECT_EQ(a.snapshot().commits.size(), commits + 1);
  EXPECT_EQ(a.snapshot().commits.front().summary, "Tune the bloom pass");
  EXPECT_EQ(a.snapshot().commits.front().relative_time, "just now");
  EXPECT_TRUE(a.snapshot().staged.empty());
  EXPECT_EQ(a.input(app::InputId::CommitMessage).text(), "");
  // Its history holds made-up commits: the changes screen stays.
  EXPECT_EQ(a.screen(), Screen::Changes);

  // Things that need a repository do nothing, and say nothing false.
  a.input(app::InputId::BranchName).set_text("topic");
  a.create_branch_from_input();
  a.discard_file(ChangeArea::Untracked, 0);
  // Remote operations are refused with a reason naming the missing repository.
  EXPECT_EQ(a.start_remote(app::RemoteKind::Push, std::nullopt), "remote operation requires a repository");

  const auto current = [&a] {
    // Finds the current branch in the demo snapshot.
    return std::ranges::find_if(a.snapshot().branches, &repo::BranchEntry::is_current);
  };
  ASSERT_NE(current(), a.snapshot().branches.end());
  a.set_screen(Screen::Branches);
  // Two branch regions are recorded by hand, for pull and push.
  StateAccess::frame(a).branch_regions = {{Rect{10, 10, 50, 40}, draw::RemoteKind::Pull},
                                          {Rect{60, 10, 100, 40}, draw::RemoteKind::Push}};
  press_at(a, a.frame().branch_regions[0].rect);
  press_at(a, a.frame().branch_regions[1].rect);
  // After both presses the current branch is neither behind nor ahead.
  EXPECT_EQ(current()->behind, 0u);
  EXPECT_EQ(current()->ahead, 0u);
}

TEST(GitClientApp, DemonstrationRepositoryDeclinesWhatNeedsFilesAndKeepsItsPicture) {
  CleanEnv env;
  GitClientApp a(repo::demo_snapshot(), std::nullopt);
  a.layout(Rect{0, 0, 1280, 800}, host::ui::Theme::dark());
  // A copy of the snapshot, for comparing after every declined action.
  const repo::RepoSnapshot before = a.snapshot();
  ASSERT_GE(before.unstaged.size(), 2u);
  ASSERT_FALSE(before.stashes.empty());
  a.select_change(ChangeArea::Unstaged, 1);

  a.discard_file(ChangeArea::Unstaged, 1);
  a.stage_hunk(0);
  a.discard_hunk(0);
  a.input(app::InputId::BranchName).set_text("topic");
  a.create_branch_from_input();
  a.branch_or_stash(draw::CheckoutBranch{before.branches[1].name});
  a.branch_or_stash(draw::DeleteBranch{before.branches[1].name});
  a.branch_or_stash(draw::ApplyStash{0});
  a.branch_or_stash(app::SaveStashRequest{"wip"});
  // Reading it again finds nothing new: the selection stays where it was.
  a.key(key(Key::F5));

  // Every action above was declined silently: same picture, no notice, same selection, and the
  // typed branch name is kept.
  EXPECT_EQ(a.snapshot(), before);
  EXPECT_FALSE(a.notice());
  EXPECT_EQ(a.selected_change(), (app::ChangeSelection{ChangeArea::Unstaged, 1}));
  EXPECT_EQ(a.input(app::InputId::BranchName).text(), "topic");
}

TEST(GitClientApp, ScrollingStaysInRange) {
  CleanEnv env;
  TempRepo r;
  r.commit_file("a.txt", "a\n");
  auto a = open_app(r);
  // The regions and extents are recorded by hand, as painting would record them.
  StateAccess::frame(*a).pane = Rect{0, 100, 320, 800};
  StateAccess::frame(*a).diff_body = Rect{340, 100, 1280, 500};
  // The limits are the ones painting recorded.
  StateAccess::frame(*a).diff_extent = {StateAccess::frame(*a).diff_body, 1000, 600, {}};
  // The file list is 550 tall in a 500-tall pane, so its maximum scroll is 50.
  StateAccess::frame(*a).file_list_extent = {Rect{0, 100, 320, 600}, 550, 50, {}};
  host::ui::ScrollEvent e;
  e.position = {800, 300};
  e.line_delta = {0, 100};
  a->scroll(e);
  // 100 lines down clamps at 600.
  EXPECT_EQ(a->diff_scroll(), 600);  // 1000 tall, 400 visible
  e.line_delta = {0, -1000};
  a->scroll(e);
  // A large upward scroll clamps at 0.
  EXPECT_EQ(a->diff_scroll(), 0);
  e.position = {100, 300};
  e.line_delta = {0, 0};
  // 72 pixels at scale factor 2 are 36 logical units.
  e.pixel_delta = host::ui::Point{0, 72};
  e.scale_factor = 2;
  a->scroll(e);
  EXPECT_EQ(a->file_list_scroll(), 36);
  // The file list stops at its last row too.
  a->scroll(e);
  // A second 36 would reach 72, so the scroll clamps at the list's limit of 50.
  EXPECT_EQ(a->file_list_scroll(), 50);
  e.pixel_delta = host::ui::Point{0, -500};
  a->scroll(e);
  // A large upward pixel scroll clamps at 0.
  EXPECT_EQ(a->file_list_scroll(), 0);
}

}  // namespace
