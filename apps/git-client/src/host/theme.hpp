#pragma once

// The theme: a colour palette with named roles, spacing metrics and content
// margins. Two palettes exist, dark (the default) and light; painters read
// roles, never literal colours, so both stay legible.

#include <array>
#include <cstdint>

#include "host/geometry.hpp"

namespace host::ui {

struct Palette {
  Color text_color;        // primary text
  Color muted_color;       // secondary text, line numbers, comments
  Color added_color;
  Color modified_color;
  Color removed_color;
  Color renamed_color;
  Color keyword_color;
  Color soft_text_color;   // operators, message bodies
  Color detail_color;      // ids and quiet notes
  Color accent_color;      // selection bar, current items, primary actions
  Color surface_color;     // panels, bars, cards
  Color background_color;  // canvas
  Color divider_color;     // gutters and centre lines
  Color chip_color;
  Color lane_color;
  Color lane_color_2;
  // A tone that stands out from the surfaces: lift(strength) is that tone at
  // the given opacity (0.72 for selections and badges, 0.35 for separators).
  Color lift_tone;
  // Categorical colours for avatars and similar marks, all legible under white text.
  std::array<Color, 6> categorical;
  bool dark = true;

  [[nodiscard]] Color lift(float strength) const { return lift_tone.with_alpha(strength); }
  // The hairline that outlines a surface of this colour: a little lighter
  // than the surface in the dark palette, a little darker in the light one.
  [[nodiscard]] Color edge(const Color& surface) const;
  [[nodiscard]] const Color& categorical_color(std::size_t n) const { return categorical[n % categorical.size()]; }
  // Text that reads on an opaque fill of this colour: white or near-black,
  // whichever contrasts more.
  [[nodiscard]] Color text_on(const Color& fill) const;
};

// The contrast ratio of two opaque colours, from 1 to 21: small text needs
// 4.5 on its background, large text 3.
[[nodiscard]] double contrast_ratio(const Color& a, const Color& b);

struct Margins {
  float left = 0;
  float top = 0;
  float right = 0;
  float bottom = 0;
  friend bool operator==(const Margins&, const Margins&) = default;
};

struct Metrics {
  float pad = 4;        // between rows and their contents
  float inset = 8;      // between neighbouring texts
  float gap = 12;       // composer spacing
  float min_text = 48;  // narrowest width worth filling with secondary text
  Margins compact_margins;
  Margins regular_margins;
};

enum class Density : std::uint8_t { Regular, Compact };

struct Theme {
  Palette palette;
  Metrics metrics;
  Density density = Density::Regular;

  [[nodiscard]] static Theme dark();
  [[nodiscard]] static Theme light();

  [[nodiscard]] const Margins& content_margins() const {
    return density == Density::Compact ? metrics.compact_margins : metrics.regular_margins;
  }
  // The layout rectangle inset by the content margins.
  [[nodiscard]] Rect content_rect(const Rect& bounds) const;
};

}  // namespace host::ui
