#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "draw/branches_screen.hpp"
#include "host/text.hpp"

namespace {

using draw::ApplyStash;
using draw::BranchRegion;
using draw::CheckoutBranch;
using draw::DeleteBranch;
using draw::RemoteKind;
using host::ui::Point;
using host::ui::RecordingScene;
using host::ui::Rect;
using Kind = host::ui::RecordingScene::Kind;
using repo::BranchEntry;

// On a 1000 × 700 screen the cards are 476 × 298: Branches at (16, 72),
// Tags at (508, 72), Stashes at (16, 386), Remotes at (508, 386); each card's
// rows start 48 below its top and end 12 above its bottom.
constexpr Rect kScreen{0, 0, 1000, 700};
constexpr Rect kBranchesCard{16, 72, 492, 370};
constexpr Rect kTagsCard{508, 72, 984, 370};
constexpr Rect kStashesCard{16, 386, 492, 684};
constexpr Rect kRemotesCard{508, 386, 984, 684};

BranchEntry branch(std::string name, std::string tip, bool current = false, bool remote = false) {
  BranchEntry b;
  b.name = std::move(name);
  b.tip = std::move(tip);
  b.is_current = current;
  b.is_remote = remote;
  return b;
}

class BranchesScreen : public ::testing::Test {
protected:
  std::vector<BranchRegion> paint(std::optional<RemoteKind> running = std::nullopt) {
    return draw::paint_branches_screen(scene, text, kScreen, theme, snapshot, running);
  }
  std::vector<BranchRegion> paint(RecordingScene& into, const draw::CardScrolls& scroll, draw::CardExtents* extents) {
    return draw::paint_branches_screen(into, text, kScreen, theme, snapshot, std::nullopt, scroll, extents);
  }

  const RecordingScene::Command* rounded_at(const Rect& r) const {
    for (const auto& c : scene.commands())
      if (c.kind == Kind::RoundedRect && c.rect == r) return &c;
    return nullptr;
  }

