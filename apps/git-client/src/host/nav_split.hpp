#pragma once

// The navigation flap: a side pane that is docked or slides in over the
// content. The application animates an openness between 0 (closed) and 1
// (open); the flap state turns it into what painting needs.

namespace host::ui::nav_split {

// Eases in and out: slow at both ends, symmetric around 0.5.
[[nodiscard]] float ease_in_out(float t);
// Decelerates into the end: fast start, gentle arrival.
[[nodiscard]] float ease_out(float t);

struct FlapState {
  // 0 closed, 1 open; values outside (and NaN) read as the nearest end.
  float openness = 1;

  // How much of the pane is shown: its docked width fraction and the strength
  // of the scrim over the content.
  [[nodiscard]] float reveal() const;
  // How far an overlaid pane has slid in from the edge.
  [[nodiscard]] float slide() const;
};

}  // namespace host::ui::nav_split
