/*
 * Drives single-line and multiline text inputs with key, composition and pointer events, and
 * checks the result through show(), which writes the value with the caret and selection inline.
 * Every test builds its own input and in-memory clipboard and passes the clipboard into each
 * handle_key call, so copy, cut and paste go through it. handle_key reports whether the input took
 * the key; keys it leaves alone, such as Enter, Escape, Tab and arrows past the first or last
 * line, are the caller's. Caret and anchor are byte offsets into the UTF-8 value, so a multi-byte
 * character takes more than one position. The pointer and painting tests rely on the fixed-advance
 * measurer and 10 pixels of padding inside the field.
 */
#include <gtest/gtest.h>

#include <functional>

#include "host/clipboard.hpp"
#include "host/scene.hpp"
#include "host/text.hpp"
#include "host/text_input.hpp"
#include "host/theme.hpp"

namespace {

using host::ui::ComposeEvent;
using host::ui::Key;
using host::ui::KeyEvent;
using host::ui::MemoryClipboard;
using host::ui::Modifiers;
using host::ui::TextInput;

KeyEvent key(Key k, Modifiers m = {}) { return {k, m, "", 0, false}; }
KeyEvent typed(std::string text) { return {Key::Other, {}, std::move(text), 0, false}; }
// The letter also goes in as the fourth field, beside a control-character text such as 0x01 for
// 'a', so shortcuts can be recognized without that text being typed.
KeyEvent ctrl(char letter) {
  // Qt delivers Ctrl+letter with a control character as its text.
  return {Key::Other, {.control = true}, std::string(1, static_cast<char>(letter - 'a' + 1)), letter, false};
}
constexpr Modifiers kShift{.shift = true};
constexpr Modifiers kCtrl{.control = true};
constexpr Modifiers kCtrlShift{.shift = true, .control = true};

// The field's text with "|" at the caret and "[" ... "]" around a selection.
std::string show(const TextInput& input) {
  std::string s = input.text();
  const auto a = std::min(input.caret(), input.anchor());
  const auto b = std::max(input.caret(), input.anchor());
  // With no selection only "|" is inserted at the caret.
  if (a == b) return s.insert(a, "|");
  // Inserting at the later offset first keeps offset a valid for the second insert; for example
  // caret 3 and anchor 1 in "abcd" give "a[bc|]d".
  s.insert(b, input.caret() == b ? "|]" : "]");
  s.insert(a, input.caret() == a ? "[|" : "[");
  return s;
}

TEST(TextInput, EditingKeys) {
  struct Case {
    const char* name;
    std::string start;
    std::size_t caret;
    std::vector<KeyEvent> keys;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"typing inserts at the caret", "ac", 1, {typed("b")}, "ab|c"},
      {"typing replaces the selection", "hello", 5, {key(Key::Home, kShift), typed("x")}, "x|"},
      {"left and right step over whole characters", "h\u00e9!", 1, {key(Key::Right)}, "h\u00e9|!"},
      {"left stops at the start", "ab", 0, {key(Key::Left)}, "|ab"},
      {"shift extends the selection", "abcd", 1, {key(Key::Right, kShift), key(Key::Right, kShift)}, "a[bc|]d"},
      {"left collapses a selection to its start", "abcd", 3, {key(Key::Left, kShift), key(Key::Left, kShift), key(Key::Left)}, "a|bcd"},
      {"right collapses a selection to its end", "abcd", 1, {key(Key::Right, kShift), key(Key::Right)}, "ab|cd"},
      {"control moves by words", "fix the bug", 0, {key(Key::Right, kCtrl), key(Key::Right, kCtrl)}, "fix the| bug"},
      {"control left moves to the word start", "fix the bug", 11, {key(Key::Left, kCtrl)}, "fix the |bug"},
      {"control shift selects a word", "fix the bug", 4, {key(Key::Right, kCtrlShift)}, "fix [the|] bug"},
      {"home and end go to the line ends", "abc", 1, {key(Key::End), typed("!"), key(Key::Home), typed("<")}, "<|abc!"},
      {"backspace deletes one character", "n\u00e9e", 3, {key(Key::Backspace)}, "n|e"},
      {"backspace at the start does nothing", "ab", 0, {key(Key::Backspace)}, "|ab"},
      {"delete removes the next character", "abc", 1, {key(Key::Delete)}, "a|c"},
      {"delete at the end does nothing", "ab", 2, {key(Key::Delete)}, "ab|"},
      {"control backspace deletes the word", "fix the bug", 11, {key(Key::Backspace, kCtrl)}, "fix the |"},
      {"control delete deletes the next word", "fix the bug", 3, {key(Key::Delete, kCtrl)}, "fix| bug"},
      {"backspace removes the selection only", "abcd", 1, {key(Key::Right, kShift), key(Key::Right, kShift), key(Key::Backspace)}, "a|d"},
      {"select all", "abc", 1, {ctrl('a')}, "[abc|]"},
      {"control characters are not typed", "ab", 2, {typed("\x01\x7f")}, "ab|"},
      {"an unknown shortcut types nothing", "ab", 2, {ctrl('q')}, "ab|"},
  };
  for (const auto& c : cases) {
    TextInput input;
    MemoryClipboard clipboard;
    input.set_text(c.start);
    input.set_caret(c.caret);
    for (const auto& k : c.keys) input.handle_key(k, clipboard);
    EXPECT_EQ(show(input), c.expected) << c.name;
  }
}

