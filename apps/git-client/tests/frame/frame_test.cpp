// The whole window as the application paints it: a real application object,
// laid out and painted into a recording scene with deterministic text
// metrics, judged by what was drawn and by the rectangles it kept for presses.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <string>
#include <thread>

#include "app/catalogue.hpp"
#include "app/git_client_app.hpp"
#include "draw/history_screen.hpp"
#include "host/i18n.hpp"
#include "host/nav_split.hpp"
#include "host/scene.hpp"
#include "host/text.hpp"
#include "host/theme.hpp"
#include "repo/demo.hpp"
#include "repo/load_snapshot.hpp"
#include "support/app_state.hpp"
#include "support/repo_builder.hpp"
#include "support/sandbox.hpp"

using app::testing::StateAccess;

namespace {

using app::FlapOverride;
using app::GitClientApp;
using draw::Screen;
using host::ui::Color;
using host::ui::FixedAdvanceText;
using host::ui::RecordingScene;
using host::ui::Rect;
using host::ui::TextRenderer;
using host::ui::Theme;
using Kind = RecordingScene::Kind;
using testsupport::ScopedEnv;
using testsupport::TempRepo;

// Same widths as FixedAdvanceText, but every line box twice the size, so that
// the toolbar's rows grow past their minimum heights.
class TallText final : public TextRenderer {
public:
  [[nodiscard]] host::ui::Size measure(std::string_view text, const host::ui::TextStyle& style) override {
    FixedAdvanceText fixed;
    return {fixed.measure(text, style).width, 2.0f * style.size};
  }
};

const Theme& theme() {
  static const Theme t = Theme::dark();
  return t;
}

// Every variable that steers the start, cleared so the tests see defaults.
using CleanEnv = testsupport::ClientEnvironment;

std::unique_ptr<GitClientApp> demo_app() { return std::make_unique<GitClientApp>(repo::demo_snapshot(), std::nullopt); }

// One frame at the given size, with the flap held where the test put it: the
// animation sees no time pass.
std::unique_ptr<RecordingScene> paint(GitClientApp& a, float width, float height = 800, TextRenderer* text = nullptr) {
  FixedAdvanceText fixed;
  a.layout(Rect{0, 0, width, height}, theme());
  StateAccess::frame(a).previous_frame.reset();
  auto scene = std::make_unique<RecordingScene>();
  a.paint(*scene, text ? *text : fixed, {width, height}, theme());
  EXPECT_EQ(scene->clip_depth(), 0u);
  EXPECT_EQ(scene->unbalanced_pops(), 0);
  return scene;
}

bool near(const Rect& a, const Rect& b) {
  constexpr float e = 1e-3f;
  return std::abs(a.left - b.left) < e && std::abs(a.top - b.top) < e && std::abs(a.right - b.right) < e &&
         std::abs(a.bottom - b.bottom) < e;
}

// The index of the first command from `from` on that fills `rect` with
// `color`, or -1.
long find_fill(const RecordingScene& scene, Kind kind, const Rect& rect, const Color& color, long from = 0) {
  const auto& commands = scene.commands();
  for (std::size_t i = static_cast<std::size_t>(from); i < commands.size(); ++i)
    if (commands[i].kind == kind && near(commands[i].rect, rect) && commands[i].color == color)
      return static_cast<long>(i);
  return -1;
}

// Black fills over the whole content: the scrim of the narrow layout.
std::vector<const RecordingScene::Command*> scrims(const RecordingScene& scene, const Rect& content) {
  std::vector<const RecordingScene::Command*> out;
  for (const auto& c : scene.commands())
    if (c.kind == Kind::FillRect && c.rect == content && c.color.r == 0 && c.color.g == 0 && c.color.b == 0 &&
        c.color.a < 1)
      out.push_back(&c);
  return out;
}

float min_left(const std::vector<draw::HitRegion>& regions) {
  float left = 1e9f;
  for (const auto& r : regions) left = std::min(left, r.rect.left);
  return left;
}
float max_right(const std::vector<draw::HitRegion>& regions) {
  float right = -1e9f;
  for (const auto& r : regions) right = std::max(right, r.rect.right);
  return right;
}

TEST(Frame, ChangesScreenIsNarrowBelow760AndDocksFrom760) {
  CleanEnv env;
  for (const float width : {759.0f, 760.0f}) {
    SCOPED_TRACE(width);
    const bool narrow = width < 760;
    auto a = demo_app();
    StateAccess::flap_override(*a) = FlapOverride::Open;
    const Rect content{0, 0, width, 800};
    auto scene = paint(*a, width);

    EXPECT_EQ(a->frame().navigation_button.empty(), !narrow);
    EXPECT_EQ(scrims(*scene, content).size(), narrow ? 1u : 0u);
    // The file list is a 320-wide pane at the left in both layouts ...
    ASSERT_FALSE(a->frame().change_regions.empty());
    EXPECT_GE(min_left(a->frame().change_regions), 0);
    EXPECT_LE(max_right(a->frame().change_regions), 320);
    EXPECT_FALSE(a->frame().commit_message_box.empty());
    // ... beside the diff when docked, over the whole-width diff when narrow.
    EXPECT_EQ(a->frame().diff_body.left, narrow ? 0 : 320);
    EXPECT_EQ(a->frame().diff_body.right, width);
  }
}

TEST(Frame, NarrowPaneSlidesAndTheScrimFollowsTheFlap) {
  CleanEnv env;
  const Rect content{0, 0, 700, 800};
  struct Case {
    float openness;
    bool pane;
  };
  for (const Case c : {Case{1, true}, Case{0.5f, true}, Case{0, false}}) {
    SCOPED_TRACE(c.openness);
    auto a = demo_app();
    StateAccess::flap_override(*a) = c.openness > 0 ? FlapOverride::Open : FlapOverride::Closed;
    StateAccess::flap_openness(*a) = c.openness;
    auto scene = paint(*a, 700);
    const host::ui::nav_split::FlapState flap{c.openness};

    EXPECT_FALSE(a->frame().navigation_button.empty());
    EXPECT_EQ(a->frame().diff_body.left, 0);
    const auto dims = scrims(*scene, content);
    if (!c.pane) {
      EXPECT_TRUE(dims.empty());
      // A closed pane leaves nothing behind that a press could hit.
      EXPECT_TRUE(a->frame().change_regions.empty());
      EXPECT_TRUE(a->frame().commit_message_box.empty());
      EXPECT_TRUE(a->input(app::InputId::CommitMessage).rect().empty());
      continue;
    }
    ASSERT_EQ(dims.size(), 1u);
    EXPECT_NEAR(dims[0]->color.a, 0.86f * flap.reveal(), 1e-5);
    // The pane's left edge: left − (1 − slide) × 320, below the toolbar;
    // its regions never reach past its right edge.
    const float pane_left = -(1 - flap.slide()) * 320;
    const Rect pane{pane_left, a->frame().toolbar_height, pane_left + 320, 800};
    EXPECT_GT(find_fill(*scene, Kind::FillRect, pane, theme().palette.surface_color), 0);
    EXPECT_LE(max_right(a->frame().change_regions), pane.right + 1e-3f);
  }
}

TEST(Frame, ScrimDimsTheToolbarButNotTheNavigationButton) {
  CleanEnv env;
  auto a = demo_app();
  StateAccess::flap_override(*a) = FlapOverride::Open;
  const Rect content{0, 0, 700, 800};
  auto scene = paint(*a, 700);
  const auto& p = theme().palette;
  const Rect toolbar{0, 0, 700, a->frame().toolbar_height};
  const Rect nav = a->frame().navigation_button;
  ASSERT_FALSE(nav.empty());

  const long toolbar_fill = find_fill(*scene, Kind::FillRect, toolbar, p.surface_color);
  const long scrim = find_fill(*scene, Kind::FillRect, content, Color::black().with_alpha(0.86f));
  ASSERT_GE(toolbar_fill, 0);
  ASSERT_GT(scrim, toolbar_fill);
  // The scrim reaches the toolbar: it starts at the content's top.
  EXPECT_EQ(scene->commands()[static_cast<std::size_t>(scrim)].rect.top, 0);
  // The open button is painted again above the scrim, in the accent colour
  // with bars in the label colour of the accent.
  const long bright = find_fill(*scene, Kind::RoundedRect, nav, p.accent_color, scrim);
  ASSERT_GT(bright, scrim);
  int bright_bars = 0;
  for (std::size_t i = static_cast<std::size_t>(bright) + 1; i < scene->commands().size(); ++i) {
    const auto& c = scene->commands()[i];
    if (c.kind == Kind::RoundedRect && c.color == p.text_on(p.accent_color) && c.rect.height() == 2 && c.rect.left == nav.left + 8 &&
        c.rect.right == nav.right - 8)
      ++bright_bars;
  }
  EXPECT_EQ(bright_bars, 3);

  // Closed: no scrim, and the button is a quiet card, not the accent.
  StateAccess::flap_override(*a) = FlapOverride::Closed;
  StateAccess::flap_openness(*a) = 0;
  auto closed = paint(*a, 700);
  EXPECT_TRUE(scrims(*closed, content).empty());
  EXPECT_LT(find_fill(*closed, Kind::RoundedRect, nav, p.accent_color), 0);
  EXPECT_GE(find_fill(*closed, Kind::RoundedRect, nav, p.background_color), 0);
}

TEST(Frame, ToolbarTakesOneTwoOrThreeRows) {
  CleanEnv env;
  FixedAdvanceText fixed;
  TallText tall;
  // With FixedAdvanceText r = 56 (its minimum) and r2 = 44 (its minimum);
  // with TallText the title and status lines make r = 30 + 9 + 3 + 23 + 9 = 74
  // and the control height 40 makes r2 = 52.
  struct Metrics {
    TextRenderer* text;
    float r, r2;
  };
  const Metrics renderers[] = {{&fixed, 56, 44}, {&tall, 74, 52}};
  // The tab card is 316 wide (292 + 24) at 420 and wider, 280 below 420; the
  // diff controls 210. The title starts 64 from the left in the narrow
  // layout, 20 otherwise.
  struct Case {
    Screen screen;
    float width;
    int rows;
  };
  const Case cases[] = {
      {Screen::Changes, 1280, 1}, {Screen::Changes, 760, 1}, {Screen::Changes, 726, 1}, {Screen::Changes, 725, 2},
      {Screen::Changes, 346, 2},  {Screen::Changes, 345, 3}, {Screen::History, 725, 2}, {Screen::Branches, 682, 1},
      {Screen::Branches, 681, 2}, {Screen::Branches, 302, 2}, {Screen::Branches, 301, 3},
  };
  for (const auto& m : renderers) {
    for (const auto& c : cases) {
      SCOPED_TRACE(::testing::Message() << "r=" << m.r << " screen=" << static_cast<int>(c.screen) << " width=" << c.width);
      auto a = demo_app();
      a->set_screen(c.screen);
      auto scene = paint(*a, c.width, 800, m.text);
      const float expected = c.rows == 1 ? m.r : c.rows == 2 ? m.r + m.r2 : 2 * m.r + m.r2;
      EXPECT_FLOAT_EQ(a->frame().toolbar_height, expected);
      EXPECT_GE(find_fill(*scene, Kind::FillRect, Rect{0, 0, c.width, expected}, theme().palette.surface_color), 0);

      // The tabs sit in the first row or in the second; the diff controls in
      // the first row or, with three rows, in the third; they end 20 from the right.
      ASSERT_EQ(a->frame().tabs.size(), 3u);
      const float tabs_centre = c.rows == 1 ? m.r / 2 : m.r + m.r2 / 2;
      const float controls_centre = c.rows == 3 ? m.r + m.r2 + m.r / 2 : m.r / 2;
      for (const auto& tab : a->frame().tabs) EXPECT_FLOAT_EQ(tab.rect.center().y, tabs_centre);
      if (c.rows > 1) {
        EXPECT_FLOAT_EQ(a->frame().tabs.front().rect.left, 20 + 6);
      }
      EXPECT_FLOAT_EQ(a->frame().diff_layout_control.center().y, controls_centre);
      EXPECT_FLOAT_EQ(a->frame().syntax_toggle.center().y, controls_centre);
      EXPECT_FLOAT_EQ(a->frame().syntax_toggle.right, c.width - 20);
      // Nothing of the screen starts inside the toolbar.
      if (c.screen == Screen::Branches) {
        for (const auto& region : a->frame().branch_regions) EXPECT_GE(region.rect.top, expected);
      } else if (c.screen == Screen::Changes) {
        EXPECT_GT(a->frame().diff_body.top, expected);
      }
    }
  }
}

TEST(Frame, BranchesScreenHasNoFlapAtAnyWidth) {
  CleanEnv env;
  for (const auto override_ : {std::optional<FlapOverride>{}, std::optional{FlapOverride::Open},
                               std::optional{FlapOverride::Closed}}) {
    for (const float width : {320.0f, 500.0f, 759.0f, 760.0f, 1280.0f}) {
      SCOPED_TRACE(::testing::Message() << "width=" << width << " override=" << override_.has_value());
      auto a = demo_app();
      a->set_screen(Screen::Branches);
      StateAccess::flap_override(*a) = override_;
      auto scene = paint(*a, width);
      EXPECT_TRUE(a->frame().navigation_button.empty());
      EXPECT_TRUE(scrims(*scene, Rect{0, 0, width, 800}).empty());
      EXPECT_TRUE(a->frame().change_regions.empty());
      EXPECT_TRUE(a->frame().commit_rows.empty());
      EXPECT_FALSE(a->frame().branch_regions.empty());
      // No room kept for a navigation button: the title starts 20 from the left.
      EXPECT_EQ(a->frame().status.left, 20);
    }
  }
}

TEST(Frame, StatusLineCountsChangesOrShowsTheNoticeOrTheRemoteText) {
  CleanEnv env;
  {
    ScopedEnv lc_all("LC_ALL", "en_US.UTF-8");
    ASSERT_TRUE(host::i18n::I18nManager::install_system(app::kDefaultLocale, app::message_bundles()));
  }
  const auto& p = theme().palette;
  repo::FileEntry file;
  file.path = "a.txt";
  struct Case {
    std::size_t staged, unstaged, untracked;
    std::optional<std::string> notice;
    bool remote;
    std::string text;
    Color color;
  };
  const Case cases[] = {
      {0, 0, 0, {}, false, "0 pending changes", p.muted_color},
      {0, 1, 0, {}, false, "1 pending change", p.muted_color},
      {0, 0, 1, {}, false, "1 pending change", p.muted_color},
      {1, 1, 0, {}, false, "2 pending changes", p.muted_color},
      {2, 3, 4, {}, false, "9 pending changes", p.muted_color},
      {0, 1, 0, "No git repository at /nowhere", false, "No git repository at /nowhere", p.removed_color},
      {0, 1, 0, {}, true, "Working with remote\u2026", p.muted_color},
      // While a remote operation runs its text wins over an older notice.
      {0, 1, 0, "could not stage", true, "Working with remote\u2026", p.muted_color},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    repo::RepoSnapshot s = repo::demo_snapshot();
    s.staged.assign(c.staged, file);
    s.unstaged.assign(c.unstaged, file);
    s.untracked.assign(c.untracked, file);
    GitClientApp a(std::move(s), std::nullopt);
    StateAccess::notice(a) = c.notice;
    if (c.remote) StateAccess::pending_remote(a) = app::PendingRemote{};
    auto scene = paint(a, 1280);
    EXPECT_EQ(a.frame().status_text, c.text);
    const auto* drawn = scene->find_text(c.text);
    ASSERT_NE(drawn, nullptr);
    EXPECT_EQ(drawn->color, c.color);
    EXPECT_EQ(drawn->style.size, 11.5f);
    EXPECT_EQ(drawn->origin.x, a.frame().status.left);
  }
}

TEST(Frame, TheFirstLoadShowsTheNameAndAQuietLoadingLineWhereTheStatusWillBe) {
  CleanEnv env;
  TempRepo r;
  r.commit_file("a.txt", "a\n");
  std::unique_ptr<GitClientApp> a;
  {
    ScopedEnv repo("GIT_CLIENT_REPO", r.str().c_str());
    a = std::make_unique<GitClientApp>(app::FirstLoad::Pending);
  }
  // No host is attached, so nothing reads the repository: the frame stays
  // the loading one.
  const std::string name = r.path().filename().string();
  const std::string line = "Loading " + name + "\u2026";
  auto scene = paint(*a, 1280);
  EXPECT_EQ(a->frame().status_text, line);
  const auto* drawn = scene->find_text(line);
  ASSERT_NE(drawn, nullptr);
  EXPECT_EQ(drawn->color, theme().palette.muted_color);
  EXPECT_EQ(drawn->style.size, 11.5f);
  EXPECT_NE(scene->find_text(name), nullptr);
  EXPECT_EQ(a->access_tree()->description, line);
  // Nothing that would need the snapshot.
  EXPECT_TRUE(a->frame().tabs.empty());
  EXPECT_TRUE(a->frame().change_regions.empty());
  EXPECT_TRUE(a->frame().commit_message_box.empty());
  EXPECT_TRUE(a->frame().diff_layout_control.empty());

  const Rect loading_status = a->frame().status;
  a->show_loaded_snapshot(repo::load_snapshot(r.str()));
  scene = paint(*a, 1280);
  EXPECT_EQ(a->frame().status_text, "0 pending changes");
  EXPECT_EQ(a->frame().status.left, loading_status.left);
  EXPECT_EQ(a->frame().status.top, loading_status.top);
  EXPECT_EQ(a->frame().tabs.size(), 3u);
}

TEST(Frame, WelcomeCardPlacementAndTheOpenButton) {
  CleanEnv env;
  const auto& p = theme().palette;
  // The card's top is max(0.3 × H, 80) below the content's top, whatever the top is.
  struct Case {
    Rect content;
    float card_left, card_right, card_top;
  };
  const Case cases[] = {
      {{0, 0, 1280, 800}, 380, 900, 240},
      {{0, 0, 400, 200}, 24, 376, 80},  // 0.3 × 200 = 60 would be higher than 80
      {{10, 30, 410, 230}, 34, 386, 110},
      {{0, 0, 680, 260}, 80, 600, 80},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.content.width() << "x" << c.content.height() << " top " << c.content.top);
    auto a = GitClientApp::without_repository("");
    FixedAdvanceText text;
    StateAccess::content_rect(*a) = c.content;
    RecordingScene scene;
    a->paint(scene, text, {c.content.right, c.content.bottom}, theme());
    const Rect icon = Rect::from_xywh(c.content.left + (c.content.width() - 44) / 2, c.card_top, 44, 44);
    EXPECT_GE(find_fill(scene, Kind::RoundedRect, icon, p.chip_color), 0);
    const float row = c.card_top + 64 + 30 + 40;
    EXPECT_EQ(a->frame().repository_path_input, (Rect{c.card_left, row, c.card_right - 102, row + 40}));
    EXPECT_EQ(a->frame().open_button, (Rect{c.card_right - 92, row, c.card_right, row + 40}));
    // No toolbar, no tabs, nothing of a screen.
    EXPECT_TRUE(a->frame().tabs.empty());
    EXPECT_EQ(a->frame().toolbar_height, 0);
    EXPECT_TRUE(a->frame().navigation_button.empty());
  }

