/*
 * Unit tests for the host UI layer: the navigation flap's easing, theme palettes and derived
 * colours, content margins, theme selection from launch options, and the painters for buttons,
 * cards and avatars. Painting tests pass a RecordingScene and a FixedAdvanceText to a painter,
 * then inspect the recorded commands and text runs by kind, position and colour. Because of this,
 * they depend on the order in which each painter emits its commands. The last test drives the
 * widget-frame request counter, which is shared across calls, so it expects no frames to be
 * pending when it starts.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "host/launch.hpp"
#include "host/nav_split.hpp"
#include "host/scene.hpp"
#include "host/text.hpp"
#include "host/theme.hpp"
#include "host/widgets.hpp"

namespace {

using host::ui::ButtonStyle;
using host::ui::Color;
using host::ui::RecordingScene;
using host::ui::Theme;
using host::ui::nav_split::FlapState;

TEST(Flap, RevealAndSlideRunFromClosedToOpen) {
  // Sampled openness values in increasing order. At each sample, reveal and slide must be no
  // smaller than they were at the previous sample.
  const float inputs[] = {0.0f, 0.1f, 0.25f, 0.5f, 0.75f, 0.9f, 1.0f};
  // -1 is below any legal value, so the first comparison in the loop always passes.
  float last_reveal = -1, last_slide = -1;
  for (float t : inputs) {
    const FlapState flap{t};
    EXPECT_GE(flap.reveal(), last_reveal) << t;
    EXPECT_GE(flap.slide(), last_slide) << t;
    EXPECT_GE(flap.slide(), flap.reveal() - 1e-6f) << t;  // the pane leads the content
    last_reveal = flap.reveal();
    last_slide = flap.slide();
  }
  EXPECT_EQ(FlapState{0}.reveal(), 0);
  EXPECT_EQ(FlapState{0}.slide(), 0);
  EXPECT_EQ(FlapState{1}.reveal(), 1);
  EXPECT_EQ(FlapState{1}.slide(), 1);
  // At the midpoint, reveal equals the openness exactly, while slide only has to be at least as
  // large as reveal.
  EXPECT_FLOAT_EQ(FlapState{0.5f}.reveal(), 0.5f);
  // Out-of-range openness (an overshooting animation, a bad value) reads as
  // the nearest end instead of pushing the pane off its track.
  for (float bad : {-0.5f, 1.5f, NAN, INFINITY}) {
    const FlapState flap{bad};
    EXPECT_GE(flap.reveal(), 0) << bad;
    EXPECT_LE(flap.reveal(), 1) << bad;
    EXPECT_GE(flap.slide(), 0) << bad;
    EXPECT_LE(flap.slide(), 1) << bad;
  }
  // Beyond staying in range, an overshoot reads as fully open and NaN reads as fully closed.
  EXPECT_EQ(FlapState{1.5f}.slide(), 1);
  EXPECT_EQ(FlapState{NAN}.reveal(), 0);
}

// Contrast ratio between two opaque colours, as accessibility guidelines define it.
double contrast(const Color& a, const Color& b) {
  // sRGB channel linearisation: a linear segment at or below the 0.03928 threshold and a 2.4 power
  // curve above it.
  auto lin = [](float c) { return c <= 0.03928f ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
  // Relative luminance weights green most, then red, then blue. Alpha is ignored, so both colours
  // are treated as opaque.
  auto lum = [&](const Color& c) { return 0.2126 * lin(c.r) + 0.7152 * lin(c.g) + 0.0722 * lin(c.b); };
  const double la = lum(a), lb = lum(b);
  // Lighter luminance over darker, each offset by 0.05. Equal colours give 1, and white on black
  // gives (1 + 0.05) / (0 + 0.05) = 21.
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

TEST(Theme, PalettesKeepTextLegible) {
  // The ratio the painters choose label colours by is the guidelines' own.
  EXPECT_NEAR(host::ui::contrast_ratio(Color::white(), Color::black()), 21.0, 1e-9);
  // Checks the library ratio against this independent version on a mid grey, not only at the
  // extremes.
  EXPECT_NEAR(host::ui::contrast_ratio(Color::rgb(0x767676), Color::white()), contrast(Color::rgb(0x767676), Color::white()),
              1e-6);
  for (const Theme& theme : {Theme::dark(), Theme::light()}) {
    const auto& p = theme.palette;
    SCOPED_TRACE(p.dark ? "dark" : "light");
    for (const Color& ground : {p.background_color, p.surface_color}) {
      // Body text must reach 7:1 on both the background and the surface. Every status, accent and
      // secondary colour must reach 4.5:1.
      EXPECT_GE(contrast(p.text_color, ground), 7.0);
      for (const Color& c : {p.muted_color, p.added_color, p.modified_color, p.removed_color, p.renamed_color,
                             p.accent_color, p.keyword_color, p.detail_color, p.soft_text_color})
        EXPECT_GE(contrast(c, ground), 4.5) << c.hex();
    }
    // Labels on the accent, the warning fill and every avatar colour.
    for (const Color& fill : {p.accent_color, p.removed_color})
      EXPECT_GE(contrast(p.text_on(fill), fill), 4.5) << fill.hex();
    // Categorical colours are checked against white labels, so in both palettes they must stay
    // dark enough for white text.
    for (const Color& c : p.categorical) EXPECT_GE(contrast(Color::white(), c), 4.5) << c.hex();
  }
}

TEST(Theme, DerivedColours) {
  const Theme dark = Theme::dark(), light = Theme::light();
  // lift uses the alpha it is given as is, and takes its colour from lift_tone.
  EXPECT_EQ(dark.palette.lift(0.72f).a, 0.72f);
  EXPECT_EQ(dark.palette.lift(0.35f), dark.palette.lift_tone.with_alpha(0.35f));
  // An edge is visible against its surface: lighter on dark, darker on light.
  const Color de = dark.palette.edge(dark.palette.surface_color);
  const Color le = light.palette.edge(light.palette.surface_color);
  EXPECT_GT(de.luminance(), dark.palette.surface_color.luminance());
  EXPECT_LT(le.luminance(), light.palette.surface_color.luminance());
  // The derived edge is fully opaque.
  EXPECT_EQ(de.a, 1);
  // Alpha replacement replaces, it does not multiply.
  EXPECT_FLOAT_EQ(dark.palette.added_color.with_alpha(0.5f).with_alpha(28 / 255.0f).a, 28 / 255.0f);
  // Index 7 maps to entry 1, so indices past the end wrap around the categorical list instead of
  // failing.
  EXPECT_EQ(dark.palette.categorical_color(7), dark.palette.categorical[1]);
}

TEST(Theme, MetricsAndContentMargins) {
  Theme t = Theme::dark();
  EXPECT_GT(t.metrics.pad, 0);
  EXPECT_GT(t.metrics.inset, t.metrics.pad);
  EXPECT_GT(t.metrics.gap, 0);
  EXPECT_GT(t.metrics.min_text, 0);
  t.metrics.regular_margins = {1, 2, 3, 4};
  t.metrics.compact_margins = {5, 5, 5, 5};
  // Margins read as left, top, right, bottom insets: {1, 2, 3, 4} on a 100 square gives left 1,
  // top 2, right 100 - 3 = 97, bottom 100 - 4 = 96.
  EXPECT_EQ(t.content_rect({0, 0, 100, 100}), (host::ui::Rect{1, 2, 97, 96}));
  // Switching density selects the compact margins in place of the regular ones.
  t.density = host::ui::Density::Compact;
  EXPECT_EQ(t.content_rect({0, 0, 100, 100}), (host::ui::Rect{5, 5, 95, 95}));
}

TEST(Theme, ShotThemeFollowsTheThemeOption) {
  host::launch::LaunchConfig config;
  // Each case pairs arguments with whether the screenshot theme should be dark. No option means
  // dark, and both the separate-value and the equals forms are parsed.
  const std::pair<std::vector<std::string>, bool> cases[] = {
      {{}, true}, {{"--theme", "dark"}, true}, {{"--theme=light"}, false}};
  for (const auto& [args, dark] : cases) {
    auto parsed = host::launch::parse_args(config, args);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(host::launch::shot_theme(*parsed).palette.dark, dark);
  }
}

TEST(Button, StylesStatesAndLabel) {
  host::ui::FixedAdvanceText text;
  const Theme theme = Theme::dark();
  const auto& p = theme.palette;
  auto paint = [&](host::ui::Button b) {
    RecordingScene scene;
    // Every case paints the same 100 by 30 rectangle with the same label, so only the fields the
    // caller sets differ between cases.
    b.rect = {10, 10, 110, 40};
    b.label = "Push";
    host::ui::paint_button(scene, text, theme, b);
    return scene;
  };

  auto primary = paint({.style = ButtonStyle::Primary});
  ASSERT_EQ(primary.count(RecordingScene::Kind::RoundedRect), 1u);
  // The fill is the first recorded command.
  EXPECT_EQ(primary.commands()[0].color, p.accent_color);
  ASSERT_NE(primary.find_text("Push"), nullptr);
  // Dark text on the bright accent of the dark palette: white would not read.
  EXPECT_EQ(primary.find_text("Push")->color, p.text_on(p.accent_color));
  EXPECT_NE(p.text_on(p.accent_color), Color::white());
  // The label is centred: 4 characters of 6 at size 12, in a 100 by 30 button.
  EXPECT_FLOAT_EQ(primary.find_text("Push")->origin.x, 48);
  // y = 10 + (30 - 15) / 2 = 17.5, so the fixed text reports a line height of 15 at this size.
  EXPECT_FLOAT_EQ(primary.find_text("Push")->origin.y, 17.5f);

  auto warning = paint({.style = ButtonStyle::Warning});
  EXPECT_EQ(warning.commands()[0].color, p.removed_color);

  // Quiet: no fill until hovered.
  EXPECT_EQ(paint({.style = ButtonStyle::Quiet}).count(RecordingScene::Kind::RoundedRect), 0u);
  // Hover alone brings back the quiet style's fill.
  EXPECT_EQ(paint({.style = ButtonStyle::Quiet, .hovered = true}).count(RecordingScene::Kind::RoundedRect), 1u);

  // Disabled: fainter fill, muted label.
  auto disabled = paint({.style = ButtonStyle::Primary, .enabled = false});
  // Disabled keeps the primary fill but lowers its alpha below 1.
  EXPECT_LT(disabled.commands()[0].color.a, 1);
  EXPECT_EQ(disabled.find_text("Push")->color, p.muted_color);

  // Active plain buttons are outlined in the accent.
  auto active = paint({.style = ButtonStyle::Plain, .active = true});
  ASSERT_EQ(active.count(RecordingScene::Kind::Path), 1u);
  // The outline is recorded second, as a path over the fill, with the accent at 0.9 alpha.
  EXPECT_EQ(active.commands()[1].color, p.accent_color.with_alpha(0.9f));
  // Being active also changes the fill colour, not just the outline.
  EXPECT_NE(paint({.style = ButtonStyle::Plain}).commands()[0].color, active.commands()[0].color);

  // A label too long for the button is elided, never spilled.
  RecordingScene narrow;
  // Default style in a 40-wide rect, far narrower than 13 characters at 6 each.
  host::ui::paint_button(narrow, text, theme, {.rect = {0, 0, 40, 30}, .label = "Discard file?"});
  ASSERT_EQ(narrow.texts().size(), 1u);
  // The elided run ends in an ellipsis, and its measured width stays within the button's 40.
  EXPECT_TRUE(narrow.texts()[0].text.ends_with("\u2026"));
  EXPECT_LE(narrow.texts()[0].size.width, 40);
}

TEST(Card, FillThenHairlineInTheEdgeColour) {
  const Theme theme = Theme::light();
  RecordingScene scene;
  host::ui::paint_card(scene, theme, {0, 0, 50, 20}, 10, theme.palette.surface_color);
  // A zero-width rect paints nothing, so the count stays at the two commands from the first card.
  host::ui::paint_card(scene, theme, {0, 0, 0, 20}, 10, theme.palette.surface_color);  // empty: nothing
  ASSERT_EQ(scene.commands().size(), 2u);
  EXPECT_EQ(scene.commands()[0].kind, RecordingScene::Kind::RoundedRect);
  EXPECT_EQ(scene.commands()[1].kind, RecordingScene::Kind::Path);
  EXPECT_EQ(scene.commands()[1].color, theme.palette.edge(theme.palette.surface_color));
}

TEST(Avatar, InitialsAndColour) {
  // Initials come from the first and last words, uppercased, including non-ASCII letters. A single
  // word gives one letter, leading punctuation is skipped, and a name with no letters gives a
  // question mark.
  const std::pair<std::string, std::string> cases[] = {
      {"Ada Lovelace", "AL"},
      {"grace brewster murray hopper", "GH"},
      {"Linus", "L"},
      {"  spaced   out  ", "SO"},
      {"\u00e9mile zola", "\u00c9Z"},
      {"\u674e \u5c0f\u9f99", "\u674e\u5c0f"},
      {"(bot) builder", "BB"},
      {"", "?"},
      {"- -", "?"},
  };
  for (const auto& [name, initials] : cases) EXPECT_EQ(host::ui::initials_for_name(name), initials) << name;

  const Theme theme = Theme::dark();
  // The same key returns the same palette entry by address, so avatar_color yields a reference
  // into the palette.
  EXPECT_EQ(&host::ui::avatar_color(theme.palette, "ada@example.com"),
            &host::ui::avatar_color(theme.palette, "ada@example.com"));
  // Different names spread over the colours.
  std::set<const Color*> used;
  for (const char* n : {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l"})
    used.insert(&host::ui::avatar_color(theme.palette, n));
  // Twelve one-letter keys must land on at least four distinct colours.
  EXPECT_GE(used.size(), 4u);

  host::ui::FixedAdvanceText text;
  RecordingScene scene;
  host::ui::paint_avatar(scene, text, theme, {10, 20}, 32, "AL", theme.palette.categorical[2]);
  ASSERT_EQ(scene.commands().size(), 2u);
  // The circle is centred at the origin plus half the size, {10 + 16, 20 + 16}, with radius 16.
  EXPECT_EQ(scene.commands()[0].a, (host::ui::Point{26, 36}));
  EXPECT_EQ(scene.commands()[0].radius, 16);
  const auto* label = scene.find_text("AL");
  ASSERT_NE(label, nullptr);
  // The label box is centred on the circle's centre on both axes.
  EXPECT_NEAR(label->origin.x + label->size.width / 2, 26, 0.01);
  EXPECT_NEAR(label->origin.y + label->size.height / 2, 36, 0.01);
}

TEST(WidgetFrames, RequestedFramesRunOut) {
  EXPECT_FALSE(host::ui::widgets_want_frame());
  // Each painted frame uses up one request, so two requests last exactly two paints.
  host::ui::request_widget_frames(2);
  EXPECT_TRUE(host::ui::widgets_want_frame());
  host::ui::widget_frame_painted();
  EXPECT_TRUE(host::ui::widgets_want_frame());
  host::ui::widget_frame_painted();
  EXPECT_FALSE(host::ui::widgets_want_frame());
}

}  // namespace