// Each row types, deletes or pastes, then presses undo and redo keys; the
// states are what the field shows after each press of Ctrl+Z / Ctrl+Y.
TEST(TextInput, UndoAndRedoGoByRunsOfEditing) {
  // Ctrl+Shift+Z acts as redo, as the "a space starts a new word" row shows.
  auto ctrl_shift = [](char letter) {
    KeyEvent e = ctrl(letter);
    e.modifiers.shift = true;
    return e;
  };
  struct Case {
    const char* name;
    std::vector<KeyEvent> edits;
    std::vector<KeyEvent> presses;
    std::vector<std::string> after_each;
  };
  // Traces: "fix" is one step, so the second undo has nothing left; " a b" undoes in two word
  // steps; after undoing "a" and typing "b", Ctrl+Y has nothing to redo.
  const std::vector<Case> cases = {
      {"a typed word is one step", {typed("f"), typed("i"), typed("x")}, {ctrl('z'), ctrl('z')}, {"start|", "start|"}},
      {"a space starts a new word",
       {typed(" "), typed("a"), typed(" "), typed("b")},
       {ctrl('z'), ctrl('z'), ctrl_shift('z')},
       {"start a|", "start|", "start a|"}},
      {"moving the caret ends the run",
       {typed("x"), key(Key::Home), typed("y")},
       {ctrl('z'), ctrl('z')},
       {"|startx", "start|"}},
      {"backspaces in a row are one step",
       {key(Key::Backspace), key(Key::Backspace), typed("!")},
       {ctrl('z'), ctrl('z'), ctrl('y'), ctrl('y')},
       {"sta|", "start|", "sta|", "sta!|"}},
      {"a paste is its own step",
       {typed("a"), ctrl('v'), typed("b")},
       {ctrl('z'), ctrl('z'), ctrl('z')},
       {"startaPASTE|", "starta|", "start|"}},
      {"typing after undo drops the redo steps",
       {typed("a"), ctrl('z'), typed("b")},
       {ctrl('y'), ctrl('z')},
       {"startb|", "start|"}},
  };
  for (const auto& c : cases) {
    TextInput input;
    MemoryClipboard clipboard;
    clipboard.set_text("PASTE");
    // set_text leaves the caret at the end, which is why every row starts from "start|".
    input.set_text("start");
    for (const auto& k : c.edits) input.handle_key(k, clipboard);
    for (std::size_t i = 0; i < c.presses.size(); ++i) {
      input.handle_key(c.presses[i], clipboard);
      EXPECT_EQ(show(input), c.after_each[i]) << c.name << ", press " << i + 1;
    }
  }
  // Text the program sets starts a new history.
  TextInput input;
  MemoryClipboard clipboard;
  input.handle_key(typed("old"), clipboard);
  input.set_text("");
  // undo() returns false because set_text dropped the history of "old".
  EXPECT_FALSE(input.undo());
  EXPECT_EQ(input.text(), "");
}