  // The "Open" label is drawn in the disabled colours while the trimmed path
  // is empty.
  auto label_color = [&](const std::string& path) {
    auto a = GitClientApp::without_repository(path);
    auto scene = paint(*a, 680, 860);
    const auto* open = scene->find_text("Open");
    EXPECT_NE(open, nullptr);
    return open ? open->color : Color{};
  };
  const Color enabled = label_color("/some/where");
  EXPECT_EQ(enabled, p.text_on(p.accent_color));
  EXPECT_NE(label_color(""), enabled);
  EXPECT_NE(label_color("  \t "), enabled);
  EXPECT_EQ(label_color(""), label_color("  \t "));
}

TEST(Frame, WelcomeNoticeIsRedBelowTheRow) {
  CleanEnv env;
  auto a = GitClientApp::without_repository("/no/such/place");
  a->layout(Rect{0, 0, 680, 860}, theme());
  a->open_repository_from_input();
  ASSERT_TRUE(a->no_repository());
  auto scene = paint(*a, 680, 860);
  const auto* notice = scene->find_text("No git repository at /no/such/place");
  ASSERT_NE(notice, nullptr);
  EXPECT_EQ(notice->color, theme().palette.removed_color);
  EXPECT_EQ(notice->style.size, 12.5f);
  EXPECT_GE(notice->origin.y, a->frame().repository_path_input.top + 56);
}

