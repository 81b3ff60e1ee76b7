// Choosing lines in the unified diff: presses, drags and Shift on the line
// regions the frame recorded, the keyboard's line cursor, the buttons that
// take the hunk's place, and the repository judged with git.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

#include <fmt/format.h>

#include "app/git_client_app.hpp"
#include "host/a11y.hpp"
#include "host/scene.hpp"
#include "host/text.hpp"
#include "host/theme.hpp"
#include "support/app_state.hpp"
#include "support/numbered_text.hpp"
#include "support/repo_builder.hpp"
#include "support/sandbox.hpp"

using app::testing::StateAccess;

namespace {

using app::GitClientApp;
using draw::LinePick;
using host::ui::Key;
using host::ui::KeyEvent;
using host::ui::PointerEvent;
using host::ui::Rect;
using testsupport::ScopedEnv;
using testsupport::numbered_lines;
using testsupport::TempRepo;
using testsupport::with_line;

std::unique_ptr<host::ui::RecordingScene> paint(GitClientApp& a, float height = 800) {
  host::ui::FixedAdvanceText text;
  a.layout(Rect{0, 0, 1280, height}, host::ui::Theme::dark());
  StateAccess::frame(a).previous_frame.reset();
  auto scene = std::make_unique<host::ui::RecordingScene>();
  a.paint(*scene, text, {1280, height}, host::ui::Theme::dark());
  return scene;
}

// A twenty-line file with lines 2 and 3 replaced, and line 15: two hunks.
std::string two_hunks_text() {
  return with_line(with_line(with_line(numbered_lines(20), 2, "two\n"), 3, "three\n"), 15, "fifteen\n");
}

struct TwoHunks {
  testsupport::ClientEnvironment env;
  TempRepo repo;
  std::unique_ptr<GitClientApp> app;

  TwoHunks() {
    repo.commit_file("f.txt", numbered_lines(20));
    repo.write("f.txt", two_hunks_text());
    ScopedEnv repo_env("GIT_CLIENT_REPO", repo.str().c_str());
    app = std::make_unique<GitClientApp>();
    paint(*app);
  }

  // The index in the diff's lines of the line written `marked` ("+two").
  std::size_t line(const std::string& marked) const {
    const diff::FileDiff* diff = app->selected_diff();
    for (std::size_t i = 0; diff && i < diff->lines.size(); ++i) {
      const auto& l = diff->lines[i];
      const char mark = l.kind == diff::DiffLineKind::Added ? '+' : l.kind == diff::DiffLineKind::Removed ? '-' : ' ';
      if (mark + l.text == marked) return i;
    }
    ADD_FAILURE() << "no line " << marked;
    return 0;
  }

  const draw::DiffLineRegion& region(const std::string& marked) const {
    const std::size_t at = line(marked);
    for (const auto& r : app->frame().diff_lines)
      if (r.line == at) return r;
    ADD_FAILURE() << "no region for " << marked;
    static const draw::DiffLineRegion none;
    return none;
  }

  void press(host::ui::Point at, bool shift = false) const {
    PointerEvent e;
    e.kind = PointerEvent::Kind::Press;
    e.position = at;
    e.modifiers.shift = shift;
    app->pointer(e);
  }
  void move(host::ui::Point at, bool held = true) const {
    PointerEvent e;
    e.kind = PointerEvent::Kind::Move;
    e.position = at;
    e.button = held ? host::ui::PointerButton::Left : host::ui::PointerButton::None;
    app->pointer(e);
  }
  void release(host::ui::Point at) const {
    PointerEvent e;
    e.kind = PointerEvent::Kind::Release;
    e.position = at;
    app->pointer(e);
  }
  void key(Key k, bool shift = false) const {
    KeyEvent e;
    e.key = k;
    e.modifiers.shift = shift;
    app->key(e);
  }

  LinePick pick(std::size_t hunk, const std::string& from, const std::string& to, const std::string& cursor) const {
    return {hunk, line(from), line(to), line(cursor)};
  }

  const draw::HunkButtonRegion* button(std::size_t hunk, std::uint8_t which) const {
    for (const auto& b : app->frame().hunk_buttons)
      if (b.hunk == hunk && b.which == which) return &b;
    return nullptr;
  }

