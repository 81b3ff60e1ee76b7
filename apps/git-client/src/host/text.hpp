#pragma once

// The text renderer: measuring, eliding, wrapping and drawing single lines of
// UTF-8 text in the UI face (weights 0 to 3) or the monospace face. Drawing
// goes through a scene, so painters never talk to a toolkit. Implementations:
// the Qt renderer (real fonts) and FixedAdvanceText (deterministic widths for
// tests).

#include <string>
#include <string_view>
#include <vector>

#include "host/scene.hpp"
#include "host/text_style.hpp"

namespace host::ui {

inline constexpr std::string_view kEllipsis = "\u2026";

enum class Align : std::uint8_t { Start, Center, End };

class TextRenderer {
public:
  virtual ~TextRenderer() = default;

  // Width and line height of one line of text. The height is the line box of
  // the style, whatever the text: measuring "Ag" gives h(size, weight).
  [[nodiscard]] virtual Size measure(std::string_view text, const TextStyle& style) = 0;

  [[nodiscard]] float width(std::string_view text, const TextStyle& style) { return measure(text, style).width; }
  [[nodiscard]] float line_height(const TextStyle& style) { return measure("Ag", style).height; }

  // The text when it fits in `max_width`, else its longest prefix that fits
  // together with "…", trailing spaces dropped before the "…". Nothing fits
  // but the "…": the "…" alone. A width of zero or less: the empty text.
  [[nodiscard]] std::string elide(std::string_view text, const TextStyle& style, float max_width);

  // Breaks the text into lines no wider than `max_width`: at spaces where it
  // can, inside a word only when the word alone is too wide, and at every
  // "\n". The empty text has no lines.
  [[nodiscard]] std::vector<std::string> wrap(std::string_view text, const TextStyle& style, float max_width);

  // Draws one line with its line box's top-left corner at `origin`, elided to
  // `max_width`. Returns the drawn size (zero width when nothing was drawn).
  Size draw(Scene& scene, std::string_view text, Point origin, const TextStyle& style, const Color& color,
            float max_width = kUnbounded);

  // Draws one line elided to the box's width, centred vertically in the box
  // and aligned horizontally as asked.
  Size draw_in(Scene& scene, std::string_view text, const Rect& box, const TextStyle& style, const Color& color,
               Align align = Align::Start);

  // Draws wrapped lines from `origin` down; returns the height they took.
  float draw_wrapped(Scene& scene, std::string_view text, Point origin, const TextStyle& style, const Color& color,
                     float max_width);
};

// Deterministic metrics for tests: every character (caret step) advances by
// the same amount, so painting tests do not depend on installed fonts.
// Advance: 0.5 × size in the UI face, 0.6 × size in monospace, any weight.
// Line height: 1.25 × size.
class FixedAdvanceText final : public TextRenderer {
public:
  [[nodiscard]] Size measure(std::string_view text, const TextStyle& style) override;
  [[nodiscard]] static float advance(const TextStyle& style) { return style.size * (style.face == Face::Mono ? 0.6f : 0.5f); }
};

}  // namespace host::ui