TEST(Frame, ControlsNotShownKeepEmptyRectangles) {
  CleanEnv env;
  TempRepo r;
  r.commit_file("f.txt", "one\ntwo\n");
  r.write("f.txt", "one\nTWO\n");
  ScopedEnv repo_env("GIT_CLIENT_REPO", r.str().c_str());
  GitClientApp a;
  ASSERT_FALSE(a.no_repository());

  paint(a, 1280);
  EXPECT_FALSE(a.frame().discard_file_button.empty());
  EXPECT_FALSE(a.frame().hunk_buttons.empty());
  EXPECT_TRUE(a.frame().navigation_button.empty());  // wide
  EXPECT_TRUE(a.frame().open_button.empty());

  for (const Screen next : {Screen::History, Screen::Branches}) {
    SCOPED_TRACE(static_cast<int>(next));
    a.set_screen(next);
    paint(a, 1280);
    EXPECT_TRUE(a.frame().discard_file_button.empty());
    EXPECT_TRUE(a.frame().hunk_buttons.empty());
    EXPECT_TRUE(a.frame().change_regions.empty());
    EXPECT_TRUE(a.frame().commit_message_box.empty());
  }
  // Branches: the commit list is gone, the branch input is there.
  EXPECT_TRUE(a.frame().commit_rows.empty());
  EXPECT_FALSE(a.frame().branch_name_input.empty());

  // History narrow: the button exists; branches at the same width: it does not.
  a.set_screen(Screen::History);
  paint(a, 700);
  EXPECT_FALSE(a.frame().navigation_button.empty());
  EXPECT_TRUE(a.frame().branch_name_input.empty());
  a.set_screen(Screen::Branches);
  paint(a, 700);
  EXPECT_TRUE(a.frame().navigation_button.empty());

  // A docked pane that has closed answers no presses either.
  a.set_screen(Screen::Changes);
  StateAccess::flap_override(a) = FlapOverride::Closed;
  StateAccess::flap_openness(a) = 0;
  paint(a, 1280);
  EXPECT_TRUE(a.frame().change_regions.empty());
  EXPECT_TRUE(a.frame().commit_message_box.empty());
  EXPECT_EQ(a.frame().diff_body.left, 0);
}

