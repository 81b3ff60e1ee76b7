#include "draw/diff_view.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "draw/code_text.hpp"
#include "draw/common.hpp"
#include "host/widgets.hpp"
#include "util/utf8.hpp"

namespace draw {

using diff::DiffLine;
using diff::DiffLineKind;
using host::ui::Button;
using host::ui::ButtonStyle;
using host::ui::Color;
using host::ui::Rect;
using host::ui::TextStyle;

namespace {

// Line backgrounds: the status colour with this alpha.
constexpr float kLineTint = 28.0f / 255.0f;

std::size_t decimal_digits(std::uint32_t n) {
  std::size_t d = 1;
  while (n >= 10) {
    n /= 10;
    ++d;
  }
  return d;
}

// The end of the text once white space at its end is removed.
std::string_view trim_end(std::string_view s) {
  const std::string_view t = util::trim(s);
  if (t.empty()) return {};
  return s.substr(0, static_cast<std::size_t>(t.data() + t.size() - s.data()));
}

// Byte offsets where a character starts, and the end. Stray continuation
// bytes stay with the character before them, so a cut never splits one.
std::vector<std::size_t> char_stops(std::string_view s) {
  std::vector<std::size_t> stops;
  stops.reserve(s.size() + 1);
  for (std::size_t i = 0; i < s.size(); ++i)
    if (i == 0 || (static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) stops.push_back(i);
  stops.push_back(s.size());
  return stops;
}

}  // namespace

std::string elide_hunk_header(TextRenderer& text, std::string_view line, float max_width) {
  if (line.empty() || !(max_width > 0)) return {};
  if (text.width(line, kCodeStyle) <= max_width) return std::string(line);
  const float room = max_width - text.width(host::ui::kEllipsis, kCodeStyle);
  if (room < 0) return std::string(host::ui::kEllipsis);
  const std::vector<std::size_t> stops = char_stops(line);
  // Widths grow with the prefix: search for the longest one within `room`.
  std::size_t lo = 0, hi = stops.size() - 1;  // the prefix up to stops[lo] fits; the whole line does not
  while (lo + 1 < hi) {
    const std::size_t mid = (lo + hi) / 2;
    if (text.width(line.substr(0, stops[mid]), kCodeStyle) <= room) lo = mid;
    else hi = mid;
  }
  std::string out(trim_end(line.substr(0, stops[lo])));
  out += host::ui::kEllipsis;
  return out;
}

DiffMetrics measure_diff(TextRenderer& text, const Theme& theme, const diff::FileDiff& diff) {
  std::uint32_t largest = 0;
  for (const DiffLine& line : diff.lines) {
    if (line.old_line) largest = std::max(largest, *line.old_line);
    if (line.new_line) largest = std::max(largest, *line.new_line);
  }
  const std::size_t digits = std::max<std::size_t>(decimal_digits(largest), 2);
  const float w = text.width(std::string(digits, '0'), kCodeStyle);
  const float m_height = text.measure("M", kCodeStyle).height;

  DiffMetrics m;
  m.pad = theme.metrics.pad;
  m.row_height = std::max(m_height + 2, 18.0f);
  m.text_dy = (m.row_height - m_height) / 2;
  m.old_column = std::max(2 * m.pad + w, 40.0f);
  m.gutter_width = m.old_column + std::max(2 * m.pad + w, 44.0f);
  m.text_x = std::max(3 * m.pad + m.gutter_width, 96.0f);
  return m;
}

DiffHeader paint_diff_header(Scene& scene, TextRenderer& text, const Theme& theme, float left, float top, float right,
                             const diff::FileDiff* diff, OfferDiscard offer_discard, bool file_discard_armed) {
  const auto& palette = theme.palette;
  DiffHeader out;
  out.height = std::max(h(text, 13, 1) + 18, 36.0f);
  const Rect bar{left, top, right, top + out.height};
  scene.fill_rect(bar, palette.surface_color);
  scene.line({left, bar.bottom - 0.5f}, {right, bar.bottom - 0.5f}, palette.edge(palette.surface_color));

  const auto centred_y = [&](const TextStyle& style) { return top + (out.height - text.line_height(style)) / 2; };

  if (diff == nullptr) {
    const TextStyle style = TextStyle::ui(13);
    text.draw(scene, "Select a file to view its diff", {left + 16, centred_y(style)}, style, palette.muted_color);
    return out;
  }

  const TextStyle counts_style = TextStyle::mono(12);
  const std::string counts = fmt::format("+{}  \u2212{}", diff::additions(*diff), diff::deletions(*diff));
  const float counts_left = right - 16 - text.width(counts, counts_style);
  text.draw(scene, counts, {counts_left, centred_y(counts_style)}, counts_style, palette.muted_color);

  float title_limit = counts_left - 12;
  if (offer_discard == OfferDiscard::Yes) {
    Button button;
    button.label = file_discard_armed ? "Discard file?" : "Discard file";
    button.label_style = TextStyle::ui(11.5f, 1);
    button.style = file_discard_armed ? ButtonStyle::Warning : ButtonStyle::Quiet;
    button.radius = 6;
    const float width = text.width(button.label, button.label_style) + 20;
    const float button_right = counts_left - 12;
    button.rect = {button_right - width, top + 6, button_right, bar.bottom - 6};
    host::ui::paint_button(scene, text, theme, button);
    out.discard_button = button.rect;
    title_limit = button.rect.left - 8;
  }

  const std::string title = diff->old_path ? fmt::format("{}  \u2192  {}", *diff->old_path, diff->path) : diff->path;
  const TextStyle title_style = TextStyle::ui(13, 1);
  text.draw(scene, title, {left + 16, centred_y(title_style)}, title_style, palette.text_color,
            std::max(title_limit - (left + 16), 40.0f));
  return out;
}

namespace {

struct BodyPainter {
  Scene& scene;
  TextRenderer& text;
  const Theme& theme;
  const diff::FileDiff& diff;
  const DiffViewOptions& options;
  const DiffViewState& state;
  const DiffMetrics& m;
  Rect body;
  Rect visible;
  DiffBody& out;

