#include <gtest/gtest.h>

#include <cmath>

#include "host/scene.hpp"
#include "host/text.hpp"
#include "host/text_boundaries.hpp"

namespace {

using host::ui::Color;
using host::ui::FixedAdvanceText;
using host::ui::Path;
using host::ui::Point;
using host::ui::RecordingScene;
using host::ui::Rect;
using host::ui::TextStyle;

TEST(RecordingScene, DumpsEveryCallWithItsGeometry) {
  RecordingScene scene;
  FixedAdvanceText text;
  // Colors dump as hex RGB followed by an alpha byte, so full opacity shows as ff and
  // with_alpha(0.5f) as 80.
  scene.fill_rect({0, 0, 100, 20}, Color::rgb(0x101418));
  scene.push_clip({10, 10, 50, 50});
  scene.fill_rounded_rect({1, 2, 3, 4}, 6, Color::rgb(0xff0000).with_alpha(0.5f));
  scene.fill_circle({10, 10}, 5.5f, Color::white());
  scene.line({0, 19.5f}, {100, 19.5f}, Color::black());
  scene.stroke_path(Path().move_to({0, 0}).cubic_to({0, 5}, {10, 5}, {10, 10}), 2, Color::white());
  // Drawing through the measurer records the style as "mono 12.5/1": style name, size, then
  // weight.
  text.draw(scene, "Hi", {3, 4}, TextStyle::mono(12.5f, 1), Color::white());
  scene.pop_clip();
  EXPECT_EQ(scene.dump(),
            "rect 0 0 100 20 #101418ff\n"
            "clip 10 10 50 50\n"
            "rrect 1 2 3 4 r=6 #ff000080\n"
            "circle 10 10 r=5.5 #ffffffff\n"
            "line 0 19.5 100 19.5 #000000ff\n"
            "path w=2 M 0 0 C 0 5 10 5 10 10 #ffffffff\n"
            "text 3 4 mono 12.5/1 #ffffffff \"Hi\"\n"
            "unclip\n");
}

TEST(RecordingScene, ClipLayersNestAndUnbalancedPopsAreCounted) {
  RecordingScene scene;
  // With no clip pushed, the clip is unbounded, its right edge infinite.
  EXPECT_TRUE(std::isinf(scene.clip().right));
  scene.push_clip({0, 0, 100, 100});
  scene.push_clip({50, -20, 200, 60});
  // Nested clips intersect: (0, 0, 100, 100) and (50, -20, 200, 60) leave (50, 0, 100, 60).
  EXPECT_EQ(scene.clip(), (Rect{50, 0, 100, 60}));
  scene.push_clip({300, 300, 400, 400});  // disjoint: nothing is visible
  EXPECT_TRUE(scene.clip().empty());
  scene.pop_clip();
  scene.pop_clip();
  EXPECT_EQ(scene.clip(), (Rect{0, 0, 100, 100}));
  scene.pop_clip();
  scene.pop_clip();
  EXPECT_EQ(scene.clip_depth(), 0u);
  // Four pops against three pushes: depth stays at 0, the extra pop is counted as unbalanced and
  // is not recorded as a command.
  EXPECT_EQ(scene.unbalanced_pops(), 1);
  EXPECT_EQ(scene.count(RecordingScene::Kind::PopClip), 3u);
}

TEST(Path, RoundedRectStaysInsideAndClampsTheRadius) {
  const Rect r{10, 20, 30, 30};  // 20 by 10: the radius cannot exceed 5
  const Path p = Path::rounded_rect(r, 40);
  ASSERT_FALSE(p.empty());
  // The outline starts on the top edge at left plus the clamped radius: 10 + 5 = 15.
  EXPECT_EQ(p.elements().front().points[0], (Point{15, 20}));
  EXPECT_EQ(p.elements().back().verb, Path::Verb::Close);
  for (const auto& e : p.elements())
    for (const auto& pt : e.points)
      if (e.verb != Path::Verb::Close && !(pt == Point{})) {
        EXPECT_GE(pt.x, r.left);
        EXPECT_LE(pt.x, r.right);
        EXPECT_GE(pt.y, r.top);
        EXPECT_LE(pt.y, r.bottom);
      }
}

TEST(FixedAdvanceText, MeasuresCharactersNotBytes) {
  FixedAdvanceText text;
  const struct {
    std::string text;
    TextStyle style;
    float width;
  } cases[] = {
      {"abcd", TextStyle::ui(10), 20},
      {"abcd", TextStyle::ui(10, 3), 20},        // the weight does not change the advance
      {"abcd", TextStyle::mono(12.5f), 30},      // fractional sizes are kept
      {"\u2442 \u2026", TextStyle::ui(10), 15},  // multi-byte characters count once
      {"e\u0301", TextStyle::ui(10), 5},         // a combining accent belongs to its letter
      {"", TextStyle::ui(10), 0},
  };
  for (const auto& c : cases) EXPECT_FLOAT_EQ(text.width(c.text, c.style), c.width) << c.text;
  // 12 × 1.25 = 15.
  EXPECT_FLOAT_EQ(text.line_height(TextStyle::ui(12)), 15);
}

TEST(TextRenderer, ElidesAtCharacterBoundaries) {
  FixedAdvanceText text;
  const TextStyle s = TextStyle::ui(10);  // 5 per character
  const struct {
    std::string in;
    float width;
    std::string out;
  } cases[] = {
      {"hello", 25, "hello"},                   // fits exactly
      {"hello world", 30, "hello\u2026"},       // 5 characters and the "…"
      {"hello world", 35, "hello\u2026"},       // the space before the "…" is dropped
      {"h\u00e9llo", 15, "h\u00e9\u2026"},      // never cuts inside "é"
      {"ne\u0301es", 15, "ne\u0301\u2026"},   // nor between a letter and its accent
      {"hello", 4, "\u2026"},                  // only the "…" would not fit either: still the "…"
      {"hello", 0, ""},
      {"", 10, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(text.elide(c.in, s, c.width), c.out) << c.in << " in " << c.width;
}

TEST(TextRenderer, WrapsAtSpacesAndBreaksLongWords) {
  FixedAdvanceText text;
  const TextStyle s = TextStyle::ui(10);  // 5 per character; 30 holds 6
  const struct {
    std::string in;
    std::vector<std::string> lines;
  } cases[] = {
      {"one two three", {"one", "two", "three"}},
      {"ab cd ef", {"ab cd", "ef"}},
      {"abcdefghij", {"abcdef", "ghij"}},
      {"a\nb c", {"a", "b c"}},
      {"", {}},
  };
  // At 30, "ab cd" is 25 wide and fits, while adding " ef" would make 40; "abcdefghij" has no
  // space, so it is cut after six characters.
  for (const auto& c : cases) EXPECT_EQ(text.wrap(c.in, s, 30), c.lines) << c.in;
}

TEST(TextRenderer, DrawsAlignedAndElidedThroughTheScene) {
  FixedAdvanceText text;
  RecordingScene scene;
  const TextStyle s = TextStyle::ui(10);  // 5 per character, 12.5 high
  // Centered "ok" is 10 wide in 100, giving x = 45; End puts the 15-wide "end" at 85; the
  // 12.5-high line sits (20.5 - 12.5) / 2 = 4 down.
  text.draw_in(scene, "ok", {0, 0, 100, 20.5f}, s, Color::white(), host::ui::Align::Center);
  text.draw_in(scene, "end", {0, 0, 100, 20.5f}, s, Color::white(), host::ui::Align::End);
  // Width 30 elides to five characters and the ellipsis; width 0 elides to an empty string, which
  // records no command.
  text.draw(scene, "a long label", {0, 0}, s, Color::white(), 30);
  text.draw(scene, "nothing", {0, 0}, s, Color::white(), 0);
  const auto items = scene.texts();
  ASSERT_EQ(items.size(), 3u);  // an empty result draws nothing
  EXPECT_EQ(items[0].origin, (Point{45, 4}));
  EXPECT_EQ(items[1].origin, (Point{85, 4}));
  EXPECT_EQ(items[2].text, "a lon\u2026");
  // draw_wrapped returns the height used: three lines at 12.5 each.
  const float height = text.draw_wrapped(scene, "one two three", {0, 0}, s, Color::white(), 30);
  EXPECT_FLOAT_EQ(height, 3 * 12.5f);
}

TEST(TextBoundaries, StepOverWholeCharactersAndWords) {
  using namespace host::ui;
  const std::string family = "a\U0001F468\u200D\U0001F469b";  // a, a joined emoji pair, b
  // The joined sequence runs from byte 1 to the last byte before "b", and next_char crosses it in
  // one step.
  EXPECT_EQ(next_char(family, 1), family.size() - 1);
  EXPECT_EQ(prev_char(family, family.size() - 1), 1u);
  EXPECT_EQ(char_count(family), 3u);
  EXPECT_EQ(snap_to_char("\u00e9x", 1), 0u);  // inside "é"

  const std::string words = "fix  the-bug now";
  // In "fix  the-bug now", next_word goes to word ends (3, then 8, since the hyphen ends "the",
  // then 12) and prev_word to word starts (13 for "now", 5 for "the", 0).
  EXPECT_EQ(next_word(words, 0), 3u);
  EXPECT_EQ(next_word(words, 3), 8u);
  EXPECT_EQ(next_word(words, 8), 12u);
  EXPECT_EQ(prev_word(words, words.size()), 13u);
  EXPECT_EQ(prev_word(words, 8), 5u);
  EXPECT_EQ(prev_word(words, 2), 0u);
  // Broken UTF-8 still moves one byte at a time instead of getting stuck.
  const std::string broken = "a\xff\xfe" "b";
  // The invalid bytes sit at offsets 1 and 2 and are each passed singly.
  EXPECT_EQ(next_char(broken, 1), 2u);
  EXPECT_EQ(prev_char(broken, 3), 2u);
}

}  // namespace