TEST(Frame, ClosedHistoryPaneKeepsNoRows) {
  CleanEnv env;
  auto a = demo_app();
  a->set_screen(Screen::History);
  StateAccess::flap_override(*a) = FlapOverride::Open;
  paint(*a, 1280);
  ASSERT_FALSE(a->frame().commit_rows.empty());
  // Docked list: min(max(0.56 × 1280, 420), 1280 − 320) = 716.8 wide.
  EXPECT_NEAR(a->frame().history_list.right, 716.8f, 1e-3);
  EXPECT_NEAR(a->frame().commit_detail.left, 716.8f, 1e-3);

  StateAccess::flap_override(*a) = FlapOverride::Closed;
  StateAccess::flap_openness(*a) = 0;
  paint(*a, 1280);
  EXPECT_TRUE(a->frame().commit_rows.empty());
  EXPECT_TRUE(a->frame().history_list.empty());
  EXPECT_EQ(a->frame().commit_detail.left, 0);
}

}  // namespace

namespace {

TEST(Frame, HiddenInputGivesUpTheKeyboard) {
  auto a = demo_app();
  paint(*a, 1000);
  a->focus_input(app::InputId::CommitMessage);
  paint(*a, 1000);
  EXPECT_EQ(a->focused_input(), app::InputId::CommitMessage);
  // Narrowed with the flap closed: the composer is gone, so is the focus.
  StateAccess::flap_override(*a) = app::FlapOverride::Closed;
  StateAccess::flap_openness(*a) = 0;
  paint(*a, 700);
  EXPECT_FALSE(a->focused_input());
  EXPECT_FALSE(a->input(app::InputId::CommitMessage).focused());
}

}  // namespace

