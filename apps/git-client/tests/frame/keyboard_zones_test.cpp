// The changes screen's keyboard: Tab and Shift+Tab round the lists, the diff
// and the commit message; Space and Delete on the list that has it; the ring
// that shows where the keyboard is, judged on painted frames of a real
// repository with git as the oracle.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

#include <fmt/format.h>

#include "app/git_client_app.hpp"
#include "host/scene.hpp"
#include "host/text.hpp"
#include "host/theme.hpp"
#include "support/app_state.hpp"
#include "support/repo_builder.hpp"
#include "support/sandbox.hpp"

using app::testing::StateAccess;

namespace {

using app::ChangeSelection;
using app::GitClientApp;
using app::InputId;
using draw::FocusRing;
using host::ui::Key;
using host::ui::KeyEvent;
using host::ui::PointerEvent;
using host::ui::Rect;
using repo::ChangeArea;
using testsupport::ScopedEnv;
using testsupport::TempRepo;

// Lays out a 1280-wide window of the given height in the dark theme, resets the frame's
// previous_frame, updates, then paints into a new recording scene and returns it. After this call
// the frame's regions, such as change_regions and file_list, match what was painted.
host::ui::RecordingScene paint(GitClientApp& a, float height = 800) {
  host::ui::FixedAdvanceText text;
  a.layout(Rect{0, 0, 1280, height}, host::ui::Theme::dark());
  StateAccess::frame(a).previous_frame.reset();
  a.update();
  host::ui::RecordingScene scene;
  a.paint(scene, text, {1280, height}, host::ui::Theme::dark());
  return scene;
}

// The rings painted: two-pixel strokes in the accent colour.
std::size_t rings(const host::ui::RecordingScene& scene) {
  const host::ui::Color accent = host::ui::Theme::dark().palette.accent_color;
  // Only Path commands with stroke width exactly 2 in the palette's accent colour count, so accent
  // fills and thicker or thinner accent lines are left out of the total.
  return static_cast<std::size_t>(std::ranges::count_if(scene.commands(), [&](const auto& c) {
    return c.kind == host::ui::RecordingScene::Kind::Path && c.width == 2 && c.color == accent;
  }));
}

// A key, then the frame the window would paint after it.
void press_key(GitClientApp& a, Key k, bool shift = false, std::string text = {}) {
  KeyEvent e;
  e.key = k;
  e.modifiers.shift = shift;
  e.text = std::move(text);
  // The paint after the key refreshes the frame, so a later find_if over change_regions or a
  // pointer press hits the rows as they stand after this key.
  a.key(e);
  paint(a);
}
// Space arrives as Key::Other carrying the text " ", not as a key of its own.
void space(GitClientApp& a) { press_key(a, Key::Other, false, " "); }

// Compared as a whole with the defaulted operator==, so a check fails if the keyboard is reported
// in two places at once, for example a list and the diff together.
struct Zone {
  std::optional<ChangeArea> list;  // the list with the keyboard, if one has it
  bool diff = false;
  bool composer = false;
  friend bool operator==(const Zone&, const Zone&) = default;
};
// The area comes from the current selection only when a list has the keyboard. Otherwise list
// stays nullopt, even when a file is selected.
Zone zone_of(const GitClientApp& a) {
  Zone z;
  if (a.list_has_keyboard()) z.list = a.selected_change().area;
  z.diff = a.diff_has_keyboard();
  z.composer = a.focused_input() == InputId::CommitMessage;
  return z;
}
constexpr Zone kDiff{std::nullopt, true, false};
constexpr Zone kComposer{std::nullopt, false, true};
// A zone in which only the given list has the keyboard.
Zone list(ChangeArea area) { return {area, false, false}; }

// Members are destroyed in reverse order, so the app goes first, then the repository, then the
// environment.
struct Fixture {
  testsupport::ClientEnvironment env;
  TempRepo repo;
  std::unique_ptr<GitClientApp> app;