TEST(TextInput, MultilineFieldKeepsLinesAndMovesAcrossThem) {
  struct Case {
    const char* name;
    std::string start;
    std::size_t caret;
    std::vector<KeyEvent> keys;
    std::string expected;
  };
  // In "one\ntwo" offset 5 lies inside "two"; in "first\nab" offset 8 is column 2 and goes up to
  // "fi|rst", while offset 4 goes down to the end of the two-character line. The clipboard's
  // "\r\n" and lone "\r" both become "\n".
  const std::vector<Case> cases = {
      {"shift enter breaks the line", "ab", 1, {key(Key::Enter, kShift)}, "a\n|b"},
      {"home and end stay on the line", "one\ntwo", 5, {key(Key::End), typed("!"), key(Key::Home), typed("<")},
       "one\n<|two!"},
      {"up keeps the column", "first\nab", 8, {key(Key::Up)}, "fi|rst\nab"},
      {"down stops at a shorter line's end", "first\nab", 4, {key(Key::Down)}, "first\nab|"},
      {"shift down selects across the break", "ab\ncd", 1, {key(Key::Down, kShift)}, "a[b\nc|]d"},
      {"pasted breaks are kept, carriage returns too", "", 0, {ctrl('v')}, "x\ny\nz|"},
  };
  for (const auto& c : cases) {
    TextInput input({.multiline = true});
    MemoryClipboard clipboard;
    clipboard.set_text("x\r\ny\rz");
    input.set_text(c.start);
    input.set_caret(c.caret);
    for (const auto& k : c.keys) input.handle_key(k, clipboard);
    EXPECT_EQ(show(input), c.expected) << c.name;
  }
  // Plain Enter is the caller's, as are the arrows beyond the first and last line.
  TextInput input({.multiline = true});
  MemoryClipboard clipboard;
  input.set_text("a\nb");
  // Plain and Ctrl+Enter are refused, as is Down with the caret on the last line (set_text put it
  // at the end) and Up on the first; the value is unchanged.
  EXPECT_FALSE(input.handle_key(key(Key::Enter), clipboard));
  EXPECT_FALSE(input.handle_key(key(Key::Enter, kCtrl), clipboard));
  EXPECT_FALSE(input.handle_key(key(Key::Down), clipboard));
  input.set_caret(0);
  EXPECT_FALSE(input.handle_key(key(Key::Up), clipboard));
  EXPECT_EQ(input.text(), "a\nb");
}

TEST(TextInput, MultilineFieldShowsTheLinesItHoldsAroundTheCaret) {
  host::ui::FixedAdvanceText text;
  const auto theme = host::ui::Theme::dark();
  const float lh = text.line_height(host::ui::TextStyle::ui(13));
  TextInput input({.multiline = true});
  // Ten pixels of padding top and bottom leave room for three lines of lh = 13 × 1.25 = 16.25.
  input.layout({0, 0, 200, 20 + 3 * lh});  // three lines between the paddings
  input.focus();
  input.set_text("l1\nl2\nl3\nl4\nl5");
  host::ui::RecordingScene scene;
  input.paint(scene, text, theme);
  std::vector<std::string> drawn;
  for (const auto& item : scene.texts()) drawn.push_back(item.text);
  // The caret sits at the end, on l5, so the view scrolls to show l3 to l5, and the caret's top is
  // the padding plus two lines.
  EXPECT_EQ(drawn, (std::vector<std::string>{"l3", "l4", "l5"}));
  EXPECT_FLOAT_EQ(input.caret_rect().top, 10 + 2 * lh);

  // Back to the top line, the view follows; a press lands on the line under it.
  input.set_caret(0);
  scene.clear();
  input.paint(scene, text, theme);
  EXPECT_EQ(scene.texts().front().text, "l1");
  host::ui::PointerEvent press;
  press.kind = host::ui::PointerEvent::Kind::Press;
  press.button = host::ui::PointerButton::Left;
  // x is the padding plus two 6.5-wide characters and y is the middle of the second line, so the
  // caret lands after "l2".
  press.position = {10 + 13, 10 + 1.5f * lh};
  ASSERT_TRUE(input.handle_press(press, text));
  EXPECT_EQ(show(input), "l1\nl2|\nl3\nl4\nl5");
}

TEST(TextInput, LeavesSubmitAndNavigationKeysToTheCaller) {
  TextInput input;
  MemoryClipboard clipboard;
  input.set_text("abc");
  for (Key k : {Key::Enter, Key::Escape, Key::Tab, Key::Up, Key::Down, Key::PageUp, Key::PageDown})
    EXPECT_FALSE(input.handle_key(key(k), clipboard));
  EXPECT_EQ(show(input), "abc|");
}

