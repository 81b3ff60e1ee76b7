/*
 * Lays out, paints and drives a popup menu of entries and separators. place must run first: it
 * sizes the menu from its labels, positions it beside an anchor inside the window and builds one
 * row rectangle per entry, which painting, hit testing and entry_rect read. Keys, pointer presses
 * and accessibility presses all go through activate, which chooses an entry or, for one with a
 * question, first shows the question in its row and chooses only on a second activation.
 * highlighted_ and asking_ are the state these paths share.
 */
#include "host/popup_menu.hpp"

#include <algorithm>

#include "host/widgets.hpp"

namespace host::ui {

namespace {

// Layout in window units: a menu of two rows and one separator is 2*4 + 26 + 26 + 9 = 69 tall.
constexpr float kRowHeight = 26;
constexpr float kSeparatorHeight = 9;
constexpr float kPad = 4;
constexpr float kLabelInset = 12;
constexpr float kMinWidth = 160;
constexpr float kRadius = 8;

TextStyle label_style() { return TextStyle::ui(12.5f); }

}  // namespace

PopupMenu::PopupMenu(std::string id, std::string name, std::vector<MenuEntry> entries)
    : id_(std::move(id)), name_(std::move(name)), entries_(std::move(entries)) {}

std::string_view PopupMenu::shown_label(std::size_t index) const {
  const MenuEntry& entry = entries_.at(index);
  return asking_ == index ? std::string_view(entry.question) : std::string_view(entry.label);
}

bool PopupMenu::is_entry(std::size_t index) const {
  // Also needs rows_, so before place every index reads as no entry and entry_rect gives an empty
  // rect.
  return index < entries_.size() && index < rows_.size() && !entries_[index].separator;
}

bool PopupMenu::choosable(std::size_t index) const {
  return index < entries_.size() && entries_[index].enabled && !entries_[index].separator;
}

void PopupMenu::place(Point anchor, const Rect& window, TextRenderer& text) {
  float width = kMinWidth;
  float height = 2 * kPad;
  for (const MenuEntry& entry : entries_) {
    if (entry.separator) {
      height += kSeparatorHeight;
      continue;
    }
    height += kRowHeight;
    // Wide enough for the question too, so that asking does not resize it.
    const float label = std::max(text.width(entry.label, label_style()), text.width(entry.question, label_style()));
    // Each label gets its inset and the padding on both sides: a 150-wide label makes the menu 150
    // + 2*(12 + 4) = 182 wide; narrower labels keep the 160 minimum.
    width = std::max(width, label + 2 * (kLabelInset + kPad));
  }
  width = std::min(width, std::max(window.width(), 0.0f));
  // Right of and below the anchor where it fits, else on its other side,
  // else pushed against the window's far edge.
  float left = anchor.x;
  // With the window's right edge at 800, anchor x 700 and width 182, 882 overflows and 700 - 182 =
  // 518 fits, so the menu opens leftwards at 518.
  if (left + width > window.right) left = anchor.x - width >= window.left ? anchor.x - width : window.right - width;
  float top = anchor.y;
  if (top + height > window.bottom) top = anchor.y - height >= window.top ? anchor.y - height : window.bottom - height;
  // Height is not clamped, so a menu taller than the window starts at its top and runs past its
  // bottom.
  left = std::max(left, window.left);
  top = std::max(top, window.top);
  rect_ = Rect::from_xywh(left, top, width, height);

  rows_.clear();
  float y = top + kPad;
  for (const MenuEntry& entry : entries_) {
    const float h = entry.separator ? kSeparatorHeight : kRowHeight;
    // A separator keeps its band too: it is painted there.
    rows_.push_back(Rect{left + kPad, y, left + width - kPad, y + h});
    y += h;
  }
}

Rect PopupMenu::entry_rect(std::size_t index) const {
  return is_entry(index) ? rows_[index] : Rect{};
}

void PopupMenu::highlight_first() {
  highlighted_.reset();
  step(1);
}

void PopupMenu::step(int direction) {
  const auto n = static_cast<long>(entries_.size());
  if (n == 0) return;
  // From nothing highlighted, Down starts at the top and Up at the bottom;
  // past either end the highlight wraps round.
  long at = highlighted_ ? static_cast<long>(*highlighted_) : (direction > 0 ? -1 : n);
  for (long tries = 0; tries < n; ++tries) {
    // C++ % keeps the sign of a negative left side, hence adding n: stepping up from 0 in a
    // four-entry menu gives (-1 % 4 + 4) % 4 = 3. The loop is bounded to n tries, so with nothing
    // choosable the highlight stays as it was.
    at = ((at + direction) % n + n) % n;
    if (choosable(static_cast<std::size_t>(at))) {
      highlighted_ = static_cast<std::size_t>(at);
      return;
    }
  }
}

MenuOutcome PopupMenu::activate(std::size_t index) {
  if (!choosable(index)) return {};
  highlighted_ = index;
  // The first activation of an entry with a question only marks it as asking and returns an empty
  // outcome; activating the same entry again chooses it, and activating another question entry
  // moves asking_ there.
  if (!entries_[index].question.empty() && asking_ != index) {
    asking_ = index;
    return {};
  }
  return {MenuReply::Chosen, index};
}

MenuOutcome PopupMenu::handle_key(const KeyEvent& event) {
  switch (event.key) {
    case Key::Escape: return {MenuReply::Closed};
    case Key::Down: step(1); break;
    case Key::Up: step(-1); break;
    case Key::Home:
      highlighted_.reset();
      step(1);
      break;
    case Key::End:
      highlighted_.reset();
      step(-1);
      break;
    case Key::Enter:
      if (highlighted_) return activate(*highlighted_);
      break;
    // Leaving with Tab would put the keyboard somewhere the menu hides.
    case Key::Tab: return {MenuReply::Closed};
    default: break;
  }
  return {};
}

MenuOutcome PopupMenu::handle_pointer(const PointerEvent& event) {
  const bool inside = rect_.contains(event.position);
  std::optional<std::size_t> under;
  for (std::size_t i = 0; i < rows_.size(); ++i)
    if (choosable(i) && rows_[i].contains(event.position)) under = i;
  switch (event.kind) {
    case PointerEvent::Kind::Move:
      // Moving onto a gap or a disabled row keeps the previous highlight.
      if (under) highlighted_ = under;
      return {};
    case PointerEvent::Kind::Release: return {};
    case PointerEvent::Kind::Press:
      if (!inside) return {MenuReply::Closed};
      // A quick second press is the other half of a double click, not an
      // answer to the question the first one raised.
      if (under && !(event.quick_repeat && asking_ == under)) return activate(*under);
      return {};
  }
  return {};
}

void PopupMenu::paint(Scene& scene, TextRenderer& text, const Theme& theme) const {
  if (rect_.empty()) return;
  const Palette& p = theme.palette;
  // A soft shadow lifts the menu off the surfaces it covers.
  scene.fill_rounded_rect(Rect{rect_.left + 1, rect_.top + 3, rect_.right + 1, rect_.bottom + 4}, kRadius + 1,
                          Color::black().with_alpha(p.dark ? 0.45f : 0.16f));
  paint_card(scene, theme, rect_, kRadius, p.surface_color);
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    const MenuEntry& entry = entries_[i];
    if (entry.separator) {
      const float y = rows_[i].top + kSeparatorHeight / 2;
      scene.line({rect_.left + kPad + 6, y}, {rect_.right - kPad - 6, y}, p.lift(0.35f));
      continue;
    }
    const Rect& row = rows_[i];
    const bool lit = highlighted_ == i && entry.enabled;
    const bool asks = asking_ == i;
    Color label = entry.enabled ? p.text_color : p.muted_color;
    if (lit) {
      // A row asking its question is marked with the removal colour: as its fill when highlighted,
      // as its label colour otherwise.
      const Color& fill = asks ? p.removed_color : p.accent_color;
      scene.fill_rounded_rect(row, 5, fill);
      label = p.text_on(fill);
    } else if (asks) {
      label = p.removed_color;
    }
    text.draw_in(scene, shown_label(i), row.inset(kLabelInset, 0), label_style(), label);
  }
}

