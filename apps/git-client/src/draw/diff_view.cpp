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

namespace {
// Headers narrower than this leave the toggles out.
constexpr float kTogglesFrom = 560;
}  // namespace

DiffHeader paint_diff_header(Scene& scene, TextRenderer& text, const Theme& theme, float left, float top, float right,
                             const diff::FileDiff* diff, OfferDiscard offer_discard, bool file_discard_armed,
                             const DiffToggles* toggles) {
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

  // The toggles, right to left; in a header too narrow for them and a
  // readable title they are left out (the actions stay).
  float counts_right = right - 16;
  if (toggles != nullptr && right - left >= kTogglesFrom) {
    const TextStyle label = TextStyle::ui(11.5f, 1);
    const auto toggle = [&](std::string_view text_label, bool on) {
      const float width = text.width(text_label, label) + 16;
      const Rect r{counts_right - width, top + 6, counts_right, bar.bottom - 6};
      if (on) scene.fill_rounded_rect(r, 6, palette.accent_color);
      else host::ui::paint_card(scene, theme, r, 6, palette.background_color);
      text.draw_in(scene, text_label, r, label, on ? palette.text_on(palette.accent_color) : palette.muted_color, host::ui::Align::Center);
      counts_right = r.left - 6;
      return r;
    };
    out.ignore_whitespace = toggle("Ignore whitespace", toggles->ignore_whitespace);
    out.wrap_lines = toggle("Wrap", toggles->wrap_lines);
    out.show_whitespace = toggle("Whitespace", toggles->show_whitespace);
    counts_right -= 6;
  }

  const TextStyle counts_style = TextStyle::mono(12);
  const std::string counts = fmt::format("+{}  \u2212{}", diff::additions(*diff), diff::deletions(*diff));
  const float counts_left = counts_right - text.width(counts, counts_style);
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

// Changed words inside a changed line: the status colour, stronger than the
// line's own tint so that it reads against it, yet light enough that code in
// any syntax colour keeps its contrast on it; the light palette's status
// colours are darker and need the fainter of the two.
float word_tint(const host::ui::Palette& p) { return (p.dark ? 40.0f : 28.0f) / 255.0f; }
// Lines longer than this many bytes wrap by their count of characters
// instead of being measured: the measuring would cost more than a frame.
constexpr std::size_t kMeasuredWrap = 4096;

constexpr std::string_view kContinuation = "\u21AA";  // ↪

// The characters char_stops finds, without listing them.
std::size_t char_count(std::string_view s) {
  if (s.empty()) return 0;
  return 1 + static_cast<std::size_t>(std::ranges::count_if(
                 s.substr(1), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

bool plain_ascii(std::string_view s) {
  return std::ranges::all_of(s, [](char c) { return static_cast<unsigned char>(c) < 0x80 && c != '\t'; });
}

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
  float advance = 0;  // of one code character, measured when lines wrap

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

  [[nodiscard]] static bool wraps(const DiffLine& line) {
    return line.kind == DiffLineKind::Added || line.kind == DiffLineKind::Removed ||
           line.kind == DiffLineKind::Context;
  }

  // Byte offsets where the rows of a wrapped line start, the first at 0: as
  // many characters on each row as fit in `room`, at least one.
  [[nodiscard]] std::vector<std::size_t> wrap_starts(std::string_view line, float room) const {
    std::vector<std::size_t> starts{0};
    if (!options.wrap_lines || line.empty()) return starts;
    if (plain_ascii(line) || line.size() > kMeasuredWrap) {
      const std::vector<std::size_t> stops = char_stops(line);
      const std::size_t chars = stops.size() - 1;
      const auto per_row = static_cast<std::size_t>(std::max(1.0f, std::floor(room / std::max(advance, 0.01f))));
      for (std::size_t k = per_row; k < chars; k += per_row) starts.push_back(stops[k]);
      return starts;
    }
    const std::vector<std::size_t> stops = char_stops(line);
    std::size_t from = 0;  // index into stops
    while (text.width(line.substr(stops[from]), kCodeStyle) > room) {
      // The longest run from `from` that fits, by bisection; one character
      // even when it does not.
      std::size_t lo = from + 1, hi = stops.size() - 1;
      while (lo + 1 < hi) {
        const std::size_t mid = (lo + hi) / 2;
        if (text.width(line.substr(stops[from], stops[mid] - stops[from]), kCodeStyle) <= room) lo = mid;
        else hi = mid;
      }
      from = lo;
      starts.push_back(stops[from]);
    }
    return starts;
  }

  [[nodiscard]] std::size_t row_count(const DiffLine& line, float room) const {
    if (!options.wrap_lines || !wraps(line)) return 1;
    if (plain_ascii(line.text) || line.text.size() > kMeasuredWrap) {
      // Counted, not measured: every frame asks this of every line.
      const std::size_t chars = char_count(line.text);
      const auto per_row = static_cast<std::size_t>(std::max(1.0f, std::floor(room / std::max(advance, 0.01f))));
      return std::max<std::size_t>(1, (chars + per_row - 1) / per_row);
    }
    return wrap_starts(line.text, room).size();
  }

  [[nodiscard]] float unified_room() const { return body.right - (body.left + m.text_x + 14) - m.pad; }
  [[nodiscard]] float split_room(float half_left, float half_right) const {
    return half_right - (half_left + m.old_column + m.pad + 10) - m.pad;
  }

  // The other line of a changed pair and the spans of this one that differ
  // from it.
  [[nodiscard]] std::vector<diff::Span> changed_words(std::size_t index) const {
    const DiffLine& line = diff.lines[index];
    if (line.kind != DiffLineKind::Added && line.kind != DiffLineKind::Removed) return {};
    const auto partner = diff::facing_line(diff, index);
    if (!partner) return {};
    const bool removed = line.kind == DiffLineKind::Removed;
    const auto spans = removed ? diff::changed_spans(line.text, diff.lines[*partner].text)
                               : diff::changed_spans(diff.lines[*partner].text, line.text);
    if (!spans) return {};
    return removed ? spans->removed : spans->added;
  }

  // The x of byte offset `at` of `line` drawn from `x0`.
  [[nodiscard]] float x_at(std::string_view line, float x0, std::size_t at) const {
    return at == 0 ? x0 : x0 + text.width(line.substr(0, at), kCodeStyle);
  }

  void whitespace_marks(std::string_view line, float x0, float y, float top, float bottom) {
    const auto& p = palette();
    const float clip_right = scene.clip().right;
    const std::size_t trailing = trim_end(line).size();
    // Markers are asked for, so they read as well as line numbers do.
    const Color mark = p.muted_color;
    std::size_t i = 0;
    while (i < line.size()) {
      if (line[i] != ' ' && line[i] != '\t') {
        ++i;
        continue;
      }
      float x = x_at(line, x0, i);
      if (x >= clip_right) return;
      for (; i < line.size() && (line[i] == ' ' || line[i] == '\t'); ++i) {
        const float next = x_at(line, x0, i + 1);
        if (i >= trailing) scene.fill_rect({x, top, next, bottom}, p.removed_color.with_alpha(word_tint(p)));
        if (line[i] == ' ') {
          const float w = text.width("\u00B7", kCodeStyle);
          text.draw(scene, "\u00B7", {(x + next - w) / 2, y}, kCodeStyle, mark);
        } else {
          text.draw(scene, "\u2192", {x, y}, kCodeStyle, mark);
        }
        x = next;
      }
    }
  }

  // The code of line `index`, every row of it, from `tx` within
  // [`tx`, `right`) and from `top` down: changed words, the code, then the
  // white space marks; rows after the first start with the continuation mark
  // at `mark_x`.
  void code(std::size_t index, float tx, float right, float top, float mark_x, std::string_view language) {
    const DiffLine& line = diff.lines[index];
    const auto& p = palette();
    const float room = right - tx;
    const std::vector<std::size_t> starts = wrap_starts(line.text, room);
    const std::vector<diff::Span> words = changed_words(index);
    const Color word_color =
        (line.kind == DiffLineKind::Added ? p.added_color : p.removed_color).with_alpha(word_tint(p));
    for (std::size_t r = 0; r < starts.size(); ++r) {
      const float row_top = top + static_cast<float>(r) * m.row_height;
      const Rect row{tx, row_top, std::max(right + m.pad, tx + 1), row_top + m.row_height};
      if (row.bottom <= visible.top || row.top >= visible.bottom) continue;
      if (r > 0) text.draw(scene, kContinuation, {mark_x, row_top + m.text_dy}, kCodeStyle, p.muted_color);
      // A continued row shows the line moved left by what the rows before
      // it hold, clipped to the row: the highlighting sees the whole line.
      const float x0 = tx - (r == 0 ? 0.0f : x_at(line.text, 0, starts[r]));
      const bool clipped = starts.size() > 1;
      std::optional<host::ui::ClipGuard> clip;
      if (clipped) clip.emplace(scene, row);
      for (const diff::Span& span : words)
        scene.fill_rect({x_at(line.text, x0, span.begin), row.top, x_at(line.text, x0, span.end), row.bottom},
                        word_color);
      draw_code_text(scene, text, p, line.text, {x0, row.top + m.text_dy}, language, highlight(), options.code_lines);
      if (options.show_whitespace) whitespace_marks(line.text, x0, row.top + m.text_dy, row.top, row.bottom);
    }
  }

  // The stage and discard buttons of a hunk header row; returns the left edge
  // of the leftmost button drawn.
  float hunk_buttons(std::size_t hunk, const Rect& row) {
    const auto& metrics = theme.metrics;
    const bool staged = state.area == repo::ChangeArea::Staged;
    const bool hovered = state.hovered_hunk == hunk;
    const bool armed = state.armed_hunk == hunk;
    // Chosen lines take the hunk's buttons over: they act on the lines.
    const bool lines = state.picked && state.picked->hunk == hunk;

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
      if (!shown.empty()) out.hunk_buttons.push_back({hunk, shown, which, lines});
      return b.rect.left;
    };

    const std::string_view stage_label =
        lines ? (staged ? "Unstage lines" : "Stage lines") : (staged ? "Unstage hunk" : "Stage hunk");
    const std::string_view discard_label = armed ? "Discard?" : lines ? "Discard lines" : "Discard";
    float leftmost =
        paint(stage_label, hovered ? ButtonStyle::Primary : ButtonStyle::Plain, body.right - metrics.inset, 0);
    if (!staged)
      leftmost = paint(discard_label, armed || hovered ? ButtonStyle::Warning : ButtonStyle::Quiet,
                       leftmost - metrics.inset, 1);
    return leftmost;
  }

  // A chosen line is tinted in the accent colour with a bar at its left
  // edge; the line cursor is outlined, whatever the line is.
  void picked_marks(std::size_t i, const DiffLine& line, const Rect& row, bool changed) {
    const LinePick& pick = *state.picked;
    const Color accent = palette().accent_color;
    if (changed && line.hunk == pick.hunk && i >= pick.first && i <= pick.last) {
      scene.fill_rect(row, accent.with_alpha(kLineTint));
      scene.fill_rect({row.left, row.top, row.left + 3, row.bottom}, accent);
    }
    if (i == pick.cursor) {
      const Rect r{row.left + 0.5f, row.top + 0.5f, row.right - 0.5f, row.bottom - 0.5f};
      scene.line({r.left, r.top}, {r.right, r.top}, accent);
      scene.line({r.left, r.bottom}, {r.right, r.bottom}, accent);
      scene.line({r.left, r.top}, {r.left, r.bottom}, accent);
      scene.line({r.right, r.top}, {r.right, r.bottom}, accent);
    }
  }

  // Line `i` in the entry `row`, as tall as its wrapped rows.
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
    const bool changed = line.kind == DiffLineKind::Added || line.kind == DiffLineKind::Removed;
    const float divider_x = x0 + m.text_x - m.pad;
    if (changed && state.lines_pickable) {
      const Rect shown = row.intersected(visible);
      if (!shown.empty())
        out.lines.push_back({i, line.hunk, shown, Rect{row.left, row.top, divider_x, row.bottom}.intersected(visible)});
    }
    if (state.picked) picked_marks(i, line, row, changed);

    float header_limit = host::ui::kUnbounded;
    if (line.kind == DiffLineKind::HunkHeader && !options.whitespace_ignored && !options.read_only && line.hunk < diff.hunks.size() &&
        std::find(hunks_with_buttons.begin(), hunks_with_buttons.end(), line.hunk) == hunks_with_buttons.end()) {
      hunks_with_buttons.push_back(line.hunk);
      header_limit = hunk_buttons(line.hunk, row) - theme.metrics.inset;
    }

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
        code(i, tx + 14, tx + 14 + unified_room(), row.top, tx, diff.language);
        break;
    }
  }

  void split_half(std::size_t index, const Rect& half, bool left_side) {
    const DiffLine& line = diff.lines[index];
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
    // Each side's text stays in its half: a long line on the left would
    // otherwise run over the right side's numbers and code.
    const host::ui::ClipGuard clip(scene, half);
    const float y = half.top + m.text_dy;
    const float number_right = half.left + m.old_column + m.pad;
    number(left_side ? line.old_line : line.new_line, number_right, y);
    const float tx = number_right + 10;
    switch (line.kind) {
      case DiffLineKind::HunkHeader: text.draw(scene, line.text, {tx, y}, kCodeStyle, p.renamed_color); break;
      case DiffLineKind::Meta: text.draw(scene, line.text, {tx, y}, kCodeStyle, p.muted_color); break;
      default: code(index, tx, tx + split_room(half.left, half.right), half.top, number_right - advance, "text"); break;
    }
  }

  [[nodiscard]] std::size_t split_rows(const diff::SplitRow& row, float mid) const {
    if (!options.wrap_lines) return 1;
    std::size_t n = 1;
    if (row.left) n = std::max(n, row_count(diff.lines[*row.left], split_room(body.left, mid)));
    if (row.right) n = std::max(n, row_count(diff.lines[*row.right], split_room(mid, body.right)));
    return n;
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
  out.extent.viewport = body;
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
  if (options.whitespace_ignored && diff->hunks.empty()) {
    empty_state("Only white space changed");
    return out;
  }
  if (diff->lines.empty()) {
    empty_state("No changes to display");
    return out;
  }

  const host::ui::ClipGuard clip_layer(scene, body);
  const Rect visible = body.intersected(scene.clip());
  const float advance = options.wrap_lines ? text.width("0", kCodeStyle) : 0.0f;
  BodyPainter painter{scene, text, theme, *diff, options, state, m, body, visible, out, advance};
  const float mid = (body.left + body.right) / 2;

  // How tall everything is comes first: the offset painted is the one asked
  // for, held within what there is to show.
  std::size_t rows = 0;
  // The first row and the row count of the line to bring into view.
  std::optional<std::pair<std::size_t, std::size_t>> reveal;
  if (options.side_by_side) {
    diff::for_each_split_row(*diff, [&](const diff::SplitRow& row) { rows += painter.split_rows(row, mid); });
  } else if (options.wrap_lines) {
    const float room = painter.unified_room();
    for (std::size_t line = 0; line < diff->lines.size(); ++line) {
      const std::size_t n = painter.row_count(diff->lines[line], room);
      if (state.reveal_line == line) reveal = {rows, n};
      rows += n;
    }
  } else {
    rows = diff->lines.size();
    if (state.reveal_line && *state.reveal_line < rows) reveal = {*state.reveal_line, 1};
  }
  out.content_height = static_cast<float>(rows) * m.row_height;
  float wanted = state.scroll;
  if (reveal) {
    const float top = static_cast<float>(reveal->first) * m.row_height;
    const float bottom = static_cast<float>(reveal->first + reveal->second) * m.row_height;
    if (bottom > wanted + body.height()) wanted = bottom - body.height();
    if (top < wanted) wanted = top;
  }
  const float scroll = std::clamp(wanted, 0.0f, scroll_limit(out.content_height, body.height()));
  out.scroll = scroll;
  const float base = body.top - scroll;
  const auto row_rect = [&](std::size_t i, std::size_t n, float left, float right) {
    const float top = base + static_cast<float>(i) * m.row_height;
    return Rect{left, top, right, top + static_cast<float>(n) * m.row_height};
  };

  if (options.side_by_side) {
    // The rows are paired on the way instead of listed: a frame shows a few
    // dozen of them, and a list of all would be built and freed every frame.
    // The range is the one for every row there could be; rows past the last
    // never come.
    const auto [first, end] = visible_rows(rows, base, m.row_height, visible);
    std::size_t i = 0;
    diff::for_each_split_row(*diff, [&](const diff::SplitRow& row) {
      const std::size_t n = painter.split_rows(row, mid);
      if (i + n > first && i < end) {
        if (row.left) painter.split_half(*row.left, row_rect(i, n, body.left, mid), true);
        if (row.right) painter.split_half(*row.right, row_rect(i, n, mid, body.right), false);
      }
      i += n;
      return i < end;
    });
    // Over the rows, so that no half's background covers it.
    scene.line({mid, body.top}, {mid, body.bottom}, palette.divider_color);
  } else if (options.wrap_lines) {
    std::vector<std::size_t> hunks_with_buttons;
    const float room = painter.unified_room();
    std::size_t i = 0;
    for (std::size_t line = 0; line < diff->lines.size(); ++line) {
      const std::size_t n = painter.row_count(diff->lines[line], room);
      const Rect rect = row_rect(i, n, body.left, body.right);
      if (rect.top >= visible.bottom) break;
      if (rect.intersects(visible)) painter.unified_row(line, rect, hunks_with_buttons);
      i += n;
    }
  } else {
    std::vector<std::size_t> hunks_with_buttons;
    const auto [first, end] = visible_rows(diff->lines.size(), base, m.row_height, visible);
    for (std::size_t i = first; i < end; ++i)
      painter.unified_row(i, row_rect(i, 1, body.left, body.right), hunks_with_buttons);
  }
  out.extent = paint_scrollbar(scene, theme, body, out.content_height, scroll);
  return out;
}

}  // namespace draw
