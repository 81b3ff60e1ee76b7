/*
 * Layout helpers for every TextRenderer, built only on the virtual measure(). elide()
 * binary-searches the longest prefix that fits before an ellipsis. wrap() splits at newlines,
 * packs space-separated words greedily, and cuts inside a word only when the word alone is too
 * wide. The draw functions elide first, then measure the result and hand it to the scene as a
 * TextItem. Every cut falls on a next_char() position, so no character is split from its combining
 * marks.
 */
#include "host/text.hpp"

#include <cmath>

#include "host/text_boundaries.hpp"

namespace host::ui {

namespace {

std::string_view trim_trailing_spaces(std::string_view s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

}  // namespace

std::string TextRenderer::elide(std::string_view text, const TextStyle& style, float max_width) {
  // Written as a negation so that a NaN width also gives the empty text.
  if (!(max_width > 0)) return {};
  if (width(text, style) <= max_width) return std::string(text);
  const float room = max_width - width(kEllipsis, style);
  if (room < 0) return std::string(kEllipsis);

  // Caret positions, so that a cut never splits a character; widths grow with
  // the prefix, so a binary search finds the longest prefix that fits.
  std::vector<std::size_t> stops;
  for (std::size_t p = 0; p < text.size(); p = next_char(text, p)) stops.push_back(p);
  // The loop keeps stops[lo] fitting and stops[hi] not fitting (hi == size stands for the whole
  // text). With FixedAdvanceText at size 10 (advance 5), "hello world" and max_width 35 give a
  // room of 30. The 6-step prefix "hello " fits and the 7-step one does not, so trimming yields
  // "hello…".
  std::size_t lo = 0, hi = stops.size();  // stops[lo] fits (the empty prefix always does)
  while (lo + 1 < hi) {
    const std::size_t mid = (lo + hi) / 2;
    if (width(text.substr(0, stops[mid]), style) <= room) lo = mid;
    else hi = mid;
  }
  std::string out(trim_trailing_spaces(text.substr(0, stops[lo])));
  out += kEllipsis;
  return out;
}

std::vector<std::string> TextRenderer::wrap(std::string_view text, const TextStyle& style, float max_width) {
  std::vector<std::string> lines;
  if (text.empty()) return lines;
  std::size_t para_start = 0;
  // The `<=` lets a text ending in "\n" visit the empty paragraph after it, which adds a final
  // empty line.
  while (para_start <= text.size()) {
    const std::size_t nl = text.find('\n', para_start);
    const std::string_view para = text.substr(para_start, nl == std::string_view::npos ? std::string_view::npos : nl - para_start);
    std::string line;
    std::size_t pos = 0;
    bool any = false;
    while (pos < para.size()) {
      // The next word with the spaces before it.
      std::size_t word_end = pos;
      while (word_end < para.size() && para[word_end] == ' ') ++word_end;
      while (word_end < para.size() && para[word_end] != ' ') ++word_end;
      const std::string_view piece = para.substr(pos, word_end - pos);
      std::string candidate = line + std::string(piece);
      // The first piece of a line is always taken, even when it is too wide, and the cut loop
      // below splits it. Widths are compared without trailing spaces, so a space never forces a
      // break.
      if (line.empty() || width(trim_trailing_spaces(candidate), style) <= max_width) {
        line = std::move(candidate);
      } else {
        lines.emplace_back(trim_trailing_spaces(line));
        any = true;
        std::size_t skip = 0;
        while (skip < piece.size() && piece[skip] == ' ') ++skip;
        line = std::string(piece.substr(skip));
      }
      // A single word wider than the line is cut between characters.
      while (width(line, style) > max_width && char_count(line) > 1) {
        // `cut` starts one character in, so each pass emits at least one character. The char_count
        // > 1 test stops the loop at a single character that is wider than any line.
        std::size_t cut = next_char(line, 0);
        for (std::size_t p = cut; p < line.size(); p = next_char(line, p)) {
          if (width(std::string_view(line).substr(0, next_char(line, p)), style) > max_width) break;
          cut = next_char(line, p);
        }
        lines.push_back(line.substr(0, cut));
        any = true;
        line.erase(0, cut);
      }
      pos = word_end;
    }
    // `any` keeps an empty paragraph as one empty line. It also stops a paragraph whose remainder
    // was already flushed by the cut loop from adding an empty one.
    if (!line.empty() || !any) lines.emplace_back(trim_trailing_spaces(line));
    if (nl == std::string_view::npos) break;
    para_start = nl + 1;
  }
  return lines;
}

Size TextRenderer::draw(Scene& scene, std::string_view text, Point origin, const TextStyle& style, const Color& color,
                        float max_width) {
  std::string shown = std::isinf(max_width) ? std::string(text) : elide(text, style, max_width);
  const Size size = measure(shown, style);
  // For an empty line nothing is added to the scene, but the line height is still returned.
  if (shown.empty()) return {0, size.height};
  scene.text(TextItem{std::move(shown), origin, style, color, size});
  return size;
}

Size TextRenderer::draw_in(Scene& scene, std::string_view text, const Rect& box, const TextStyle& style,
                           const Color& color, Align align) {
  // The text is elided before alignment, so it is placed by its drawn width. draw() then runs
  // unbounded and does not elide again.
  const std::string shown = elide(text, style, box.width());
  const Size size = measure(shown, style);
  float x = box.left;
  if (align == Align::Center) x = box.left + (box.width() - size.width) / 2;
  else if (align == Align::End) x = box.right - size.width;
  return draw(scene, shown, {x, box.top + (box.height() - size.height) / 2}, style, color);
}

float TextRenderer::draw_wrapped(Scene& scene, std::string_view text, Point origin, const TextStyle& style,
                                 const Color& color, float max_width) {
  const float lh = line_height(style);
  float y = origin.y;
  // The returned height is the line count times the line height, which is zero for the empty text.
  for (const auto& line : wrap(text, style, max_width)) {
    draw(scene, line, {origin.x, y}, style, color, max_width);
    y += lh;
  }
  return y - origin.y;
}

// Width counts caret steps, not bytes. At size 12 in monospace, "e" followed by a combining acute
// is one step, 7.2 wide, and the height is 15 whatever the text.
Size FixedAdvanceText::measure(std::string_view text, const TextStyle& style) {
  return {static_cast<float>(char_count(text)) * advance(style), style.size * 1.25f};
}

}  // namespace host::ui