a11y::AccessNode PopupMenu::accessibility() const {
  a11y::AccessNode menu;
  menu.id = id_;
  menu.name = name_;
  menu.role = a11y::Role::Menu;
  menu.bounds = rect_;
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    if (entries_[i].separator) continue;
    a11y::AccessNode item;
    // Item ids carry the index into entries_, separators included: Copy, a separator and Delete
    // under id "m" give "m:0" and "m:2".
    item.id = id_ + ":" + std::to_string(i);
    item.name = std::string(shown_label(i));
    item.description = entries_[i].enabled ? "" : "unavailable";
    item.role = a11y::Role::MenuItem;
    item.bounds = entry_rect(i);
    item.selected = highlighted_ == i;
    menu.children.push_back(std::move(item));
  }
  return menu;
}

std::optional<MenuOutcome> PopupMenu::perform_action(std::string_view id, const a11y::AccessAction& action) {
  // Needs "<id>:" and at least one more character, all digits, read as the entry index: "m:2"
  // gives 2, while "m:2x" is refused.
  if (!id.starts_with(id_) || id.size() < id_.size() + 2 || id[id_.size()] != ':') return std::nullopt;
  if (!a11y::is_press(action)) return std::nullopt;
  std::size_t index = 0;
  for (const char c : id.substr(id_.size() + 1)) {
    if (c < '0' || c > '9') return std::nullopt;
    index = index * 10 + static_cast<std::size_t>(c - '0');
  }
  if (!choosable(index)) return std::nullopt;
  // The optional is set whenever the index is choosable, even when activation only raised the
  // question and the outcome is empty.
  return activate(index);
}

}  // namespace host::ui
