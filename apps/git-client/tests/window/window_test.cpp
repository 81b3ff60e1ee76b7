// The application in a real window on Qt's offscreen platform, over a real
// repository, driven by synthetic mouse and keyboard input. Presses aim at
// what the last frame painted, as a user aims at what is on the screen, and
// the repository is judged with git.

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QMouseEvent>
#include <QTest>
#include <QWheelEvent>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/git_client_app.hpp"
#include "host/qt/gui.hpp"
#include "host/qt/window.hpp"
#include "host/theme.hpp"
#include "support/app_state.hpp"
#include "support/process.hpp"
#include "support/repo_builder.hpp"
#include "support/sandbox.hpp"

// Fontconfig's caches are never freed; they are not ours to report.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace {

using app::GitClientApp;
using draw::HitKind;
using draw::Screen;
using host::ui::Rect;
using repo::ChangeArea;
using testsupport::ScopedEnv;
using testsupport::TempRepo;

using CleanEnv = testsupport::ClientEnvironment;

class Window : public ::testing::Test {
protected:
  static void SetUpTestSuite() { host::qt::ensure_gui(host::qt::Display::Headless); }

  // Opens the repository the way a start does, in a window of this size;
  // with FirstLoad::Pending as the program's window does, reading it on the
  // worker while the window paints, until its picture is on the screen.
  void open(const TempRepo& r, int width, int height, app::FirstLoad first = app::FirstLoad::Done) {
    start(r.str(), width, height, first);
    ASSERT_FALSE(app_->no_repository());
    if (first == app::FirstLoad::Pending) {
      ASSERT_TRUE(QTest::qWaitFor([&] { return !app_->loading(); }, 10000));
      then_repaint([&] { window_->request_frame(); });
    }
  }
  void start(const std::string& repo_path, int width, int height, app::FirstLoad first = app::FirstLoad::Done) {
    {
      ScopedEnv repo("GIT_CLIENT_REPO", repo_path.c_str());
      app_ = std::make_unique<GitClientApp>(first);
    }
    window_ = std::make_unique<host::window::HostWindow>(*app_, host::ui::Theme::dark());
    app_->attach(*window_);
    window_->resize(width, height);
    window_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return window_->frames_painted() > 0; }));
  }

  // Runs an input step and lets the window paint at least once after it, so
  // that the regions read next are those of what is on the screen now.
  template <typename Step>
  void then_repaint(Step step) {
    const int before = window_->frames_painted();
    step();
    ASSERT_TRUE(QTest::qWaitFor([&] { return window_->frames_painted() > before; }, 2000));
  }

  void click(const Rect& r) {
    ASSERT_FALSE(r.empty());
    click_at(r.center().x, r.center().y);
  }
  void click_at(float x, float y) {
    then_repaint([&] {
      QTest::mouseClick(window_.get(), Qt::LeftButton, Qt::NoModifier, QPoint(static_cast<int>(x), static_cast<int>(y)));
    });
  }
  // A double click: the first click, then the second press within Qt's
  // double-click interval, on which Qt itself follows it with a double-click
  // event, then the release. QTest's clock puts every click it makes well
  // after the one before; the second press is set back to just after the
  // first. A frame is painted between the two clicks, as it is for a person.
  void double_click_at(float x, float y) {
    click_at(x, y);
    then_repaint([&] {
      const QPoint at(static_cast<int>(x), static_cast<int>(y));
      QTest::lastMouseTimestamp -= QTest::mouseDoubleClickInterval;
      QTest::mousePress(window_.get(), Qt::LeftButton, Qt::NoModifier, at);
      QTest::mouseRelease(window_.get(), Qt::LeftButton, Qt::NoModifier, at);
    });
  }
  void type(const std::string& text) {
    then_repaint([&] {
      for (const char ch : text) QTest::keyClick(window_.get(), ch);
    });
  }
  void press_key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    then_repaint([&] { QTest::keyClick(window_.get(), key, modifiers); });
  }
  // Turns the wheel by `notches` towards the user (negative: away), as a
  // mouse wheel reports it: 120 eighths of a degree a notch.
  void wheel_at(float x, float y, int notches) {
    then_repaint([&] {
      const QPointF at(x, y);
      QWheelEvent event(at, window_->mapToGlobal(at), QPoint(), QPoint(0, -120 * notches), Qt::NoButton,
                        Qt::NoModifier, Qt::NoScrollPhase, false);
      QCoreApplication::sendEvent(window_.get(), &event);
    });
  }

  // The region of a kind, for a file of an area, in the last frame.
  [[nodiscard]] Rect region(HitKind kind, ChangeArea area, std::size_t index = 0) const {
    for (const auto& r : app_->frame().change_regions)
      if (r.kind == kind && r.area == static_cast<std::uint8_t>(area) && r.index == index) return r.rect;
    return {};
  }
  [[nodiscard]] Rect region(HitKind kind) const {
    for (const auto& r : app_->frame().change_regions)
      if (r.kind == kind) return r.rect;
    return {};
  }

  // Waits for the flap to come to rest, open or closed.
  void flap_settles(bool open) {
    const float target = open ? 1.0f : 0.0f;
    ASSERT_TRUE(QTest::qWaitFor([&] { return app_->flap_openness() == target; }, 3000)) << app_->flap_openness();
    // The frame that reached the target is the one whose regions count.
    then_repaint([&] { window_->request_frame(); });
  }

  CleanEnv env_;
  std::unique_ptr<GitClientApp> app_;
  std::unique_ptr<host::window::HostWindow> window_;
};