namespace {

// The demonstration with sixty more branches, topic/100 to topic/159, and as
// many more tags: more rows than any card shows at once.
repo::RepoSnapshot with_many_refs() {
  repo::RepoSnapshot snapshot = repo::demo_snapshot();
  for (int i = 0; i < 60; ++i) {
    repo::BranchEntry b;
    b.name = "topic/" + std::to_string(100 + i);
    b.tip = "0000000";
    snapshot.branches.push_back(b);
    repo::TagEntry t;
    t.name = "v9." + std::to_string(i);
    t.target = "0000000";
    snapshot.tags.push_back(t);
  }
  return snapshot;
}

TEST(Frame, TheWheelScrollsTheBranchCardUnderThePointer) {
  CleanEnv env;
  GitClientApp a(with_many_refs(), std::nullopt);
  a.set_screen(Screen::Branches);
  auto scene = paint(a, 1280);
  const auto& cards = a.frame().branch_cards;
  const auto& branches = cards[static_cast<std::size_t>(draw::BranchCard::Branches)];
  ASSERT_GT(branches.limit, 0);
  EXPECT_EQ(scene->find_text("topic/159"), nullptr);

  // Over the tags card, the branches card does not move.
  host::ui::ScrollEvent e;
  e.position = {cards[static_cast<std::size_t>(draw::BranchCard::Tags)].viewport.left + 20,
                cards[static_cast<std::size_t>(draw::BranchCard::Tags)].viewport.top + 20};
  e.line_delta = {0, 100};
  a.scroll(e);
  EXPECT_EQ(a.branch_card_scroll()[static_cast<std::size_t>(draw::BranchCard::Branches)], 0);

  e.position = {branches.viewport.left + 20, branches.viewport.top + 20};
  a.scroll(e);
  EXPECT_EQ(a.branch_card_scroll()[static_cast<std::size_t>(draw::BranchCard::Branches)], branches.limit);
  scene = paint(a, 1280);
  EXPECT_NE(scene->find_text("topic/159"), nullptr);
  const auto last = std::ranges::find_if(a.frame().branch_regions, [](const draw::BranchRegion& r) {
    const auto* checkout = std::get_if<draw::CheckoutBranch>(&r.action);
    return checkout != nullptr && checkout->name == "topic/159";
  });
  ASSERT_NE(last, a.frame().branch_regions.end());
  EXPECT_LE(last->rect.bottom, branches.viewport.bottom);
}

}  // namespace

namespace {

TEST(Frame, AnUntrackedFileShowsItsContentReadOnly) {
  CleanEnv env;
  TempRepo r;
  r.commit_file("kept.txt", "kept\n");
  r.write("notes.txt", "alpha\nbravo\n");
  ScopedEnv repo_env("GIT_CLIENT_REPO", r.str().c_str());
  GitClientApp a;
  ASSERT_FALSE(a.no_repository());
  ASSERT_EQ(a.selected_change().area, repo::ChangeArea::Untracked);

  a.update();
  auto scene = paint(a, 1280);
  EXPECT_NE(scene->find_text("bravo"), nullptr);
  // Reading only: nothing to stage or discard hunk by hunk, no file discard.
  EXPECT_TRUE(a.frame().hunk_buttons.empty());
  EXPECT_TRUE(a.frame().discard_file_button.empty());

  // Changed by another program: the next frame reads it again.
  r.write("notes.txt", "alpha\ncharlie-and-longer\n");
  a.update();
  scene = paint(a, 1280);
  EXPECT_NE(scene->find_text("charlie"), nullptr);
  EXPECT_EQ(scene->find_text("bravo"), nullptr);
}

}  // namespace

