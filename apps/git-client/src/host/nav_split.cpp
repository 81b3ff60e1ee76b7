#include "host/nav_split.hpp"

#include <cmath>

namespace host::ui::nav_split {

namespace {

float clamp01(float t) {
  if (std::isnan(t) || t <= 0) return 0;
  return t >= 1 ? 1 : t;
}

}  // namespace

float ease_in_out(float t) {
  t = clamp01(t);
  return t * t * (3 - 2 * t);
}

float ease_out(float t) {
  t = clamp01(t);
  const float u = 1 - t;
  return 1 - u * u * u;
}

// The pane slides with a decelerating curve so that it arrives softly, while
// the docked width and the scrim follow the gentler symmetric curve: the
// content beside the pane moves no faster than the pane itself.
float FlapState::reveal() const { return ease_in_out(openness); }
float FlapState::slide() const { return ease_out(openness); }

}  // namespace host::ui::nav_split