TEST_F(Window, SelectStageAndCommitWithTheMouseAndKeyboard) {
  TempRepo r;
  r.commit_file("a.txt", "one\n");
  r.write("a.txt", "two\n");
  r.write("b.txt", "new\n");
  open(r, 1280, 800);
  EXPECT_EQ(app_->selected_change(), (app::ChangeSelection{ChangeArea::Unstaged, 0}));

  // A press on the untracked file's row selects it.
  click(region(HitKind::FileRow, ChangeArea::Untracked));
  EXPECT_EQ(app_->selected_change(), (app::ChangeSelection{ChangeArea::Untracked, 0}));
  ASSERT_NE(app_->selected_file(), nullptr);
  EXPECT_EQ(app_->selected_file()->path, "b.txt");

  // Its stage button stages it in the repository, and the list shows it staged.
  click(region(HitKind::StageButton, ChangeArea::Untracked));
  EXPECT_EQ(r.git({"status", "--porcelain"}), " M a.txt\nA  b.txt\n");
  ASSERT_EQ(app_->snapshot().staged.size(), 1u);
  EXPECT_EQ(app_->snapshot().staged[0].path, "b.txt");
  EXPECT_TRUE(app_->snapshot().untracked.empty());
  EXPECT_FALSE(region(HitKind::FileRow, ChangeArea::Staged).empty());
  EXPECT_TRUE(region(HitKind::FileRow, ChangeArea::Untracked).empty());

  // Type a message (its digit goes into the input, not to the tabs) and commit.
  click(app_->frame().commit_message_box);
  EXPECT_EQ(app_->focused_input(), app::InputId::CommitMessage);
  type("add 2 files");
  EXPECT_EQ(app_->input(app::InputId::CommitMessage).text(), "add 2 files");
  EXPECT_EQ(app_->screen(), Screen::Changes);
  click(region(HitKind::Commit));

  EXPECT_EQ(r.git({"log", "-1", "--format=%s"}), "add 2 files\n");
  EXPECT_EQ(r.git({"rev-list", "--count", "HEAD"}), "2\n");
  EXPECT_EQ(r.git({"status", "--porcelain"}), " M a.txt\n");
  EXPECT_EQ(app_->screen(), Screen::History);
  EXPECT_EQ(app_->input(app::InputId::CommitMessage).text(), "");
  EXPECT_FALSE(app_->notice().has_value());
  // The history now painted starts with the new commit, selected.
  ASSERT_EQ(app_->snapshot().commits.size(), 2u);
  EXPECT_EQ(app_->snapshot().commits[0].summary, "add 2 files");
  EXPECT_EQ(app_->frame().commit_rows.size(), 2u);
  EXPECT_EQ(app_->selected_commit(), 0u);
}

TEST_F(Window, TabsAndDiffControlsAnswerPresses) {
  TempRepo r;
  r.commit_file("a.txt", "one\n");
  r.write("a.txt", "two\n");
  open(r, 1280, 800);
  ASSERT_EQ(app_->frame().tabs.size(), 3u);
  for (const Screen target : {Screen::History, Screen::Branches, Screen::Changes}) {
    for (const auto& tab : app_->frame().tabs)
      if (tab.screen == target) click(tab.rect);
    EXPECT_EQ(app_->screen(), target);
  }
  const bool split = app_->settings().settings.side_by_side;
  click(app_->frame().diff_layout_control);
  EXPECT_EQ(app_->settings().settings.side_by_side, !split);
  const bool syntax = app_->settings().settings.syntax_highlight;
  click(app_->frame().syntax_toggle);
  EXPECT_EQ(app_->settings().settings.syntax_highlight, !syntax);
}

