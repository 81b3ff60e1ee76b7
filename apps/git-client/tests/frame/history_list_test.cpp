// The history list of a real repository past its first 400 rows, its filter
// over the whole history and the "Current branch" toggle, as the window
// shows them: read on the history worker while frames go on.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "app/git_client_app.hpp"
#include "host/scene.hpp"
#include "host/text.hpp"
#include "host/theme.hpp"
#include "model/history_graph.hpp"
#include "repo/demo.hpp"
#include "support/app_state.hpp"
#include "support/repo_builder.hpp"
#include "support/sandbox.hpp"

namespace {

using app::GitClientApp;
using app::testing::StateAccess;
using draw::Screen;
using host::ui::FixedAdvanceText;
using host::ui::RecordingScene;
using host::ui::Rect;
using testsupport::lines_of;
using testsupport::ScopedEnv;
using testsupport::TempRepo;

// 1,000 commits: main with a side line merged every ten, three commits to a
// time, and a branch "topic" whose one commit HEAD does not reach.
void import_history(const TempRepo& r) {
  std::string stream = "feature done\n";
  int main_tip = 0, side_tip = 0;
  for (int mark = 1; mark <= 1000; ++mark) {
    const long time = 1'600'000'000L + (mark / 3) * 60L;
    const bool side = mark % 10 == 4;
    const std::string message = fmt::format("{} number {}", mark % 2 ? "odd" : "even", mark);
    stream += fmt::format("commit refs/heads/{}\nmark :{}\ncommitter C <c@example.com> {} +0000\ndata {}\n{}\n",
                          side ? "side" : "main", mark, time, message.size(), message);
    if (side) {
      stream += fmt::format("from :{}\n", side_tip ? side_tip : main_tip);
      side_tip = mark;
    } else {
      if (main_tip) stream += fmt::format("from :{}\n", main_tip);
      if (mark % 10 == 6) stream += fmt::format("merge :{}\n", side_tip);
      main_tip = mark;
    }
    stream += fmt::format("M 100644 inline {}\ndata {}\n{}\n", side ? "side.txt" : "main.txt",
                          std::to_string(mark).size(), mark);
  }
  // The newest commit of all, on a branch HEAD does not reach.
  stream += fmt::format("commit refs/heads/topic\nmark :1001\ncommitter C <c@example.com> {} +0000\ndata 10\ntopic only\n"
                        "from :500\nM 100644 inline topic.txt\ndata 2\nt\n\ndone\n",
                        1'600'000'000L + 400 * 60L);
  const auto result = testsupport::git_result(r.path(), {"fast-import", "--quiet"}, stream);
  ASSERT_EQ(result.exit_code, 0) << result.err;
  r.git({"checkout", "-q", "main"});
}

class HistoryList : public ::testing::Test {
protected:
  void SetUp() override {
    import_history(r);
    ScopedEnv repo_env("GIT_CLIENT_REPO", r.str().c_str());
    a = std::make_unique<GitClientApp>();
    a->set_screen(Screen::History);
    paint();
  }

  // The app measures with the renderer of its last paint between frames (a
  // menu placed on a press, say): it lives as long as the app.
  std::unique_ptr<RecordingScene> paint() {
    a->layout(Rect{0, 0, 1280, 800}, host::ui::Theme::dark());
    auto scene = std::make_unique<RecordingScene>();
    a->paint(*scene, text, {1280, 800}, host::ui::Theme::dark());
    return scene;
  }

  // Updates and paints as the window would until nothing is being read.
  void settle() {
    for (int i = 0; i < 5000 && a->wants_another_frame(); ++i) {
      a->update();
      paint();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_FALSE(a->wants_another_frame()) << "the worker never answered";
  }

  void press(const Rect& rect) {
    host::ui::PointerEvent e;
    e.kind = host::ui::PointerEvent::Kind::Press;
    e.position = rect.center();
    a->pointer(e);
  }

  std::vector<std::string> shown_ids() const {
    std::vector<std::string> ids;
    for (const auto& c : a->history_rows()) ids.push_back(c.id);
    return ids;
  }

  std::vector<std::string> git_log(std::vector<std::string> args) const {
    std::vector<std::string> command = {"log", "--date-order", "--format=%H"};
    command.insert(command.end(), args.begin(), args.end());
    return lines_of(r.git(command));
  }

  testsupport::ClientEnvironment env;
  TempRepo r;
  FixedAdvanceText text;
  std::unique_ptr<GitClientApp> a;
};

TEST_F(HistoryList, LoadMoreExtendsTheListWithoutMovingItsLanes) {
  ASSERT_EQ(a->snapshot().commits.size(), 400u);
  auto scene = paint();
  EXPECT_NE(scene->find_text("400 commits shown"), nullptr);
  const std::vector<std::size_t> first_lanes = a->history_layout().row_lanes;

  // The "Load more" row ends the list; scrolled into view, it is pressed,
  // until the list holds the whole history.
  for (std::size_t shown = 400; a->snapshot().history_continues; shown += 400) {
    ASSERT_LT(shown, 2000u);
    StateAccess::history_list_scroll(*a) = a->frame().history_content_height - a->frame().history_list.height();
    paint();
    ASSERT_FALSE(a->frame().load_more_row.empty());
    press(a->frame().load_more_row);
    EXPECT_TRUE(a->history_loading_more());
    EXPECT_NE(paint()->find_text("Loading\u2026"), nullptr);
    settle();
    if (a->snapshot().history_continues) {
      EXPECT_NE(paint()->find_text(fmt::format("{} commits shown", shown + 400)), nullptr);
    }
  }

  const auto all = git_log({"HEAD", "--branches", "--remotes"});
  EXPECT_EQ(shown_ids(), all);
  EXPECT_FALSE(a->snapshot().history_continues);
  scene = paint();
  EXPECT_NE(scene->find_text(fmt::format("{} commits", all.size())), nullptr);
  EXPECT_TRUE(a->frame().load_more_row.empty());
  const auto& lanes = a->history_layout().row_lanes;
  EXPECT_TRUE(std::equal(first_lanes.begin(), first_lanes.end(), lanes.begin()));

  // The window's own reload keeps the length while the tips stay.
  a->reload();
  EXPECT_EQ(shown_ids(), all);
}

// Home, End and the page keys move the selection over the rows loaded, and
// the list scrolls to keep it in view.
TEST_F(HistoryList, HomeEndAndPageKeysMoveTheSelection) {
  const auto press_key = [&](host::ui::Key key) {
    EXPECT_TRUE(a->key(host::ui::KeyEvent{key, {}, "", 0, false}));
    paint();
  };
  const float pitch = a->frame().history_metrics.row_height + a->frame().history_metrics.row_gap;
  const auto in_view = [&] {
    const float top = static_cast<float>(a->selected_commit()) * pitch;
    return top >= a->history_list_scroll() &&
           top + a->frame().history_metrics.row_height <= a->history_list_scroll() + a->frame().history_list.height();
  };
  press_key(host::ui::Key::End);
  EXPECT_EQ(a->selected_commit(), 399u);
  EXPECT_TRUE(in_view());
  press_key(host::ui::Key::PageUp);
  EXPECT_LT(a->selected_commit(), 398u);
  EXPECT_TRUE(in_view());
  press_key(host::ui::Key::Home);
  EXPECT_EQ(a->selected_commit(), 0u);
  EXPECT_EQ(a->history_list_scroll(), 0.0f);
  press_key(host::ui::Key::PageDown);
  EXPECT_GT(a->selected_commit(), 1u);
  EXPECT_TRUE(in_view());
  press_key(host::ui::Key::PageUp);
  EXPECT_EQ(a->selected_commit(), 0u);
}

TEST_F(HistoryList, FilterResultsArriveWhileFramesGoOnAndEscapeGoesBack) {
  a->select_commit(5);
  const std::string selected = a->history_rows()[5].id;
  const auto lane_lines = [](const RecordingScene& scene) {
    std::size_t n = 0;
    for (const auto& c : scene.commands()) n += c.kind == RecordingScene::Kind::Path && c.width == 2;
    return n;
  };
  const std::size_t lines_unfiltered = lane_lines(*paint());

  a->input(app::InputId::HistoryFilter).set_text("odd number 99");
  a->update();
  ASSERT_TRUE(a->history_filter());
  EXPECT_TRUE(a->wants_another_frame());
  bool painted_while_searching = false;
  for (int i = 0; i < 5000 && !a->history_filter()->done; ++i) {
    auto scene = paint();
    for (const auto& t : scene->texts()) painted_while_searching |= t.text.starts_with("Searching\u2026");
    a->update();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_TRUE(a->history_filter()->done);
  EXPECT_TRUE(painted_while_searching);
  const auto expected = git_log({"-i", "--grep=odd number 99", "HEAD", "--branches", "--remotes"});
  EXPECT_EQ(shown_ids(), expected);  // 99, 991, 993, ... 999: also past the rows loaded
  auto scene = paint();
  EXPECT_NE(scene->find_text(fmt::format("{} commits match", expected.size())), nullptr);
  // A dot a row and no lines between them.
  EXPECT_GT(lines_unfiltered, 10u);
  EXPECT_EQ(lane_lines(*scene), 0u);

  // Selecting a match shows it as any commit.
  a->select_commit(1);
  EXPECT_EQ(a->selected_commit(), 1u);

  host::ui::KeyEvent escape;
  escape.key = host::ui::Key::Escape;
  a->key(escape);
  EXPECT_FALSE(a->history_filter());
  EXPECT_EQ(a->history_rows()[a->selected_commit()].id, selected);
}

TEST_F(HistoryList, ANewFilterTextCancelsTheWalkUnderWay) {
  a->filter_history("number");  // every commit: a long walk
  a->update();
  a->filter_history("path:side.txt");
  settle();
  EXPECT_EQ(shown_ids(), git_log({"--full-history", "HEAD", "--branches", "--remotes", "--", "side.txt"}));
}

TEST_F(HistoryList, CurrentBranchListsWhatHeadReaches) {
  press(a->frame().current_branch_toggle);
  EXPECT_TRUE(a->settings().settings.history_current_branch);
  a->update();  // the frame after the press asks for the list in its new scope
  EXPECT_TRUE(a->history_loading_more());
  settle();
  EXPECT_TRUE(a->snapshot().history_current_branch);
  EXPECT_EQ(shown_ids(), git_log({"-400", "HEAD"}));
  EXPECT_EQ(a->document().get("settings", "history_current_branch")->get<bool>(), true);
}

// A commit row's menu goes by the row painted, wherever the list got it:
// loaded past the first rows, or found by the filter among commits never
// loaded; the "Load more" row has none.
TEST_F(HistoryList, MenusOpenOnRowsLoadedLaterAndOnFilteredRows) {
  using draw::MenuTarget;
  const auto right_press = [&](const Rect& rect) {
    host::ui::PointerEvent e;
    e.kind = host::ui::PointerEvent::Kind::Press;
    e.button = host::ui::PointerButton::Right;
    e.position = rect.center();
    a->pointer(e);
    paint();
  };
  // Rows are painted down to the list's bottom only: the row's place is
  // worked out from the first two.
  const auto scroll_to = [&](std::size_t row) {
    const auto& rows = a->frame().commit_rows;
    const float pitch = rows[1].top - rows[0].top;
    StateAccess::history_list_scroll(*a) += rows[0].top + pitch * static_cast<float>(row) - a->frame().history_list.top;
    paint();
    ASSERT_LT(row, a->frame().commit_rows.size());
  };

  StateAccess::history_list_scroll(*a) = a->frame().history_content_height - a->frame().history_list.height();
  paint();
  ASSERT_FALSE(a->frame().load_more_row.empty());
  right_press(a->frame().load_more_row);
  EXPECT_EQ(a->row_menu(), nullptr);
  EXPECT_FALSE(a->history_loading_more()) << "only a left press loads more";
  press(a->frame().load_more_row);
  settle();
  ASSERT_GT(a->history_rows().size(), 450u);
  scroll_to(450);
  ASSERT_LT(450u, a->frame().commit_rows.size());
  right_press(a->frame().commit_rows[450]);
  EXPECT_EQ(a->selected_commit(), 450u);
  EXPECT_EQ(a->row_menu_target(), (MenuTarget{MenuTarget::Kind::Commit, a->history_rows()[450].id, 0}));

  // The filter's last match, "odd number 99", lies beyond every commit loaded.
  host::ui::KeyEvent escape;
  escape.key = host::ui::Key::Escape;
  a->key(escape);
  a->filter_history("odd number 99");
  settle();
  const std::string old = git_log({"-1", "--grep=^odd number 99$"}).at(0);
  ASSERT_EQ(a->history_rows().back().id, old);
  ASSERT_EQ(std::ranges::find(a->snapshot().commits, old, &repo::CommitSummary::id), a->snapshot().commits.end());
  const std::size_t last = a->history_rows().size() - 1;
  ASSERT_LT(last, a->frame().commit_rows.size());
  right_press(a->frame().commit_rows[last]);
  ASSERT_EQ(a->row_menu_target(), (MenuTarget{MenuTarget::Kind::Commit, old, 0}));
  // Its entries run on it: "Copy id" puts the id on the clipboard.
  const host::ui::PopupMenu& menu = *a->row_menu();
  std::size_t copy = 0;
  while (copy < menu.entries().size() && menu.shown_label(copy) != "Copy id") ++copy;
  ASSERT_LT(copy, menu.entries().size());
  press(menu.entry_rect(copy));
  EXPECT_EQ(StateAccess::clipboard(*a).text(), old);

  // The menu key opens the selected match's menu.
  a->select_commit(0);
  host::ui::KeyEvent menu_key;
  menu_key.key = host::ui::Key::Menu;
  EXPECT_TRUE(a->key(menu_key));
  EXPECT_EQ(a->row_menu_target(), (MenuTarget{MenuTarget::Kind::Commit, a->history_rows()[0].id, 0}));
}

TEST(HistoryListDemo, TheFilterSearchesAHistoryHeldInMemory) {
  testsupport::ClientEnvironment env;
  GitClientApp a(repo::demo_snapshot(), std::nullopt);
  a.set_screen(Screen::History);
  const auto& first = a.snapshot().commits.front();
  a.filter_history(first.summary);
  ASSERT_TRUE(a.history_filter());
  EXPECT_TRUE(a.history_filter()->done);
  ASSERT_FALSE(a.history_rows().empty());
  EXPECT_EQ(a.history_rows().front().id, first.id);
  a.filter_history("");
  EXPECT_EQ(a.history_rows().size(), a.snapshot().commits.size());
}

}  // namespace
