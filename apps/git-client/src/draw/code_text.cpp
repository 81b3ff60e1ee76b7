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

// Lines stay cached up to this many; scrolling through a long diff would
// otherwise keep every line it passed.
constexpr std::size_t kCachedLines = 4096;

}  // namespace

void CodeLineCache::use(host::ui::TextRenderer& text, std::string_view language) {
  // A changed font or size changes the probe's width; a change the probe
  // cannot see would change no width either.
  const host::ui::Size probe = text.measure("0", kCodeStyle);
  if (context_.renderer == &text && context_.language == language && context_.probe_width == probe.width &&
      context_.height == probe.height)
    return;
  lines_.clear();
  context_ = {&text, std::string(language), probe.width, probe.height};
}

const std::vector<CodeLineCache::Run>& CodeLineCache::runs(host::ui::TextRenderer& text, std::string_view line,
                                                           std::string_view language) {
  use(text, language);
  auto it = lines_.find(line);
  if (it != lines_.end()) return it->second;
  if (lines_.size() >= kCachedLines) lines_.clear();
  std::vector<Run> runs;
  std::uint32_t begin = 0;
  for (const diff::Token& token : diff::tokenize_line(line, language)) {
    const auto end = static_cast<std::uint32_t>(begin + token.text.size());
    runs.push_back({begin, end, text.width(token.text, kCodeStyle), token.kind, blank(token.text)});
    begin = end;
  }
  return lines_.emplace(std::string(line), std::move(runs)).first->second;
}

void draw_code_text(host::ui::Scene& scene, host::ui::TextRenderer& text, const Palette& palette,
                    std::string_view line, host::ui::Point origin, std::string_view language, Highlight highlight,
                    CodeLineCache* cache) {
  if (line.empty()) return;
  if (highlight == Highlight::Off) {
    text.draw(scene, line, origin, kCodeStyle, palette.text_color);
    return;
  }
  const float clip_right = scene.clip().right;
  float x = origin.x;
  if (cache != nullptr) {
    // The same pen positions, sums taken in the same order, as the uncached
    // path below: a different rounding would move glyphs.
    for (const CodeLineCache::Run& run : cache->runs(text, line, language)) {
      if (x >= clip_right) break;
      if (!run.blank)
        scene.text(host::ui::TextItem{std::string(line.substr(run.begin, run.end - run.begin)), {x, origin.y},
                                      kCodeStyle, token_color(palette, run.kind), {run.width, cache->line_height()}});
      x += run.width;
    }
    return;
  }
  for (const diff::Token& token : diff::tokenize_line(line, language)) {
    if (x >= clip_right) break;
    const float w = text.width(token.text, kCodeStyle);
    // Runs of blanks only move the pen.
    if (!blank(token.text)) text.draw(scene, token.text, {x, origin.y}, kCodeStyle, token_color(palette, token.kind));
    x += w;
  }
}

}  // namespace draw