TEST(TextInput, ClipboardCopyCutPaste) {
  TextInput input;
  MemoryClipboard clipboard;
  input.set_text("hello world");
  input.set_caret(0);
  // Ctrl+Shift+Right from 0 selects "hello".
  input.handle_key(key(Key::Right, kCtrlShift), clipboard);
  input.handle_key(ctrl('c'), clipboard);
  EXPECT_EQ(clipboard.text(), "hello");
  EXPECT_EQ(input.text(), "hello world");

  input.handle_key(ctrl('x'), clipboard);
  EXPECT_EQ(show(input), "| world");
  input.handle_key(key(Key::End), clipboard);
  input.handle_key(ctrl('v'), clipboard);
  EXPECT_EQ(show(input), " worldhello|");

  // Copy and cut with nothing selected leave the clipboard alone.
  input.handle_key(ctrl('c'), clipboard);
  input.handle_key(ctrl('x'), clipboard);
  EXPECT_EQ(clipboard.text(), "hello");

  // The classic keys do the same.
  input.handle_key(key(Key::Home, kShift), clipboard);
  // Shift+Home from the end selects everything; Shift+Delete cuts it and Shift+Insert pastes it
  // back.
  input.handle_key(key(Key::Delete, kShift), clipboard);
  EXPECT_EQ(clipboard.text(), " worldhello");
  EXPECT_EQ(input.text(), "");
  input.handle_key(key(Key::Insert, kShift), clipboard);
  EXPECT_EQ(input.text(), " worldhello");
}

TEST(TextInput, PastedLinesAreJoinedNotCut) {
  TextInput input;
  MemoryClipboard clipboard;
  clipboard.set_text("first line\r\nsecond\tline\nthird\x07");
  input.handle_key(ctrl('v'), clipboard);
  // In a single-line field "\r\n", "\t" and "\n" each become one space and the trailing control
  // byte is dropped; set_text joins lines the same way.
  EXPECT_EQ(input.text(), "first line second line third");
  input.set_text("a\nb");
  EXPECT_EQ(input.text(), "a b");
}

TEST(TextInput, CompositionShowsUntilCommittedAndIsNeverLost) {
  TextInput input;
  MemoryClipboard clipboard;
  input.focus();
  input.set_text("ab");
  input.set_caret(1);

  input.handle_compose({.commit = "", .preedit = "\u306b", .preedit_cursor = -1});
  EXPECT_EQ(input.preedit(), "\u306b");
  // The preedit is held apart from the value until it is committed.
  EXPECT_EQ(input.text(), "ab");  // composing text is not part of the value yet
  // Keys belong to the input method while it composes.
  EXPECT_TRUE(input.handle_key(key(Key::Backspace), clipboard));
  EXPECT_EQ(input.text(), "ab");

  // The commit goes in at the caret and the preedit is cleared.
  input.handle_compose({.commit = "\u65e5", .preedit = "", .preedit_cursor = -1});
  EXPECT_EQ(show(input), "a\u65e5|b");
  EXPECT_TRUE(input.preedit().empty());

  // Focus leaving mid-composition keeps what was composed.
  input.handle_compose({.commit = "", .preedit = "\u672c", .preedit_cursor = -1});
  // Unfocusing commits the pending preedit into the value.
  input.unfocus();
  EXPECT_EQ(show(input), "a\u65e5\u672c|b");
  EXPECT_FALSE(input.focused());
}

TEST(TextInput, CompositionReplacesTheSelection) {
  TextInput input;
  input.set_text("abc");
  input.select_all();
  input.handle_compose({.commit = "", .preedit = "x", .preedit_cursor = 0});
  // Starting a preedit deletes the selection straight away, before anything is committed.
  EXPECT_EQ(input.text(), "");
  input.handle_compose({.commit = "xy", .preedit = "", .preedit_cursor = -1});
  EXPECT_EQ(show(input), "xy|");
}