TEST_F(Window, NarrowFlapOpensAndClosesByButtonEscapeAndOutsidePress) {
  TempRepo r;
  r.commit_file("a.txt", "one\n");
  r.write("a.txt", "two\n");
  r.write("b.txt", "new\n");
  open(r, 700, 800);
  // Too narrow for the pane beside the diff: it slides away on its own.
  flap_settles(false);
  EXPECT_FALSE(app_->flap_is_open());
  EXPECT_TRUE(app_->frame().change_regions.empty());
  const Rect nav = app_->frame().navigation_button;
  ASSERT_FALSE(nav.empty());

  click(nav);
  EXPECT_TRUE(app_->flap_is_open());
  flap_settles(true);
  // A press inside the open flap reaches its list.
  click(region(HitKind::FileRow, ChangeArea::Untracked));
  EXPECT_EQ(app_->selected_file()->path, "b.txt");
  EXPECT_TRUE(app_->flap_is_open());
  // The toolbar band ignores presses while the flap covers the content.
  click_at(500, 20);
  EXPECT_TRUE(app_->flap_is_open());

  press_key(Qt::Key_Escape);
  EXPECT_FALSE(app_->flap_is_open());
  flap_settles(false);

  click(nav);
  flap_settles(true);
  click_at(500, 400);  // right of the flap
  EXPECT_FALSE(app_->flap_is_open());
  flap_settles(false);

  // The button toggles: open, then closed again.
  click(nav);
  EXPECT_TRUE(app_->flap_is_open());
  click(nav);
  EXPECT_FALSE(app_->flap_is_open());
}

TEST_F(Window, DoubleClickActsAsTwoPresses) {
  // Two repositories alike: one gets two separate clicks on the first
  // staged file's unstage button, the other a double click there. Each
  // unstaged file lifts the next one into the same place.
  auto make = [] {
    TempRepo r;
    r.commit_file("base.txt", "base\n");
    for (const char* name : {"a.txt", "b.txt", "c.txt", "d.txt"}) r.write(name, "new\n");
    r.git({"add", "."});
    return r;
  };
  TempRepo twice = make();
  TempRepo dbl = make();

  open(twice, 1280, 800);
  const Rect stage = region(HitKind::StageButton, ChangeArea::Staged);
  ASSERT_FALSE(stage.empty());
  click(stage);
  click(stage);
  const std::string after_two_clicks = twice.git({"status", "--porcelain"});
  EXPECT_EQ(after_two_clicks, "A  c.txt\nA  d.txt\n?? a.txt\n?? b.txt\n");
  window_.reset();

  open(dbl, 1280, 800);
  ASSERT_EQ(region(HitKind::StageButton, ChangeArea::Staged), stage);
  double_click_at(stage.center().x, stage.center().y);
  EXPECT_EQ(dbl.git({"status", "--porcelain"}), after_two_clicks);
}

// A double click on a button that asks before it destroys only asks; the
// answer is a press of its own, which then leaves no question behind.
TEST_F(Window, DoubleClickOnADiscardButtonOnlyAsks) {
  TempRepo r;
  r.commit_file("a.txt", "one\n");
  r.commit_file("b.txt", "one\n");
  r.write("a.txt", "two\n");
  r.write("b.txt", "two\n");
  open(r, 1280, 800);
  ASSERT_EQ(app_->selected_file()->path, "a.txt");
  Rect discard_hunk;
  for (const auto& region : app_->frame().hunk_buttons)
    if (region.hunk == 0 && region.which == 1) discard_hunk = region.rect;
  struct Button {
    const char* name;
    Rect rect;
    app::DiscardConfirmation question;
  };
  const Button buttons[] = {
      {"Discard file", app_->frame().discard_file_button, app::DiscardConfirmation::file()},
      {"Discard", discard_hunk, app::DiscardConfirmation::for_hunk(0)},
  };
  for (const Button& b : buttons) {
    SCOPED_TRACE(b.name);
    ASSERT_FALSE(b.rect.empty());
    double_click_at(b.rect.center().x, b.rect.center().y);
    EXPECT_EQ(r.read("a.txt"), "two\n");
    EXPECT_EQ(app_->discard_confirmation(), b.question);
    click_at(800, 700);  // the empty diff below the lines: the question goes
    EXPECT_EQ(app_->discard_confirmation(), app::DiscardConfirmation::none());
  }

  double_click_at(buttons[0].rect.center().x, buttons[0].rect.center().y);
  click(buttons[0].rect);
  EXPECT_EQ(r.read("a.txt"), "one\n");
  EXPECT_EQ(r.read("b.txt"), "two\n");
  EXPECT_EQ(app_->selected_file()->path, "b.txt");
  EXPECT_EQ(app_->discard_confirmation(), app::DiscardConfirmation::none());
}