namespace {

host::ui::KeyEvent key_of(host::ui::Key key) {
  host::ui::KeyEvent e;
  e.key = key;
  return e;
}

TEST(Frame, KeysScrollTheBranchCardUnderThePointerElseTheBranches) {
  CleanEnv env;
  GitClientApp a(with_many_refs(), std::nullopt);
  a.set_screen(Screen::Branches);
  paint(a, 1280);
  const auto branches = static_cast<std::size_t>(draw::BranchCard::Branches);
  const auto tags = static_cast<std::size_t>(draw::BranchCard::Tags);
  const auto& cards = a.frame().branch_cards;

  ASSERT_TRUE(a.key(key_of(host::ui::Key::End)));
  EXPECT_EQ(a.branch_card_scroll()[branches], cards[branches].limit);
  ASSERT_TRUE(a.key(key_of(host::ui::Key::PageUp)));
  EXPECT_LT(a.branch_card_scroll()[branches], cards[branches].limit);
  ASSERT_TRUE(a.key(key_of(host::ui::Key::Home)));
  EXPECT_EQ(a.branch_card_scroll()[branches], 0);

  host::ui::PointerEvent move;
  move.kind = host::ui::PointerEvent::Kind::Move;
  move.position = cards[tags].viewport.center();
  a.pointer(move);
  ASSERT_TRUE(a.key(key_of(host::ui::Key::Down)));
  EXPECT_EQ(a.branch_card_scroll()[tags], app::kScrollLine);
  EXPECT_EQ(a.branch_card_scroll()[branches], 0);
}

TEST(Frame, ArrowsKeepTheSelectedCommitInView) {
  CleanEnv env;
  repo::RepoSnapshot snapshot = repo::demo_snapshot();
  const repo::CommitSummary last = snapshot.commits.back();
  for (int i = 0; i < 40; ++i) {
    repo::CommitSummary c = last;
    const char hex[] = "0123456789abcdef";
    c.id = std::string(38, 'f') + hex[i / 16] + hex[i % 16];
    c.parents.clear();
    snapshot.commits.push_back(c);
  }
  GitClientApp a(snapshot, std::nullopt);
  a.set_screen(Screen::History);
  paint(a, 1280);
  for (int i = 0; i < 30; ++i) {
    ASSERT_TRUE(a.key(key_of(host::ui::Key::Down)));
    paint(a, 1280);
    const Rect list = a.frame().history_list;
    ASSERT_LT(a.selected_commit(), a.frame().commit_rows.size());
    const Rect row = a.frame().commit_rows[a.selected_commit()];
    EXPECT_GE(row.top, list.top - 0.5f) << i;
    EXPECT_LE(row.bottom, list.bottom + 0.5f) << i;
  }
  EXPECT_GT(a.history_list_scroll(), 0);
}

}  // namespace

namespace {

// Dropping a stash asks first; the answer is a second press on the same
// stash, and the status line keeps the id that brings it back.
TEST(Frame, DroppingAStashAsksFirst) {
  CleanEnv env;
  TempRepo r;
  r.commit_file("f.txt", "base\n");
  for (const char* name : {"older", "newer"}) {
    r.write("f.txt", std::string(name) + "\n");
    r.git({"stash", "push", "-q", "-m", name});
  }
  const std::string newest = r.git({"rev-parse", "--short=7", "stash@{0}"});
  ScopedEnv repo_env("GIT_CLIENT_REPO", r.str().c_str());
  GitClientApp a;
  a.set_screen(Screen::Branches);
  auto scene = paint(a, 1280);
  const auto drop_region = [&] {
    for (const auto& region : a.frame().branch_regions)
      if (const auto* drop = std::get_if<draw::DropStash>(&region.action); drop != nullptr && drop->index == 0)
        return region.rect;
    return Rect{};
  };
  const auto press = [&](const Rect& rect) {
    host::ui::PointerEvent e;
    e.kind = host::ui::PointerEvent::Kind::Press;
    e.position = rect.center();
    a.pointer(e);
    scene = paint(a, 1280);
  };
  ASSERT_FALSE(drop_region().empty());
  EXPECT_EQ(scene->find_text("Drop?"), nullptr);

  press(drop_region());
  EXPECT_NE(scene->find_text("Drop?"), nullptr);
  EXPECT_EQ(r.git({"stash", "list", "--format=%s"}), "On main: newer\nOn main: older\n");
  // A press elsewhere takes the question back.
  press(Rect{5, 700, 6, 701});
  EXPECT_EQ(scene->find_text("Drop?"), nullptr);

  press(drop_region());
  press(drop_region());
  EXPECT_EQ(r.git({"stash", "list", "--format=%s"}), "On main: older\n");
  EXPECT_EQ(a.notice(), "Dropped stash@{0} (" + newest.substr(0, 7) + ")");
  EXPECT_EQ(a.snapshot().stashes.size(), 1u);
}

}  // namespace

namespace {

// The history screen reads what a commit changed on the worker thread: frames
// go on meanwhile, and the files arrive with a later update.
class CommitFiles : public ::testing::Test {
protected:
  void SetUp() override {
    r.commit_file("a.txt", "one\ntwo\n", "first");
    r.write("a.txt", "one\nTWO\n");
    r.write("b.txt", "bee\n");
    head = r.commit_all("second");
    ScopedEnv repo_env("GIT_CLIENT_REPO", r.str().c_str());
    a = std::make_unique<GitClientApp>();
    a->set_screen(Screen::History);
  }