TEST(TextInput, PressPlacesTheCaretAndDragSelects) {
  host::ui::FixedAdvanceText text;  // 6.5 per character at size 13
  TextInput input;
  input.layout({100, 0, 400, 40});
  input.set_text("abcdef");
  host::ui::RecordingScene scene;
  input.paint(scene, text, host::ui::Theme::dark());  // text starts 10 in

  using host::ui::PointerEvent;
  // Outside the field: not used, no focus.
  EXPECT_FALSE(input.handle_press({PointerEvent::Kind::Press, {50, 10}, host::ui::PointerButton::Left, {}, 1}, text));
  EXPECT_FALSE(input.focused());

  // The field starts at x 100, so its text starts at 110; 13.5 in is 0.5 past the second
  // character, placing the caret at 2.
  EXPECT_TRUE(input.handle_press({PointerEvent::Kind::Press, {110 + 13.5f, 10}, host::ui::PointerButton::Left, {}, 1}, text));
  EXPECT_TRUE(input.focused());
  EXPECT_EQ(show(input), "ab|cdef");
  // 32 / 6.5 ≈ 4.9 rounds to the boundary after the fifth character, giving "ab[cde|]f".
  EXPECT_TRUE(input.handle_drag({PointerEvent::Kind::Move, {110 + 32, 10}, host::ui::PointerButton::Left, {}, 0}, text));
  EXPECT_EQ(show(input), "ab[cde|]f");
  EXPECT_TRUE(input.handle_drag({PointerEvent::Kind::Release, {110 + 32, 10}, host::ui::PointerButton::Left, {}, 1}, text));
  // After the release, a move with no button is no longer taken as a drag.
  EXPECT_FALSE(input.handle_drag({PointerEvent::Kind::Move, {400, 10}, host::ui::PointerButton::None, {}, 0}, text));
  // Far right of the text: the caret goes to the end.
  input.handle_press({PointerEvent::Kind::Press, {390, 10}, host::ui::PointerButton::Left, {}, 1}, text);
  EXPECT_EQ(show(input), "abcdef|");

  input.set_text("fix the bug");
  // 6.5 × 5 lands inside "the", and a press whose last field is 2 selects that whole word.
  input.handle_press({PointerEvent::Kind::Press, {110 + 6.5f * 5, 10}, host::ui::PointerButton::Left, {}, 2}, text);
  EXPECT_EQ(input.selected_text(), "the");
}

TEST(TextInput, PaintsPlaceholderTextCaretAndComposition) {
  host::ui::FixedAdvanceText text;
  const auto theme = host::ui::Theme::dark();
  TextInput input({.id = "x", .label = "X", .placeholder = "Summary of changes\u2026"});
  input.layout({0, 0, 200, 36});
  {
    host::ui::RecordingScene scene;
    input.paint(scene, text, theme);
    ASSERT_NE(scene.find_text("Summary of changes\u2026"), nullptr);
    // An empty field paints its placeholder in the muted color.
    EXPECT_EQ(scene.find_text("Summary of changes\u2026")->color, theme.palette.muted_color);
    // No unbalanced pops means paint pairs each clip it pushes with a pop.
    EXPECT_EQ(scene.unbalanced_pops(), 0);
  }
  input.focus();
  input.set_text("ab");
  input.handle_compose({.commit = "", .preedit = "cd", .preedit_cursor = -1});
  host::ui::RecordingScene scene;
  input.paint(scene, text, theme);
  EXPECT_EQ(scene.find_text("Summary of changes\u2026"), nullptr);
  ASSERT_NE(scene.find_text("abcd"), nullptr);  // the composition is shown in place
  // The caret stands after the composed text: 10 padding + 4 × 6.5.
  EXPECT_FLOAT_EQ(input.caret_rect().center().x, 36);
}

TEST(TextInput, LongTextScrollsToKeepTheCaretVisible) {
  host::ui::FixedAdvanceText text;
  TextInput input;
  // 100 minus 2 × 10 padding leaves 80, and 80 / 6.5 ≈ 12.3; forty characters are 260 wide, so the
  // caret at the end needs the view to scroll.
  input.layout({0, 0, 100, 30});  // 80 wide for text: about 12 characters
  input.focus();
  input.set_text(std::string(40, 'x'));
  host::ui::RecordingScene scene;
  input.paint(scene, text, host::ui::Theme::dark());
  EXPECT_GE(input.caret_rect().left, 0);
  EXPECT_LE(input.caret_rect().right, 100);
  // The text that runs past the box is cut at the side padding.
  const host::ui::Rect* clip = nullptr;
  for (const auto& command : scene.commands())
    if (command.kind == host::ui::RecordingScene::Kind::PushClip) clip = &command.rect;
  ASSERT_NE(clip, nullptr);
  // 9 and 91 allow a pixel of slack on the 10-pixel side paddings.
  EXPECT_GE(clip->left, 9);
  EXPECT_LE(clip->right, 91);
  input.set_caret(0);
  input.paint(scene, text, host::ui::Theme::dark());
  // Back at offset 0, the view scrolls back to the start, so the caret stands at the left padding.
  EXPECT_FLOAT_EQ(input.caret_rect().center().x, 10);
}

}  // namespace
