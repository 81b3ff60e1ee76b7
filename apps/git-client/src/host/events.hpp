#pragma once

// Input as the host delivers it to the application: keys with their text,
// input-method composition, pointer presses and moves, and scrolls. All
// positions are in logical pixels of the window's content.

#include <cstdint>
#include <optional>
#include <string>

#include "host/geometry.hpp"

namespace host::ui {

enum class Key : std::uint8_t {
  Other,      // a key with no name of ours; look at `letter` and `text`
  Enter,
  Escape,
  Tab,
  Backspace,
  Delete,
  Insert,
  Left,
  Right,
  Up,
  Down,
  Home,
  End,
  PageUp,
  PageDown,
  F5,
  F10,
  Menu,  // the keyboard's context-menu key
};

struct Modifiers {
  bool shift = false;
  bool control = false;
  bool alt = false;
  bool meta = false;
  friend bool operator==(const Modifiers&, const Modifiers&) = default;
};

struct KeyEvent {
  Key key = Key::Other;
  Modifiers modifiers{};
  // What the key types, as UTF-8 ("" for keys that type nothing). With
  // Control held this may be a control character; shortcuts use `letter`.
  std::string text{};
  // The key's Latin letter or digit in lower case ('a' for Ctrl+A on any
  // layout that has it), 0 for other keys.
  char letter = 0;
  bool repeat = false;
};

// Input-method composition. `commit` is final text to insert (it replaces the
// selection); `preedit` is the text still being composed, shown at the caret
// and replaced by the next event; an empty preedit ends the composition.
struct ComposeEvent {
  std::string commit{};
  std::string preedit{};
  int preedit_cursor = -1;  // byte offset of the caret inside preedit; -1: at its end
};

enum class PointerButton : std::uint8_t { None, Left, Right, Middle };

struct PointerEvent {
  enum class Kind : std::uint8_t { Press, Release, Move };
  Kind kind = Kind::Press;
  Point position{};
  PointerButton button = PointerButton::Left;  // None for moves without a button
  Modifiers modifiers{};
  int click_count = 1;  // 2 for a double click
  // A press that comes within the platform's double-click interval of the
  // press of the same button before it, wherever that was: the second press
  // of a double click (or a later one of a quicker run). A question that one
  // press has raised is not answered by such a press, which the user may not
  // have aimed after seeing the question.
  bool quick_repeat = false;
};

// One scroll step. Positive y moves towards the end of the content (the
// offset grows), positive x towards the right. A touchpad gives pixel deltas
// in device pixels (divide by `scale_factor` for logical pixels); a wheel
// gives line deltas.
struct ScrollEvent {
  Point position{};
  std::optional<Point> pixel_delta;
  Point line_delta{};
  float scale_factor = 1;
  Modifiers modifiers{};
};

}  // namespace host::ui
