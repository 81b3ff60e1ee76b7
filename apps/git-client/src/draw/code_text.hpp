#pragma once

// Code lines of the diff view: the tokens of the one-line highlighter drawn
// in their theme colours, or the whole line in one colour when highlighting
// is off.

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "diff/highlight.hpp"
#include "host/scene.hpp"
#include "host/text.hpp"
#include "host/theme.hpp"

namespace draw {

// Code, line numbers and hunk headers of the diff view.
inline constexpr host::ui::TextStyle kCodeStyle = host::ui::TextStyle::mono(12.5f);

[[nodiscard]] const host::ui::Color& token_color(const host::ui::Palette& palette, diff::TokenKind kind);

enum class Highlight : bool { Off = false, On = true };

// Highlighted code lines laid out once and kept between frames: a scrolled
// diff shows the same lines again and again, and lexing and measuring every
// token of every visible line each frame costs more than drawing them. An
// entry holds the line's tokens with their widths under the line's own text;
// colours are looked up when drawing, so a new theme takes effect at once.
// The language, the renderer and its measure of the code style (font and
// size) are the cache's context: when any of them differs, it starts empty.
class CodeLineCache {
public:
  struct Run {
    std::uint32_t begin = 0;  // byte range in the line
    std::uint32_t end = 0;
    float width = 0;
    diff::TokenKind kind = diff::TokenKind::Plain;
    bool blank = false;  // only moves the pen
  };

  // The runs of `line`, laid out on the first call.
  [[nodiscard]] const std::vector<Run>& runs(host::ui::TextRenderer& text, std::string_view line,
                                             std::string_view language);
  // The height of a code line as `text` measures it, for the drawn items.
  [[nodiscard]] float line_height() const { return context_.height; }
  [[nodiscard]] std::size_t size() const { return lines_.size(); }

private:
  struct Context {
    const host::ui::TextRenderer* renderer = nullptr;
    std::string language;
    float probe_width = -1;
    float height = 0;
  };
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
  };
  void use(host::ui::TextRenderer& text, std::string_view language);

  Context context_;
  std::unordered_map<std::string, std::vector<Run>, Hash, std::equal_to<>> lines_;
};

// Draws one line with its line box's top-left corner at `origin`, never
// elided: the scene's clip cuts it. Tokens that start right of the clip are
// not drawn, so a very long line costs what is visible. `language` is a name
// that diff::detect_language gives. With a cache, the line's layout comes
// from it; the drawing is the same either way.
void draw_code_text(host::ui::Scene& scene, host::ui::TextRenderer& text, const host::ui::Palette& palette,
                    std::string_view line, host::ui::Point origin, std::string_view language, Highlight highlight,
                    CodeLineCache* cache = nullptr);

}  // namespace draw
