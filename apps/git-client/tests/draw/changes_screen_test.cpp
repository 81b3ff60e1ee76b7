#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "draw/changes_screen.hpp"
#include "draw/common.hpp"
#include "host/text.hpp"
#include "host/theme.hpp"

namespace {

using draw::HitKind;
using draw::HitRegion;
using host::ui::FixedAdvanceText;
using host::ui::Point;
using host::ui::RecordingScene;
using host::ui::Rect;
using repo::ChangeArea;
using repo::ChangeKind;
using repo::FileEntry;

// With FixedAdvanceText and the dark theme (pad 4, inset 8, gap 12,
// min_text 48): rows 30 high 4 apart, headers 30, empty bands 22, the
// composer 150.
constexpr Rect kPanel{0, 0, 320, 600};

FileEntry entry(std::string path, std::uint32_t adds = 0, std::uint32_t dels = 0, ChangeKind kind = ChangeKind::Modified) {
  FileEntry e;
  e.path = std::move(path);
  e.additions = adds;
  e.deletions = dels;
  e.kind = kind;
  return e;
}

repo::RepoSnapshot snapshot_with(std::vector<FileEntry> staged, std::vector<FileEntry> unstaged = {},
                                 std::vector<FileEntry> untracked = {}) {
  repo::RepoSnapshot s;
  s.head = "main";
  s.user_name = "Ada Lovelace";
  s.user_email = "ada@example.com";
  s.staged = std::move(staged);
  s.unstaged = std::move(unstaged);
  s.untracked = std::move(untracked);
  return s;
}

struct Painted {
  RecordingScene scene;
  draw::ChangesPanel panel;
};

std::unique_ptr<Painted> paint(const repo::RepoSnapshot& snapshot, std::string_view message = "message",
                               draw::ChangeSelection selected = {}, float scroll = 0,
                               const host::ui::Theme& theme = host::ui::Theme::dark()) {
  auto out = std::make_unique<Painted>();
  FixedAdvanceText text;
  out->panel = draw::paint_changes_screen(out->scene, text, kPanel, theme, snapshot, selected, scroll, message);
  return out;
}

// The region a press at `p` lands on: the first that contains it.
const HitRegion* hit(const std::vector<HitRegion>& regions, Point p) {
  for (const auto& r : regions)
    if (r.rect.contains(p)) return &r;
  return nullptr;
}

const HitRegion* find_kind(const std::vector<HitRegion>& regions, HitKind kind, std::uint32_t index = 0) {
  for (const auto& r : regions)
    if (r.kind == kind && r.index == index) return &r;
  return nullptr;
}

TEST(ChangesScreen, CommitButtonLabelAndEnabledState) {
  struct Case {
    std::size_t staged;
    std::string message;
    std::string label;
    bool enabled;
  };
  const Case cases[] = {
      {0, "fix", "Commit", false},
      {1, "fix", "Commit 1 file", true},
      {2, "fix", "Commit 2 files", true},
      {1, "   ", "Commit 1 file", false},
      {1, " \t\n", "Commit 1 file", false},
      {1, "", "Commit 1 file", false},
  };
  for (const auto& c : cases) {
    std::vector<FileEntry> staged;
    for (std::size_t i = 0; i < c.staged; ++i) staged.push_back(entry("f" + std::to_string(i)));
    const auto p = paint(snapshot_with(staged), c.message);
    SCOPED_TRACE(c.label + " / \"" + c.message + "\"");
    const auto* label = p->scene.find_text(c.label);
    ASSERT_NE(label, nullptr);
    const auto* commit = find_kind(p->panel.regions, HitKind::Commit);
    EXPECT_EQ(commit != nullptr, c.enabled);
    if (commit) {
      // Right edge at CR − gap, never narrower than 138.
      EXPECT_FLOAT_EQ(commit->rect.right, 320 - 12);
      EXPECT_FLOAT_EQ(commit->rect.width(), 138);
      EXPECT_FLOAT_EQ(commit->rect.bottom, 600 - 12);
      EXPECT_FLOAT_EQ(commit->rect.height(), 30);
    }
    // A disabled button draws its label muted.
    const auto theme = host::ui::Theme::dark();
    EXPECT_EQ(label->color == theme.palette.text_on(theme.palette.accent_color), c.enabled);
  }
}

// Two lines fit the box as it is; each further line, up to six, takes room
// from the file list.
TEST(ChangesScreen, MessageBoxGrowsWithTheMessagesLines) {
  FixedAdvanceText text;
  const float lh = text.line_height(host::ui::TextStyle::ui(13));
  const auto one = paint(snapshot_with({}), "summary");
  const std::pair<const char*, int> cases[] = {
      {"summary\nbody", 0}, {"a\nb\nc", 1}, {"a\n\nc\nd\ne\nf", 4}, {"1\n2\n3\n4\n5\n6\n7\n8", 4}};
  for (const auto& [message, extra] : cases) {
    const auto grown = paint(snapshot_with({}), message);
    EXPECT_FLOAT_EQ(grown->panel.message_box.height(), one->panel.message_box.height() + extra * lh) << message;
    EXPECT_FLOAT_EQ(grown->panel.list.bottom, one->panel.list.bottom - extra * lh) << message;
    EXPECT_FLOAT_EQ(grown->panel.message_box.bottom, one->panel.message_box.bottom) << message;
  }
}

TEST(ChangesScreen, CommitButtonWidensForALongLabel) {
  EXPECT_EQ(draw::commit_label(0), "Commit");
  EXPECT_EQ(draw::commit_label(1), "Commit 1 file");
  EXPECT_EQ(draw::commit_label(12), "Commit 12 files");
  // At size 12 a character is 6 wide: with a gap of 40, "Commit 1 file"
  // plus 2 × gap is wider than the minimum.
  auto theme = host::ui::Theme::dark();
  theme.metrics.gap = 40;
  const auto p = paint(snapshot_with({entry("a")}), "m", {}, 0, theme);
  const auto* commit = find_kind(p->panel.regions, HitKind::Commit);
  ASSERT_NE(commit, nullptr);
  EXPECT_FLOAT_EQ(commit->rect.width(), 13 * 6 + 80);
  EXPECT_FLOAT_EQ(commit->rect.right, 320 - 40);
}

TEST(ChangesScreen, OperationInProgressAndConflictsAreShown) {
  const auto theme = host::ui::Theme::dark();
  auto s = snapshot_with({entry("f.txt", 2, 1, ChangeKind::Conflicted)});
  s.staged[0].area = ChangeArea::Unstaged;
  s.operation = repo::RepoOperation::Merge;
  s.operation_label = "Merging side into main";
  const auto p = paint(s);
  // The banner takes a header's height above the sections.
  const auto* banner = p->scene.find_text("Merging side into main");
  ASSERT_NE(banner, nullptr);
  EXPECT_FLOAT_EQ(banner->origin.x, 14);
  EXPECT_FLOAT_EQ(banner->origin.y, (30 - 15) / 2.0f);
  EXPECT_EQ(banner->color, theme.palette.modified_color);
  const auto* staged = p->scene.find_text("Staged Changes");
  ASSERT_NE(staged, nullptr);
  EXPECT_FLOAT_EQ(staged->origin.y, 30 + (30 - 15) / 2.0f);
  // A conflicted row says so where the counts would be.
  const auto* mark = p->scene.find_text("conflict");
  ASSERT_NE(mark, nullptr);
  EXPECT_FLOAT_EQ(mark->origin.x + mark->size.width, 292 - 8);
  EXPECT_EQ(mark->color, theme.palette.removed_color);
  EXPECT_EQ(p->scene.find_text("+2 -1"), nullptr);

  // A merge may be concluded with nothing staged.
  s.staged.clear();
  EXPECT_NE(find_kind(paint(s)->panel.regions, HitKind::Commit), nullptr);
  s.operation = repo::RepoOperation::CherryPick;
  EXPECT_EQ(find_kind(paint(s)->panel.regions, HitKind::Commit), nullptr);
}

TEST(ChangesScreen, UnreadableRepositoryShowsItsReasonInsteadOfLists) {
  const auto theme = host::ui::Theme::dark();
  auto s = snapshot_with({});
  s.unreadable = "SHA-256 repositories are not supported";
  const auto p = paint(s);
  const auto* title = p->scene.find_text("Cannot show the changes of this repository");
  ASSERT_NE(title, nullptr);
  EXPECT_EQ(title->color, theme.palette.removed_color);
  EXPECT_FLOAT_EQ(title->origin.x, 14);
  // The reason wraps under the title; its first line starts with its first word.
  const auto texts = p->scene.texts();
  const auto reason = std::find_if(texts.begin(), texts.end(), [](const auto& t) { return t.text.starts_with("SHA-256"); });
  ASSERT_NE(reason, texts.end());
  EXPECT_FLOAT_EQ(reason->origin.y, 30);
  EXPECT_EQ(reason->color, theme.palette.text_color);
  // Nothing that reads as a tree without changes, and nothing to press there.
  for (const char* absent : {"Staged Changes", "Unstaged Changes", "Untracked Files", "\u2014 nothing here \u2014"})
    EXPECT_EQ(p->scene.find_text(absent), nullptr) << absent;
  for (const auto& region : p->panel.regions)
    EXPECT_TRUE(region.kind == HitKind::MessageBox) << int(region.kind);
}

TEST(ChangesScreen, SectionsStackWithHeadersEmptyBandsAndGaps) {
  const auto p = paint(snapshot_with({}, {entry("a.txt", 1), entry("b.txt", 2)}, {entry("new.txt", 0, 0, ChangeKind::Untracked)}));
  const auto& scene = p->scene;
  // Staged: header 0..30, empty band 34..56 ("— nothing here —" centred).
  const auto* empty = scene.find_text("\u2014 nothing here \u2014");
  ASSERT_NE(empty, nullptr);
  EXPECT_FLOAT_EQ(empty->origin.x, 20);
  EXPECT_FLOAT_EQ(empty->origin.y, 34 + (22 - 15) / 2.0f);
  // Unstaged: header 56..86, rows at 90 and 124; the next section starts 8
  // below the last row, at 162.
  const auto* unstaged = scene.find_text("Unstaged Changes");
  ASSERT_NE(unstaged, nullptr);
  EXPECT_FLOAT_EQ(unstaged->origin.y, 56 + (30 - 15) / 2.0f);
  const auto* b = scene.find_text("b.txt");
  ASSERT_NE(b, nullptr);
  EXPECT_FLOAT_EQ(b->origin.y, 124 + (30 - 15.625f) / 2);
  const auto* untracked = scene.find_text("Untracked Files");
  ASSERT_NE(untracked, nullptr);
  EXPECT_FLOAT_EQ(untracked->origin.y, 162 + 7.5f);
  EXPECT_FLOAT_EQ(untracked->origin.x, 14);

  // Bulk actions only on sections with entries, 14 from the right.
  EXPECT_EQ(scene.find_text("Unstage all"), nullptr);
  EXPECT_EQ(find_kind(p->panel.regions, HitKind::UnstageAll), nullptr);
  const auto* stage_all = find_kind(p->panel.regions, HitKind::StageAll);
  ASSERT_NE(stage_all, nullptr);
  EXPECT_EQ(stage_all->area, 1);
  const float action_left = 320 - 14 - 9 * 5.5f;
  EXPECT_EQ(stage_all->rect, (Rect{action_left - 4, 56, 320, 86}));
  const auto untracked_all = std::find_if(p->panel.regions.begin(), p->panel.regions.end(),
                                           [](const HitRegion& r) { return r.kind == HitKind::StageAll && r.area == 2; });
  ASSERT_NE(untracked_all, p->panel.regions.end());

  // Count badges: "0", "2", "1", each `inset` after its title.
  const auto texts = scene.texts();
  const auto badge = std::find_if(texts.begin(), texts.end(), [](const auto& t) { return t.text == "2"; });
  ASSERT_NE(badge, texts.end());
  const float title_right = unstaged->origin.x + unstaged->size.width;
  EXPECT_FLOAT_EQ(badge->origin.x, title_right + 8 + 6);
}

TEST(ChangesScreen, StagedSectionOffersUnstageAllAndMinusButtons) {
  const auto p = paint(snapshot_with({entry("src/lib.rs", 3, 1)}));
  const auto* unstage_all = find_kind(p->panel.regions, HitKind::UnstageAll);
  ASSERT_NE(unstage_all, nullptr);
  EXPECT_EQ(unstage_all->area, 0);
  const auto* minus = p->scene.find_text("\u2212");
  ASSERT_NE(minus, nullptr);
  EXPECT_EQ(minus->color, host::ui::Theme::dark().palette.removed_color);
  EXPECT_EQ(p->scene.find_text("+"), nullptr);
}

TEST(ChangesScreen, RowShowsLetterNameDirectoryAndCounts) {
  const auto theme = host::ui::Theme::dark();
  const auto p = paint(snapshot_with({}, {entry("src/app/main.cpp", 3, 1), entry("README.md", 0, 0, ChangeKind::Deleted)}));
  const auto& scene = p->scene;
  const auto* name = scene.find_text("main.cpp");
  const auto* dir = scene.find_text("src/app");
  ASSERT_NE(name, nullptr);
  ASSERT_NE(dir, nullptr);
  EXPECT_FLOAT_EQ(name->origin.x, 32);
  EXPECT_FLOAT_EQ(dir->origin.x, 32 + name->size.width + 6);
  EXPECT_EQ(dir->color, theme.palette.muted_color);

  // Counts end 8 left of the button (292..312).
  const auto* counts = scene.find_text("+3 -1");
  ASSERT_NE(counts, nullptr);
  EXPECT_FLOAT_EQ(counts->origin.x + counts->size.width, 292 - 8);
  EXPECT_EQ(counts->style.face, host::ui::Face::Mono);

  const auto* letter = scene.find_text("D");
  ASSERT_NE(letter, nullptr);
  EXPECT_FLOAT_EQ(letter->origin.x, 14);
  EXPECT_EQ(letter->color, theme.palette.removed_color);

  // A file at the root has no directory, and zero counts draw no counts
  // text: its row (124..154) holds the letter, the name and the button only.
  std::vector<std::string> in_row;
  for (const auto& t : scene.texts())
    if (t.origin.y >= 124 && t.origin.y < 154) in_row.push_back(t.text);
  EXPECT_EQ(in_row, (std::vector<std::string>{"+", "D", "README.md"}));
}

TEST(ChangesScreen, FileNameElidesBeforeCountsOrButton) {
  // 60 characters at 12.5 are 375 wide: too wide either way.
  const std::string long_name(60, 'x');
  const auto with_counts = paint(snapshot_with({}, {entry(long_name, 5, 5)}));
  const auto without = paint(snapshot_with({}, {entry(long_name)}));
  const auto name_of = [](const RecordingScene& s) {
    for (const auto& t : s.texts())
      if (t.text.starts_with("xxx")) return t;
    return host::ui::TextItem{};
  };
  // With counts "+5 -5" (5 × 6.6 = 33 wide) the name ends 8 left of them; without,
  // 8 left of the button at 292.
  const float counts_left = 292 - 8 - 33;
  const auto a = name_of(with_counts->scene);
  const auto b = name_of(without->scene);
  ASSERT_TRUE(a.text.ends_with("\u2026"));
  ASSERT_TRUE(b.text.ends_with("\u2026"));
  EXPECT_LE(a.origin.x + a.size.width, counts_left - 8);
  EXPECT_GT(a.origin.x + a.size.width, counts_left - 8 - 6.25f);
  EXPECT_LE(b.origin.x + b.size.width, 292 - 8);
  EXPECT_GT(b.origin.x + b.size.width, 292 - 8 - 6.25f);
}

TEST(ChangesScreen, StageButtonAndRowRegionsLeaveThePadGap) {
  const auto p = paint(snapshot_with({}, {entry("a.txt", 1)}));
  // Unstaged header 56..86 after the empty staged section; the row 90..120.
  const auto& regions = p->panel.regions;
  const auto* button = find_kind(regions, HitKind::StageButton);
  const auto* row = find_kind(regions, HitKind::FileRow);
  ASSERT_NE(button, nullptr);
  ASSERT_NE(row, nullptr);
  EXPECT_LT(button - regions.data(), row - regions.data());
  EXPECT_EQ(button->rect, (Rect{292, 94, 312, 116}));
  EXPECT_EQ(row->rect, (Rect{0, 90, 288, 120}));
  EXPECT_EQ(button->area, 1);

  const auto at = [&](float x, float y) {
    const auto* r = hit(regions, {x, y});
    return r ? std::optional<HitKind>(r->kind) : std::nullopt;
  };
  EXPECT_EQ(at(302, 105), HitKind::StageButton);
  EXPECT_EQ(at(100, 105), HitKind::FileRow);
  EXPECT_EQ(at(290, 105), std::nullopt);  // the pad gap
  EXPECT_EQ(at(302, 92), std::nullopt);   // above the button, right of the row
}

TEST(ChangesScreen, SelectedRowIsLiftedWithAnAccentBar) {
  const auto theme = host::ui::Theme::dark();
  const auto p = paint(snapshot_with({}, {entry("a"), entry("b")}), "m", {ChangeArea::Unstaged, 1});
  std::vector<Rect> lifted, bars;
  for (const auto& c : p->scene.commands()) {
    if (c.kind != RecordingScene::Kind::FillRect) continue;
    if (c.color == theme.palette.lift(0.72f)) lifted.push_back(c.rect);
    if (c.color == theme.palette.accent_color) bars.push_back(c.rect);
  }
  ASSERT_EQ(lifted.size(), 1u);
  EXPECT_EQ(lifted[0], (Rect{0, 124, 320, 154}));
  ASSERT_EQ(bars.size(), 1u);
  EXPECT_EQ(bars[0], (Rect{0, 124, 3, 154}));
}

TEST(ChangesScreen, ScrolledOutRowsHaveNoRegionsAndAreNotPainted) {
  std::vector<FileEntry> files;
  for (int i = 0; i < 100; ++i) files.push_back(entry("file" + std::to_string(i) + ".txt", 1));
  // The list is 450 high above the composer. Unstaged rows start at 90 with
  // a pitch of 34; scrolling by 1000 shows rows 26 (partly) to 39.
  const auto p = paint(snapshot_with({}, files), "m", {}, 1000);
  const Rect list = p->panel.list;
  EXPECT_EQ(list, (Rect{0, 0, 320, 450}));

  std::vector<std::uint32_t> rows;
  for (const auto& r : p->panel.regions) {
    if (r.kind != HitKind::FileRow && r.kind != HitKind::StageButton) continue;
    EXPECT_GE(r.rect.top, list.top);
    EXPECT_LE(r.rect.bottom, list.bottom);
    EXPECT_FALSE(r.rect.empty());
    if (r.kind == HitKind::FileRow) rows.push_back(r.index);
  }
  ASSERT_FALSE(rows.empty());
  EXPECT_EQ(rows.front(), 26u);
  EXPECT_EQ(rows.back(), 39u);
  // Row 26 (top 90 + 884 − 1000 = −26) is cut at the list's top.
  EXPECT_EQ(find_kind(p->panel.regions, HitKind::FileRow, 26)->rect, (Rect{0, 0, 288, 4}));
  // Nothing of the scrolled-out header answers, and no invisible row is drawn.
  EXPECT_EQ(find_kind(p->panel.regions, HitKind::StageAll), nullptr);
  EXPECT_EQ(p->scene.find_text("file25.txt"), nullptr);
  EXPECT_EQ(p->scene.find_text("file40.txt"), nullptr);
  EXPECT_NE(p->scene.find_text("file39.txt"), nullptr);
  // The height of everything lets the caller clamp the scroll.
  EXPECT_FLOAT_EQ(p->panel.content_height, 90 + 100 * 34 - 4 + 8 + 30 + 4 + 22);

  // The composer's regions stay answerable below the list.
  EXPECT_EQ(hit(p->panel.regions, {100, 470}), nullptr);
  EXPECT_EQ(hit(p->panel.regions, {100, 520})->kind, HitKind::MessageBox);
}

TEST(ChangesScreen, ListScrollsNoFurtherThanItsLastRow) {
  std::vector<FileEntry> files;
  for (int i = 0; i < 100; ++i) files.push_back(entry("file" + std::to_string(i) + ".txt", 1));
  const auto snapshot = snapshot_with({}, files);
  const auto far = paint(snapshot, "m", {}, 1e6f);
  const float limit = far->panel.content_height - 450;
  EXPECT_FLOAT_EQ(far->panel.extent.limit, limit);
  // Painted as at the limit: the last section ends at the list's bottom.
  const auto at_limit = paint(snapshot, "m", {}, limit);
  EXPECT_EQ(far->panel.regions, at_limit->panel.regions);
  EXPECT_NE(far->scene.find_text("file99.txt"), nullptr);
  EXPECT_NE(far->scene.find_text("Untracked Files"), nullptr);
  // The bar's thumb at the bottom of the list's right edge.
  const Rect thumb = far->panel.extent.thumb;
  EXPECT_FLOAT_EQ(thumb.bottom, 448);
  EXPECT_LE(thumb.right, 320);
  EXPECT_GE(thumb.left, 310);
  EXPECT_NEAR(thumb.height(), 446.0f * 450 / far->panel.content_height, 0.01);

  // A list that fits has no bar and does not move.
  const auto few = snapshot_with({entry("a.txt")}, {entry("b.txt")});
  const auto moved = paint(few, "m", {}, 200);
  EXPECT_FLOAT_EQ(moved->panel.extent.limit, 0);
  EXPECT_TRUE(moved->panel.extent.thumb.empty());
  EXPECT_EQ(moved->panel.regions, paint(few, "m", {}, 0)->panel.regions);
}

TEST(ChangesScreen, ComposerIdentityMessageBoxAndHead) {
  const auto theme = host::ui::Theme::dark();
  const auto p = paint(snapshot_with({entry("a")}), "m");
  const auto& scene = p->scene;
  // Composer 450..600: identity line at 462, 22 high; button row 558..588.
  const auto* identity = scene.find_text("Ada Lovelace <ada@example.com>");
  ASSERT_NE(identity, nullptr);
  EXPECT_FLOAT_EQ(identity->origin.x, 12 + 22 + 8);
  EXPECT_FLOAT_EQ(identity->origin.y, 462 + (22 - 14.375f) / 2);
  bool avatar = false;
  for (const auto& c : scene.commands())
    if (c.kind == RecordingScene::Kind::Circle) {
      avatar = true;
      EXPECT_EQ(c.color, draw::identity_color(theme.palette, "ada@example.com"));
      EXPECT_FLOAT_EQ(c.radius, 11);
      EXPECT_EQ(c.a, (Point{12 + 11, 462 + 11}));
    }
  EXPECT_TRUE(avatar);
  EXPECT_NE(scene.find_text("AL"), nullptr);

  EXPECT_EQ(p->panel.message_box, (Rect{12, 494, 308, 548}));
  const auto& regions = p->panel.regions;
  ASSERT_GE(regions.size(), 2u);
  EXPECT_EQ(regions[regions.size() - 2].kind, HitKind::MessageBox);
  EXPECT_EQ(regions.back().kind, HitKind::Commit);
  EXPECT_EQ(p->panel.accessibility_regions, regions);

  const auto* head = scene.find_text("on main");
  ASSERT_NE(head, nullptr);
  EXPECT_FLOAT_EQ(head->origin.x, 12);
}

TEST(ChangesScreen, MissingIdentityAsksToSetIt) {
  auto s = snapshot_with({});
  s.user_name.clear();
  s.user_email.clear();
  const auto p = paint(s);
  EXPECT_NE(p->scene.find_text("Set git identity"), nullptr);
}

// Line heights scaled from the fixed renderer's, to move the metrics' maxima.
class ScaledText final : public host::ui::TextRenderer {
public:
  explicit ScaledText(float factor) : factor_(factor) {}
  host::ui::Size measure(std::string_view text, const host::ui::TextStyle& style) override {
    auto s = base_.measure(text, style);
    s.height *= factor_;
    return s;
  }

private:
  FixedAdvanceText base_;
  float factor_;
};

TEST(ChangesScreen, ComposerIsNeverShorterThan150) {
  const auto theme = host::ui::Theme::dark();
  struct Case {
    float factor;
    float composer;
  };
  // h(13, 0) = 16.25 × factor; h(11.5, 0) = 14.375 × factor; h(12, 2) = 15 × factor.
  const Case cases[] = {
      {0.1f, 150},
      {1.0f, 150},
      {2.0f, std::max(2 * 32.5f + 21, 54.0f) + std::max(28.75f, 22.0f) + (30 + 12) + 24 + 20},
  };
  for (const auto& c : cases) {
    ScaledText text(c.factor);
    const auto m = draw::ChangesMetrics::measure(text, theme);
    EXPECT_FLOAT_EQ(m.composer_height, c.composer) << c.factor;
    RecordingScene scene;
    const auto panel = draw::paint_changes_screen(scene, text, kPanel, theme, snapshot_with({}), {}, 0, "");
    EXPECT_FLOAT_EQ(kPanel.bottom - panel.list.bottom, c.composer) << c.factor;
  }
}

TEST(ChangesScreen, PaintsInsideBalancedClipAndEndsWithTheDivider) {
  const auto p = paint(snapshot_with({entry("a")}, {entry("b")}));
  EXPECT_EQ(p->scene.clip_depth(), 0u);
  EXPECT_EQ(p->scene.unbalanced_pops(), 0);
  const auto& last = p->scene.commands().back();
  EXPECT_EQ(last.kind, RecordingScene::Kind::Line);
  EXPECT_FLOAT_EQ(last.a.x, 319.5f);
  EXPECT_FLOAT_EQ(last.b.y, 600);
}

}  // namespace