// Line 30 changed and shown; line 3 changed in an editor meanwhile; the
// shown hunk's "Discard" pressed and confirmed. The editor's change must
// survive: the press is refused, and the window shows the file as it is now,
// where the hunk can then be discarded.
TEST_F(Window, DiscardOfAHunkChangedOnDiskIsRefusedAndTheFileShownAnew) {
  const auto lines = [](int n) {
    std::string out;
    for (int i = 1; i <= n; ++i) out += "line " + std::to_string(i) + "\n";
    return out;
  };
  const auto replaced = [](std::string text, const std::string& from, const std::string& to) {
    return text.replace(text.find(from), from.size(), to);
  };
  const std::string forty = lines(40);
  const std::string line30 = replaced(forty, "line 30\n", "edited 30\n");
  const std::string both = replaced(line30, "line 3\n", "edited 3\n");
  TempRepo r;
  r.commit_file("a.txt", "one\n");
  r.commit_file("f.txt", forty);
  r.write("a.txt", "two\n");
  r.write("f.txt", line30);
  open(r, 1280, 800);
  click(region(HitKind::FileRow, ChangeArea::Unstaged, 1));
  ASSERT_EQ(app_->selected_file()->path, "f.txt");
  const auto discard_of = [&](std::size_t hunk) {
    for (const auto& region : app_->frame().hunk_buttons)
      if (region.hunk == hunk && region.which == 1) return region.rect;
    return Rect{};
  };
  ASSERT_EQ(app_->frame().hunk_buttons.size(), 2u);

  click(discard_of(0));
  r.write("f.txt", both);
  click(discard_of(0));
  EXPECT_EQ(app_->notice(), "f.txt changed on disk \u2014 reloaded, try again");
  EXPECT_EQ(r.read("f.txt"), both);
  EXPECT_EQ(app_->discard_confirmation(), app::DiscardConfirmation::none());
  ASSERT_EQ(app_->selected_file()->path, "f.txt");
  ASSERT_EQ(app_->selected_diff()->hunks.size(), 2u);

  click(discard_of(1));
  click(discard_of(1));
  EXPECT_EQ(r.read("f.txt"), replaced(forty, "line 3\n", "edited 3\n"));
  EXPECT_EQ(app_->notice(), "Discarded a hunk of f.txt");
}

TEST_F(Window, DoubleClickInTheMessageSelectsAWord) {
  TempRepo r;
  r.commit_file("a.txt", "one\n");
  r.write("a.txt", "two\n");
  open(r, 1280, 800);
  click(app_->frame().commit_message_box);
  type("fix the parser");
  const Rect box = app_->frame().commit_message_box;
  // Over the start of the text: the first word.
  const Rect caret = app_->input(app::InputId::CommitMessage).caret_rect();
  ASSERT_FALSE(caret.empty());
  double_click_at(box.left + 20, caret.center().y);
  EXPECT_EQ(app_->focused_input(), app::InputId::CommitMessage);
  EXPECT_FALSE(app_->input(app::InputId::CommitMessage).selected_text().empty());
  EXPECT_EQ(app_->input(app::InputId::CommitMessage).text(), "fix the parser");
}