  // Updates as frames would until the worker has nothing more to read.
  void settle() {
    for (int i = 0; i < 2000 && a->commit_changes_in_flight(); ++i) {
      a->update();
      if (a->commit_changes_in_flight()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_FALSE(a->commit_changes_in_flight()) << "the worker never answered";
  }

  const draw::CommitFileRegion* row(const std::string& path) const {
    for (const auto& region : a->frame().commit_files)
      if (region.path == path) return &region;
    return nullptr;
  }

  void press(const Rect& rect) {
    host::ui::PointerEvent e;
    e.kind = host::ui::PointerEvent::Kind::Press;
    e.position = rect.center();
    a->pointer(e);
  }

  CleanEnv env;
  TempRepo r;
  std::string head;
  std::unique_ptr<GitClientApp> a;
};

TEST_F(CommitFiles, FilesArriveFromTheWorkerWhileFramesGoOn) {
  a->update();
  EXPECT_TRUE(a->wants_another_frame());
  auto scene = paint(*a, 1280);
  // Nothing is listed before the worker answers, which it may not have yet.
  if (a->selected_commit_changes() == nullptr) {
    EXPECT_NE(scene->find_text(draw::kLoadingChanges), nullptr);
  }

  settle();
  scene = paint(*a, 1280);
  EXPECT_EQ(scene->find_text(draw::kLoadingChanges), nullptr);
  EXPECT_NE(scene->find_text("Changed files"), nullptr);
  EXPECT_NE(scene->find_text("+1 -1"), nullptr);
  ASSERT_NE(row("a.txt"), nullptr);
  ASSERT_NE(row("b.txt"), nullptr);
  EXPECT_TRUE(a->frame().commit_detail.contains(row("a.txt")->rect.center()));
  const auto tree = a->access_tree();
  ASSERT_TRUE(tree);
  EXPECT_TRUE(std::ranges::any_of(tree->children, [](const auto& n) { return n.id == "git.commit-file:a.txt"; }));
  // Its press is the row's: the diff shows, and the next press on it goes back.
  ASSERT_TRUE(a->perform_access_action("git.commit-file:b.txt", host::a11y::AccessAction{host::a11y::Press{}}));
  EXPECT_EQ(a->selected_commit_file(), "b.txt");
  paint(*a, 1280);
  ASSERT_TRUE(a->perform_access_action("git.commit-file:b.txt", host::a11y::AccessAction{host::a11y::Press{}}));
  EXPECT_FALSE(a->selected_commit_file());
  paint(*a, 1280);

  // Pressing a file shows its diff, read-only, in place of the details.
  press(row("a.txt")->rect);
  EXPECT_EQ(a->selected_commit_file(), "a.txt");
  scene = paint(*a, 1280);
  EXPECT_NE(scene->find_text("TWO"), nullptr);
  EXPECT_EQ(scene->find_text("Changed files"), nullptr);
  EXPECT_TRUE(a->frame().hunk_buttons.empty());
  EXPECT_FALSE(a->frame().commit_file_diff_extent.viewport.empty());
  ASSERT_EQ(a->frame().commit_files.size(), 1u);

  // A second press on its row goes back; so does Escape.
  press(row("a.txt")->rect);
  EXPECT_FALSE(a->selected_commit_file());
  paint(*a, 1280);
  press(row("b.txt")->rect);
  EXPECT_EQ(a->selected_commit_file(), "b.txt");
  host::ui::KeyEvent escape;
  escape.key = host::ui::Key::Escape;
  EXPECT_TRUE(a->key(escape));
  EXPECT_FALSE(a->selected_commit_file());

  // Automation opens a file of a commit read, and is refused one it did not change.
  const auto roots = a->resources();
  const auto& history = roots[0].children[1].children;
  ASSERT_EQ(history[0].children.size(), 2u);
  EXPECT_EQ(history[0].children[0].id, "git_client.commit-file:" + head + ":a.txt");
  const auto open = [&](const std::string& path) {
    return a->handle_typed_operation(host::actions::OperationKind::Navigation, "git_client.operation",
                                     R"({"OpenCommitFile":{"id":")" + head + R"(","path":")" + path + R"("}})",
                                     std::nullopt);
  };
  EXPECT_EQ(open("nope.txt"), host::actions::OperationOutcome::failed("the commit did not change this file"));
  EXPECT_EQ(open("b.txt"), host::actions::OperationOutcome::done());
  EXPECT_EQ(a->selected_commit_file(), "b.txt");

  // The demonstration keeps its literal files and reads nothing.
  auto demo = demo_app();
  demo->set_screen(Screen::History);
  demo->update();
  EXPECT_FALSE(demo->commit_changes_in_flight());
  paint(*demo, 1280);
  EXPECT_FALSE(demo->frame().commit_files.empty());
}

TEST_F(CommitFiles, AResultForACommitNoLongerSelectedChangesNoSelection) {
  a->select_commit(1);
  a->update();
  ASSERT_TRUE(a->commit_changes_in_flight());
  const std::string older = *a->commit_changes_in_flight();
  a->select_commit(0);
  a->toggle_commit_file("b.txt");
  for (int i = 0; i < 2000 && !StateAccess::commit_loader(*a)->has_results(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));

  a->update();
  EXPECT_NE(a->commit_changes_cache().find(older), nullptr);
  EXPECT_EQ(a->selected_commit(), 0u);
  EXPECT_EQ(a->selected_commit_file(), "b.txt");
  EXPECT_EQ(a->commit_changes_in_flight(), head);
  EXPECT_EQ(a->selected_commit_changes(), nullptr);

  settle();
  ASSERT_NE(a->selected_commit_changes(), nullptr);
  EXPECT_EQ(a->selected_commit_changes()->commit, head);
  EXPECT_EQ(a->selected_commit_file(), "b.txt");
  const auto scene = paint(*a, 1280);
  EXPECT_NE(scene->find_text("bee"), nullptr);
}

}  // namespace

namespace {

// The Stashes card saves a stash from its own row and shows the files of the
// stash a press selects, and their diffs, in the Remotes card's place.
class StashCard : public ::testing::Test {
protected:
  void SetUp() override {
    r.commit_file("f.txt", "one\ntwo\n", "first line");
    r.write("f.txt", "one\nTWO\n");
    r.write("new.txt", "brand new\n");
    ScopedEnv repo_env("GIT_CLIENT_REPO", r.str().c_str());
    a = std::make_unique<GitClientApp>();
    a->set_screen(Screen::Branches);
    paint(*a, 1280);
  }

  void press(const Rect& rect) {
    host::ui::PointerEvent e;
    e.kind = host::ui::PointerEvent::Kind::Press;
    e.position = rect.center();
    a->pointer(e);
    paint(*a, 1280);
  }

  Rect select_region(std::size_t index) const {
    for (const auto& region : a->frame().branch_regions)
      if (const auto* pick = std::get_if<draw::SelectStash>(&region.action); pick != nullptr && pick->index == index)
        return region.rect;
    return {};
  }

  const draw::CommitFileRegion* file_row(const std::string& path) const {
    for (const auto& region : a->frame().stash_files)
      if (region.path == path) return &region;
    return nullptr;
  }