  host::ui::FixedAdvanceText text;
  RecordingScene scene;
  host::ui::Theme theme = host::ui::Theme::dark();
  repo::RepoSnapshot snapshot;
};

TEST_F(BranchesScreen, SubtitleDescribesTheUpstreamState) {
  struct Case {
    const char* name;
    std::vector<BranchEntry> branches;
    std::string subtitle;
  };
  auto tracking = [](std::optional<std::string> upstream, std::uint32_t ahead, std::uint32_t behind) {
    auto b = branch("main", "1234567", true);
    b.upstream = std::move(upstream);
    b.ahead = ahead;
    b.behind = behind;
    return b;
  };
  const Case cases[] = {
      {"no current branch", {branch("main", "1234567"), branch("dev", "89abcde")}, "detached"},
      {"no branches at all", {}, "detached"},
      {"no upstream", {tracking(std::nullopt, 0, 0)}, "no upstream"},
      {"empty upstream", {tracking("", 3, 0)}, "no upstream"},
      {"in step", {tracking("origin/main", 0, 0)}, "origin/main  \u21910 \u21930"},
      {"diverged", {tracking("origin/main", 2, 1)}, "origin/main  \u21912 \u21931"},
  };
  for (const auto& c : cases) {
    scene.clear();
    snapshot.head = "main";
    snapshot.branches = c.branches;
    paint();
    const auto* subtitle = scene.find_text(c.subtitle);
    ASSERT_NE(subtitle, nullptr) << c.name;
    EXPECT_EQ(subtitle->origin, (Point{16, 32})) << c.name;
    EXPECT_EQ(subtitle->color, theme.palette.muted_color) << c.name;
    const auto* title = scene.find_text("main");
    ASSERT_NE(title, nullptr) << c.name;
    EXPECT_EQ(title->origin, (Point{16, 12})) << c.name;
  }
}

// A branch with nowhere to push to yet is pushed and set to track.
TEST_F(BranchesScreen, ABranchWithoutUpstreamOffersPushAndTrack) {
  snapshot.head = "topic";
  snapshot.branches = {branch("topic", "1111111", true)};
  const auto regions = paint();
  ASSERT_FALSE(regions.empty());
  EXPECT_EQ(regions.front().action, (draw::BranchAction{RemoteKind::PushAndTrack}));
  EXPECT_NE(scene.find_text("Push and track"), nullptr);
  EXPECT_EQ(scene.find_text("Push"), nullptr);
}

TEST_F(BranchesScreen, RegionsComeInPushOrderWithTheirGeometry) {
  snapshot.head = "main";
  snapshot.branches = {branch("main", "1111111", true), branch("feature", "2222222"),
                       branch("origin/main", "3333333", false, true)};
  snapshot.branches[0].upstream = "origin/main";
  snapshot.stashes = {{"main", "WIP on main", 0, ""}, {"main", "older", 1, ""}};
  const auto regions = paint();

  const float cl = kBranchesCard.left, cr = kBranchesCard.right;
  const float rows_top = kBranchesCard.top + 48;
  const float y1 = rows_top + 4 + 26, y2 = rows_top + 4 + 52;  // feature, origin/main
  const float sl = kStashesCard.left, sr = kStashesCard.right;
  const float s0 = kStashesCard.top + 48 + 4, s1 = s0 + 26;
  const float apply_left = sr - 14 - 5 * 5.5f;
  // Buttons are 72 wide (their labels are narrower), 8 apart, from 16 inside
  // the right edge, 30 high in the middle of the 56 band.
  const std::vector<BranchRegion> expected{
      {{912, 13, 984, 43}, RemoteKind::Push},
      {{832, 13, 904, 43}, RemoteKind::Pull},
      {{752, 13, 824, 43}, RemoteKind::Fetch},
      {{cr - 32, y1, cr - 16, y1 + 16}, DeleteBranch{"feature"}},
      {{cl, y1 - 2, cr - 32 - theme.metrics.inset, y1 + 20}, CheckoutBranch{"feature"}},
      {{cl, y2 - 2, cr - 16, y2 + 20}, CheckoutBranch{"origin/main"}},
      {{apply_left - 6, s0 - 2, sr, s0 + 18}, ApplyStash{0}},
      {{apply_left - 6, s1 - 2, sr, s1 + 18}, ApplyStash{1}},
  };
  EXPECT_EQ(regions, expected);

  // Only the local, non-current branch shows the delete mark; its tip moves
  // left to make room for it.
  const auto texts = scene.texts();
  EXPECT_EQ(std::ranges::count_if(texts, [](const auto& t) { return t.text == "\u2715"; }), 1);
  EXPECT_EQ(scene.find_text("\u2715")->origin, (Point{cr - 30, y1}));
  EXPECT_EQ(scene.find_text("\u2715")->color, theme.palette.removed_color);
  const auto* tip = scene.find_text("2222222");
  EXPECT_FLOAT_EQ(tip->origin.x + tip->size.width, cr - 40);
  const auto* remote_tip = scene.find_text("3333333");
  EXPECT_FLOAT_EQ(remote_tip->origin.x + remote_tip->size.width, cr - 16);

  // The current branch stands out; a remote-tracking branch has a green dot.
  const auto* current = scene.find_text("main");  // the header's title comes first
  ASSERT_NE(current, nullptr);
  const auto it = std::ranges::find_if(texts, [&](const auto& t) { return t.text == "main" && t.origin.x == cl + 30; });
  ASSERT_NE(it, texts.end());
  EXPECT_EQ(it->style, host::ui::TextStyle::ui(12.5f, 2));
  EXPECT_EQ(it->color, theme.palette.accent_color);
  EXPECT_EQ(scene.find_text("feature")->style, host::ui::TextStyle::ui(12.5f, 0));
  std::vector<host::ui::Color> dots;
  for (const auto& c : scene.commands())
    if (c.kind == Kind::Circle && c.radius == 3) dots.push_back(c.color);
  EXPECT_EQ(dots, (std::vector<host::ui::Color>{theme.palette.accent_color, theme.palette.muted_color,
                                                theme.palette.added_color}));

  // Stash rows: the label, then the message 8 after it, then "Apply".
  const auto* label = scene.find_text("stash@{0}");
  ASSERT_NE(label, nullptr);
  EXPECT_EQ(label->origin, (Point{sl + 16, s0 + 1}));
  EXPECT_EQ(scene.find_text("WIP on main")->origin, (Point{sl + 16 + label->size.width + 8, s0}));
  EXPECT_EQ(scene.find_text("Apply")->origin, (Point{apply_left, s0 + 1}));
}

TEST_F(BranchesScreen, DetachedHeadDrawsNoBranchAsCurrent) {
  snapshot.head = "HEAD (detached at 1111111)";
  snapshot.branches = {branch("main", "1111111"), branch("dev", "2222222")};
  const auto regions = paint();
  ASSERT_NE(scene.find_text("detached"), nullptr);
  for (const auto& t : scene.texts()) EXPECT_NE(t.color, theme.palette.accent_color) << t.text;
  // Every local branch can be checked out and deleted.
  EXPECT_EQ(std::ranges::count_if(regions, [](const auto& r) {
              return std::holds_alternative<CheckoutBranch>(r.action);
            }),
            2);
  EXPECT_EQ(std::ranges::count_if(regions, [](const auto& r) { return std::holds_alternative<DeleteBranch>(r.action); }),
            2);
}

TEST_F(BranchesScreen, AheadAndBehindCountsEndLeftOfTheTip) {
  auto b = branch("feature", "2222222");
  b.ahead = 3;
  b.behind = 0;
  snapshot.branches = {b, branch("quiet", "4444444")};
  paint();
  const auto* tip = scene.find_text("2222222");
  const auto* counts = scene.find_text("\u21913 \u21930");
  ASSERT_NE(counts, nullptr);
  EXPECT_FLOAT_EQ(counts->origin.x + counts->size.width, tip->origin.x - 10);
  EXPECT_FLOAT_EQ(counts->origin.y, kBranchesCard.top + 48 + 4 + 1);
  EXPECT_EQ(scene.find_text("\u21910 \u21930"), nullptr) << "a branch in step shows no counts";
}

TEST_F(BranchesScreen, EmptyStashListShowsANoteAndNoApply) {
  snapshot.branches = {branch("main", "1111111", true)};
  const auto regions = paint();
  const auto* note = scene.find_text("No stashed changes");
  ASSERT_NE(note, nullptr);
  EXPECT_EQ(note->origin, (Point{kStashesCard.left + 16, kStashesCard.top + 48 + 6}));
  EXPECT_EQ(note->color, theme.palette.detail_color);
  EXPECT_EQ(scene.find_text("Apply"), nullptr);
  EXPECT_TRUE(std::ranges::none_of(regions, [](const auto& r) { return std::holds_alternative<ApplyStash>(r.action); }));
  // Three remote buttons and nothing for the current branch.
  EXPECT_EQ(regions.size(), 3u);
}

TEST_F(BranchesScreen, RunningOperationDrawsItsButtonActive) {
  const auto& p = theme.palette;
  const Rect push{912, 13, 984, 43}, pull{832, 13, 904, 43}, fetch{752, 13, 824, 43};
  paint(RemoteKind::Fetch);
  ASSERT_NE(rounded_at(fetch), nullptr);
  EXPECT_EQ(rounded_at(fetch)->color, p.accent_color.with_alpha(0.22f));
  EXPECT_EQ(rounded_at(pull)->color, p.lift(0.72f));
  EXPECT_EQ(rounded_at(push)->color, p.accent_color) << "primary, idle";

  scene.clear();
  paint(RemoteKind::Push);
  EXPECT_EQ(rounded_at(push)->color, p.accent_color.mix(host::ui::Color::black(), 0.22f));
  EXPECT_EQ(rounded_at(fetch)->color, p.lift(0.72f));
}

TEST_F(BranchesScreen, RowsThatDoNotFitTheirCardAreLeftOut) {
  // The branch rows end at 358; a row is painted while its top is at most 340,
  // so rows at 124 + 26k for k = 0..8 fit and the tenth does not.
  for (int i = 0; i < 12; ++i) snapshot.branches.push_back(branch("b" + std::to_string(i), "0000000"));
  // Remote rows end at 672 and are painted while their top is at most 644:
  // 438, 478, ... 638 (six rows).
  for (int i = 0; i < 8; ++i) snapshot.remotes.push_back({"r" + std::to_string(i), "https://example.com/r.git"});
  const auto regions = paint();
  EXPECT_NE(scene.find_text("b8"), nullptr);
  EXPECT_EQ(scene.find_text("b9"), nullptr);
  EXPECT_EQ(regions.size(), 3u + 2 * 9);
  EXPECT_NE(scene.find_text("r5"), nullptr);
  EXPECT_EQ(scene.find_text("r6"), nullptr);
  const auto* r0 = scene.find_text("r0");
  EXPECT_EQ(r0->origin, (Point{kRemotesCard.left + 16, kRemotesCard.top + 52}));
  EXPECT_EQ(r0->style, host::ui::TextStyle::ui(12.5f, 1));
  EXPECT_EQ(scene.clip_depth(), 0u);
}

TEST_F(BranchesScreen, EachCardScrollsOnItsOwnAndItsPressesStayInside) {
  for (int i = 0; i < 40; ++i) snapshot.branches.push_back(branch("b" + std::to_string(i), "0000000"));
  for (int i = 0; i < 3; ++i) snapshot.stashes.push_back({"main", "wip", static_cast<std::size_t>(i), ""});
  draw::CardExtents extents{};
  // 40 rows of 26 and 8 of margin in 238 of rows: at most 810 down.
  paint(scene, {1000, 0, 0, 0}, &extents);
  const auto& cards = extents[static_cast<std::size_t>(draw::BranchCard::Branches)];
  EXPECT_EQ(cards.viewport, (Rect{kBranchesCard.left, kBranchesCard.top + 48, kBranchesCard.right, kBranchesCard.bottom - 12}));
  EXPECT_FLOAT_EQ(cards.limit, 8 + 40 * 26 - 238);
  EXPECT_FALSE(cards.thumb.empty());
  // The offset is clamped: the last branch is at the bottom.
  EXPECT_NE(scene.find_text("b39"), nullptr);
  EXPECT_EQ(scene.find_text("b0"), nullptr);
  // A card that fits neither scrolls nor shows a bar.
  const auto& stash_card = extents[static_cast<std::size_t>(draw::BranchCard::Stashes)];
  EXPECT_EQ(stash_card.limit, 0);
  EXPECT_TRUE(stash_card.thumb.empty());

  // Half a row scrolled: the row cut at the top still answers, inside the card only.
  scene.clear();
  const auto regions = paint(scene, {13, 0, 0, 0}, &extents);
  for (const auto& region : regions) {
    if (!std::holds_alternative<CheckoutBranch>(region.action)) continue;
    EXPECT_GE(region.rect.top, cards.viewport.top);
    EXPECT_LE(region.rect.bottom, cards.viewport.bottom);
  }
  EXPECT_NE(scene.find_text("b1"), nullptr);
  EXPECT_EQ(scene.find_text("b1")->origin.y, kBranchesCard.top + 48 + 4 + 26 - 13);
}

TEST_F(BranchesScreen, RemoteUrlsShowNoPassword) {
  snapshot.remotes = {{"origin", "https://ann:hunter2@example.com/r.git"}, {"mirror", "ssh://git@example.com/r"}};
  paint();
  EXPECT_NE(scene.find_text("https://ann@example.com/r.git"), nullptr);
  EXPECT_NE(scene.find_text("ssh://git@example.com/r"), nullptr);
  for (const auto& t : scene.texts()) EXPECT_EQ(t.text.find("hunter2"), std::string::npos) << t.text;
}

TEST_F(BranchesScreen, TagRowsShowNameTargetAndMessage) {
  snapshot.tags = {{"v1.0", "abcdef1", "Release one"}, {"v0.9", "1234567", std::nullopt}};
  paint();
  const auto& p = theme.palette;
  const float y0 = kTagsCard.top + 48 + 4;
  const auto pill = std::ranges::find_if(scene.commands(), [&](const auto& c) {
    return c.kind == Kind::RoundedRect && c.rect.left == kTagsCard.left + 16 && c.rect.top == y0;
  });
  ASSERT_NE(pill, scene.commands().end());
  EXPECT_EQ(pill->color, p.modified_color.with_alpha(220.0f / 255));
  EXPECT_EQ(pill->rect.width(), 4 * 6 + 12);
  EXPECT_EQ(scene.find_text("v1.0")->color, p.text_on(pill->color.over(p.surface_color)));
  // Pills are 18 high: rows are 28 apart, and ids and messages centre on them.
  const auto* target = scene.find_text("abcdef1");
  EXPECT_FLOAT_EQ(target->origin.x + target->size.width, kTagsCard.right - 16);
  EXPECT_FLOAT_EQ(target->origin.y + target->size.height / 2, y0 + 9);
  const auto* message = scene.find_text("Release one");
  ASSERT_NE(message, nullptr);
  EXPECT_FLOAT_EQ(message->origin.x, kTagsCard.left + 16 + 36 + 16);
  EXPECT_FLOAT_EQ(message->origin.y + message->size.height / 2, y0 + 9);
  EXPECT_FLOAT_EQ(scene.find_text("v0.9")->origin.y + 15.0f / 2, y0 + 28 + 9);
}

TEST_F(BranchesScreen, AFilterNarrowsEveryCardItsCountAndItsPresses) {
  snapshot.branches = {branch("main", "a1b2c3d", true), branch("topic", "b2c3d4e"), branch("old-main", "c3d4e5f"),
                       branch("origin/main", "a1b2c3d", false, true)};
  snapshot.remotes = {{"origin", "https://example.com/r.git"}};
  snapshot.tags = {{"v1.0", "a1b2c3d", std::nullopt}};
  repo::StashEntry stash;
  stash.message = "WIP on topic: try";
  snapshot.stashes = {stash};
  const auto regions = draw::paint_branches_screen(scene, text, kScreen, theme, snapshot, std::nullopt, {}, nullptr,
                                                   std::nullopt, {}, nullptr, "MAIN");
  for (const char* shown : {"main", "old-main", "origin/main"}) EXPECT_NE(scene.find_text(shown), nullptr) << shown;
  EXPECT_EQ(scene.find_text("topic"), nullptr);
  EXPECT_EQ(scene.find_text("v1.0"), nullptr);
  EXPECT_EQ(scene.find_text("WIP on topic: try"), nullptr);
  EXPECT_EQ(scene.find_text("No stashed changes"), nullptr);
  // The badges count what is listed; the cards left empty say why.
  EXPECT_NE(scene.find_text("3"), nullptr);
  EXPECT_EQ(std::ranges::count_if(scene.texts(), [](const auto& t) { return t.text == "No match"; }), 3);
  std::vector<std::string> checkouts;
  for (const auto& r : regions)
    if (const auto* c = std::get_if<CheckoutBranch>(&r.action)) checkouts.push_back(c->name);
  EXPECT_EQ(checkouts, (std::vector<std::string>{"old-main", "origin/main"}));
}

TEST(SectionCard, TitleBadgeAndRowsRectangle) {
  host::ui::FixedAdvanceText text;
  RecordingScene scene;
  const auto theme = host::ui::Theme::dark();
  const Rect card{100, 200, 500, 600};
  const Rect rows = draw::paint_section_card(scene, text, card, theme, "Tags", 12);
  EXPECT_EQ(rows, (Rect{100, 248, 500, 588}));

  const auto* title = scene.find_text("Tags");
  ASSERT_NE(title, nullptr);
  EXPECT_EQ(title->origin, (Point{116, 200 + (40 - 16.25f) / 2}));
  const auto* count = scene.find_text("12");
  ASSERT_NE(count, nullptr);
  EXPECT_FLOAT_EQ(count->origin.x, 116 + title->size.width + 8 + 6);
  EXPECT_EQ(count->color, theme.palette.muted_color);
  const auto& cmds = scene.commands();
  EXPECT_TRUE(std::ranges::any_of(cmds, [&](const auto& c) {
    return c.kind == Kind::Line && c.a == Point{112, 240} && c.b == Point{488, 240} &&
           c.color == theme.palette.lift(0.35f);
  }));
  EXPECT_TRUE(std::ranges::any_of(cmds, [&](const auto& c) {
    return c.kind == Kind::RoundedRect && c.rect == card && c.radius == 10 && c.color == theme.palette.surface_color;
  }));
}

TEST(BranchCreateLayout, HiddenWhenTooNarrowOrWithoutARepository) {
  struct Case {
    float width;
    bool has_root;
    Rect input;
    Rect button;
  };
  const Case cases[] = {
      // The input is 180 wide and ends 8 left of the button at R - 370.
      {1280, true, {722, 14, 902, 42}, {910, 14, 980, 42}},
      // It may not start before L + 180: here it is exactly 60 wide.
      {618, true, {180, 14, 240, 42}, {248, 14, 318, 42}},
      {617, true, {}, {}},
      {400, true, {}, {}},
      {1280, false, {}, {}},  // the demonstration repository
  };
  for (const auto& c : cases) {
    const auto layout = draw::branch_create_layout({0, 0, c.width, 700}, c.has_root);
    EXPECT_EQ(layout.input, c.input) << c.width << " " << c.has_root;
    EXPECT_EQ(layout.button, c.button) << c.width << " " << c.has_root;
  }
  // The filter: 200 wide, 12 left of the input, at least 100 wide.
  struct FilterCase {
    float width;
    Rect filter;
  };
  const FilterCase filters[] = {{1280, {510, 14, 710, 42}}, {850, {180, 14, 280, 42}}, {849, {}}, {618, {}}};
  for (const auto& c : filters)
    EXPECT_EQ(draw::branch_create_layout({0, 0, c.width, 700}, true).filter, c.filter) << c.width;
  EXPECT_EQ(draw::branch_create_layout({0, 0, 1280, 700}, false).filter, Rect{});
  // Offsets follow the screen's own edges.
  const auto moved = draw::branch_create_layout({50, 30, 1330, 730}, true);
  EXPECT_EQ(moved.button, (Rect{960, 44, 1030, 72}));
}

TEST(BranchButton, DisabledWhileTheNameIsBlank) {
  host::ui::FixedAdvanceText text;
  const auto theme = host::ui::Theme::dark();
  const Rect button{910, 14, 980, 42};
  auto label_color = [&](std::string_view input) {
    RecordingScene scene;
    draw::paint_branch_button(scene, text, theme, button, input);
    const auto* label = scene.find_text("Branch");
    return label == nullptr ? host::ui::Color{} : label->color;
  };
  const auto enabled = label_color("topic");
  EXPECT_NE(label_color(" \t "), enabled);
  EXPECT_EQ(label_color(" \t "), label_color(""));
  RecordingScene hidden;
  draw::paint_branch_button(hidden, text, theme, {}, "topic");
  EXPECT_TRUE(hidden.commands().empty());
}

}  // namespace
