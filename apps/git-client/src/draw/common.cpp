/*
 * Shared painting helpers: scroll limits and a thin scrollbar thumb, "Ag" heights and pills,
 * status colours, and a SipHash-1-3 used to give each email a fixed colour. paint_pill sizes
 * itself through pill_size, which measures with h, so a pill drawn and a pill measured come out
 * the same size. paint_scrollbar takes its limit from scroll_limit. identity_color hashes the
 * email plus one 0xFF byte and picks one of six categorical palette colours.
 */
#include "draw/common.hpp"

#include <algorithm>
#include <cstring>
#include <string>

#include "host/widgets.hpp"

namespace draw {

float scroll_limit(float content_height, float viewport_height) {
  // A negative viewport counts as zero. For example, content 500 in a viewport of 200 gives 300,
  // and content 100 gives 0.
  return std::max(0.0f, content_height - std::max(viewport_height, 0.0f));
}

ScrollExtent paint_scrollbar(Scene& scene, const Theme& theme, const host::ui::Rect& viewport, float content_height,
                             float scroll) {
  ScrollExtent out;
  out.viewport = viewport;
  out.content_height = content_height;
  out.limit = scroll_limit(content_height, viewport.height());
  // The negated comparisons also return on NaN. The extent then keeps its default, empty thumb.
  if (!(out.limit > 0) || !(viewport.height() > 8)) return out;
  // Thin and along the edge: it says how much there is and where the view
  // is, and covers no more than the last few pixels of the rows.
  constexpr float kWidth = 5, kMargin = 2, kMinThumb = 24;
  const float track_top = viewport.top + kMargin, track_bottom = viewport.bottom - kMargin;
  const float track = track_bottom - track_top;
  // The thumb's height is in proportion to the view, at least 24 and at most the track. A 400 px
  // viewport has a 396 px track, so 1600 px of content gives a 99 px thumb.
  const float thumb_h = std::min(track, std::max(kMinThumb, track * viewport.height() / content_height));
  // Continuing that example, the limit is 1200, so a scroll of 600 puts the thumb halfway along
  // its free 297 px, 148.5 px below the track's top.
  const float thumb_top = track_top + (track - thumb_h) * std::clamp(scroll / out.limit, 0.0f, 1.0f);
  out.thumb = {viewport.right - kMargin - kWidth, thumb_top, viewport.right - kMargin, thumb_top + thumb_h};
  scene.fill_rounded_rect(out.thumb, kWidth / 2, theme.palette.muted_color.with_alpha(0.55f));
  return out;
}

float h(TextRenderer& text, float size, int weight) { return text.line_height(TextStyle::ui(size, weight)); }

PillSize pill_size(TextRenderer& text, std::string_view label, float size) {
  // The height takes the larger of the text height plus 2.5 and the size plus 6, so a face with a
  // short line height still gets padding.
  return {text.width(label, TextStyle::ui(size, 1)) + 12, std::max(h(text, size, 1) + 2.5f, size + 6)};
}

float paint_pill(Scene& scene, TextRenderer& text, const Theme& theme, Point origin, std::string_view label,
                 float size, const Color& fill, const Color& label_color, PillFill how) {
  const PillSize s = pill_size(text, label, size);
  const host::ui::Rect rect = host::ui::Rect::from_xywh(origin.x, origin.y, s.width, s.height);
  if (how == PillFill::Card) host::ui::paint_card(scene, theme, rect, s.height / 2, fill);
  else scene.fill_rounded_rect(rect, s.height / 2, fill);
  const TextStyle style = TextStyle::ui(size, 1);
  const float line = text.line_height(style);
  text.draw(scene, label, {origin.x + 6, origin.y + (s.height - line) / 2}, style, label_color);
  return s.width + 6;
}

const Color& status_color(const host::ui::Palette& p, repo::ChangeKind kind) {
  switch (kind) {
    case repo::ChangeKind::Added: return p.added_color;
    case repo::ChangeKind::Modified: return p.modified_color;
    case repo::ChangeKind::Deleted: return p.removed_color;
    case repo::ChangeKind::Renamed: return p.renamed_color;
    case repo::ChangeKind::Untracked: return p.added_color;
    case repo::ChangeKind::Conflicted: return p.removed_color;
  }
  // Only reached for a value that is none of the enumerators.
  return p.text_color;
}

namespace {

constexpr std::uint64_t rotl(std::uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }

struct SipState {
  std::uint64_t v0 = 0x736f6d6570736575ULL, v1 = 0x646f72616e646f6dULL, v2 = 0x6c7967656e657261ULL,
                v3 = 0x7465646279746573ULL;  // keys are zero
  void round() {
    v0 += v1; v1 = rotl(v1, 13); v1 ^= v0; v0 = rotl(v0, 32);
    v2 += v3; v3 = rotl(v3, 16); v3 ^= v2;
    v0 += v3; v3 = rotl(v3, 21); v3 ^= v0;
    v2 += v1; v1 = rotl(v1, 17); v1 ^= v2; v2 = rotl(v2, 32);
  }
  void compress(std::uint64_t m) {
    v3 ^= m;
    round();  // one compression round
    v0 ^= m;
  }
};

}  // namespace

std::uint64_t siphash13(std::string_view bytes) {
  SipState s;
  const std::size_t n = bytes.size();
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    std::uint64_t m = 0;
    for (int k = 0; k < 8; ++k) m |= std::uint64_t(static_cast<unsigned char>(bytes[i + k])) << (8 * k);
    s.compress(m);
  }
  // The final block carries the length's low byte in its top byte, with the last 0 to 7 bytes
  // below it, little-endian. An 11-byte input compresses one full block, then holds 3 bytes with
  // 11 in the top byte.
  std::uint64_t last = std::uint64_t(n & 0xff) << 56;
  for (std::size_t k = 0; i + k < n; ++k) last |= std::uint64_t(static_cast<unsigned char>(bytes[i + k])) << (8 * k);
  s.compress(last);
  s.v2 ^= 0xff;
  for (int r = 0; r < 3; ++r) s.round();  // three finalisation rounds
  // The four state words folded together give the 64-bit result.
  return s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
}

std::size_t identity_color_index(std::string_view email) {
  std::string bytes(email);
  bytes.push_back('\xff');
  return static_cast<std::size_t>(siphash13(bytes) % 6);
}

const Color& identity_color(const host::ui::Palette& palette, std::string_view email) {
  return palette.categorical_color(identity_color_index(email));
}

}  // namespace draw