  void open() {
    // GIT_CLIENT_REPO is set only until open returns, so the app has to be constructed inside this
    // scope.
    ScopedEnv repo_env("GIT_CLIENT_REPO", repo.str().c_str());
    app = std::make_unique<GitClientApp>();
    paint(*app);
  }
  std::string status() const { return repo.git({"status", "--porcelain"}); }
};

TEST(KeyboardZones, TabGoesRoundTheListsTheDiffAndTheMessageAndShiftTabBack) {
  Fixture f;
  // Each of the three lists gets exactly one file: a.txt is staged, b.txt is unstaged and new.txt
  // is untracked.
  f.repo.commit_file("a.txt", "a\n");
  f.repo.commit_file("b.txt", "b\n");
  f.repo.write("a.txt", "A\n");
  f.repo.git({"add", "a.txt"});
  f.repo.write("b.txt", "B\n");
  f.repo.write("new.txt", "n\n");
  f.open();
  GitClientApp& a = *f.app;
  EXPECT_EQ(a.focus_ring(), std::nullopt);

  // The order is Staged, Unstaged, Untracked, diff, message. The sixth Tab wraps back to the first
  // list.
  const Zone forward[] = {list(ChangeArea::Staged), list(ChangeArea::Unstaged), list(ChangeArea::Untracked), kDiff,
                          kComposer, list(ChangeArea::Staged)};
  for (const Zone& expected : forward) {
    press_key(a, Key::Tab);
    EXPECT_EQ(zone_of(a), expected);
  }
  // Entering a list selects its first file, unless the selection is there.
  EXPECT_EQ(a.selected_change(), (ChangeSelection{ChangeArea::Staged, 0}));
  EXPECT_EQ(a.focus_ring(), FocusRing::List);
  EXPECT_EQ(rings(paint(a)), 1u);

  // Shift+Tab from the first list wraps backwards to the message field.
  press_key(a, Key::Tab, true);
  EXPECT_EQ(zone_of(a), kComposer);
  EXPECT_EQ(a.focus_ring(), std::nullopt);  // the field draws its own
  // Typing stays in the field; Tab leaves it with its text.
  a.key(KeyEvent{.key = Key::Other, .text = "Fix"});
  press_key(a, Key::Tab, true);
  EXPECT_EQ(zone_of(a), kDiff);
  EXPECT_EQ(a.focus_ring(), FocusRing::Diff);
  EXPECT_EQ(a.input(InputId::CommitMessage).text(), "Fix");

  // A press hides the ring; a press on a row gives that list the keyboard.
  const auto row = std::ranges::find_if(a.frame().change_regions, [](const draw::HitRegion& r) {
    return r.kind == draw::HitKind::FileRow && r.area == static_cast<std::uint8_t>(ChangeArea::Unstaged);
  });
  ASSERT_NE(row, a.frame().change_regions.end());
  PointerEvent e;
  e.position = row->rect.center();
  a.pointer(e);
  EXPECT_EQ(zone_of(a), list(ChangeArea::Unstaged));
  EXPECT_EQ(a.focus_ring(), std::nullopt);
  EXPECT_EQ(rings(paint(a)), 0u);
}

// Only the unstaged list has a file here. Backwards from the diff, the empty Untracked list is
// skipped, then Unstaged is reached, and the next Shift+Tab skips the empty Staged list and wraps
// to the message.
TEST(KeyboardZones, EmptyListsAreSkipped) {
  Fixture f;
  f.repo.commit_file("a.txt", "a\n");
  f.repo.write("a.txt", "A\n");
  f.open();
  GitClientApp& a = *f.app;
  press_key(a, Key::Tab);
  EXPECT_EQ(zone_of(a), list(ChangeArea::Unstaged));
  press_key(a, Key::Tab);
  EXPECT_EQ(zone_of(a), kDiff);
  press_key(a, Key::Tab, true);
  press_key(a, Key::Tab, true);
  EXPECT_EQ(zone_of(a), kComposer);
}

// Space on a.txt in the unstaged list gives "M  a.txt", on new.txt in the untracked list gives "A
// new.txt", and on a.txt in the staged list gives " M a.txt". In each case the keyboard stays with
// the lists after the file has moved.
TEST(KeyboardZones, SpaceStagesAndUnstagesAsGitAddAndRestoreStaged) {
  Fixture f;
  f.repo.commit_file("a.txt", "a\n");
  f.repo.write("a.txt", "A\n");
  f.repo.write("new.txt", "n\n");
  f.open();
  GitClientApp& a = *f.app;
  press_key(a, Key::Tab);  // the unstaged list
  space(a);
  EXPECT_EQ(f.status(), "M  a.txt\n?? new.txt\n");
  ASSERT_TRUE(a.list_has_keyboard());
  a.select_change(ChangeArea::Untracked, 0);
  space(a);
  EXPECT_EQ(f.status(), "M  a.txt\nA  new.txt\n");
  ASSERT_TRUE(a.list_has_keyboard());
  a.select_change(ChangeArea::Staged, 0);
  space(a);
  EXPECT_EQ(f.status(), " M a.txt\nA  new.txt\n");
}

// a.txt is index 0 and b.txt index 1 in the unstaged list. Escape both withdraws the question and
// takes the keyboard from the list, so Tab is needed before the two Deletes that discard b.txt.
TEST(KeyboardZones, DeleteAsksAndOnlyASecondDeleteOnTheSameFileDiscards) {
  Fixture f;
  f.repo.commit_file("a.txt", "a\n");
  f.repo.commit_file("b.txt", "b\n");
  f.repo.write("a.txt", "A\n");
  f.repo.write("b.txt", "B\n");
  f.open();
  GitClientApp& a = *f.app;
  press_key(a, Key::Tab);
  ASSERT_EQ(a.selected_change(), (ChangeSelection{ChangeArea::Unstaged, 0}));
  press_key(a, Key::Delete);
  EXPECT_EQ(a.discard_confirmation(), app::DiscardConfirmation::file());
  EXPECT_EQ(f.repo.read("a.txt"), "A\n");
  // Moving on withdraws the question: it was about a.txt.
  press_key(a, Key::Down);
  EXPECT_EQ(a.discard_confirmation(), app::DiscardConfirmation::none());
  press_key(a, Key::Delete);
  EXPECT_EQ(f.repo.read("b.txt"), "B\n");
  press_key(a, Key::Escape);
  EXPECT_EQ(a.discard_confirmation(), app::DiscardConfirmation::none());
  EXPECT_FALSE(a.list_has_keyboard());
  press_key(a, Key::Tab);
  a.select_change(ChangeArea::Unstaged, 1);
  press_key(a, Key::Delete);
  press_key(a, Key::Delete);
  EXPECT_EQ(f.repo.read("b.txt"), "b\n");
  EXPECT_EQ(f.status(), " M a.txt\n");
}

// The staged list is the only list with a file, so Tab lands on it. Two Deletes there leave both
// the index and the working copy unchanged.
TEST(KeyboardZones, AStagedFileIsNotDiscardedByDelete) {
  Fixture f;
  f.repo.commit_file("a.txt", "a\n");
  f.repo.write("a.txt", "A\n");
  f.repo.git({"add", "a.txt"});
  f.open();
  GitClientApp& a = *f.app;
  press_key(a, Key::Tab);
  press_key(a, Key::Delete);
  press_key(a, Key::Delete);
  EXPECT_EQ(f.status(), "M  a.txt\n");
  EXPECT_EQ(f.repo.read("a.txt"), "A\n");
}

TEST(KeyboardZones, TheSelectedRowIsKeptInViewAndTheDiffScrollsWhenNoLineCanBeChosen) {
  Fixture f;
  f.repo.commit_file("base.txt", "x\n");
  // Sixty untracked files make the list taller than the 800-pixel pane. Each file's 200 newlines
  // give a long preview for the diff to scroll.
  for (int i = 0; i < 60; ++i) f.repo.write(fmt::format("u{:02}.txt", i), std::string(200, '\n'));
  f.open();
  GitClientApp& a = *f.app;
  press_key(a, Key::Tab);
  ASSERT_EQ(zone_of(a), list(ChangeArea::Untracked));
  // Forty-five Downs starting from index 0 end on index 45.
  for (int i = 0; i < 45; ++i) press_key(a, Key::Down);
  ASSERT_EQ(a.selected_change(), (ChangeSelection{ChangeArea::Untracked, 45}));
  EXPECT_GT(a.file_list_scroll(), 0);
  const auto row = std::ranges::find_if(a.frame().change_regions, [](const draw::HitRegion& r) {
    return r.kind == draw::HitKind::FileRow && r.index == 45;
  });
  ASSERT_NE(row, a.frame().change_regions.end());
  // The row's centre has to lie inside the file_list rectangle, which means the list scrolled far
  // enough to show it.
  EXPECT_TRUE(a.frame().file_list.contains(row->rect.center()));

  // An untracked file's preview takes no line choice: the arrows scroll it.
  press_key(a, Key::Tab);
  ASSERT_EQ(zone_of(a), kDiff);
  press_key(a, Key::Down);
  EXPECT_GT(a.diff_scroll(), 0);
  press_key(a, Key::Home);
  EXPECT_EQ(a.diff_scroll(), 0);
}

}  // namespace
