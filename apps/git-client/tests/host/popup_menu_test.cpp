/*
 * Exercises a popup menu and a text prompt through the paths a host window drives them by: keys,
 * pointer events, accessibility actions and painting into a recording scene. Each menu test builds
 * a fresh four-entry menu placed in a 400 by 300 window, so entry indices and rectangles are the
 * same from test to test. Index 1 is disabled and index 2 is a separator, so only 0 and 3 can ever
 * be highlighted or chosen. A default MenuOutcome stands for an event that was used without a
 * choice. The prompt tests share a two-field prompt whose prefilled first field is required, and
 * check how keys, presses and automation reach its fields and buttons.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "host/clipboard.hpp"
#include "host/popup_menu.hpp"
#include "host/prompt.hpp"
#include "host/scene.hpp"
#include "host/text.hpp"
#include "host/theme.hpp"

namespace {

using host::ui::Key;
using host::ui::KeyEvent;
using host::ui::MenuEntry;
using host::ui::MenuOutcome;
using host::ui::MenuReply;
using host::ui::Point;
using host::ui::PointerButton;
using host::ui::PointerEvent;
using host::ui::PopupMenu;
using host::ui::Prompt;
using host::ui::PromptReply;
using host::ui::Rect;

// Carries no text, so the receiver sees a pure navigation key; only shift can be set.
KeyEvent key(Key k, bool shift = false) { return {k, {.shift = shift}, "", 0, false}; }
// Typing reaches a field as Key::Other with the characters in the text slot.
KeyEvent typed(std::string text) { return {Key::Other, {}, std::move(text), 0, false}; }
PointerEvent press(Point at, PointerButton button = PointerButton::Left) {
  return {.kind = PointerEvent::Kind::Press, .position = at, .button = button};
}
// Button None makes this a hover, not a drag.
PointerEvent move(Point at) { return {.kind = PointerEvent::Kind::Move, .position = at, .button = PointerButton::None}; }

// Every menu and prompt is placed in this rect, so StaysInsideTheWindow can compare a menu's rect
// against these edges.
constexpr Rect kWindow{0, 0, 400, 300};

// Open, a disabled entry, a separator, then an entry that asks first.
PopupMenu sample_menu(Point at = {20, 20}) {
  PopupMenu menu("menu", "Actions",
                 {{.label = "Open"},
                  {.label = "Rename", .enabled = false},
                  {.separator = true},
                  {.label = "Delete", .question = "Delete?"}});
  host::ui::FixedAdvanceText text;
  // Placing with the fixed-advance measurer fixes the menu rect and the entry rects that the tests
  // read through rect() and entry_rect().
  menu.place(at, kWindow, text);
  return menu;
}

// Outcomes are compared whole, so kUsed also asserts that no entry index came back.
constexpr MenuOutcome kUsed{};
constexpr MenuOutcome kClosed{MenuReply::Closed};
// Indices count the separator, as in the constructor list, so Delete is 3.
MenuOutcome chosen(std::size_t entry) { return {MenuReply::Chosen, entry}; }

TEST(PopupMenu, ArrowsSkipDisabledEntriesAndSeparatorsAndWrap) {
  PopupMenu menu = sample_menu();
  EXPECT_EQ(menu.highlighted(), std::nullopt);
  // Enter with nothing highlighted chooses nothing.
  EXPECT_EQ(menu.handle_key(key(Key::Enter)), kUsed);
  // Trace: Down with nothing highlighted lands on 0; the next Down skips the disabled 1 and the
  // separator 2 to reach 3; Down from 3 wraps to 0 and Up from 0 wraps to 3; Home and End land on
  // the first and last enabled entries.
  const std::vector<std::pair<Key, std::size_t>> steps = {
      {Key::Down, 0}, {Key::Down, 3}, {Key::Down, 0}, {Key::Up, 3}, {Key::Home, 0}, {Key::End, 3}};
  for (const auto& [k, expected] : steps) {
    EXPECT_EQ(menu.handle_key(key(k)), kUsed);
    EXPECT_EQ(menu.highlighted(), expected);
  }
  menu.handle_key(key(Key::Home));
  // Open has no question, so a single Enter on it chooses it.
  EXPECT_EQ(menu.handle_key(key(Key::Enter)), chosen(0));

  PopupMenu from_keyboard = sample_menu();
  // highlight_first gives the starting state of a menu opened from the keyboard.
  from_keyboard.highlight_first();
  EXPECT_EQ(from_keyboard.highlighted(), 0u);
  EXPECT_EQ(from_keyboard.handle_key(key(Key::Escape)), kClosed);
  // Tab is checked on the same menu right after Escape and still answers Closed.
  EXPECT_EQ(from_keyboard.handle_key(key(Key::Tab)), kClosed);
}

TEST(PopupMenu, AnEntryThatAsksFirstIsChosenOnlyByASecondActivation) {
  PopupMenu menu = sample_menu();
  menu.handle_key(key(Key::End));
  // The first Enter only puts Delete into its asking state; shown_label then returns the question
  // instead of the label.
  EXPECT_EQ(menu.handle_key(key(Key::Enter)), kUsed);
  EXPECT_EQ(menu.asking(), 3u);
  EXPECT_EQ(menu.shown_label(3), "Delete?");
  EXPECT_EQ(menu.handle_key(key(Key::Enter)), chosen(3));

  // By pointer: the answer must be a press of its own, not the second half
  // of a double click.
  PopupMenu pointed = sample_menu();
  // Pressing the centre keeps the hit test well inside the entry.
  const Point on_delete = pointed.entry_rect(3).center();
  EXPECT_EQ(pointed.handle_pointer(press(on_delete)), kUsed);
  PointerEvent repeat = press(on_delete);
  repeat.quick_repeat = true;
  // quick_repeat marks a press as the second half of a double click: it is consumed but does not
  // confirm.
  EXPECT_EQ(pointed.handle_pointer(repeat), kUsed);
  EXPECT_EQ(pointed.handle_pointer(press(on_delete)), chosen(3));
}

TEST(PopupMenu, PressesChooseHoverHighlightsAndOutsideCloses) {
  PopupMenu menu = sample_menu();
  const Rect open = menu.entry_rect(0);
  ASSERT_FALSE(open.empty());
  // An empty rect for the separator means no pointer position can hit it.
  EXPECT_TRUE(menu.entry_rect(2).empty());  // the separator

  // Hovering a disabled entry consumes the move but highlights nothing.
  EXPECT_EQ(menu.handle_pointer(move(menu.entry_rect(1).center())), kUsed);
  EXPECT_EQ(menu.highlighted(), std::nullopt) << "a disabled entry does not light up";
  menu.handle_pointer(move(open.center()));
  EXPECT_EQ(menu.highlighted(), 0u);
  // A press on the disabled entry is consumed and chooses nothing.
  EXPECT_EQ(menu.handle_pointer(press(menu.entry_rect(1).center())), kUsed);
  // The release of the press that opened the menu is not a choice.
  EXPECT_EQ(menu.handle_pointer({.kind = PointerEvent::Kind::Release, .position = open.center()}), kUsed);
  // A right-button press chooses too, so a menu opened by a right click can be answered with the
  // same button.
  EXPECT_EQ(menu.handle_pointer(press(open.center(), PointerButton::Right)), chosen(0));
  // Five pixels right of the menu's right edge, at Open's height, is outside the menu, so the
  // press closes it.
  EXPECT_EQ(menu.handle_pointer(press({menu.rect().right + 5, open.center().y})), kClosed);
}

TEST(PopupMenu, StaysInsideTheWindow) {
  host::ui::FixedAdvanceText text;
  const auto inside = [](const Rect& r) {
    return r.left >= kWindow.left && r.top >= kWindow.top && r.right <= kWindow.right && r.bottom <= kWindow.bottom;
  };
  struct Case {
    Point anchor;
    bool left_of_anchor;
    bool above_anchor;
  };
  // Anchors near each corner: where the menu cannot extend right or down, it flips to the anchor's
  // left or above it; for example at (390, 10) its right edge ends at or before x = 390.
  for (const Case c : {Case{{10, 10}, false, false}, Case{{390, 10}, true, false}, Case{{10, 295}, false, true},
                       Case{{399, 299}, true, true}}) {
    PopupMenu menu = sample_menu();
    menu.place(c.anchor, kWindow, text);
    SCOPED_TRACE(testing::Message() << c.anchor.x << "," << c.anchor.y);
    EXPECT_TRUE(inside(menu.rect()));
    EXPECT_EQ(menu.rect().right <= c.anchor.x, c.left_of_anchor);
    EXPECT_EQ(menu.rect().bottom <= c.anchor.y, c.above_anchor);
  }
  // A window smaller than the menu: pinned to its top-left corner.
  PopupMenu menu = sample_menu();
  menu.place({50, 40}, Rect{0, 0, 100, 60}, text);
  EXPECT_EQ(menu.rect().left, 0);
  EXPECT_EQ(menu.rect().top, 0);
}

TEST(PopupMenu, AccessibilityListsEntriesAndTheirPressesChoose) {
  PopupMenu menu = sample_menu();
  const auto node = menu.accessibility();
  // The dump has no node for the separator, but ids keep the constructor index, so Delete is
  // menu:3 while it is the third child.
  EXPECT_EQ(host::a11y::dump(node),
            "menu [menu] \"Actions\"\n"
            "  menu:0 [menu item] \"Open\"\n"
            "  menu:1 [menu item] \"Rename\"\n"
            "  menu:3 [menu item] \"Delete\"\n");
  // children[1] is Rename; being disabled, it carries the description "unavailable".
  EXPECT_EQ(node.children[1].description, "unavailable");
  const auto bindings = host::a11y::semantic_action_bindings(node);
  // The disabled entry also gets a binding, making three.
  ASSERT_EQ(bindings.size(), 3u);
  EXPECT_EQ(bindings[0].id, "menu:0");

  // A disabled entry, an index out of range, a wrong id prefix and a non-Press action all return
  // nullopt rather than kUsed.
  EXPECT_EQ(menu.perform_action("menu:1", host::a11y::Press{}), std::nullopt);
  EXPECT_EQ(menu.perform_action("menu:9", host::a11y::Press{}), std::nullopt);
  EXPECT_EQ(menu.perform_action("menus:0", host::a11y::Press{}), std::nullopt);
  EXPECT_EQ(menu.perform_action("menu:0", host::a11y::Focus{}), std::nullopt);
  EXPECT_EQ(menu.perform_action("menu:3", host::a11y::Press{}), kUsed);
  // The first Press puts Delete into its asking state, so its accessible name becomes the
  // question; it is children[2] because the separator has no node.
  EXPECT_EQ(menu.accessibility().children[2].name, "Delete?");
  EXPECT_EQ(menu.perform_action("menu:3", host::a11y::Press{}), chosen(3));
}

TEST(PopupMenu, PaintsInBothThemesWithLegibleLabels) {
  for (const auto& theme : {host::ui::Theme::dark(), host::ui::Theme::light()}) {
    PopupMenu menu = sample_menu();
    // Down highlights Open, so Open is the entry painted on the accent.
    menu.handle_key(key(Key::Down));
    host::ui::FixedAdvanceText text;
    host::ui::RecordingScene scene;
    menu.paint(scene, text, theme);
    const auto* open = scene.find_text("Open");
    const auto* rename = scene.find_text("Rename");
    ASSERT_NE(open, nullptr);
    ASSERT_NE(rename, nullptr);
    const auto& p = theme.palette;
    EXPECT_EQ(open->color, p.text_on(p.accent_color)) << "the highlighted entry reads on the accent";
    EXPECT_EQ(rename->color, p.muted_color);
    // 4.5 to 1 is the WCAG AA contrast minimum for normal text.
    EXPECT_GE(host::ui::contrast_ratio(p.text_color, p.surface_color), 4.5);
    EXPECT_GE(host::ui::contrast_ratio(p.muted_color, p.surface_color), 4.5);
    // The separator is drawn in its own band, between the entries it parts.
    const auto& commands = scene.commands();
    const auto separator = std::find_if(commands.begin(), commands.end(), [](const auto& c) {
      return c.kind == host::ui::RecordingScene::Kind::Line;
    });
    ASSERT_NE(separator, commands.end());
    // The line's y must fall between Rename's bottom and Delete's top, with one pixel of slack on
    // each side.
    EXPECT_GT(separator->a.y, menu.entry_rect(1).bottom - 1);
    EXPECT_LT(separator->a.y, menu.entry_rect(3).top + 1);
    EXPECT_TRUE(menu.entry_rect(2).empty()) << "a separator is no entry";
  }
}

Prompt name_prompt() {
  Prompt prompt("prompt", "Create tag here",
                {{.label = "Name", .initial = "v1"}, {.label = "Message", .required = false}}, "Create");
  prompt.place(kWindow);
  return prompt;
}

TEST(Prompt, EnterAcceptsOnlyWithTheRequiredFieldsFilledAndEscapeCancels) {
  host::ui::MemoryClipboard clipboard;
  Prompt prompt = name_prompt();
  EXPECT_EQ(prompt.focused_field(), 0u);
  // The initial text is selected: typing replaces it.
  prompt.handle_key(typed(" "), clipboard);
  // Typing a space over the selected "v1" leaves " ", and that does not count as filling a
  // required field, so Enter is only Used.
  EXPECT_FALSE(prompt.can_accept());
  EXPECT_EQ(prompt.handle_key(key(Key::Enter), clipboard), PromptReply::Used);
  // " " plus "v2" gives " v2", and the leading space is kept in values().
  prompt.handle_key(typed("v2"), clipboard);
  EXPECT_EQ(prompt.handle_key(key(Key::Tab), clipboard), PromptReply::Used);
  EXPECT_EQ(prompt.focused_field(), 1u);
  prompt.handle_key(typed("release"), clipboard);
  prompt.handle_key(key(Key::Tab, true), clipboard);
  EXPECT_EQ(prompt.focused_field(), 0u);
  // Enter accepts while focus is back on field 0.
  EXPECT_EQ(prompt.handle_key(key(Key::Enter), clipboard), PromptReply::Accepted);
  EXPECT_EQ(prompt.values(), (std::vector<std::string>{" v2", "release"}));
  // The prompt still answers Escape with Cancelled after it has accepted.
  EXPECT_EQ(prompt.handle_key(key(Key::Escape), clipboard), PromptReply::Cancelled);
}

TEST(Prompt, PressesReachFieldsAndButtonsAndNothingOutside) {
  host::ui::FixedAdvanceText text;
  Prompt prompt = name_prompt();
  // A press far from any field or button is consumed rather than cancelling the prompt.
  EXPECT_EQ(prompt.handle_pointer(press({1, 1}), text), PromptReply::Used);
  EXPECT_EQ(prompt.handle_pointer(press(prompt.field(1).rect().center()), text), PromptReply::Used);
  EXPECT_EQ(prompt.focused_field(), 1u);
  EXPECT_EQ(prompt.handle_pointer(press(prompt.cancel_rect().center()), text), PromptReply::Cancelled);
  EXPECT_EQ(prompt.handle_pointer(press(prompt.ok_rect().center()), text), PromptReply::Accepted);
  // Emptying the required name through the field itself disables OK, so the next press on OK is
  // only Used.
  prompt.field(0).set_text("");
  EXPECT_EQ(prompt.handle_pointer(press(prompt.ok_rect().center()), text), PromptReply::Used)
      << "OK is disabled while the name is empty";
}

TEST(Prompt, AutomationSetsFieldsAndPressesButtons) {
  Prompt prompt = name_prompt();
  const auto node = prompt.accessibility();
  EXPECT_EQ(host::a11y::dump(node),
            "prompt [group] \"Create tag here\"\n"
            "  prompt.field:0 [text input] \"Name\" focused value=\"v1\"\n"
            "  prompt.field:1 [text input] \"Message\" value=\"\"\n"
            "  prompt.cancel [button] \"Cancel\"\n"
            "  prompt.ok [button] \"Create\"\n");
  // SetValue on a field is Used, Press on a field is Ignored, and an unknown id gives nullopt:
  // three distinct answers.
  EXPECT_EQ(prompt.perform_action("prompt.field:1", host::a11y::SetValue{"notes"}), PromptReply::Used);
  EXPECT_EQ(prompt.perform_action("prompt.field:0", host::a11y::Press{}), PromptReply::Ignored);
  EXPECT_EQ(prompt.perform_action("elsewhere", host::a11y::Press{}), std::nullopt);
  EXPECT_EQ(prompt.perform_action("prompt.ok", host::a11y::Press{}), PromptReply::Accepted);
  // The untouched Name keeps "v1", and Message holds the automation's value.
  EXPECT_EQ(prompt.values(), (std::vector<std::string>{"v1", "notes"}));
  EXPECT_EQ(prompt.perform_action("prompt.cancel", host::a11y::Press{}), PromptReply::Cancelled);
}

}  // namespace
