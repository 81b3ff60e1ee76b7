#pragma once

// Pieces every screen paints with: the "Ag" height h(size, weight), the pill
// (a label on a fully rounded fill), status letters and colours, and the
// categorical colour of an identity.

#include <cstdint>
#include <string_view>

#include "draw/regions.hpp"
#include "host/scene.hpp"
#include "host/text.hpp"
#include "host/theme.hpp"
#include "model/snapshot.hpp"

namespace draw {

using host::ui::Color;
using host::ui::Point;
using host::ui::Scene;
using host::ui::TextRenderer;
using host::ui::TextStyle;
using host::ui::Theme;

// The height the renderer measures for "Ag" in the UI face.
[[nodiscard]] float h(TextRenderer& text, float size, int weight);

struct PillSize {
  float width = 0;
  float height = 0;
};

// Width: the label at weight 1 plus 12. Height: max(h(s, 1) + 2.5, s + 6).
[[nodiscard]] PillSize pill_size(TextRenderer& text, std::string_view label, float size);

// Draws a pill with its top-left corner at `origin`, filled or as a card
// surface, and returns its width plus 6: the advance to a following pill.
enum class PillFill : std::uint8_t { Filled, Card };
float paint_pill(Scene& scene, TextRenderer& text, const Theme& theme, Point origin, std::string_view label,
                 float size, const Color& fill, const Color& label_color, PillFill how = PillFill::Filled);

// The label colour that reads on a chip of `fill`, which may be translucent,
// as it lands on a surface.
[[nodiscard]] inline Color label_on_surface(const host::ui::Palette& p, const Color& fill) {
  return p.text_on(fill.over(p.surface_color));
}

[[nodiscard]] const Color& status_color(const host::ui::Palette& palette, repo::ChangeKind kind);
[[nodiscard]] inline char status_letter(repo::ChangeKind kind) { return repo::kind_letter(kind); }

// The offset a scrolling area can show: `scroll` within 0 and the content's
// height less the viewport's, so that the last row stops at the bottom.
[[nodiscard]] float scroll_limit(float content_height, float viewport_height);

// A thin bar along the right edge of `viewport` when the content overflows
// it, drawn over whatever is there; returns the extent with the thumb drawn
// (empty when nothing overflows). `scroll` is already clamped.
ScrollExtent paint_scrollbar(Scene& scene, const Theme& theme, const host::ui::Rect& viewport, float content_height,
                             float scroll);

// SipHash-1-3 with both keys zero.
[[nodiscard]] std::uint64_t siphash13(std::string_view bytes);

// The categorical colour of an identity: number hash(email) mod 6, where the
// hash runs over the address's bytes followed by one 0xFF byte, so the same
// person keeps the same colour in every run and on every screen.
[[nodiscard]] std::size_t identity_color_index(std::string_view email);
[[nodiscard]] const Color& identity_color(const host::ui::Palette& palette, std::string_view email);

}  // namespace draw
