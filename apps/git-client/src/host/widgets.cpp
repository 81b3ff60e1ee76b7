/*
 * Paints widgets that keep no state between frames, from what the caller passes: buttons, whose
 * colours look_of picks from style and state, cards, focus rings and avatars whose initials and
 * colour come from a name. A per-thread frame counter keeps the host painting while widgets
 * animate: requests raise it, and each painted frame lowers it by one.
 */
#include "host/widgets.hpp"

#include <algorithm>

#include "host/app.hpp"
#include "host/text_boundaries.hpp"

namespace host::ui {

namespace {

// Frames still owed to animating widgets. It is thread_local, so each user-interface thread counts
// its own.
thread_local int t_widget_frames = 0;

struct ButtonLook {
  Color fill;
  Color label;
  bool outline = false;
};

ButtonLook look_of(const Palette& p, const Button& b) {
  ButtonLook look;
  // Primary darkens 22% while active and lightens 12% on hover. Warning lightens on hover. Quiet
  // has no fill until hovered or active. Plain, and any other value, gets a lift fill and an
  // outline.
  switch (b.style) {
    case ButtonStyle::Primary:
      look.fill = b.active ? p.accent_color.mix(Color::black(), 0.22f) : p.accent_color;
      if (b.hovered && !b.active) look.fill = p.accent_color.mix(Color::white(), 0.12f);
      look.label = p.text_on(p.accent_color);
      break;
    case ButtonStyle::Warning:
      look.fill = b.hovered ? p.removed_color.mix(Color::white(), 0.10f) : p.removed_color;
      look.label = p.text_on(p.removed_color);
      break;
    case ButtonStyle::Quiet:
      look.fill = b.hovered || b.active ? p.lift(0.5f) : Color{0, 0, 0, 0};
      look.label = b.active ? p.accent_color : p.muted_color;
      break;
    case ButtonStyle::Plain:
    default:
      look.fill = b.active ? p.accent_color.with_alpha(0.22f) : p.lift(b.hovered ? 0.95f : 0.72f);
      look.label = b.active ? p.accent_color : p.text_color;
      look.outline = true;
      break;
  }
  // A disabled button keeps its style's fill at a fifth of its opacity and always takes the muted
  // label.
  if (!b.enabled) {
    look.fill = look.fill.with_alpha(look.fill.a * 0.2f);
    look.label = p.muted_color;
  }
  return look;
}

}  // namespace

void paint_button(Scene& scene, TextRenderer& text, const Theme& theme, const Button& button) {
  const Palette& p = theme.palette;
  const ButtonLook look = look_of(p, button);
  if (look.fill.a > 0) scene.fill_rounded_rect(button.rect, button.radius, look.fill);
  if (look.outline || button.active) {
    const Color edge = button.active ? p.accent_color.with_alpha(button.enabled ? 0.9f : 0.4f) : p.edge(p.lift(0.72f));
    // The 1-wide stroke is inset by half a pixel so it lies wholly inside the rectangle. The
    // radius shrinks to match and never goes below zero.
    scene.stroke_path(Path::rounded_rect(button.rect.inset(0.5f), std::max(0.0f, button.radius - 0.5f)), 1, edge);
  }
  // Side padding is at most 8 and narrows with the button: a 30-wide button keeps 5 on each side.
  const float side = std::min(8.0f, button.rect.width() / 6);
  text.draw_in(scene, button.label, button.rect.inset(side, 0), button.label_style, look.label, Align::Center);
}

void paint_card(Scene& scene, const Theme& theme, const Rect& rect, float radius, const Color& fill) {
  if (rect.empty()) return;
  scene.fill_rounded_rect(rect, radius, fill);
  scene.stroke_path(Path::rounded_rect(rect.inset(0.5f), std::max(0.0f, radius - 0.5f)), 1, theme.palette.edge(fill));
}

void paint_focus_ring(Scene& scene, const Theme& theme, const Rect& rect, float radius) {
  // Rectangles under 6 across are skipped. Otherwise the 2-wide stroke on a path inset by 2 covers
  // from 1 to 3 inside the edge.
  if (rect.width() < 6 || rect.height() < 6) return;
  scene.stroke_path(Path::rounded_rect(rect.inset(2), std::max(0.0f, radius - 2)), 2, theme.palette.accent_color);
}

namespace {

// The first character of a word, upper-cased where a simple mapping exists
// (ASCII and the Latin-1 letters); other scripts are shown as written.
std::string initial_of(std::string_view word) {
  std::string c(word.substr(0, next_char(word, 0)));
  if (c.size() == 1 && c[0] >= 'a' && c[0] <= 'z') {
    c[0] = static_cast<char>(c[0] - 'a' + 'A');
  } else if (c.size() >= 2 && static_cast<unsigned char>(c[0]) == 0xC3) {
    const auto second = static_cast<unsigned char>(c[1]);
    // In a two-byte UTF-8 sequence led by 0xC3, the Latin-1 lower-case letters sit 0x20 above
    // their capitals in the second byte, so the subtraction upper-cases them.
    if (second >= 0xA0 && second <= 0xBE && second != 0xB7) c[1] = static_cast<char>(second - 0x20);
  }
  return c;
}

bool starts_with_letter_or_digit(std::string_view word) {
  const auto c = static_cast<unsigned char>(word.front());
  if (c >= 0x80) return true;  // any non-ASCII character: letters of other scripts
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

}  // namespace

std::string initials_for_name(std::string_view name) {
  std::vector<std::string_view> words;
  std::size_t pos = 0;
  // Words are split on spaces, tabs and newlines only. "Ada (Lovelace)" gives "Ada" and
  // "Lovelace)" once the parenthesis is stripped, and a word made only of punctuation, such as
  // "-", is dropped.
  while (pos < name.size()) {
    while (pos < name.size() && (name[pos] == ' ' || name[pos] == '\t' || name[pos] == '\n')) ++pos;
    std::size_t end = pos;
    while (end < name.size() && name[end] != ' ' && name[end] != '\t' && name[end] != '\n') ++end;
    if (end > pos) {
      std::string_view word = name.substr(pos, end - pos);
      // Skip leading punctuation such as quotes or parentheses.
      while (!word.empty() && !starts_with_letter_or_digit(word)) word.remove_prefix(1);
      if (!word.empty()) words.push_back(word);
    }
    pos = end;
  }
  if (words.empty()) return "?";
  std::string out = initial_of(words.front());
  // One word gives one initial. With more words, the middle ones are ignored: "ada king lovelace"
  // gives "AL".
  if (words.size() > 1) out += initial_of(words.back());
  return out;
}

const Color& avatar_color(const Palette& palette, std::string_view name) {
  // FNV-1a: stable across runs and platforms, unlike std::hash.
  std::uint64_t h = 1469598103934665603ull;
  for (unsigned char c : name) {
    h ^= c;
    h *= 1099511628211ull;
  }
  // The hash is reduced modulo the six categorical colours, so the same bytes always pick the same
  // slot in either palette.
  return palette.categorical_color(static_cast<std::size_t>(h % palette.categorical.size()));
}

void paint_avatar(Scene& scene, TextRenderer& text, const Theme& theme, Point top_left, float diameter,
                  std::string_view initials, const Color& fill) {
  const float r = diameter / 2;
  scene.fill_circle({top_left.x + r, top_left.y + r}, r, fill);
  const TextStyle style = TextStyle::ui(std::max(7.0f, diameter * 0.4f), 2);
  text.draw_in(scene, initials, Rect::from_xywh(top_left.x, top_left.y, diameter, diameter), style,
               theme.palette.text_on(fill), Align::Center);
}

// Takes the larger of the pending and requested counts rather than their sum: asking for 3 and
// then 5 leaves 5 frames, not 8.
void request_widget_frames(int frames) { t_widget_frames = std::max(t_widget_frames, frames); }
bool widgets_want_frame() { return t_widget_frames > 0; }
void widget_frame_painted() {
  if (t_widget_frames > 0) --t_widget_frames;
}

}  // namespace host::ui

namespace host::app {

bool Application::wants_another_frame() const { return ui::widgets_want_frame(); }

}  // namespace host::app
