#pragma once

// Plain geometry and colour values shared by the scene, the text renderer and
// the widgets. Every coordinate is in logical pixels; the device scale is
// applied underneath, by whoever owns the pixels.

#include <algorithm>
#include <cstdint>
#include <string>

namespace host::ui {

struct Point {
  float x = 0;
  float y = 0;
  friend bool operator==(const Point&, const Point&) = default;
};

struct Size {
  float width = 0;
  float height = 0;
  friend bool operator==(const Size&, const Size&) = default;
};

// An axis-aligned rectangle by its edges, the way hit regions store them.
struct Rect {
  float left = 0;
  float top = 0;
  float right = 0;
  float bottom = 0;

  static Rect from_xywh(float x, float y, float w, float h) { return {x, y, x + w, y + h}; }

  [[nodiscard]] float width() const { return right - left; }
  [[nodiscard]] float height() const { return bottom - top; }
  [[nodiscard]] bool empty() const { return !(right > left && bottom > top); }
  [[nodiscard]] Point center() const { return {(left + right) / 2, (top + bottom) / 2}; }
  // Half-open on the right and bottom so that neighbouring rectangles never
  // both claim a point on their shared edge.
  [[nodiscard]] bool contains(Point p) const { return p.x >= left && p.x < right && p.y >= top && p.y < bottom; }
  [[nodiscard]] bool intersects(const Rect& o) const {
    return left < o.right && o.left < right && top < o.bottom && o.top < bottom;
  }
  [[nodiscard]] Rect intersected(const Rect& o) const {
    Rect r{std::max(left, o.left), std::max(top, o.top), std::min(right, o.right), std::min(bottom, o.bottom)};
    if (r.empty()) return {};
    return r;
  }
  [[nodiscard]] Rect inset(float d) const { return {left + d, top + d, right - d, bottom - d}; }
  [[nodiscard]] Rect inset(float dx, float dy) const { return {left + dx, top + dy, right - dx, bottom - dy}; }
  friend bool operator==(const Rect&, const Rect&) = default;
};

// A straight-alpha colour with components from 0 to 1.
struct Color {
  float r = 0;
  float g = 0;
  float b = 0;
  float a = 1;

  // 0xRRGGBB, opaque.
  static constexpr Color rgb(std::uint32_t hex) {
    return {static_cast<float>((hex >> 16) & 0xff) / 255.0f, static_cast<float>((hex >> 8) & 0xff) / 255.0f,
            static_cast<float>(hex & 0xff) / 255.0f, 1.0f};
  }
  static constexpr Color white() { return {1, 1, 1, 1}; }
  static constexpr Color black() { return {0, 0, 0, 1}; }

  // The same colour with its alpha replaced (not multiplied).
  [[nodiscard]] constexpr Color with_alpha(float alpha) const { return {r, g, b, std::clamp(alpha, 0.0f, 1.0f)}; }
  // Straight interpolation of every component, alpha included.
  [[nodiscard]] Color mix(const Color& other, float t) const {
    t = std::clamp(t, 0.0f, 1.0f);
    return {r + (other.r - r) * t, g + (other.g - g) * t, b + (other.b - b) * t, a + (other.a - a) * t};
  }
  // This colour painted over an opaque `below`: what the eye sees there.
  [[nodiscard]] Color over(const Color& below) const {
    return {r * a + below.r * (1 - a), g * a + below.g * (1 - a), b * a + below.b * (1 - a), 1};
  }
  // Perceived brightness, 0 to 1, for choosing legible text on a fill.
  [[nodiscard]] float luminance() const { return 0.2126f * r + 0.7152f * g + 0.0722f * b; }
  // "#rrggbbaa", for dumps and messages.
  [[nodiscard]] std::string hex() const;

  friend bool operator==(const Color&, const Color&) = default;
};

}  // namespace host::ui
