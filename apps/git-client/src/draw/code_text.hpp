#pragma once

// Code lines of the diff view: the tokens of the one-line highlighter drawn
// in their theme colours, or the whole line in one colour when highlighting
// is off.

#include <string_view>

#include "diff/highlight.hpp"
#include "host/scene.hpp"
#include "host/text.hpp"
#include "host/theme.hpp"

namespace draw {

// Code, line numbers and hunk headers of the diff view.
inline constexpr host::ui::TextStyle kCodeStyle = host::ui::TextStyle::mono(12.5f);

[[nodiscard]] const host::ui::Color& token_color(const host::ui::Palette& palette, diff::TokenKind kind);

enum class Highlight : bool { Off = false, On = true };

// Draws one line with its line box's top-left corner at `origin`, never
// elided: the scene's clip cuts it. Tokens that start right of the clip are
// neither measured nor drawn, so a very long line costs what is visible.
// `language` is a name that diff::detect_language gives.
void draw_code_text(host::ui::Scene& scene, host::ui::TextRenderer& text, const host::ui::Palette& palette,
                    std::string_view line, host::ui::Point origin, std::string_view language, Highlight highlight);

}  // namespace draw
