/*
 * Builds the two fixed palettes, derives outline and label colours from a surface or fill,
 * computes contrast from relative luminance, and lets a launch argument pick the theme.
 * Theme::dark and Theme::light set only palette roles; metrics and density keep their defaults.
 */
#include "host/theme.hpp"

#include <algorithm>
#include <cmath>

#include "host/launch.hpp"

namespace host::ui {

Color Palette::edge(const Color& surface) const {
  // Mixes the surface 9% toward white in the dark palette or 11% toward black in the light one, so
  // the hairline is lighter than the surface on dark and darker on light.
  const Color toward = dark ? Color::white() : Color::black();
  // The surface's own opacity carries over, so the outline of a translucent
  // badge is as faint as the badge.
  Color e = surface.mix(toward, dark ? 0.09f : 0.11f);
  e.a = surface.a;
  return e;
}

namespace {

// WCAG's relative luminance, on linear light.
double relative_luminance(const Color& c) {
  // Each channel is clamped to 0..1 and converted from its sRGB encoding to linear light: values
  // up to 0.04045 scale linearly, the rest follow the 2.4 power curve.
  auto channel = [](float v) {
    const double s = v < 0 ? 0.0 : v > 1 ? 1.0 : static_cast<double>(v);
    return s <= 0.04045 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
  };
  // Alpha is never read, which is why contrast_ratio speaks of opaque colours.
  return 0.2126 * channel(c.r) + 0.7152 * channel(c.g) + 0.0722 * channel(c.b);
}

}  // namespace

double contrast_ratio(const Color& a, const Color& b) {
  const double la = relative_luminance(a);
  const double lb = relative_luminance(b);
  // The argument order does not matter: white against black gives (1 + 0.05) / (0 + 0.05) = 21,
  // and any colour against itself gives 1.
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

Color Palette::text_on(const Color& fill) const {
  // Whichever reads better: a bright accent takes dark text, as white on it
  // would fall short of the contrast small text needs.
  const Color ink = Color::rgb(0x15181d);
  // The comparison is strict, so a fill on which both inks contrast equally gets white.
  return contrast_ratio(ink, fill) > contrast_ratio(Color::white(), fill) ? ink : Color::white();
}

Rect Theme::content_rect(const Rect& bounds) const {
  const Margins& m = content_margins();
  // Each side moves inward by the margin chosen for the current density.
  return {bounds.left + m.left, bounds.top + m.top, bounds.right - m.right, bounds.bottom - m.bottom};
}

Theme Theme::dark() {
  Theme t;
  Palette& p = t.palette;
  p.dark = true;
  p.background_color = Color::rgb(0x16181d);
  p.surface_color = Color::rgb(0x1e2128);
  p.text_color = Color::rgb(0xe6e8ee);
  p.muted_color = Color::rgb(0xa0a7b5);
  p.soft_text_color = Color::rgb(0xb7bcc8);
  p.detail_color = Color::rgb(0x8a97b3);
  p.accent_color = Color::rgb(0x4c8dff);
  p.added_color = Color::rgb(0x3fb97a);
  p.modified_color = Color::rgb(0xe0a93b);
  p.removed_color = Color::rgb(0xf57f89);
  p.renamed_color = Color::rgb(0x6ea8fe);
  p.keyword_color = Color::rgb(0xc38bf5);
  p.divider_color = Color::rgb(0x2b2f38);
  p.chip_color = Color::rgb(0x2e3442);
  p.lane_color = Color::rgb(0x4c8dff);
  p.lane_color_2 = Color::rgb(0xd46bd0);
  p.lift_tone = Color::rgb(0x323846);
  p.categorical = {Color::rgb(0x2563eb), Color::rgb(0x7c3aed), Color::rgb(0xdb2777),
                   Color::rgb(0xb45309), Color::rgb(0x047857), Color::rgb(0x0e7490)};
  return t;
}

Theme Theme::light() {
  Theme t;
  Palette& p = t.palette;
  p.dark = false;
  p.background_color = Color::rgb(0xf6f7f9);
  p.surface_color = Color::rgb(0xffffff);
  p.text_color = Color::rgb(0x1b1f24);
  p.muted_color = Color::rgb(0x4f5867);
  p.soft_text_color = Color::rgb(0x434b57);
  p.detail_color = Color::rgb(0x50607f);
  p.accent_color = Color::rgb(0x2563eb);
  p.added_color = Color::rgb(0x0f6f34);
  p.modified_color = Color::rgb(0x875000);
  p.removed_color = Color::rgb(0xb41a29);
  p.renamed_color = Color::rgb(0x1e56b5);
  p.keyword_color = Color::rgb(0x7c2fd0);
  p.divider_color = Color::rgb(0xe3e6eb);
  p.chip_color = Color::rgb(0xe4e9f2);
  p.lane_color = Color::rgb(0x2563eb);
  p.lane_color_2 = Color::rgb(0xb83fb3);
  p.lift_tone = Color::rgb(0xdfe4ec);
  p.categorical = {Color::rgb(0x2563eb), Color::rgb(0x7c3aed), Color::rgb(0xdb2777),
                   Color::rgb(0xc2410c), Color::rgb(0x047857), Color::rgb(0x0e7490)};
  return t;
}

}  // namespace host::ui

namespace host::launch {

ui::Theme shot_theme(const LaunchArgs& args) {
  // Any theme argument other than Light falls back to the dark palette.
  return args.theme() == Theme::Light ? ui::Theme::light() : ui::Theme::dark();
}

}  // namespace host::launch