TEST_F(Window, WelcomeCardOpensTheTypedPath) {
  TempRepo r;
  r.commit_file("a.txt", "one\n");
  r.write("a.txt", "two\n");
  const auto plain = testsupport::make_temp_dir("plain");
  start(plain.string(), 680, 860);
  ASSERT_TRUE(app_->no_repository());
  const Rect path_input = app_->frame().repository_path_input;
  const Rect open_button = app_->frame().open_button;
  ASSERT_FALSE(path_input.empty());

  // Cleared, the button is disabled and a press on it does nothing.
  click(path_input);
  EXPECT_EQ(app_->focused_input(), app::InputId::RepositoryPath);
  press_key(Qt::Key_A, Qt::ControlModifier);
  press_key(Qt::Key_Backspace);
  EXPECT_EQ(app_->input(app::InputId::RepositoryPath).text(), "");
  click(open_button);
  EXPECT_TRUE(app_->no_repository());
  EXPECT_FALSE(app_->notice().has_value());

  // A path that is no repository: the card stays, with the notice.
  click(path_input);
  type(plain.string());
  click(open_button);
  EXPECT_TRUE(app_->no_repository());
  EXPECT_EQ(app_->notice(), "No git repository at " + plain.string());

  // The repository: its changes are shown, and the card's controls are gone.
  click(path_input);
  press_key(Qt::Key_A, Qt::ControlModifier);
  type(r.str());
  click(open_button);
  EXPECT_FALSE(app_->no_repository());
  EXPECT_FALSE(app_->notice().has_value());
  ASSERT_EQ(app_->snapshot().unstaged.size(), 1u);
  EXPECT_FALSE(region(HitKind::FileRow, ChangeArea::Unstaged).empty());
  EXPECT_TRUE(app_->frame().open_button.empty());
  EXPECT_TRUE(app_->frame().repository_path_input.empty());
}

// The wheel over the commit list moves the rows painted there by exactly the
// distance scrolled, stops at both ends of the history, and a press that
// follows lands on the commit painted under the pointer. Docked at several
// widths, and sliding in over the narrow layout.
TEST_F(Window, WheelScrollsTheHistoryListAndAPressSelectsTheRowPaintedThere) {
  TempRepo r;
  for (int i = 0; i < 30; ++i) r.commit_file("f.txt", std::to_string(i) + "\n", "change " + std::to_string(i));
  for (const int width : {1280, 900, 760, 700}) {
    SCOPED_TRACE(width);
    window_.reset();
    app_.reset();
    open(r, width, 800);
    type("2");
    ASSERT_EQ(app_->screen(), Screen::History);
    if (app_->frame().narrow) {
      ASSERT_LT(width, 760);
      click(app_->frame().navigation_button);
    }
    flap_settles(true);
    const Rect list = app_->frame().history_list;
    ASSERT_FALSE(list.empty());
    // The list fills the pane below its header.
    ASSERT_EQ(app_->frame().pane.bottom, list.bottom);
    ASSERT_EQ(app_->frame().pane.left, list.left);
    const std::vector<Rect> before = app_->frame().commit_rows;
    ASSERT_FALSE(before.empty());
    ASSERT_EQ(app_->history_list_scroll(), 0);

    // Three notches down: every row painted 3 lines higher.
    const float line = app::kScrollLine;
    wheel_at(list.center().x, list.center().y, 3);
    EXPECT_EQ(app_->history_list_scroll(), 3 * line);
    ASSERT_GE(app_->frame().commit_rows.size(), before.size());
    for (std::size_t i = 0; i < before.size(); ++i)
      EXPECT_EQ(app_->frame().commit_rows[i].top, before[i].top - 3 * line);

    // The wheel beside the list scrolls the commit's details, not the list.
    const float beside = std::min(list.right + 40, static_cast<float>(width) - 10);
    wheel_at(beside, list.center().y, 2);
    EXPECT_EQ(app_->history_list_scroll(), 3 * line);
    EXPECT_EQ(app_->commit_diff_scroll(), 2 * line);

    // Far past the end: the last commit's row sits whole at the list's bottom.
    wheel_at(list.left + 10, list.bottom - 10, 200);
    const float end = app_->frame().history_content_height - list.height();
    EXPECT_EQ(app_->history_list_scroll(), end);
    ASSERT_EQ(app_->frame().commit_rows.size(), app_->snapshot().commits.size());
    EXPECT_LE(app_->frame().commit_rows.back().bottom, list.bottom);
    EXPECT_GT(app_->frame().commit_rows.back().bottom, list.bottom - 2 * app_->frame().history_metrics.row_height);
    wheel_at(list.left + 10, list.top + 10, 1);
    EXPECT_EQ(app_->history_list_scroll(), end);

    // Back a little, then a press in the middle of the list selects the
    // commit whose row is painted there.
    wheel_at(list.center().x, list.center().y, -4);
    EXPECT_EQ(app_->history_list_scroll(), end - 4 * line);
    const Rect& rows_end = app_->frame().commit_rows.back();
    ASSERT_GT(rows_end.bottom, list.bottom);
    std::optional<std::size_t> under;
    const host::ui::Point aim{list.center().x, list.top + list.height() / 3};
    for (std::size_t i = 0; i < app_->frame().commit_rows.size(); ++i)
      if (app_->frame().commit_rows[i].contains(aim)) under = i;
    ASSERT_TRUE(under.has_value());
    ASSERT_GT(*under, before.size());  // a row that was not on the screen before scrolling
    click_at(aim.x, aim.y);
    EXPECT_EQ(app_->selected_commit(), *under);
    EXPECT_EQ(app_->snapshot().commits[*under].summary, "change " + std::to_string(29 - *under));

    // Far back up: the first row at the top again.
    wheel_at(list.center().x, list.center().y, -200);
    EXPECT_EQ(app_->history_list_scroll(), 0);
    EXPECT_EQ(app_->frame().commit_rows.front(), before.front());
  }
}

