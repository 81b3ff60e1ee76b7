#pragma once

// How a run of text looks: the proportional UI face with a weight level, or
// the monospace face for code, ids, counts and status letters. Sizes are in
// logical pixels and may be fractional (12.5 is honoured as such).

#include <cstdint>
#include <string>

#include "host/geometry.hpp"

namespace host::ui {

enum class Face : std::uint8_t { Ui, Mono };

struct TextStyle {
  float size = 13;
  // 0 regular, 1 medium, 2 semi-bold, 3 bold; values outside are clamped.
  int weight = 0;
  Face face = Face::Ui;

  static constexpr TextStyle ui(float size, int weight = 0) { return {size, weight, Face::Ui}; }
  static constexpr TextStyle mono(float size, int weight = 0) { return {size, weight, Face::Mono}; }

  [[nodiscard]] constexpr int weight_level() const { return weight < 0 ? 0 : weight > 3 ? 3 : weight; }
  friend bool operator==(const TextStyle&, const TextStyle&) = default;
};

// One line of text, already laid out by a text renderer: the scene only puts
// it on the page. `origin` is the top-left corner of the line box.
struct TextItem {
  std::string text;
  Point origin;
  TextStyle style;
  Color color;
  Size size;  // as the renderer measured it
};

}  // namespace host::ui
