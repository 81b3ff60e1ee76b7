/*
 * Builds and runs the prompt card. The constructor makes one TextInput per field and focuses the
 * first one with its text selected. place computes the card, each input's box and the two buttons
 * from fixed metrics. The handlers send keys, composition and pointer events either to the focused
 * input or to accept and cancel. paint, caret_rect and accessibility read the rectangles that
 * place left behind, so paint draws nothing until place has set a non-empty card.
 */
#include "host/prompt.hpp"

#include <algorithm>

#include "host/widgets.hpp"

namespace host::ui {

namespace {

// Layout metrics in the window rectangle's units; every field row takes kLabelHeight + 4 +
// kInputHeight + kFieldGap = 60.
constexpr float kPad = 16;
constexpr float kTitleHeight = 20;
constexpr float kLabelHeight = 16;
constexpr float kInputHeight = 30;
constexpr float kFieldGap = 10;
constexpr float kButtonHeight = 30;
constexpr float kButtonWidth = 84;
constexpr float kMaxWidth = 360;

// True for empty text or text made only of spaces, tabs and newlines; a carriage return or any
// other character counts as content.
bool blank(std::string_view text) { return text.find_first_not_of(" \t\n") == std::string_view::npos; }

}  // namespace

Prompt::Prompt(std::string id, std::string title, std::vector<PromptField> fields, std::string ok_label)
    : id_(std::move(id)), title_(std::move(title)), fields_(std::move(fields)), ok_label_(std::move(ok_label)) {
  // fields_ and inputs_ end up the same length and in the same order, which can_accept and paint
  // rely on when indexing both with one i.
  inputs_.reserve(fields_.size());
  for (std::size_t i = 0; i < fields_.size(); ++i) {
    const PromptField& field = fields_[i];
    // The input's id is the prompt's id plus ".field:" and its index; perform_action finds fields
    // by matching this id through options().id.
    TextInput& input = inputs_.emplace_back(TextInputOptions{
        .id = id_ + ".field:" + std::to_string(i),
        .label = field.label,
        .placeholder = field.placeholder,
        .kind = field.kind,
    });
    input.set_text(field.initial);
  }
  // With no fields nothing holds focus, so keys other than Escape, Enter and Tab reach no input.
  if (!inputs_.empty()) {
    inputs_.front().focus();
    inputs_.front().select_all();
  }
}

std::vector<std::string> Prompt::values() const {
  std::vector<std::string> out;
  out.reserve(inputs_.size());
  for (const TextInput& input : inputs_) out.push_back(input.text());
  return out;
}

// Fields marked not required never block acceptance, whatever they hold.
bool Prompt::can_accept() const {
  for (std::size_t i = 0; i < inputs_.size(); ++i)
    if (fields_[i].required && blank(inputs_[i].text())) return false;
  return true;
}

// Returns the first focused input; focus_field keeps at most one focused.
std::optional<std::size_t> Prompt::focused_field() const {
  for (std::size_t i = 0; i < inputs_.size(); ++i)
    if (inputs_[i].focused()) return i;
  return std::nullopt;
}

// Every other input loses focus before at() is reached, so an out-of-range index throws with no
// field focused.
void Prompt::focus_field(std::size_t index) {
  for (std::size_t i = 0; i < inputs_.size(); ++i)
    if (i != index) inputs_[i].unfocus();
  inputs_.at(index).focus();
}

void Prompt::place(const Rect& window) {
  // Leaves a 16-unit margin on each side, capped at kMaxWidth: a 500-wide window gives 360, a
  // 300-wide one gives 268, and anything under 32 gives 0.
  const float width = std::min(kMaxWidth, std::max(window.width() - 32, 0.0f));
  // For one field: 2*16 + 20 + 8 + 60 + 30 = 150.
  const float height = 2 * kPad + kTitleHeight + 8 +
                       static_cast<float>(inputs_.size()) * (kLabelHeight + 4 + kInputHeight + kFieldGap) +
                       kButtonHeight;
  const float left = window.left + (window.width() - width) / 2;
  // The card sits a third of the spare height down, but never less than 16 below the window's top.
  // For a 600-high window and a 150-high card, top = window.top + 150.
  const float top = std::max(window.top + 16, window.top + (window.height() - height) / 3);
  rect_ = Rect::from_xywh(left, top, width, height);
  // Each step leaves a label row above the input box. paint draws each label at box.top - 4 -
  // kLabelHeight, so the two must change together.
  float y = top + kPad + kTitleHeight + 8;
  for (TextInput& input : inputs_) {
    y += kLabelHeight + 4;
    input.layout(Rect{left + kPad, y, rect_.right - kPad, y + kInputHeight});
    y += kInputHeight + kFieldGap;
  }
  // OK sits flush with the right padding and Cancel 8 units to its left, both on the bottom row.
  const float buttons_top = rect_.bottom - kPad - kButtonHeight;
  ok_ = Rect{rect_.right - kPad - kButtonWidth, buttons_top, rect_.right - kPad, buttons_top + kButtonHeight};
  cancel_ = Rect{ok_.left - 8 - kButtonWidth, buttons_top, ok_.left - 8, buttons_top + kButtonHeight};
}

PromptReply Prompt::handle_key(const KeyEvent& event, Clipboard& clipboard) {
  switch (event.key) {
    case Key::Escape: return PromptReply::Cancelled;
    case Key::Enter: return accept();
    case Key::Tab: {
      if (inputs_.empty()) return PromptReply::Used;
      const std::size_t n = inputs_.size();
      // With nothing focused, Tab counts from field 0. Adding n before subtracting keeps the
      // unsigned index from wrapping: for n = 3 and at = 0, Shift+Tab gives 2 and Tab gives 1.
      const std::size_t at = focused_field().value_or(0);
      focus_field(event.modifiers.shift ? (at + n - 1) % n : (at + 1) % n);
      return PromptReply::Used;
    }
    default: break;
  }
  if (const auto at = focused_field()) inputs_[*at].handle_key(event, clipboard);
  // Keys the field has no use for go nowhere else while the prompt is open.
  return PromptReply::Used;
}

PromptReply Prompt::handle_compose(const ComposeEvent& event) {
  if (const auto at = focused_field()) inputs_[*at].handle_compose(event);
  return PromptReply::Used;
}

PromptReply Prompt::handle_pointer(const PointerEvent& event, TextRenderer& text) {
  using Kind = PointerEvent::Kind;
  // Moves and releases reach only the focused input, and only for the left button, so a drag keeps
  // extending the selection that a press started.
  if (event.kind != Kind::Press) {
    if (const auto at = focused_field(); at && event.button == PointerButton::Left)
      inputs_[*at].handle_drag(event, text);
    return PromptReply::Used;
  }
  if (event.button != PointerButton::Left) return PromptReply::Used;
  // accept returns Used while a required field is blank, so a press on OK then leaves the prompt
  // open.
  if (ok_.contains(event.position)) return accept();
  if (cancel_.contains(event.position)) return PromptReply::Cancelled;
  for (std::size_t i = 0; i < inputs_.size(); ++i)
    if (inputs_[i].rect().contains(event.position)) {
      focus_field(i);
      inputs_[i].handle_press(event, text);
      return PromptReply::Used;
    }
  // A press on the card's background or outside it is swallowed.
  return PromptReply::Used;
}

void Prompt::paint(Scene& scene, TextRenderer& text, const Theme& theme) {
  if (rect_.empty()) return;
  const Palette& p = theme.palette;
  // The shadow sits a few units below the card and is darker on dark palettes.
  scene.fill_rounded_rect(Rect{rect_.left + 1, rect_.top + 4, rect_.right + 1, rect_.bottom + 6}, 12,
                          Color::black().with_alpha(p.dark ? 0.45f : 0.16f));
  paint_card(scene, theme, rect_, 10, p.background_color);
  text.draw(scene, title_, {rect_.left + kPad, rect_.top + kPad}, TextStyle::ui(13.5f, 2), p.text_color,
            rect_.width() - 2 * kPad);
  for (std::size_t i = 0; i < inputs_.size(); ++i) {
    const Rect& box = inputs_[i].rect();
    text.draw(scene, fields_[i].label, {box.left, box.top - 4 - kLabelHeight}, TextStyle::ui(11.5f), p.muted_color,
              box.width());
    inputs_[i].paint(scene, text, theme);
  }
  paint_button(scene, text, theme, {.rect = cancel_, .label = "Cancel"});
  // OK is only painted disabled; presses and Enter still go through accept, which makes the same
  // can_accept check.
  paint_button(scene, text, theme,
               {.rect = ok_, .label = ok_label_, .style = ButtonStyle::Primary, .enabled = can_accept()});
}

std::optional<Rect> Prompt::caret_rect() const {
  if (const auto at = focused_field()) return inputs_[*at].caret_rect();
  return std::nullopt;
}

a11y::AccessNode Prompt::accessibility() const {
  a11y::AccessNode node;
  node.id = id_;
  node.name = title_;
  node.role = a11y::Role::Group;
  node.bounds = rect_;
  for (const TextInput& input : inputs_)
    if (auto field = input.accessibility()) node.children.push_back(std::move(*field));
  const auto button = [](std::string id, std::string name, const Rect& bounds) {
    a11y::AccessNode b;
    b.id = std::move(id);
    b.name = std::move(name);
    b.role = a11y::Role::Button;
    b.bounds = bounds;
    return b;
  };
  // Children come in this order: the fields, then Cancel, then OK.
  node.children.push_back(button(id_ + ".cancel", "Cancel", cancel_));
  node.children.push_back(button(id_ + ".ok", ok_label_, ok_));
  return node;
}

std::optional<PromptReply> Prompt::perform_action(std::string_view id, const a11y::AccessAction& action) {
  // A known button answers Ignored rather than nullopt for actions other than a press, so the
  // caller can tell the id belonged to the prompt.
  if (id == id_ + ".ok") return a11y::is_press(action) ? accept() : PromptReply::Ignored;
  if (id == id_ + ".cancel") return a11y::is_press(action) ? PromptReply::Cancelled : PromptReply::Ignored;
  for (std::size_t i = 0; i < inputs_.size(); ++i) {
    if (id != inputs_[i].options().id) continue;
    // Focus actions are handled here. Any other action goes to the input, and an action the input
    // refuses becomes Ignored.
    if (a11y::is_focus(action)) focus_field(i);
    else if (!inputs_[i].perform_action(action)) return PromptReply::Ignored;
    return PromptReply::Used;
  }
  return std::nullopt;
}

}  // namespace host::ui