  [[nodiscard]] const host::ui::Palette& palette() const { return theme.palette; }

  void hunk_band(const Rect& row) {
    const Color& surface = palette().surface_color;
    scene.fill_rect(row, surface);
    const Color edge = palette().edge(surface);
    scene.line({row.left, row.top + 0.5f}, {row.right, row.top + 0.5f}, edge);
    scene.line({row.left, row.bottom - 0.5f}, {row.right, row.bottom - 0.5f}, edge);
  }

  void number(std::optional<std::uint32_t> n, float right_edge, float y) {
    if (!n) return;
    const std::string s = std::to_string(*n);
    text.draw(scene, s, {right_edge - text.width(s, kCodeStyle), y}, kCodeStyle, palette().muted_color);
  }

  [[nodiscard]] Highlight highlight() const {
    return options.syntax_highlight ? Highlight::On : Highlight::Off;
  }

  // The stage and discard buttons of a hunk header row; returns the left edge
  // of the leftmost button drawn.
  float hunk_buttons(std::size_t hunk, const Rect& row) {
    const auto& metrics = theme.metrics;
    const bool staged = state.area == repo::ChangeArea::Staged;
    const bool hovered = state.hovered_hunk == hunk;
    const bool armed = state.armed_hunk == hunk;

    const auto paint = [&](std::string_view label, ButtonStyle style, float right, std::uint8_t which) {
      Button b;
      b.label = label;
      b.label_style = TextStyle::ui(11, 1);
      b.style = style;
      b.radius = 5;
      const float width = text.width(label, b.label_style) + 20;
      b.rect = {right - width, row.top + 2, right, row.bottom - 2};
      host::ui::paint_button(scene, text, theme, b);
      // Clipped like the drawing, so that a row half scrolled out does not
      // take presses meant for the header bar above the body.
      const Rect shown = b.rect.intersected(visible);
      if (!shown.empty()) out.hunk_buttons.push_back({hunk, shown, which});
      return b.rect.left;
    };

    float leftmost = paint(staged ? "Unstage hunk" : "Stage hunk", hovered ? ButtonStyle::Primary : ButtonStyle::Plain,
                           body.right - metrics.inset, 0);
    if (!staged)
      leftmost = paint(armed ? "Discard?" : "Discard", armed || hovered ? ButtonStyle::Warning : ButtonStyle::Quiet,
                       leftmost - metrics.inset, 1);
    return leftmost;
  }

