/*
 * Paints diff headers and bodies into a RecordingScene with the dark theme and FixedAdvanceText,
 * so each expected rectangle, text origin and colour can be worked out by hand from 7.5 per
 * monospace character and 18-high rows. paint_body and paint_header each run one paint call and
 * keep the scene beside the returned result, which carries hunk button regions, content height and
 * the scroll extent. texts_where, fills_of and clips_in_force pick the recorded commands apart for
 * the checks. In the bodies tested, row 0 is the meta line or the first hunk header, and each
 * later row adds 18 to y. The last test paints real pixels with Qt to see that clipping holds.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <QColor>
#include <QImage>
#include <QPainter>

#include "diff/diff_model.hpp"
#include "draw/changes_screen.hpp"
#include "draw/code_text.hpp"
#include "draw/diff_view.hpp"
#include "host/text.hpp"
#include "host/theme.hpp"
#include "host/qt/gui.hpp"
#include "host/qt/painter_scene.hpp"
#include "host/qt/qt_text.hpp"
#include "host/widgets.hpp"
#include "support/sandbox.hpp"

// Fontconfig keeps pattern caches that it never frees before the process
// ends. Weak, so that another file of this suite may say the same.
extern "C" __attribute__((weak)) const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace {

using host::ui::Color;
using host::ui::FixedAdvanceText;
using host::ui::RecordingScene;
using host::ui::Rect;
using host::ui::TextItem;
using repo::ChangeArea;

// With FixedAdvanceText: monospace 12.5 is 7.5 per character, rows are 18
// high (15.625 + 2, raised to 18); with the dark theme's pad of 4 the gutter
// is 40 + 44 and the code starts at 96.
constexpr Rect kBody{0, 0, 800, 600};
constexpr float kRow = 18;
// Offset that centres a 15.625-high text line in an 18-high row: (18 − 15.625) / 2 = 1.1875, added
// to a row's top to get its text origin.
constexpr float kTextDy = (18 - 15.625f) / 2;

// A hunk of `n` context lines numbered 1 to n.
diff::FileDiff numbered(std::size_t n, std::string_view path = "notes.txt") {
  // Every line is context, so old and new numbers agree and the largest is n; with the hunk header
  // the body has n + 1 rows.
  std::string patch = "@@ -1," + std::to_string(n) + " +1," + std::to_string(n) + " @@\n";
  for (std::size_t i = 1; i <= n; ++i) patch += " line " + std::to_string(i) + "\n";
  return diff::file_diff_from_patch(path, patch);
}

// Unset hunk indices mean nothing is armed or hovered; scroll is the body's offset from its top,
// in the same units as kRow.
draw::DiffViewState state_of(ChangeArea area, std::optional<std::size_t> armed = {},
                             std::optional<std::size_t> hovered = {}, float scroll = 0) {
  draw::DiffViewState s;
  s.area = area;
  s.armed_hunk = armed;
  s.hovered_hunk = hovered;
  s.scroll = scroll;
  return s;
}

draw::DiffViewOptions layout(bool side_by_side) {
  draw::DiffViewOptions o;
  o.side_by_side = side_by_side;
  return o;
}

struct Body {
  RecordingScene scene;
  draw::DiffBody result;
};

// The FixedAdvanceText lives only for this call; the result is kept beside the scene it was
// painted into, so a test can check both.
std::unique_ptr<Body> paint_body(const diff::FileDiff* file, draw::DiffViewOptions options = {},
                                 draw::DiffViewState state = {}, Rect body = kBody) {
  auto out = std::make_unique<Body>();
  FixedAdvanceText text;
  out->result = draw::paint_diff_body(out->scene, text, body, host::ui::Theme::dark(), file, options, state);
  return out;
}

// Keeps the scene's drawing order, so an index such as eights[0] means the first match drawn.
std::vector<TextItem> texts_where(const RecordingScene& scene, auto pred) {
  std::vector<TextItem> out;
  for (const auto& t : scene.texts())
    if (pred(t)) out.push_back(t);
  return out;
}

// Only FillRect commands count, and the colour must match exactly, alpha included, so tints of
// different strength are told apart.
std::vector<Rect> fills_of(const RecordingScene& scene, const Color& color) {
  std::vector<Rect> out;
  for (const auto& c : scene.commands())
    if (c.kind == RecordingScene::Kind::FillRect && c.color == color) out.push_back(c.rect);
  return out;
}

TEST(DiffView, GutterReservesDigitsOfTheLargestLineNumber) {
  FixedAdvanceText text;
  // A wide pad lets the digit width decide the columns instead of the minimums.
  auto wide = host::ui::Theme::dark();
  wide.metrics.pad = 16;
  struct Case {
    std::size_t lines;
    const host::ui::Theme theme;
    float old_column, gutter_width, text_x;
  };
  // With pad 16 the old column ends at 2 × pad plus the digit width (32 + 2 × 7.5 = 47), the
  // gutter is twice that (94) and text_x adds 3 × pad (94 + 48 = 142); three digits give 54.5, 109
  // and 157. With the default pad of 4 the same rule gives 8 + 22.5 = 30.5, under the minimum 40,
  // so the file comment's columns apply.
  const Case cases[] = {
      {0, wide, 32 + 15, 94, 48 + 94},  // no numbered lines: two digits
      {9, wide, 32 + 15, 94, 142},      // one digit still reserves two
      {99, wide, 32 + 15, 94, 142},
      {100, wide, 32 + 22.5f, 109, 157},  // one digit more at 100
      {100, host::ui::Theme::dark(), 40, 84, 96},
  };
  for (const auto& c : cases) {
    // A hunk header with nothing below it leaves no line numbers at all, the smallest case for the
    // digit count.
    const auto file = c.lines == 0 ? diff::file_diff_from_patch("a", "@@ -1 +1 @@\n") : numbered(c.lines);
    const auto m = draw::measure_diff(text, c.theme, file);
    SCOPED_TRACE(c.lines);
    EXPECT_FLOAT_EQ(m.old_column, c.old_column);
    EXPECT_FLOAT_EQ(m.gutter_width, c.gutter_width);
    EXPECT_FLOAT_EQ(m.text_x, c.text_x);
    EXPECT_FLOAT_EQ(m.row_height, kRow);
    EXPECT_FLOAT_EQ(m.text_dy, kTextDy);
    EXPECT_FLOAT_EQ(m.pad, c.theme.metrics.pad);
  }
}

TEST(DiffView, UnifiedRowsHaveBackgroundsNumbersMarkersAndCode) {
  const auto theme = host::ui::Theme::dark();
  const auto& p = theme.palette;
  const auto file = diff::file_diff_from_patch(
      "src/main.rs", "diff --git a/src/main.rs b/src/main.rs\n@@ -8,2 +8,2 @@\n let a = 1;\n-let b = 2;\n+let b = 3;\n");
  const auto body = paint_body(&file);
  const auto& scene = body->scene;

  const Color added = p.added_color.with_alpha(28.0f / 255);
  const Color removed = p.removed_color.with_alpha(28.0f / 255);
  // Rows here are 0 meta line, 1 hunk header, 2 context 8/8, 3 removal, 4 addition; each tint
  // spans the full 800 width of its row (rects are left, top, right, bottom).
  EXPECT_EQ(fills_of(scene, added), (std::vector<Rect>{{0, 4 * kRow, 800, 5 * kRow}}));
  EXPECT_EQ(fills_of(scene, removed), (std::vector<Rect>{{0, 3 * kRow, 800, 4 * kRow}}));
  // The meta row and the hunk band are surfaces.
  EXPECT_EQ(fills_of(scene, p.surface_color), (std::vector<Rect>{{0, 0, 800, kRow}, {0, kRow, 800, 2 * kRow}}));

  // Row 2 (context 8/8): old number ends at 40, new at 84.
  const auto eights = texts_where(scene, [](const TextItem& t) { return t.text == "8"; });
  ASSERT_EQ(eights.size(), 2u);
  // Numbers are right-aligned: one digit of 7.5 ends at the old column 40 and at the gutter edge
  // 84.
  EXPECT_FLOAT_EQ(eights[0].origin.x, 40 - 7.5f);
  EXPECT_FLOAT_EQ(eights[1].origin.x, 84 - 7.5f);
  EXPECT_FLOAT_EQ(eights[0].origin.y, 2 * kRow + kTextDy);
  EXPECT_EQ(eights[0].color, p.muted_color);

  const auto* minus = scene.find_text("-");
  const auto* plus = scene.find_text("+");
  ASSERT_NE(minus, nullptr);
  ASSERT_NE(plus, nullptr);
  // The marker sits at text_x 96, in the column before the code.
  EXPECT_FLOAT_EQ(minus->origin.x, 96);
  EXPECT_FLOAT_EQ(minus->origin.y, 3 * kRow + kTextDy);
  EXPECT_EQ(minus->color, p.removed_color);
  EXPECT_EQ(plus->color, p.added_color);

  // Code 14 right of the marker, highlighted as Rust: "let" is a keyword.
  const auto lets = texts_where(scene, [](const TextItem& t) { return t.text == "let"; });
  // One "let" each comes from the context, removed and added lines, all at 96 + 14 = 110.
  ASSERT_EQ(lets.size(), 3u);
  for (const auto& t : lets) {
    EXPECT_FLOAT_EQ(t.origin.x, 110);
    EXPECT_EQ(t.color, p.keyword_color);
  }
  const auto* meta = scene.find_text("diff --git a/src/main.rs b/src/main.rs");
  ASSERT_NE(meta, nullptr);
  EXPECT_EQ(meta->color, p.muted_color);

  // The gutter divider on every row at text_x − pad.
  int dividers = 0;
  for (const auto& c : scene.commands())
    if (c.kind == RecordingScene::Kind::Line && c.color == p.divider_color) {
      ++dividers;
      // 96 − 4 = 92.
      EXPECT_FLOAT_EQ(c.a.x, 92);
    }
  // Five rows, meta and hunk header included, so one divider per row.
  EXPECT_EQ(dividers, 5);
  EXPECT_FLOAT_EQ(body->result.content_height, 5 * kRow);
  // A depth of zero after painting means each clip pushed by the body was popped again.
  EXPECT_EQ(scene.clip_depth(), 0u);
}

TEST(DiffView, CodeTokensTakeTheirThemeColours) {
  const auto theme = host::ui::Theme::dark();
  const auto& p = theme.palette;
  FixedAdvanceText text;
  struct Case {
    std::string line;
    std::string language;
    draw::Highlight highlight;
    std::vector<std::pair<std::string, Color>> drawn;
  };
  // Strings take the added colour, numbers the modified colour, capitalised names the renamed
  // colour, punctuation the soft text colour and comments the muted colour; with Highlight::Off
  // the whole line is one item in the text colour.
  const Case cases[] = {
      {"x = y // note", "js", draw::Highlight::On,
       {{"x", p.text_color}, {"=", p.soft_text_color}, {"y", p.text_color}, {"// note", p.muted_color}}},
      {"let s = \"hi\"; 42 Foo", "rust", draw::Highlight::On,
       {{"let", p.keyword_color},
        {"s", p.text_color},
        {"=", p.soft_text_color},
        {"\"hi\"", p.added_color},
        {";", p.soft_text_color},
        {"42", p.modified_color},
        {"Foo", p.renamed_color}}},
      {"let s = 1; // c", "rust", draw::Highlight::Off, {{"let s = 1; // c", p.text_color}}},
  };
  for (const auto& c : cases) {
    RecordingScene scene;
    draw::draw_code_text(scene, text, p, c.line, {10, 20}, c.language, c.highlight);
    std::vector<std::pair<std::string, Color>> drawn;
    for (const auto& t : scene.texts()) drawn.emplace_back(t.text, t.color);
    // Spaces are not drawn as items of their own, since the expected lists leave them out.
    EXPECT_EQ(drawn, c.drawn) << c.line;
    // Each token starts where the text before it ends.
    for (const auto& t : scene.texts()) {
      // find returns the first occurrence, which in these lines is each token's own position, so
      // the x check is exact.
      const auto at = c.line.find(t.text);
      EXPECT_FLOAT_EQ(t.origin.x, 10 + 7.5f * static_cast<float>(at)) << t.text;
      EXPECT_FLOAT_EQ(t.origin.y, 20);
    }
  }
}

TEST(DiffView, LongCodeLineStopsAtTheClip) {
  const auto theme = host::ui::Theme::dark();
  FixedAdvanceText text;
  RecordingScene scene;
  std::string line;
  for (int i = 0; i < 2000; ++i) line += "word ";
  // The clip's right edge at 100 is what the drawing has to stop at.
  scene.push_clip({0, 0, 100, 20});
  // Words begin at 0, 37.5 and 75; the fourth would start at 112.5, past the clip, so the
  // 10000-character line leaves only three items.
  draw::draw_code_text(scene, text, theme.palette, line, {0, 0}, "text", draw::Highlight::On);
  scene.pop_clip();
  // 100 wide holds 13.3 characters: three words start inside.
  EXPECT_EQ(scene.texts().size(), 3u);
}

// Widths that a test can change between frames, as a new font would.
class AdjustableText final : public host::ui::TextRenderer {
public:
  // Delegates to FixedAdvanceText and scales only the width, so changing factor alters the layout
  // without changing row heights.
  [[nodiscard]] host::ui::Size measure(std::string_view text, const host::ui::TextStyle& style) override {
    const host::ui::Size fixed = FixedAdvanceText().measure(text, style);
    return {fixed.width * factor, fixed.height};
  }
  // Public so the test can set it between frames; 1 keeps the fixed advances.
  float factor = 1;
};

TEST(DiffView, CachedLinesPaintWhatUncachedOnesDo) {
  const auto file = diff::file_diff_from_patch(
      "lib.rs", "@@ -1,4 +1,4 @@ fn main() {\n let a = \"x\"; // one\n-let b = 2;\n+let b = 3; // ünï\n fn end() {}\n");
  draw::CodeLineCache cache;
  AdjustableText text;
  // Paints one frame and returns the scene's dump, so the cached and uncached runs are compared as
  // whole command lists.
  const auto dump = [&](const host::ui::Theme& theme, bool side_by_side, draw::CodeLineCache* lines) {
    RecordingScene scene;
    draw::DiffViewOptions options = layout(side_by_side);
    options.code_lines = lines;
    (void)draw::paint_diff_body(scene, text, kBody, theme, &file, options, {});
    return scene.dump();
  };
  struct Step {
    const char* name;
    host::ui::Theme theme;
    bool side_by_side;  // "text" in place of "rust": another language for the cache
    float factor;
  };
  // The split step draws every line in the plain "text" profile, so the cache meets the same lines
  // under another language; the last step changes only the widths.
  const Step steps[] = {
      {"first frame", host::ui::Theme::dark(), false, 1},
      {"same frame again", host::ui::Theme::dark(), false, 1},
      {"other theme", host::ui::Theme::light(), false, 1},
      {"other language", host::ui::Theme::light(), true, 1},
      {"back to the first language", host::ui::Theme::dark(), false, 1},
      {"wider font", host::ui::Theme::dark(), false, 1.5f},
  };
  // Each step paints once without the cache and once through the shared cache; a cached line that
  // kept an old theme colour, language or width would make the dumps differ.
  for (const Step& step : steps) {
    text.factor = step.factor;
    const std::string uncached = dump(step.theme, step.side_by_side, nullptr);
    // Guards against two empty dumps comparing equal: the string token must really be drawn.
    EXPECT_NE(uncached.find("\"x\""), std::string::npos) << step.name;
    EXPECT_EQ(dump(step.theme, step.side_by_side, &cache), uncached) << step.name;
  }
  // The cache was filled, so the matching dumps did pass through it.
  EXPECT_GT(cache.size(), 0u);
}

TEST(DiffView, SplitLayoutPairsRemovalsWithAdditions) {
  const auto theme = host::ui::Theme::dark();
  const auto& p = theme.palette;
  const auto file =
      diff::file_diff_from_patch("lib.rs", "@@ -1,5 +1,3 @@\n ctx\n-r1\n-r2\n-r3\n+a1\n fn end\n");
  const auto body = paint_body(&file, layout(true));
  const auto& scene = body->scene;
  // Rows: header, ctx, (r1, a1), (r2, -), (r3, -), end; the middle at 400.
  const Color added = p.added_color.with_alpha(28.0f / 255);
  const Color removed = p.removed_color.with_alpha(28.0f / 255);
  // Added tints cover only the right half from 400 and removals only the left half, one row per
  // removal even where no addition pairs with it.
  EXPECT_EQ(fills_of(scene, added), (std::vector<Rect>{{400, 2 * kRow, 800, 3 * kRow}}));
  EXPECT_EQ(fills_of(scene, removed), (std::vector<Rect>{{0, 2 * kRow, 400, 3 * kRow},
                                                         {0, 3 * kRow, 400, 4 * kRow},
                                                         {0, 4 * kRow, 400, 5 * kRow}}));
  // Each half: number ending at old_column + pad, text 10 further.
  const auto* a1 = scene.find_text("a1");
  const auto* r1 = scene.find_text("r1");
  ASSERT_NE(a1, nullptr);
  ASSERT_NE(r1, nullptr);
  // Left half: old column 40 plus pad 4 is 44, and the text is 10 further at 54; the right half
  // repeats this from 400, giving 454.
  EXPECT_FLOAT_EQ(r1->origin.x, 54);
  EXPECT_FLOAT_EQ(a1->origin.x, 454);
  EXPECT_FLOAT_EQ(a1->origin.y, r1->origin.y);
  // The right halves of the unpaired rows stay empty.
  EXPECT_TRUE(texts_where(scene, [](const TextItem& t) {
                return t.origin.x >= 400 && t.origin.y >= 3 * kRow && t.origin.y < 5 * kRow;
              }).empty());
  // No markers, no buttons; the hunk header on both halves.
  EXPECT_EQ(scene.find_text("-"), nullptr);
  EXPECT_EQ(scene.find_text("+"), nullptr);
  EXPECT_TRUE(body->result.hunk_buttons.empty());
  EXPECT_EQ(texts_where(scene, [](const TextItem& t) { return t.text == "@@ -1,5 +1,3 @@"; }).size(), 2u);
  // Every line in the plain "text" profile: "fn" is no keyword here.
  const auto* fn = scene.find_text("fn");
  ASSERT_NE(fn, nullptr);
  EXPECT_EQ(fn->color, p.text_color);
  // The centre line over the whole body height.
  const auto& last = scene.commands()[scene.commands().size() - 2];
  EXPECT_EQ(last.kind, RecordingScene::Kind::Line);
  EXPECT_EQ(last.a, (host::ui::Point{400, 0}));
  EXPECT_EQ(last.b, (host::ui::Point{400, 600}));
  // Six rows: hunk header, ctx, three removal rows and end.
  EXPECT_FLOAT_EQ(body->result.content_height, 6 * kRow);
}

TEST(DiffView, HunkButtonsDependOnAreaArmingAndHover) {
  const auto theme = host::ui::Theme::dark();
  const auto& p = theme.palette;
  // Two hunks: rows 0 to 2 are the first header, -a and +b, and row 3 is the second header.
  const auto file = diff::file_diff_from_patch("a.txt", "@@ -1 +1 @@\n-a\n+b\n@@ -9 +9 @@\n-c\n+d\n");
  struct Button {
    std::string label;
    std::uint8_t which;
    Color label_color;
  };
  struct Case {
    std::string name;
    draw::DiffViewState state;
    std::vector<Button> hunk0;
  };
  const Color warning = p.text_on(p.removed_color);
  // Arming hunk 0 turns its Discard label into "Discard?" in the colour for text on the removed
  // fill; hovering it gives Stage the accent's text colour and Discard that same warning colour.
  const Case cases[] = {
      {"staged", state_of(ChangeArea::Staged), {{"Unstage hunk", 0, p.text_color}}},
      {"unstaged", state_of(ChangeArea::Unstaged), {{"Stage hunk", 0, p.text_color}, {"Discard", 1, p.muted_color}}},
      {"untracked", state_of(ChangeArea::Untracked), {{"Stage hunk", 0, p.text_color}, {"Discard", 1, p.muted_color}}},
      {"armed", state_of(ChangeArea::Unstaged, 0), {{"Stage hunk", 0, p.text_color}, {"Discard?", 1, warning}}},
      {"hovered",
       state_of(ChangeArea::Unstaged, std::nullopt, 0),
       {{"Stage hunk", 0, p.text_on(p.accent_color)}, {"Discard", 1, warning}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto body = paint_body(&file, {}, c.state);
    const auto& regions = body->result.hunk_buttons;
    // The second hunk (row 3) always shows the plain labels.
    ASSERT_EQ(regions.size(), 2 * c.hunk0.size());
    // Buttons are laid out right to left from 8 inside the right edge, each 5.5 per label
    // character plus 20 wide, with 8 between them: "Stage hunk" spans 717 to 792, then "Discard"
    // 650.5 to 709.
    float right = 800 - 8;
    for (std::size_t i = 0; i < c.hunk0.size(); ++i) {
      const auto& want = c.hunk0[i];
      const auto& r = regions[i];
      EXPECT_EQ(r.hunk, 0u);
      EXPECT_EQ(r.which, want.which);
      const float width = 5.5f * static_cast<float>(want.label.size()) + 20;
      // Each rect is inset 2 from the top and bottom of the 18-high header row.
      EXPECT_EQ(r.rect, (Rect{right - width, 2, right, kRow - 2})) << want.label;
      right = r.rect.left - 8;
      const auto labels = texts_where(body->scene, [&](const TextItem& t) { return t.text == want.label; });
      ASSERT_FALSE(labels.empty()) << want.label;
      EXPECT_EQ(labels.front().color, want.label_color) << want.label;
      // Regions list all of the first hunk's buttons before the second hunk's, which sit at top 3
      // × 18 + 2 = 56.
      EXPECT_EQ(regions[c.hunk0.size() + i].hunk, 1u);
      EXPECT_EQ(regions[c.hunk0.size() + i].rect.top, 3 * kRow + 2);
    }
  }
}

TEST(DiffView, HunkHeaderElision) {
  FixedAdvanceText text;
  // 7.5 per character (a hair more in float arithmetic, so the widths below
  // leave a little room); "…" is one.
  struct Case {
    std::string line;
    float width;
    std::string want;
  };
  // A width holds floor(width / 7.5) slots, the last one for the ellipsis: 30.5 gives four, "@@ "
  // plus "…", and the trailing blank is dropped to give "@@…". Tabs are dropped the same way (53
  // keeps "@@ a"), and "é" counts as one character. A width of 0 or less gives an empty string,
  // while 7, under one character, still gives the lone "…".
  const Case cases[] = {
      {"", 100, ""},
      {"@@ -1 +1 @@", 0, ""},
      {"@@ -1 +1 @@", -5, ""},
      {"@@ -1 +1 @@", 83, "@@ -1 +1 @@"},
      {"@@ -1 +1 @@", 7, "\u2026"},
      {"@@ -1 +1 @@", 7.5f, "\u2026"},
      {"@@ -1 +1 @@", 30.5f, "@@\u2026"},
      {"@@ -1 +1 @@ fn main", 98, "@@ -1 +1 @@\u2026"},
      {"@@ a\t\t  b", 53, "@@ a\u2026"},
      {"@@ \u00e9\u00e9\u00e9\u00e9", 38, "@@ \u00e9\u2026"},
  };
  for (const auto& c : cases) EXPECT_EQ(draw::elide_hunk_header(text, c.line, c.width), c.want) << c.line << " @ " << c.width;
}

TEST(DiffView, LongHunkHeaderEndsBeforeItsButtons) {
  const auto& p = host::ui::Theme::dark().palette;
  // The buttons of an unstaged hunk leave 650.5 − 8 − 96 = 546.5 for the
  // header: 71 characters and the "…". The 71st falls among spaces.
  const std::string head = "@@ -1 +1 @@ " + std::string(54, 'x');
  const auto file = diff::file_diff_from_patch("a.txt", head + std::string(10, ' ') + "tail\n-a\n");
  const auto body = paint_body(&file);
  // Exactly one text is expected in the renamed colour, the hunk header.
  const auto headers = texts_where(body->scene, [&](const TextItem& t) { return t.color == p.renamed_color; });
  ASSERT_EQ(headers.size(), 1u);
  EXPECT_EQ(headers[0].text, head + "\u2026");
  EXPECT_FLOAT_EQ(headers[0].origin.x, 96);
  EXPECT_LE(headers[0].origin.x + headers[0].size.width, 650.5f - 8);

  // Without buttons (the split layout) the header is whole.
  const auto split = paint_body(&file, layout(true));
  EXPECT_NE(split->scene.find_text(head + std::string(10, ' ') + "tail"), nullptr);
}

TEST(DiffView, OnlyRowsInViewAreDrawn) {
  const auto file = numbered(20000);
  // Scrolled by 100000: rows 5555 (partly) to 5588 meet the 600-high body.
  for (const bool split : {false, true}) {
    SCOPED_TRACE(split ? "split" : "unified");
    const auto body = paint_body(&file, layout(split), state_of(ChangeArea::Unstaged, std::nullopt, std::nullopt, 100000));
    std::set<std::string> numbers;
    // Line numbers are the all-digit monospace texts; the split layout draws a context line's
    // number on both halves, and the set keeps one copy.
    for (const auto& t : body->scene.texts())
      if (t.style.face == host::ui::Face::Mono && std::all_of(t.text.begin(), t.text.end(), ::isdigit))
        numbers.insert(t.text);
    std::set<std::string> want;
    // Row k holds line k, so 100000 / 18 ≈ 5555.6 opens the view on row 5555 and 100600 / 18 ≈
    // 5588.9 ends it on row 5588.
    for (int i = 5555; i <= 5588; ++i) want.insert(std::to_string(i));
    EXPECT_EQ(numbers, want);
    // Fewer than 400 commands for 20001 rows shows that rows outside the view are skipped.
    EXPECT_LT(body->scene.commands().size(), 400u);
    EXPECT_FLOAT_EQ(body->result.content_height, 20001 * kRow);
  }
}

TEST(DiffView, ButtonRegionsOfAPartlyVisibleHunkRowAreClipped) {
  const auto file = diff::file_diff_from_patch("a.txt", "@@ -1 +1 @@\n-a\n+b\n");
  // A body shorter than the three rows, so that it can scroll by a row.
  const Rect short_body{0, 100, 800, 130};
  // Scrolled by 10, the header row spans 90 to 108 on screen and its button 92 to 106; the part
  // above the body's top at 100 is cut off.
  const auto body = paint_body(&file, {}, state_of(ChangeArea::Staged, std::nullopt, std::nullopt, 10), short_body);
  ASSERT_EQ(body->result.hunk_buttons.size(), 1u);
  EXPECT_EQ(body->result.hunk_buttons[0].rect.top, 100);
  EXPECT_EQ(body->result.hunk_buttons[0].rect.bottom, 100 - 10 + kRow - 2);
  // Scrolled by a full row, the button would end at 98, wholly above the body, so no region is
  // returned for it.
  const auto gone = paint_body(&file, {}, state_of(ChangeArea::Staged, std::nullopt, std::nullopt, kRow), short_body);
  EXPECT_TRUE(gone->result.hunk_buttons.empty());
}

// The clip in force for each command, as the scene would apply it.
std::vector<Rect> clips_in_force(const RecordingScene& scene) {
  // The huge base rect stands for no clip; each push intersects with the clip in force, and a pop
  // never removes the base. Each command is paired with the clip after it takes effect, so a
  // PushClip's entry is its own new clip.
  std::vector<Rect> stack{Rect{-1e9f, -1e9f, 1e9f, 1e9f}}, out;
  for (const auto& c : scene.commands()) {
    if (c.kind == RecordingScene::Kind::PushClip) stack.push_back(stack.back().intersected(c.rect));
    else if (c.kind == RecordingScene::Kind::PopClip && stack.size() > 1) stack.pop_back();
    out.push_back(stack.back());
  }
  return out;
}

// Applies the lambda to default options, so each test sets only the fields it needs.
draw::DiffViewOptions with(auto&& set) {
  draw::DiffViewOptions o;
  set(o);
  return o;
}

TEST(DiffView, WhitespaceMarksSpacesTabsAndTrailingBlanks) {
  const auto& p = host::ui::Theme::dark().palette;
  // Code starts at 110, 7.5 per character: " " of "a b" at 117.5, the
  // trailing tab at 132.5 and the trailing space at 140.
  const auto file = diff::file_diff_from_patch("a.txt", "@@ -0,0 +1 @@\n+a b\t \n");
  // Trailing blanks get the removed colour at 40/255, stronger than the 28/255 row tint, so the
  // two fills are told apart.
  const Color trailing = p.removed_color.with_alpha(40.0f / 255);
  const auto shown = paint_body(&file, with([](auto& o) { o.show_whitespace = true; }));
  const auto dots = texts_where(shown->scene, [](const TextItem& t) { return t.text == "\u00B7"; });
  const auto arrows = texts_where(shown->scene, [](const TextItem& t) { return t.text == "\u2192"; });
  ASSERT_EQ(dots.size(), 2u);
  ASSERT_EQ(arrows.size(), 1u);
  EXPECT_FLOAT_EQ(dots[0].origin.x, 117.5f);
  EXPECT_FLOAT_EQ(arrows[0].origin.x, 132.5f);
  EXPECT_FLOAT_EQ(dots[1].origin.x, 140);
  // Each trailing blank is one 7.5 cell: the tab is tinted from 132.5 to 140, not widened to a tab
  // stop, and the space from 140 to 147.5; the inner space of "a b" gets a dot but no tint.
  EXPECT_EQ(fills_of(shown->scene, trailing), (std::vector<Rect>{{132.5f, kRow, 140, 2 * kRow}, {140, kRow, 147.5f, 2 * kRow}}));

  const auto plain = paint_body(&file);
  EXPECT_EQ(plain->scene.find_text("\u00B7"), nullptr);
  EXPECT_EQ(plain->scene.find_text("\u2192"), nullptr);
  EXPECT_TRUE(fills_of(plain->scene, trailing).empty());
}

TEST(DiffView, WrappedLinesContinueOnMarkedRows) {
  // 686 of room in the unified layout holds 91 characters: 200 take three
  // rows; the two after the first start with the mark in the marker column.
  const std::string long_line(200, 'x');
  const auto file = diff::file_diff_from_patch("a.txt", "@@ -1,2 +1,2 @@\n " + long_line + "\n short\n");
  const auto wrapped = paint_body(&file, with([](auto& o) {
                                    o.wrap_lines = true;
                                    o.syntax_highlight = false;
                                  }));
  // Rows: hunk header, three for the long line (91 + 91 + 18 characters) and "short", so 5 × 18.
  EXPECT_FLOAT_EQ(wrapped->result.content_height, 5 * kRow);
  const auto marks = texts_where(wrapped->scene, [](const TextItem& t) { return t.text == "\u21AA"; });
  ASSERT_EQ(marks.size(), 2u);
  EXPECT_FLOAT_EQ(marks[0].origin.x, 96);
  EXPECT_FLOAT_EQ(marks[0].origin.y, 2 * kRow + kTextDy);
  EXPECT_FLOAT_EQ(marks[1].origin.y, 3 * kRow + kTextDy);
  // Each row shows the line moved left by the rows before, inside its own clip.
  const auto clips = clips_in_force(wrapped->scene);
  std::vector<std::pair<float, Rect>> rows;
  for (std::size_t i = 0; i < wrapped->scene.commands().size(); ++i) {
    const auto& c = wrapped->scene.commands()[i];
    if (c.kind == RecordingScene::Kind::Text && c.text.text == long_line) rows.push_back({c.text.origin.x, clips[i]});
  }
  ASSERT_EQ(rows.size(), 3u);
  for (std::size_t r = 0; r < 3; ++r) {
    // Row r draws the whole line moved left by 91 × 7.5 × r = 682.5 r, and its clip, from x 110
    // and between the row's own top and bottom, hides the parts that belong to other rows.
    EXPECT_FLOAT_EQ(rows[r].first, 110 - 91 * 7.5f * static_cast<float>(r)) << r;
    EXPECT_FLOAT_EQ(rows[r].second.top, (1 + static_cast<float>(r)) * kRow) << r;
    EXPECT_FLOAT_EQ(rows[r].second.bottom, (2 + static_cast<float>(r)) * kRow) << r;
    EXPECT_FLOAT_EQ(rows[r].second.left, 110) << r;
  }
  // The next line and its number move down by the extra rows.
  const auto* short_line = wrapped->scene.find_text("short");
  ASSERT_NE(short_line, nullptr);
  EXPECT_FLOAT_EQ(short_line->origin.y, 4 * kRow + kTextDy);

  const auto unwrapped = paint_body(&file, with([](auto& o) { o.syntax_highlight = false; }));
  // Without wrapping each line keeps one row: the header and two lines.
  EXPECT_FLOAT_EQ(unwrapped->result.content_height, 3 * kRow);
  EXPECT_EQ(unwrapped->scene.find_text("\u21AA"), nullptr);

  // Lines that are not plain ASCII are measured, and break between
  // characters: 100 "é" take two rows, the second moved by 91 of them.
  std::string accents;
  for (int i = 0; i < 100; ++i) accents += "\u00e9";
  const auto other = diff::file_diff_from_patch("a.txt", "@@ -1 +1 @@\n " + accents + "\n");
  const auto measured = paint_body(&other, with([](auto& o) {
                                     o.wrap_lines = true;
                                     o.syntax_highlight = false;
                                   }));
  EXPECT_FLOAT_EQ(measured->result.content_height, 3 * kRow);
  const auto parts = texts_where(measured->scene, [&](const TextItem& t) { return t.text == accents; });
  ASSERT_EQ(parts.size(), 2u);
  // 100 = 91 + 9 characters, so there are two parts, and the second starts 682.5 left of 110.
  EXPECT_FLOAT_EQ(parts[1].origin.x, 110 - 91 * 7.5f);
}

TEST(DiffView, SplitSidesAreClippedToTheirHalves) {
  // 120 characters of 7.5 run 900 from the left text start, far past the middle at 400, so only
  // the clip keeps them on their half.
  const std::string long_line(120, 'L');
  const auto file = diff::file_diff_from_patch("a.txt", "@@ -1 +1 @@\n-" + long_line + "\n+short\n");
  for (const bool wrap : {false, true}) {
    SCOPED_TRACE(wrap ? "wrapped" : "unwrapped");
    const auto body = paint_body(&file, with([&](auto& o) {
                                   o.side_by_side = true;
                                   o.wrap_lines = wrap;
                                   o.syntax_highlight = false;
                                 }));
    const auto clips = clips_in_force(body->scene);
    bool seen = false;
    for (std::size_t i = 0; i < body->scene.commands().size(); ++i) {
      const auto& c = body->scene.commands()[i];
      if (c.kind != RecordingScene::Kind::Text) continue;
      const bool left = c.text.text == long_line;
      const bool right = c.text.text == "short";
      if (!left && !right) continue;
      // seen makes sure the long line was drawn at all, so the bounds were really checked on it.
      seen = seen || left;
      EXPECT_LE(clips[i].right, left ? 400 : 800) << c.text.text;
      EXPECT_GE(clips[i].left, left ? 0 : 400) << c.text.text;
    }
    EXPECT_TRUE(seen);
  }
}

TEST(DiffView, ScrollStopsAtTheLastRowAndTheBarShowsOnlyOnOverflow) {
  // 101 rows of 18 in 600: the last row reaches the bottom at 1218.
  const auto file = numbered(100);
  for (const bool split : {false, true}) {
    SCOPED_TRACE(split ? "split" : "unified");
    const auto body = paint_body(&file, with([&](auto& o) {
                                   o.side_by_side = split;
                                   o.syntax_highlight = false;
                                 }),
                                 state_of(ChangeArea::Unstaged, std::nullopt, std::nullopt, 5000));
    // 101 × 18 = 1818 of content less the 600 body gives 1218, and the requested 5000 is held to
    // it.
    EXPECT_FLOAT_EQ(body->result.extent.limit, 1218);
    const auto* last = body->scene.find_text("line 100");
    ASSERT_NE(last, nullptr);
    // Row 100 starts at 1800 − 1218 = 582, which is 600 − 18.
    EXPECT_FLOAT_EQ(last->origin.y, 600 - kRow + kTextDy);
    // The thumb sits at the bottom of its track, as tall as the part shown.
    const Rect thumb = body->result.extent.thumb;
    EXPECT_FLOAT_EQ(thumb.bottom, 598);
    // The track runs from 2 to 598, 596 high, and the thumb takes the shown fraction 600 / 1818 of
    // it, about 196.7.
    EXPECT_NEAR(thumb.height(), 596.0f * 600 / (101 * kRow), 0.01);
    EXPECT_LE(thumb.right, 800);
    EXPECT_GE(thumb.left, 790);
  }
  const auto plain = with([](auto& o) { o.syntax_highlight = false; });
  const auto top = paint_body(&file, plain, state_of(ChangeArea::Unstaged, std::nullopt, std::nullopt, -50));
  EXPECT_FLOAT_EQ(top->result.extent.thumb.top, 2);
  EXPECT_FLOAT_EQ(top->scene.find_text("line 1")->origin.y, kRow + kTextDy);

  const auto fits = numbered(3);
  const auto small = paint_body(&fits, plain, state_of(ChangeArea::Unstaged, std::nullopt, std::nullopt, 40));
  // Four rows, 72 high, fit in 600, so the limit is 0, the scroll of 40 has no effect and no thumb
  // is drawn.
  EXPECT_FLOAT_EQ(small->result.extent.limit, 0);
  EXPECT_TRUE(small->result.extent.thumb.empty());
  for (const auto& c : small->scene.commands())
    EXPECT_FALSE(c.kind == RecordingScene::Kind::RoundedRect && c.rect.left >= 790) << "no bar";
  EXPECT_FLOAT_EQ(small->scene.find_text("line 1")->origin.y, kRow + kTextDy);
}

TEST(DiffView, ChangedWordsOfAPairAreEmphasised) {
  const auto& p = host::ui::Theme::dark().palette;
  // The first pair differs only in "x" and "y"; the second pair has nothing in common and is
  // expected to get no emphasis, as the single rect per colour shows.
  const auto file =
      diff::file_diff_from_patch("a.txt", "@@ -1,2 +1,2 @@\n-let x = 1;\n-unrelated words\n+let y = 1;\n+print(all)\n");
  // Word emphasis uses a 40/255 tint, distinct from the 28/255 row tint.
  const Color removed = p.removed_color.with_alpha(40.0f / 255);
  const Color added = p.added_color.with_alpha(40.0f / 255);
  // "x" and "y" are the fifth character: 110 + 4 × 7.5.
  const auto unified = paint_body(&file);
  // Unified rows: header 0, removals 1 and 2, additions 3 and 4, so the paired lines are rows 1
  // and 3.
  EXPECT_EQ(fills_of(unified->scene, removed), (std::vector<Rect>{{140, kRow, 147.5f, 2 * kRow}}));
  EXPECT_EQ(fills_of(unified->scene, added), (std::vector<Rect>{{140, 3 * kRow, 147.5f, 4 * kRow}}));
  // Side by side the pair shares a row; the text starts at 54 and 454.
  const auto split = paint_body(&file, layout(true));
  // Side by side the pair is on row 1: 54 + 30 = 84 on the left and 454 + 30 = 484 on the right.
  EXPECT_EQ(fills_of(split->scene, removed), (std::vector<Rect>{{84, kRow, 91.5f, 2 * kRow}}));
  EXPECT_EQ(fills_of(split->scene, added), (std::vector<Rect>{{484, kRow, 491.5f, 2 * kRow}}));
}

TEST(DiffView, IgnoredWhitespaceOffersNoHunkActions) {
  const auto file = diff::file_diff_from_patch("a.txt", "@@ -1 +1 @@\n-a\n+b\n");
  // With white space ignored the hunk header is still drawn, but without buttons or regions.
  const auto body = paint_body(&file, with([](auto& o) { o.whitespace_ignored = true; }));
  EXPECT_TRUE(body->result.hunk_buttons.empty());
  EXPECT_EQ(body->scene.find_text("Stage hunk"), nullptr);
  EXPECT_EQ(body->scene.find_text("Discard"), nullptr);
  EXPECT_NE(body->scene.find_text("@@ -1 +1 @@"), nullptr);

  // With no hunks and white space ignored, the body shows a message in place of the usual empty
  // state.
  auto only_space = diff::FileDiff{};
  only_space.path = "a.txt";
  const auto none = paint_body(&only_space, with([](auto& o) { o.whitespace_ignored = true; }));
  EXPECT_NE(none->scene.find_text("Only white space changed"), nullptr);
}

TEST(DiffView, EmptyStates) {
  const auto& p = host::ui::Theme::dark().palette;
  auto binary = diff::file_diff_from_patch("img.png", "diff --git a/img.png b/img.png\nBinary files differ\n");
  const auto empty = diff::file_diff_from_patch("a.txt", "");
  struct Case {
    const diff::FileDiff* file;
    std::optional<std::string> message;
  };
  // A null file paints only the background; the other two cases add one muted message each.
  const Case cases[] = {{nullptr, std::nullopt},
                        {&binary, "Binary file \u2014 no textual diff"},
                        {&empty, "No changes to display"}};
  for (const auto& c : cases) {
    const auto body = paint_body(c.file, {}, {}, {10, 50, 500, 400});
    const auto& cmds = body->scene.commands();
    ASSERT_FALSE(cmds.empty());
    // The background fill comes first and covers exactly the given body rect.
    EXPECT_EQ(cmds[0].rect, (Rect{10, 50, 500, 400}));
    EXPECT_EQ(cmds[0].color, p.background_color);
    EXPECT_TRUE(body->result.hunk_buttons.empty());
    const auto texts = body->scene.texts();
    if (!c.message) {
      EXPECT_EQ(cmds.size(), 1u);
      continue;
    }
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0].text, *c.message);
    // The message sits 24 in from the body's left at 10 and its top at 50.
    EXPECT_EQ(texts[0].origin, (host::ui::Point{34, 74}));
    EXPECT_EQ(texts[0].style, host::ui::TextStyle::ui(14));
    EXPECT_EQ(texts[0].color, p.muted_color);
  }
}

struct Header {
  RecordingScene scene;
  draw::DiffHeader result;
};

// Paints a header with left 0, top 0 and right 800; the result gives its height and the discard
// button's rect, which is empty when there is none.
std::unique_ptr<Header> paint_header(const diff::FileDiff* file, draw::OfferDiscard offer, bool armed = false) {
  auto out = std::make_unique<Header>();
  FixedAdvanceText text;
  out->result = draw::paint_diff_header(out->scene, text, host::ui::Theme::dark(), 0, 0, 800, file, offer, armed);
  return out;
}

TEST(DiffView, HeaderWithoutAFileInvitesToSelectOne) {
  const auto header = paint_header(nullptr, draw::OfferDiscard::Yes);
  EXPECT_FLOAT_EQ(header->result.height, 36);
  EXPECT_TRUE(header->result.discard_button.empty());
  const auto texts = header->scene.texts();
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_EQ(texts[0].text, "Select a file to view its diff");
  // (36 − 16.25) / 2 = 9.875 centres the 16.25-high line in the 36-high bar.
  EXPECT_EQ(texts[0].origin, (host::ui::Point{16, (36 - 16.25f) / 2}));
}

TEST(DiffView, HeaderTitleCountsAndDiscardButton) {
  auto renamed = diff::file_diff_from_patch("new/name.txt", "@@ -1 +1 @@\n-a\n+b\n+c\n");
  renamed.old_path = "old/name.txt";
  // Counts "+2  −1": 6 characters of 7.2 at monospace 12, ending 16 from the right.
  const float counts_left = 800 - 16 - 6 * 7.2f;
  struct Case {
    draw::OfferDiscard offer;
    bool armed;
    std::optional<std::string> label;
  };
  const Case cases[] = {
      {draw::OfferDiscard::No, false, std::nullopt},
      {draw::OfferDiscard::Yes, false, "Discard file"},
      {draw::OfferDiscard::Yes, true, "Discard file?"},
  };
  for (const auto& c : cases) {
    const auto header = paint_header(&renamed, c.offer, c.armed);
    const auto& scene = header->scene;
    // A renamed file shows the old and new path around an arrow, with two spaces on each side.
    const auto* title = scene.find_text("old/name.txt  \u2192  new/name.txt");
    ASSERT_NE(title, nullptr);
    EXPECT_FLOAT_EQ(title->origin.x, 16);
    const auto* counts = scene.find_text("+2  \u22121");
    ASSERT_NE(counts, nullptr);
    EXPECT_FLOAT_EQ(counts->origin.x, counts_left);
    const Rect button = header->result.discard_button;
    if (!c.label) {
      EXPECT_TRUE(button.empty());
      continue;
    }
    ASSERT_NE(scene.find_text(*c.label), nullptr) << *c.label;
    const float width = 5.75f * static_cast<float>(c.label->size()) + 20;
    // "Discard file" has 12 characters, 5.75 × 12 + 20 = 89 wide, so its rect runs from 639.8 to
    // 728.8, which is 12 left of the counts at 740.8, and from 6 to 30 in the 36-high bar.
    EXPECT_EQ(button, (Rect{counts_left - 12 - width, 6, counts_left - 12, 30}));
    const auto& p = host::ui::Theme::dark().palette;
    // Armed, the label "Discard file?" takes the colour for text on the removed fill.
    EXPECT_EQ(scene.find_text(*c.label)->color, c.armed ? p.text_on(p.removed_color) : p.muted_color);
  }
}

TEST(DiffView, HeaderTitleElidesBeforeTheButtonButKeeps40) {
  const auto file = diff::file_diff_from_patch(std::string(200, 'p'), "@@ -1 +1 @@\n-a\n");
  const auto header = paint_header(&file, draw::OfferDiscard::Yes);
  const auto texts = header->scene.texts();
  const auto title = std::find_if(texts.begin(), texts.end(), [](const TextItem& t) { return t.text.starts_with("ppp"); });
  ASSERT_NE(title, texts.end());
  EXPECT_TRUE(title->text.ends_with("\u2026"));
  // The elided title ends at least 8 before the discard button.
  EXPECT_LE(title->origin.x + title->size.width, header->result.discard_button.left - 8);

  // A header too narrow for anything still gives the title 40.
  RecordingScene scene;
  FixedAdvanceText text;
  // At 150 wide the counts and the button leave nothing for the title, yet it keeps 40; the lower
  // bound of 30 allows for elision to whole characters.
  draw::paint_diff_header(scene, text, host::ui::Theme::dark(), 0, 0, 150, &file, draw::OfferDiscard::Yes, false);
  const auto narrow = scene.texts();
  const auto t = std::find_if(narrow.begin(), narrow.end(), [](const TextItem& i) { return i.text.starts_with("p"); });
  ASSERT_NE(t, narrow.end());
  EXPECT_GT(t->size.width, 30);
  EXPECT_LE(t->size.width, 40);
}

// The recording scene only notes clip layers; real pixels show that they
// hold. One frame of the panel and the diff at 1280 × 800 with Qt's fonts,
// the diff scrolled so that its first added line is half under the header.
TEST(DiffView, QtRenderKeepsRowsInsideTheBody) {
  // Sets up Qt in headless mode before QtTextRenderer and QPainter are used.
  host::qt::ensure_gui(host::qt::Display::Headless);
  const auto theme = host::ui::Theme::dark();
  const auto& p = theme.palette;
  host::qt::QtTextRenderer text;
  QImage image(1280, 800, QImage::Format_ARGB32_Premultiplied);
  // Pixels that nothing paints stay black.
  image.fill(Qt::black);

  repo::RepoSnapshot snapshot;
  snapshot.head = "main";
  snapshot.user_name = "Ada Lovelace";
  snapshot.user_email = "ada@example.com";
  repo::FileEntry entry;
  entry.path = "src/main.rs";
  entry.additions = 2;
  entry.deletions = 1;
  snapshot.unstaged.push_back(entry);
  // Long enough to scroll by a row and a half.
  std::string patch = "@@ -1,2 +1,63 @@ fn main() {\n+    let added = \"one\";\n+    let two = 2;\n-    old();\n }\n";
  for (int i = 0; i < 60; ++i) patch += "+    more();\n";
  const auto file = diff::file_diff_from_patch("src/main.rs", patch);

  draw::DiffHeader header;
  draw::DiffBody body;
  {
    // The painter is scoped so that painting ends before the image is saved and its pixels are
    // read.
    QPainter painter(&image);
    host::qt::PainterScene scene(painter, text);
    // The file list fills the left 320 with the first unstaged entry selected, and the header and
    // body fill 320 to 1280.
    draw::paint_changes_screen(scene, text, {0, 0, 320, 800}, theme, snapshot, {ChangeArea::Unstaged, 0}, 0, "");
    header = draw::paint_diff_header(scene, text, theme, 320, 0, 1280, &file, draw::OfferDiscard::Yes, false);
    const float row = draw::measure_diff(text, theme, file).row_height;
    // A scroll of 1.5 rows moves row 0, the hunk header, out of view and leaves half of row 1, the
    // first added line, above the body's top edge.
    body = draw::paint_diff_body(scene, text, {320, header.height, 1280, 800}, theme, &file, {},
                                 state_of(ChangeArea::Unstaged, std::nullopt, std::nullopt, 1.5f * row));
  }
  // A non-empty file confirms that the PNG encoder wrote the frame.
  const auto png = testsupport::make_temp_dir("paint") / "changes.png";
  ASSERT_TRUE(image.save(QString::fromStdString(png.string()), "PNG"));
  EXPECT_GT(std::filesystem::file_size(png), 0u);

  const auto rgb = [&](float x, float y) { return QColor(image.pixel(static_cast<int>(x), static_cast<int>(y))); };
  // Channels may differ by 1 from rounding a float colour to 8 bits.
  const auto same = [](const QColor& a, const Color& b) {
    return std::abs(a.red() - std::lround(b.r * 255)) <= 1 && std::abs(a.green() - std::lround(b.g * 255)) <= 1 &&
           std::abs(a.blue() - std::lround(b.b * 255)) <= 1;
  };
  // The header bar keeps its colour where the half-hidden row would be.
  EXPECT_TRUE(same(rgb(1000, header.height - 3), p.surface_color));
  // Below it, the added line's green tint over the canvas.
  const QColor tinted = rgb(1000, header.height + 2);
  EXPECT_FALSE(same(tinted, p.background_color));
  // Green above red tells the added tint apart from the plain background.
  EXPECT_GT(tinted.green(), tinted.red());
  // The selected file row is lifted, with the accent bar at its left edge.
  EXPECT_FALSE(same(rgb(1, 100), p.surface_color));
  EXPECT_EQ(body.hunk_buttons.size(), 0u);  // the hunk header row is scrolled out
}

}  // namespace
