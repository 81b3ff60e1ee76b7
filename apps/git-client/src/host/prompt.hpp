#pragma once

// A small prompt over the window that asks for one or more texts: a title,
// one text input per field, and "OK" and "Cancel" buttons. While it is open
// it takes every key and press: Enter accepts (when every required field has
// more than white space), Escape cancels, Tab and Shift+Tab move between the
// fields, and a press outside it does nothing. It knows nothing of what the
// texts are for; the caller reads them once accepted.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/a11y.hpp"
#include "host/clipboard.hpp"
#include "host/events.hpp"
#include "host/scene.hpp"
#include "host/text.hpp"
#include "host/text_input.hpp"
#include "host/theme.hpp"

namespace host::ui {

struct PromptField {
  std::string label{};
  std::string placeholder{};
  std::string initial{};
  InputKind kind = InputKind::Text;
  bool required = true;
};

enum class PromptReply : std::uint8_t { Used, Ignored, Cancelled, Accepted };

class Prompt {
public:
  // `id` names the prompt's accessibility node; its fields are `id` + ".field:"
  // + index, its buttons `id` + ".ok" and `id` + ".cancel".
  Prompt(std::string id, std::string title, std::vector<PromptField> fields, std::string ok_label = "OK");

  [[nodiscard]] const std::string& title() const { return title_; }
  [[nodiscard]] std::size_t field_count() const { return inputs_.size(); }
  [[nodiscard]] TextInput& field(std::size_t index) { return inputs_.at(index); }
  [[nodiscard]] const TextInput& field(std::size_t index) const { return inputs_.at(index); }
  // Each field's text, as typed.
  [[nodiscard]] std::vector<std::string> values() const;
  // Every required field holds more than white space.
  [[nodiscard]] bool can_accept() const;
  [[nodiscard]] std::optional<std::size_t> focused_field() const;

  // Centres the prompt in `window`, as wide as it allows up to 360.
  void place(const Rect& window);
  [[nodiscard]] const Rect& rect() const { return rect_; }
  [[nodiscard]] const Rect& ok_rect() const { return ok_; }
  [[nodiscard]] const Rect& cancel_rect() const { return cancel_; }

  PromptReply handle_key(const KeyEvent& event, Clipboard& clipboard);
  PromptReply handle_compose(const ComposeEvent& event);
  PromptReply handle_pointer(const PointerEvent& event, TextRenderer& text);

  void paint(Scene& scene, TextRenderer& text, const Theme& theme);
  // Where the focused field's caret was painted, for the input method.
  [[nodiscard]] std::optional<Rect> caret_rect() const;

  [[nodiscard]] a11y::AccessNode accessibility() const;
  // Actions on the prompt's fields (focus, value, selection) and presses on
  // its buttons; nothing for identifiers that are not the prompt's.
  [[nodiscard]] std::optional<PromptReply> perform_action(std::string_view id, const a11y::AccessAction& action);

private:
  void focus_field(std::size_t index);
  [[nodiscard]] PromptReply accept() const { return can_accept() ? PromptReply::Accepted : PromptReply::Used; }

  std::string id_;
  std::string title_;
  std::vector<PromptField> fields_;
  std::vector<TextInput> inputs_;
  std::string ok_label_;
  Rect rect_;
  Rect ok_;
  Rect cancel_;
};

}  // namespace host::ui