  std::string index_content() const { return repo.git({"cat-file", "blob", ":f.txt"}); }
};

TEST(LinePick, PressShiftAndDragChooseLinesWithinOneHunk) {
  TwoHunks t;
  GitClientApp& a = *t.app;
  ASSERT_EQ(a.selected_diff()->hunks.size(), 2u);
  // Only added and removed lines have regions, each with its gutter.
  for (const auto& r : a.frame().diff_lines) {
    const auto kind = a.selected_diff()->lines[r.line].kind;
    EXPECT_TRUE(kind == diff::DiffLineKind::Added || kind == diff::DiffLineKind::Removed);
    EXPECT_EQ(r.gutter.left, r.row.left);
    EXPECT_LT(r.gutter.right, r.row.right);
  }

  // A press on the code of a line chooses nothing; on its gutter, the line.
  const auto& removed_two = t.region("-line 2");
  t.press({removed_two.gutter.right + 40, removed_two.row.center().y});
  EXPECT_FALSE(a.line_pick());
  t.press(removed_two.gutter.center());
  EXPECT_EQ(a.line_pick(), t.pick(0, "-line 2", "-line 2", "-line 2"));
  EXPECT_TRUE(a.diff_has_keyboard());

  // Shift runs the choice on from where it started, both ways.
  t.press(t.region("+three").gutter.center(), true);
  EXPECT_EQ(a.line_pick(), t.pick(0, "-line 2", "+three", "+three"));
  t.press(t.region("-line 3").gutter.center(), true);
  EXPECT_EQ(a.line_pick(), t.pick(0, "-line 2", "-line 3", "-line 3"));
  // In another hunk, Shift starts anew there.
  t.press(t.region("+fifteen").gutter.center(), true);
  EXPECT_EQ(a.line_pick(), t.pick(1, "+fifteen", "+fifteen", "+fifteen"));

  // A drag runs the choice over the rows it crosses in the hunk, not beyond.
  t.press(t.region("+three").gutter.center());
  t.move(t.region("-line 2").row.center());
  EXPECT_EQ(a.line_pick(), t.pick(0, "-line 2", "+three", "-line 2"));
  t.move(t.region("-line 15").row.center());
  EXPECT_EQ(a.line_pick(), t.pick(0, "-line 2", "+three", "-line 2"));
  t.release(t.region("-line 15").row.center());
  t.move(t.region("+two").row.center(), false);
  t.move(t.region("+two").row.center());
  EXPECT_EQ(a.line_pick(), t.pick(0, "-line 2", "+three", "-line 2"));

  // The chosen lines' buttons stand in the hunk's place; the other hunk keeps its own.
  auto scene = paint(a);
  ASSERT_NE(t.button(0, 0), nullptr);
  EXPECT_TRUE(t.button(0, 0)->lines && t.button(0, 1)->lines);
  EXPECT_FALSE(t.button(1, 0)->lines || t.button(1, 1)->lines);
  EXPECT_NE(scene->find_text("Stage lines"), nullptr);
  EXPECT_NE(scene->find_text("Discard lines"), nullptr);
  EXPECT_NE(scene->find_text("Stage hunk"), nullptr);
  // Chosen lines carry the accent bar at their left edge; others do not.
  const auto has_bar = [&](const std::string& marked) {
    const Rect& row = t.region(marked).row;
    const Rect bar{row.left, row.top, row.left + 3, row.bottom};
    return std::ranges::any_of(scene->commands(), [&](const auto& c) {
      return c.kind == host::ui::RecordingScene::Kind::FillRect && c.rect == bar &&
             c.color == host::ui::Theme::dark().palette.accent_color;
    });
  };
  EXPECT_TRUE(has_bar("-line 2"));
  EXPECT_TRUE(has_bar("+three"));
  EXPECT_FALSE(has_bar("-line 15"));

  // A press elsewhere in the diff drops the choice.
  const auto& row = t.region("+fifteen").row;
  t.press({row.right - 200, row.center().y});
  EXPECT_FALSE(a.line_pick());
  EXPECT_TRUE(a.diff_has_keyboard());
  scene = paint(a);
  EXPECT_EQ(scene->find_text("Stage lines"), nullptr);
}

TEST(LinePick, ButtonsStageAndDiscardTheChosenLines) {
  TwoHunks t;
  GitClientApp& a = *t.app;
  t.press(t.region("-line 3").gutter.center());
  t.press(t.region("+three").gutter.center(), true);
  paint(a);
  // The run holds "+two" too, between the two.
  t.press(t.button(0, 0)->rect.center());
  EXPECT_FALSE(a.notice()) << *a.notice();
  EXPECT_EQ(t.index_content(), with_line(numbered_lines(20), 3, "two\nthree\n"));
  EXPECT_FALSE(a.line_pick());

  // Discarding asks first, like every discard.
  a.select_change(repo::ChangeArea::Unstaged, 0);
  paint(a);
  t.press(t.region("+fifteen").gutter.center());
  auto scene = paint(a);
  t.press(t.button(1, 1)->rect.center());
  EXPECT_EQ(a.discard_confirmation(), app::DiscardConfirmation::for_lines(1));
  scene = paint(a);
  EXPECT_NE(scene->find_text("Discard?"), nullptr);
  EXPECT_EQ(t.repo.read("f.txt"), two_hunks_text());
  t.press(t.button(1, 1)->rect.center());
  EXPECT_FALSE(a.notice()) << *a.notice();
  // Discarding only the added line leaves line 15 removed.
  EXPECT_EQ(t.repo.read("f.txt"), with_line(two_hunks_text(), 15, ""));
}

TEST(LinePick, AccessibleButtonsActOnTheChosenLines) {
  TwoHunks t;
  GitClientApp& a = *t.app;
  t.press(t.region("+two").gutter.center());
  paint(a);
  const auto tree = a.access_tree();
  ASSERT_TRUE(tree);
  const auto node = [&](const std::string& id) -> const host::a11y::AccessNode* {
    for (const auto& child : tree->children)
      if (child.id == id) return &child;
    return nullptr;
  };
  ASSERT_NE(node("git.lines:0:0"), nullptr);
  EXPECT_EQ(node("git.lines:0:0")->name, "Stage lines");
  EXPECT_EQ(node("git.lines:0:1")->name, "Discard lines");
  EXPECT_EQ(node("git.hunk:0:0"), nullptr);
  EXPECT_EQ(node("git.hunk:1:0")->name, "Stage hunk");
  EXPECT_TRUE(a.perform_access_action("git.lines:0:0", host::a11y::Press{}));
  EXPECT_EQ(t.index_content(), with_line(numbered_lines(20), 3, "line 3\ntwo\n"));
}

TEST(LinePick, KeyboardMovesTheLineCursorOverChangedLines) {
  TwoHunks t;
  GitClientApp& a = *t.app;
  // Without the diff having the keyboard, Down goes to the file list.
  ASSERT_FALSE(a.diff_has_keyboard());

  t.press(t.region("-line 2").gutter.center());
  t.key(Key::Down);
  EXPECT_EQ(a.line_pick(), t.pick(0, "-line 3", "-line 3", "-line 3"));
  t.key(Key::Down, true);
  t.key(Key::Down, true);
  EXPECT_EQ(a.line_pick(), t.pick(0, "-line 3", "+three", "+three"));
  // The hunk's last changed line: Shift goes no further.
  t.key(Key::Down, true);
  EXPECT_EQ(a.line_pick(), t.pick(0, "-line 3", "+three", "+three"));
  t.key(Key::Up, true);
  t.key(Key::Up, true);
  t.key(Key::Up, true);
  EXPECT_EQ(a.line_pick(), t.pick(0, "-line 2", "-line 3", "-line 2"));
  // Alone, the cursor crosses context and hunks.
  t.press(t.region("+three").gutter.center());
  t.key(Key::Down);
  EXPECT_EQ(a.line_pick(), t.pick(1, "-line 15", "-line 15", "-line 15"));
  t.key(Key::Down);
  t.key(Key::Down);
  EXPECT_EQ(a.line_pick(), t.pick(1, "+fifteen", "+fifteen", "+fifteen"));

  // Escape drops the choice and the keyboard goes back to the file list.
  t.key(Key::Escape);
  EXPECT_FALSE(a.line_pick());
  EXPECT_FALSE(a.diff_has_keyboard());
}

TEST(LinePick, TheCursorIsBroughtIntoView) {
  testsupport::ClientEnvironment env;
  TempRepo r;
  std::string before, after;
  for (int i = 1; i <= 120; ++i) {
    before += fmt::format("line {}\n", i);
    after += fmt::format("line {}{}\n", i, i % 10 == 0 ? " changed" : "");
  }
  r.commit_file("f.txt", before);
  r.write("f.txt", after);
  ScopedEnv repo_env("GIT_CLIENT_REPO", r.str().c_str());
  GitClientApp a;
  paint(a, 400);
  const draw::DiffLineRegion first = a.frame().diff_lines.front();
  PointerEvent e;
  e.position = first.gutter.center();
  a.pointer(e);
  KeyEvent down;
  down.key = Key::Down;
  for (int i = 0; i < 30; ++i) a.key(down);
  paint(a, 400);
  ASSERT_TRUE(a.line_pick());
  EXPECT_GT(a.diff_scroll(), 0);
  const std::size_t cursor = a.line_pick()->cursor;
  bool shown = false;
  for (const auto& region : a.frame().diff_lines)
    if (region.line == cursor) {
      shown = true;
      EXPECT_GE(region.row.top, a.frame().diff_body.top);
      EXPECT_LE(region.row.bottom, a.frame().diff_body.bottom);
    }
  EXPECT_TRUE(shown);
}

}  // namespace
