#include "draw/code_text.hpp"

namespace draw {

using host::ui::Color;
using host::ui::Palette;

const Color& token_color(const Palette& p, diff::TokenKind kind) {
  switch (kind) {
    case diff::TokenKind::Plain: return p.text_color;
    case diff::TokenKind::Keyword: return p.keyword_color;
    case diff::TokenKind::String: return p.added_color;
    case diff::TokenKind::Comment: return p.muted_color;
    case diff::TokenKind::Number: return p.modified_color;
    case diff::TokenKind::Type: return p.renamed_color;
    case diff::TokenKind::Operator: return p.soft_text_color;
  }
  return p.text_color;
}

namespace {

bool blank(std::string_view s) { return s.find_first_not_of(" \t") == std::string_view::npos; }

}  // namespace

void draw_code_text(host::ui::Scene& scene, host::ui::TextRenderer& text, const Palette& palette,
                    std::string_view line, host::ui::Point origin, std::string_view language, Highlight highlight) {
  if (line.empty()) return;
  if (highlight == Highlight::Off) {
    text.draw(scene, line, origin, kCodeStyle, palette.text_color);
    return;
  }
  const float clip_right = scene.clip().right;
  float x = origin.x;
  for (const diff::Token& token : diff::tokenize_line(line, language)) {
    if (x >= clip_right) break;
    const float w = text.width(token.text, kCodeStyle);
    // Runs of blanks only move the pen.
    if (!blank(token.text)) text.draw(scene, token.text, {x, origin.y}, kCodeStyle, token_color(palette, token.kind));
    x += w;
  }
}

}  // namespace draw
