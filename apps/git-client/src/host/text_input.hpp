#pragma once

// A single-line editable text field: caret and selection, character, word and
// line movement, clipboard copy, cut and paste, input-method composition,
// placeholder and focus. The caller lays it out in a rectangle each frame,
// forwards the keys, compositions and presses it should get, and paints it.
//
// Positions are byte offsets into the UTF-8 text that always lie on character
// boundaries (a character with its combining marks is one step).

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
#include "host/theme.hpp"

namespace host::ui {

// What the field holds, for assistive technology and input methods. Editing
// is the same for every kind.
enum class InputKind : std::uint8_t {
  Text = 0,
  Name = 1,  // an identifier such as a branch name
  Email = 2,
  Number = 3,
  Search = 4,
  Url = 5,
  Path = 6,
};

struct TextInputOptions {
  std::string id{};
  std::string label{};
  std::string placeholder{};
  InputKind kind = InputKind::Text;
  // A field of several lines: Shift+Enter breaks the line, line breaks are
  // kept, Home and End go to the ends of the line and the vertical arrows
  // move between lines. It shows as many lines as its rectangle holds and
  // scrolls to keep the caret in view.
  bool multiline = false;
};

class TextInput {
public:
  explicit TextInput(TextInputOptions options = {});

  [[nodiscard]] const std::string& text() const { return text_; }
  // Replaces the text; the caret goes to its end and any composition ends.
  // Line breaks become spaces (unless the field is multiline), other control
  // characters are dropped.
  void set_text(std::string_view text);
  [[nodiscard]] const TextInputOptions& options() const { return options_; }

  [[nodiscard]] bool focused() const { return focused_; }
  void focus();
  // Losing focus ends a composition by keeping what was composed so far:
  // text the user saw in the field is never dropped.
  void unfocus();

  [[nodiscard]] std::size_t caret() const { return caret_; }
  [[nodiscard]] std::size_t anchor() const { return anchor_; }
  [[nodiscard]] bool has_selection() const { return caret_ != anchor_; }
  [[nodiscard]] std::string_view selected_text() const;
  // Moves the caret (snapped to a character boundary); `extend` keeps the
  // anchor, otherwise the selection collapses.
  void set_caret(std::size_t pos, bool extend = false);
  void select_all();
  // Inserts at the caret, replacing the selection; cleaned like set_text.
  // It can be undone, as every edit but set_text.
  void insert(std::string_view text);

  // Ctrl+Z and Ctrl+Shift+Z or Ctrl+Y. Typing, and deleting, in one run
  // without moving the caret are one step; a word typed after a space is a
  // step of its own. Each answers whether there was a step to take.
  bool undo();
  bool redo();

  [[nodiscard]] const std::string& preedit() const { return preedit_; }

  // Each answers whether the input used the event. Enter, Escape, Tab and the
  // vertical arrows are left to the caller, except in a multiline field
  // Shift+Enter and the arrows between its lines.
  bool handle_key(const KeyEvent& event, Clipboard& clipboard);
  bool handle_compose(const ComposeEvent& event);
  // A press inside the field places the caret (shift extends the selection, a
  // double click selects the word); a press outside is not used.
  bool handle_press(const PointerEvent& event, TextRenderer& text);
  // A move with the button held after a press in the field drags the selection.
  bool handle_drag(const PointerEvent& event, TextRenderer& text);

  void layout(const Rect& rect) { rect_ = rect; }
  [[nodiscard]] const Rect& rect() const { return rect_; }
  // The caret's rectangle from the last paint, for the input method.
  [[nodiscard]] const Rect& caret_rect() const { return caret_rect_; }

  void paint(Scene& scene, TextRenderer& text, const Theme& theme, const TextStyle& style = TextStyle::ui(13));

  // The field as assistive technology sees it: its id, label, text, caret and
  // focus, at the rectangle of the last layout. Nothing for a field without
  // an id, which has no stable name to be found by.
  [[nodiscard]] std::optional<a11y::AccessNode> accessibility() const;
  // Carries out an action asked of the field: focus, a new value (cleaned as
  // set_text) or a selection. A press is left to the caller, which knows what
  // pressing the field means; it answers false, as for anything not used.
  bool perform_action(const a11y::AccessAction& action);

private:
  [[nodiscard]] Rect text_box(TextRenderer& text, const TextStyle& style) const;
  [[nodiscard]] std::size_t position_at(Point at, TextRenderer& text) const;
  void paint_lines(Scene& scene, TextRenderer& text, const Theme& theme, const TextStyle& style, const Rect& box);
  // The caret on the line above (-1) or below (+1), at the same character
  // count from the line's start as far as that line reaches; nothing on the
  // first or the last line.
  [[nodiscard]] std::optional<std::size_t> vertical_step(int direction) const;
  void erase_selection();
  void move(std::size_t pos, bool extend);
  enum class EditKind : std::uint8_t { Typing, Deleting, Other };
  // Keeps the state before an edit of `kind` for undo, unless the edit goes
  // on the run of the previous one.
  void remember(EditKind kind, std::string_view typed = {});
  void insert_as(std::string_view text, EditKind kind);
  void erase_as(EditKind kind);

  struct EditState {
    std::string text;
    std::size_t caret = 0;
    std::size_t anchor = 0;
  };
  std::vector<EditState> undo_;
  std::vector<EditState> redo_;
  // The kind and the caret after the last edit, to continue its run.
  std::optional<EditKind> run_kind_;
  std::size_t run_caret_ = 0;

  TextInputOptions options_;
  std::string text_;
  std::size_t caret_ = 0;
  std::size_t anchor_ = 0;
  std::string preedit_;
  std::size_t preedit_cursor_ = 0;
  bool focused_ = false;
  bool dragging_ = false;
  Rect rect_;
  Rect caret_rect_;
  float scroll_ = 0;  // how far the text is shifted left to keep the caret in view
  std::size_t first_line_ = 0;  // of a multiline field, the first line shown
  TextStyle last_style_ = TextStyle::ui(13);
};

}  // namespace host::ui
