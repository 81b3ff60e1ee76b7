#pragma once

// A popup menu painted over the window: a column of entries, some of them
// disabled, with separators between groups. It opens at a point (a right
// press, or the selected row for the keyboard's menu keys), stays inside the
// window, and while it is open it takes every key and press: Up and Down move
// the highlight over the enabled entries, Enter or a press chooses, Escape or
// a press outside closes it. An entry may ask first: choosing it once shows
// its question in its place, choosing it again answers yes. The menu knows
// nothing of what its entries do; the caller maps the chosen index.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/a11y.hpp"
#include "host/events.hpp"
#include "host/scene.hpp"
#include "host/text.hpp"
#include "host/theme.hpp"

namespace host::ui {

struct MenuEntry {
  std::string label{};
  bool enabled = true;
  // A line between groups of entries; it has no label and cannot be chosen.
  bool separator = false;
  // Not empty for an entry that asks first: the label it shows once chosen
  // ("Delete?"), until it is chosen again or the menu closes.
  std::string question{};
};

enum class MenuReply : std::uint8_t {
  Used,    // the menu stays open
  Closed,  // nothing was chosen
  Chosen,  // `entry` was chosen (and answered yes when it asks first)
};

struct MenuOutcome {
  MenuReply reply = MenuReply::Used;
  std::size_t entry = 0;
  friend bool operator==(const MenuOutcome&, const MenuOutcome&) = default;
};

class PopupMenu {
public:
  // `id` names the menu's accessibility node and, followed by ":" and the
  // entry's index, each entry's; `name` is the menu's spoken name.
  PopupMenu(std::string id, std::string name, std::vector<MenuEntry> entries);

  [[nodiscard]] const std::vector<MenuEntry>& entries() const { return entries_; }
  [[nodiscard]] std::optional<std::size_t> highlighted() const { return highlighted_; }
  // The entry that asked its question and waits for the answer.
  [[nodiscard]] std::optional<std::size_t> asking() const { return asking_; }
  // What entry `index` shows now: its question while it asks.
  [[nodiscard]] std::string_view shown_label(std::size_t index) const;

  // Places the menu with its top-left corner at `anchor`, moved left or up
  // as far as needed to stay inside `window` (flipped to the anchor's other
  // side when it fits there). Call before painting and pressing; the entries'
  // widths come from `text`.
  void place(Point anchor, const Rect& window, TextRenderer& text);
  // Opened from the keyboard: the first enabled entry is highlighted.
  void highlight_first();
  [[nodiscard]] const Rect& rect() const { return rect_; }
  // Entry `index`'s row as last placed; empty for a separator.
  [[nodiscard]] Rect entry_rect(std::size_t index) const;

  MenuOutcome handle_key(const KeyEvent& event);
  MenuOutcome handle_pointer(const PointerEvent& event);

  void paint(Scene& scene, TextRenderer& text, const Theme& theme) const;

  // The menu and its entries for assistive technology. Disabled entries are
  // listed as "unavailable" and take no press.
  [[nodiscard]] a11y::AccessNode accessibility() const;
  // A press on an entry's node chooses it as Enter would; nothing for any
  // other identifier or action.
  [[nodiscard]] std::optional<MenuOutcome> perform_action(std::string_view id, const a11y::AccessAction& action);

private:
  [[nodiscard]] bool choosable(std::size_t index) const;
  // A row that holds an entry, not a separator, once placed.
  [[nodiscard]] bool is_entry(std::size_t index) const;
  void step(int direction);
  MenuOutcome activate(std::size_t index);

  std::string id_;
  std::string name_;
  std::vector<MenuEntry> entries_;
  std::vector<Rect> rows_;
  Rect rect_;
  std::optional<std::size_t> highlighted_;
  std::optional<std::size_t> asking_;
};

}  // namespace host::ui