  void unified_row(std::size_t i, const Rect& row, std::vector<std::size_t>& hunks_with_buttons) {
    const DiffLine& line = diff.lines[i];
    const auto& p = palette();
    const float x0 = body.left;
    const float y = row.top + m.text_dy;

    switch (line.kind) {
      case DiffLineKind::Added: scene.fill_rect(row, p.added_color.with_alpha(kLineTint)); break;
      case DiffLineKind::Removed: scene.fill_rect(row, p.removed_color.with_alpha(kLineTint)); break;
      case DiffLineKind::Meta: scene.fill_rect(row, p.surface_color); break;
      case DiffLineKind::HunkHeader: hunk_band(row); break;
      case DiffLineKind::Context: break;
    }

    float header_limit = host::ui::kUnbounded;
    if (line.kind == DiffLineKind::HunkHeader && line.hunk < diff.hunks.size() &&
        std::find(hunks_with_buttons.begin(), hunks_with_buttons.end(), line.hunk) == hunks_with_buttons.end()) {
      hunks_with_buttons.push_back(line.hunk);
      header_limit = hunk_buttons(line.hunk, row) - theme.metrics.inset;
    }

    const float divider_x = x0 + m.text_x - m.pad;
    scene.line({divider_x, row.top}, {divider_x, row.bottom}, p.divider_color);
    number(line.old_line, x0 + m.old_column, y);
    number(line.new_line, x0 + m.gutter_width, y);

    const float tx = x0 + m.text_x;
    switch (line.kind) {
      case DiffLineKind::Meta: text.draw(scene, line.text, {tx, y}, kCodeStyle, p.muted_color); break;
      case DiffLineKind::HunkHeader: {
        const std::string shown = std::isinf(header_limit) ? line.text : elide_hunk_header(text, line.text, header_limit - tx);
        text.draw(scene, shown, {tx, y}, kCodeStyle, p.renamed_color);
        break;
      }
      case DiffLineKind::Added:
      case DiffLineKind::Removed:
      case DiffLineKind::Context:
        if (line.kind == DiffLineKind::Added) text.draw(scene, "+", {tx, y}, kCodeStyle, p.added_color);
        if (line.kind == DiffLineKind::Removed) text.draw(scene, "-", {tx, y}, kCodeStyle, p.removed_color);
        draw_code_text(scene, text, p, line.text, {tx + 14, y}, diff.language, highlight(), options.code_lines);
        break;
    }
  }

