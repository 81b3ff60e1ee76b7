/*
 * Checks two drawing helpers: the SipHash-1-3 digest against fixed reference values, together with
 * the identity colour index built on it, and the size and placement of a text pill measured with a
 * fixed-advance renderer.
 */
#include <gtest/gtest.h>

#include "draw/common.hpp"
#include "host/text.hpp"

namespace {

TEST(DrawCommon, SipHash13MatchesTheReference) {
  // Reference values of SipHash-1-3 with zero keys.
  const std::pair<std::string, std::uint64_t> cases[] = {
      {"a", 4644417185603328019ULL},
      {"abc", 13851880170939887858ULL},
      {"hello world!", 839851713330019024ULL},
      {"0123456789abcdefXYZ", 2899885535711926331ULL},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(draw::siphash13(text), expected) << text;
  EXPECT_LT(draw::identity_color_index("dev@example.com"), 6u);
  EXPECT_EQ(draw::identity_color_index("dev@example.com"), draw::identity_color_index("dev@example.com"));
}

TEST(DrawCommon, PillGeometry) {
  host::ui::FixedAdvanceText text;
  host::ui::RecordingScene scene;
  const auto theme = host::ui::Theme::dark();
  // Fixed advance: 0.5 × size per character, line height 1.25 × size.
  const auto size = draw::pill_size(text, "main", 12);
  // "main" at size 12 is four characters of 6, plus 12 of padding.
  EXPECT_FLOAT_EQ(size.width, 4 * 6 + 12);
  EXPECT_FLOAT_EQ(size.height, std::max(15 + 2.5f, 18.0f));
  const float advance = draw::paint_pill(scene, text, theme, {10, 20}, "main", 12, theme.palette.accent_color,
                                         host::ui::Color::white());
  EXPECT_FLOAT_EQ(advance, size.width + 6);
  const auto* label = scene.find_text("main");
  ASSERT_NE(label, nullptr);
  // The label starts half the padding in from the pill's left 10, and its 15-high line is centred
  // in the 18-high pill.
  EXPECT_FLOAT_EQ(label->origin.x, 16);
  EXPECT_FLOAT_EQ(label->origin.y, 20 + (18 - 15) / 2.0f);
}

}  // namespace
