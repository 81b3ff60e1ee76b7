#pragma once

// Accessibility as the host sees it: a tree of plain nodes that an
// application builds on demand from what it last painted, and the actions
// assistive technology or an automation host may ask of a node. The host
// hands the tree to the platform (AT-SPI on Linux) and routes every action
// back to the application by the node's identifier, so nodes need no life of
// their own between frames.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "host/geometry.hpp"

namespace host::a11y {

enum class Role : std::uint8_t {
  Window,
  Group,
  Button,
  Tab,
  ListItem,
  TextInput,
  Status,
  Menu,      // a popup menu; its entries are its children
  MenuItem,
};

[[nodiscard]] std::string_view role_name(Role role);

// The editable state of a text input. Offsets are byte offsets into the
// UTF-8 value, on character boundaries.
struct TextState {
  std::string value;
  std::string placeholder;
  std::size_t caret = 0;
  std::size_t anchor = 0;

  friend bool operator==(const TextState&, const TextState&) = default;
};

struct AccessNode {
  std::string id;
  std::string name;
  std::string description;
  Role role = Role::Group;
  ui::Rect bounds;  // logical pixels of the window's content
  bool selected = false;
  bool focused = false;
  // The node offers a popup menu of further actions (ShowMenu).
  bool has_menu = false;
  std::optional<TextState> text;  // present exactly for text inputs
  std::vector<AccessNode> children;

  // The same node with `kids` as its children, in order.
  [[nodiscard]] AccessNode with_children(std::vector<AccessNode> kids) &&;

  // Whether a press or a selected state means something for this node.
  [[nodiscard]] bool is_pressable() const {
    return role != Role::Window && role != Role::Group && role != Role::Status && role != Role::Menu;
  }

  friend bool operator==(const AccessNode&, const AccessNode&) = default;
};

// What may be asked of a node. Focus puts the keyboard on it; Press is a
// click or activation; the others edit a text input.
struct Focus {
  friend bool operator==(const Focus&, const Focus&) = default;
};
struct Press {
  friend bool operator==(const Press&, const Press&) = default;
};
struct SetValue {
  std::string text;
  friend bool operator==(const SetValue&, const SetValue&) = default;
};
// Opens the node's popup menu, as a right press or the Menu key would.
struct ShowMenu {
  friend bool operator==(const ShowMenu&, const ShowMenu&) = default;
};
// Selects from `anchor` to `caret` (equal for a plain caret), byte offsets.
struct SetSelection {
  std::size_t anchor = 0;
  std::size_t caret = 0;
  friend bool operator==(const SetSelection&, const SetSelection&) = default;
};
using AccessAction = std::variant<Focus, Press, SetValue, SetSelection, ShowMenu>;

[[nodiscard]] inline bool is_focus(const AccessAction& a) { return std::holds_alternative<Focus>(a); }
[[nodiscard]] inline bool is_press(const AccessAction& a) { return std::holds_alternative<Press>(a); }

// The kinds of AccessAction, for telling what a node takes.
enum class ActionKind : std::uint8_t { Focus, Press, SetValue, SetSelection, ShowMenu };

// One node an automation host may act on by identifier without looking at the
// window, with the actions the node takes.
struct SemanticBinding {
  std::string id;
  std::string name;
  Role role = Role::Group;
  std::vector<ActionKind> actions;
  friend bool operator==(const SemanticBinding&, const SemanticBinding&) = default;
};

// Every node of the tree that answers an action, in tree order: a text input
// takes focus, a new value and a selection; a button, tab, list item or menu
// entry takes a press, and a node with a menu also ShowMenu. Nodes without an identifier cannot be addressed and are left out.
[[nodiscard]] std::vector<SemanticBinding> semantic_action_bindings(const AccessNode& root);

// The node with this identifier anywhere below `root` (the root itself
// included), or null.
[[nodiscard]] const AccessNode* find_node(const AccessNode& root, std::string_view id);

// A readable dump of the tree, one node a line, indented by depth: for tests
// and for diagnosing what a screen reader is given.
[[nodiscard]] std::string dump(const AccessNode& root);

}  // namespace host::a11y