  void split_half(const DiffLine& line, const Rect& half, bool left_side) {
    const auto& p = palette();
    switch (line.kind) {
      case DiffLineKind::Meta: scene.fill_rect(half, p.surface_color); break;
      case DiffLineKind::HunkHeader: hunk_band(half); break;
      case DiffLineKind::Removed:
        if (left_side) scene.fill_rect(half, p.removed_color.with_alpha(kLineTint));
        break;
      case DiffLineKind::Added:
        if (!left_side) scene.fill_rect(half, p.added_color.with_alpha(kLineTint));
        break;
      case DiffLineKind::Context: break;
    }
    const float y = half.top + m.text_dy;
    const float number_right = half.left + m.old_column + m.pad;
    number(left_side ? line.old_line : line.new_line, number_right, y);
    const float tx = number_right + 10;
    switch (line.kind) {
      case DiffLineKind::HunkHeader: text.draw(scene, line.text, {tx, y}, kCodeStyle, p.renamed_color); break;
      case DiffLineKind::Meta: text.draw(scene, line.text, {tx, y}, kCodeStyle, p.muted_color); break;
      default: draw_code_text(scene, text, p, line.text, {tx, y}, "text", highlight(), options.code_lines); break;
    }
  }
};

// Indices of the rows, `count` of them from `top` at `pitch`, that meet the
// visible band; the range is found by arithmetic, so rows out of view cost
// nothing.
std::pair<std::size_t, std::size_t> visible_rows(std::size_t count, float top, float pitch, const Rect& visible) {
  if (visible.empty() || count == 0 || !(pitch > 0)) return {0, 0};
  const double first = std::floor((double(visible.top) - top) / pitch);
  const double end = std::ceil((double(visible.bottom) - top) / pitch);
  return {static_cast<std::size_t>(std::clamp(first, 0.0, double(count))),
          static_cast<std::size_t>(std::clamp(end, 0.0, double(count)))};
}

}  // namespace

DiffBody paint_diff_body(Scene& scene, TextRenderer& text, const Rect& body, const Theme& theme,
                         const diff::FileDiff* diff, const DiffViewOptions& options, const DiffViewState& state) {
  const auto& palette = theme.palette;
  DiffBody out;
  scene.fill_rect(body, palette.background_color);
  if (diff == nullptr) return out;
  out.metrics = measure_diff(text, theme, *diff);
  const DiffMetrics& m = out.metrics;

  const auto empty_state = [&](std::string_view message) {
    text.draw(scene, message, {body.left + 24, body.top + 24}, TextStyle::ui(14), palette.muted_color);
  };
  if (diff->is_binary) {
    empty_state("Binary file \u2014 no textual diff");
    return out;
  }
  if (diff->lines.empty()) {
    empty_state("No changes to display");
    return out;
  }

  const host::ui::ClipGuard clip_layer(scene, body);
  const Rect visible = body.intersected(scene.clip());
  BodyPainter painter{scene, text, theme, *diff, options, state, m, body, visible, out};
  const float base = body.top - state.scroll;
  const auto row_rect = [&](std::size_t i, float left, float right) {
    const float top = base + static_cast<float>(i) * m.row_height;
    return Rect{left, top, right, top + m.row_height};
  };

  if (options.side_by_side) {
    // The rows are paired on the way instead of listed: a frame shows a few
    // dozen of them, and a list of all would be built and freed every frame.
    // The range is the one for every row there could be; rows past the last
    // never come.
    const float mid = (body.left + body.right) / 2;
    const auto [first, end] = visible_rows(diff->lines.size(), base, m.row_height, visible);
    std::size_t i = 0;
    const std::size_t count = diff::for_each_split_row(*diff, [&](const diff::SplitRow& row) {
      if (i >= first && i < end) {
        if (row.left) painter.split_half(diff->lines[*row.left], row_rect(i, body.left, mid), true);
        if (row.right) painter.split_half(diff->lines[*row.right], row_rect(i, mid, body.right), false);
      }
      ++i;
    });
    out.content_height = static_cast<float>(count) * m.row_height;
    // Over the rows, so that no half's background covers it.
    scene.line({mid, body.top}, {mid, body.bottom}, palette.divider_color);
  } else {
    out.content_height = static_cast<float>(diff->lines.size()) * m.row_height;
    std::vector<std::size_t> hunks_with_buttons;
    const auto [first, end] = visible_rows(diff->lines.size(), base, m.row_height, visible);
    for (std::size_t i = first; i < end; ++i) painter.unified_row(i, row_rect(i, body.left, body.right), hunks_with_buttons);
  }
  return out;
}

}  // namespace draw