TEST_F(Window, EnterInTheBranchNameCreatesAndChecksOutTheBranch) {
  TempRepo r;
  r.commit_file("a.txt", "one\n");
  open(r, 1280, 800);
  for (const auto& tab : app_->frame().tabs)
    if (tab.screen == Screen::Branches) click(tab.rect);
  ASSERT_EQ(app_->screen(), Screen::Branches);
  click(app_->frame().branch_name_input);
  EXPECT_EQ(app_->focused_input(), app::InputId::BranchName);
  type("topic");
  press_key(Qt::Key_Return);
  EXPECT_EQ(r.git({"branch", "--show-current"}), "topic\n");
  EXPECT_EQ(app_->input(app::InputId::BranchName).text(), "");
  EXPECT_FALSE(app_->focused_input().has_value());
  EXPECT_EQ(app_->snapshot().head, "topic");
}

TEST_F(Window, ChangesMadeByAnotherProgramShowWithoutInputAndTheSelectionStays) {
  TempRepo r;
  r.commit_file("a.txt", "one\n");
  r.commit_file("b.txt", "one\n");
  r.write("a.txt", "two\n");
  r.write("b.txt", "two\n");
  open(r, 1280, 800, app::FirstLoad::Pending);
  click(region(HitKind::FileRow, ChangeArea::Unstaged, 1));
  ASSERT_EQ(app_->selected_file()->path, "b.txt");
  app::testing::StateAccess::diff_scroll(*app_) = 12;
  const auto outside = [&](const std::string& script) {
    testsupport::ProcessOptions options;
    options.cwd = r.path();
    ASSERT_EQ(testsupport::run_process({"sh", "-c", script}, options).exit_code, 0) << script;
  };
  const auto shown = [&](const std::string& path, ChangeArea area) {
    for (const auto& e : app::entries_of(app_->snapshot(), area))
      if (e.path == path) return true;
    return false;
  };

  // A new file that sorts first: the rows move, the selection and the diff's
  // scroll stay with b.txt, and the new row is painted.
  outside("printf 'new\\n' > 0.txt");
  ASSERT_TRUE(QTest::qWaitFor([&] { return shown("0.txt", ChangeArea::Untracked); }, 5000));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !region(HitKind::FileRow, ChangeArea::Untracked).empty(); }, 2000));
  EXPECT_EQ(app_->selected_file()->path, "b.txt");
  EXPECT_EQ(app_->diff_scroll(), 12);

  // git stages the other file and the selected one changes: still b.txt,
  // now with its new diff.
  outside("git add a.txt && printf 'three\\n' >> b.txt");
  ASSERT_TRUE(QTest::qWaitFor([&] { return shown("a.txt", ChangeArea::Staged); }, 5000));
  ASSERT_TRUE(QTest::qWaitFor([&] { return app_->snapshot().unstaged.size() == 1 &&
                                           app_->snapshot().unstaged[0].additions == 2; }, 5000));
  EXPECT_EQ(app_->selected_change(), (app::ChangeSelection{ChangeArea::Unstaged, 0}));
  EXPECT_EQ(app_->selected_file()->path, "b.txt");

  // Committed elsewhere: the selected file is gone, the first-file rule picks.
  outside("git add b.txt && git commit -q -m outside");
  ASSERT_TRUE(QTest::qWaitFor([&] { return app_->snapshot().staged.empty() && app_->snapshot().unstaged.empty(); }, 5000));
  EXPECT_EQ(app_->selected_change(), (app::ChangeSelection{ChangeArea::Untracked, 0}));
  EXPECT_EQ(app_->snapshot().commits.front().summary, "outside");
  EXPECT_FALSE(app_->notice().has_value());
}

}  // namespace
