#include "host/theme.hpp"

#include "host/launch.hpp"

namespace host::ui {

Color Palette::edge(const Color& surface) const {
  const Color toward = dark ? Color::white() : Color::black();
  // The surface's own opacity carries over, so the outline of a translucent
  // badge is as faint as the badge.
  Color e = surface.mix(toward, dark ? 0.09f : 0.11f);
  e.a = surface.a;
  return e;
}

Color Palette::text_on(const Color& fill) const {
  return fill.luminance() > 0.62f ? Color::rgb(0x15181d) : Color::white();
}

Rect Theme::content_rect(const Rect& bounds) const {
  const Margins& m = content_margins();
  return {bounds.left + m.left, bounds.top + m.top, bounds.right - m.right, bounds.bottom - m.bottom};
}

Theme Theme::dark() {
  Theme t;
  Palette& p = t.palette;
  p.dark = true;
  p.background_color = Color::rgb(0x16181d);
  p.surface_color = Color::rgb(0x1e2128);
  p.text_color = Color::rgb(0xe6e8ee);
  p.muted_color = Color::rgb(0x8b92a1);
  p.soft_text_color = Color::rgb(0xb7bcc8);
  p.detail_color = Color::rgb(0x7d8aa6);
  p.accent_color = Color::rgb(0x4c8dff);
  p.added_color = Color::rgb(0x3fb97a);
  p.modified_color = Color::rgb(0xe0a93b);
  p.removed_color = Color::rgb(0xf0616d);
  p.renamed_color = Color::rgb(0x6ea8fe);
  p.keyword_color = Color::rgb(0xc38bf5);
  p.divider_color = Color::rgb(0x2b2f38);
  p.chip_color = Color::rgb(0x2e3442);
  p.lane_color = Color::rgb(0x4c8dff);
  p.lane_color_2 = Color::rgb(0xd46bd0);
  p.lift_tone = Color::rgb(0x323846);
  p.categorical = {Color::rgb(0x3b82f6), Color::rgb(0x8b5cf6), Color::rgb(0xdb2777),
                   Color::rgb(0xd97706), Color::rgb(0x059669), Color::rgb(0x0891b2)};
  return t;
}

Theme Theme::light() {
  Theme t;
  Palette& p = t.palette;
  p.dark = false;
  p.background_color = Color::rgb(0xf6f7f9);
  p.surface_color = Color::rgb(0xffffff);
  p.text_color = Color::rgb(0x1b1f24);
  p.muted_color = Color::rgb(0x667080);
  p.soft_text_color = Color::rgb(0x434b57);
  p.detail_color = Color::rgb(0x5b6b8c);
  p.accent_color = Color::rgb(0x2563eb);
  p.added_color = Color::rgb(0x16a34a);
  p.modified_color = Color::rgb(0xc2790a);
  p.removed_color = Color::rgb(0xdc2f3f);
  p.renamed_color = Color::rgb(0x2f6fd6);
  p.keyword_color = Color::rgb(0x8b3fd9);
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
  return args.theme() == Theme::Light ? ui::Theme::light() : ui::Theme::dark();
}

}  // namespace host::launch