  void settle() {
    a->update();
    for (int i = 0; i < 2000 && a->stash_changes_in_flight(); ++i) {
      a->update();
      if (a->stash_changes_in_flight()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_FALSE(a->stash_changes_in_flight()) << "the worker never answered";
    paint(*a, 1280);
  }

  bool has_node(const std::string& id) {
    const auto tree = a->access_tree();
    return tree && std::ranges::any_of(tree->children, [&](const auto& n) { return n.id == id; });
  }

  CleanEnv env;
  TempRepo r;
  std::unique_ptr<GitClientApp> a;
};

TEST_F(StashCard, SavesFromItsRowWithOrWithoutUntrackedFiles) {
  const draw::FrameMemory& f = a->frame();
  ASSERT_FALSE(f.stash_message_input.empty());
  ASSERT_FALSE(f.stash_button.empty());
  EXPECT_TRUE(has_node("git.stash-message"));
  EXPECT_TRUE(has_node("git.stash.include-untracked"));

  // Ticked, the untracked file goes into the stash too; the input empties.
  press(f.stash_untracked_toggle);
  EXPECT_TRUE(a->stash_include_untracked());
  ASSERT_TRUE(a->perform_access_action("git.stash-message", host::a11y::AccessAction{host::a11y::Focus{}}));
  ASSERT_EQ(a->focused_input(), app::InputId::StashMessage);
  a->input(app::InputId::StashMessage).set_text("from the row");
  press(f.stash_button);
  EXPECT_EQ(a->notice(), std::nullopt);
  EXPECT_EQ(r.git({"stash", "list", "--format=%s"}), "On main: from the row\n");
  EXPECT_EQ(r.git({"status", "--porcelain"}), "");
  EXPECT_EQ(r.git({"ls-tree", "--name-only", "stash@{0}^3"}), "new.txt\n");
  EXPECT_EQ(a->input(app::InputId::StashMessage).text(), "");

  // Nothing left to stash: refused, and nothing changes.
  press(f.stash_button);
  EXPECT_EQ(a->notice(), "No local changes to save");
  EXPECT_EQ(a->snapshot().stashes.size(), 1u);

  // Enter in the input saves; unticked and without a message, git's own
  // message and the untracked file stays.
  press(f.stash_untracked_toggle);
  EXPECT_FALSE(a->stash_include_untracked());
  r.write("f.txt", "three\n");
  r.write("other.txt", "stays\n");
  a->reload();
  paint(*a, 1280);
  a->focus_input(app::InputId::StashMessage);
  host::ui::KeyEvent enter;
  enter.key = host::ui::Key::Enter;
  EXPECT_TRUE(a->key(enter));
  const std::string head = r.git({"log", "-1", "--format=%h %s"});
  EXPECT_EQ(r.git({"stash", "list", "-1", "--format=%s"}), "WIP on main: " + head);
  EXPECT_EQ(r.git({"status", "--porcelain"}), "?? other.txt\n");
}

TEST_F(StashCard, ASelectedStashShowsItsFilesAndTheirDiffs) {
  r.git({"stash", "push", "-q", "-u", "-m", "kept"});
  a->reload();
  paint(*a, 1280);
  ASSERT_FALSE(select_region(0).empty());
  EXPECT_TRUE(has_node("git.stash:0"));

  press(select_region(0));
  ASSERT_NE(a->selected_stash(), nullptr);
  EXPECT_EQ(a->selected_stash()->index, 0u);
  settle();
  ASSERT_NE(a->selected_stash_changes(), nullptr);
  // The tracked change and the untracked file, as git stash show lists them.
  ASSERT_NE(file_row("f.txt"), nullptr);
  ASSERT_NE(file_row("new.txt"), nullptr);
  EXPECT_TRUE(has_node("git.stash-file:new.txt"));
  // The row's buttons keep working beside the selection.
  EXPECT_TRUE(std::ranges::any_of(a->frame().branch_regions, [](const auto& region) {
    return std::holds_alternative<draw::PopStash>(region.action);
  }));

  // A file's diff, read-only, scrolled by the wheel; its band or Escape goes back.
  press(file_row("f.txt")->rect);
  EXPECT_EQ(a->selected_stash_file(), "f.txt");
  auto scene = paint(*a, 1280);
  EXPECT_NE(scene->find_text("TWO"), nullptr);
  EXPECT_TRUE(a->frame().hunk_buttons.empty());
  ASSERT_FALSE(a->frame().stash_file_diff_extent.viewport.empty());
  press(file_row("f.txt")->rect);
  EXPECT_FALSE(a->selected_stash_file());
  ASSERT_TRUE(a->perform_access_action("git.stash-file:new.txt", host::a11y::AccessAction{host::a11y::Press{}}));
  EXPECT_EQ(a->selected_stash_file(), "new.txt");
  host::ui::KeyEvent escape;
  escape.key = host::ui::Key::Escape;
  EXPECT_TRUE(a->key(escape));
  EXPECT_FALSE(a->selected_stash_file());
  EXPECT_NE(a->selected_stash(), nullptr);
  EXPECT_TRUE(a->key(escape));
  EXPECT_EQ(a->selected_stash(), nullptr);
  scene = paint(*a, 1280);
  EXPECT_NE(scene->find_text("Remotes"), nullptr);

  // Automation opens a stash's file, and is refused one it does not hold.
  const auto open = [&](const std::string& payload) {
    return a->handle_typed_operation(host::actions::OperationKind::Navigation, "git_client.operation", payload,
                                     std::nullopt);
  };
  EXPECT_EQ(open(R"({"OpenStash":{"index":3}})"), host::actions::OperationOutcome::failed("no such stash"));
  EXPECT_EQ(open(R"({"OpenStashFile":{"index":0,"path":"nope.txt"}})"),
            host::actions::OperationOutcome::failed("the stash does not hold this file"));
  EXPECT_EQ(open(R"({"OpenStashFile":{"index":0,"path":"new.txt"}})"), host::actions::OperationOutcome::done());
  EXPECT_EQ(a->selected_stash_file(), "new.txt");
  paint(*a, 1280);
  EXPECT_FALSE(a->frame().stash_file_diff_extent.viewport.empty());

  // The demonstration's stashes offer neither saving nor files.
  auto demo = demo_app();
  demo->set_screen(Screen::Branches);
  paint(*demo, 1280);
  EXPECT_TRUE(demo->frame().stash_message_input.empty());
  EXPECT_FALSE(std::ranges::any_of(demo->frame().branch_regions, [](const auto& region) {
    return std::holds_alternative<draw::SelectStash>(region.action);
  }));
}

}  // namespace
