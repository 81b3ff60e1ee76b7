// Semantic action bindings built from an accessibility tree.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/a11y.hpp"

namespace {

using host::a11y::AccessNode;
using host::a11y::ActionKind;
using host::a11y::Role;
using host::a11y::SemanticBinding;
using host::a11y::TextState;

// Builds a node whose name is always its id plus " name", so each expected binding can spell its
// name from the id alone; the children are moved into the node.
AccessNode node(std::string id, Role role, std::vector<AccessNode> children = {}) {
  AccessNode n;
  n.id = std::move(id);
  n.name = n.id + " name";
  n.role = role;
  n.children = std::move(children);
  return n;
}

// Per the expected list, the window, both groups and the status node get no binding, and neither
// does the button with an empty id; the tab, the list item and the button nested inside that item
// each get one, in depth-first order. A tree with only a window yields an empty list.
TEST(SemanticBindings, ActionableNodesInTreeOrder) {
  AccessNode input = node("input", Role::TextInput);
  input.text = TextState{"typed", "placeholder", 5, 5};
  const AccessNode root = node(
      "window", Role::Window,
      {node("toolbar", Role::Group, {node("tab", Role::Tab), node("", Role::Button)}),
       node("status", Role::Status),
       node("list", Role::Group, {node("row", Role::ListItem, {node("inner", Role::Button)})}), input});

  const std::vector<SemanticBinding> expected = {
      {"tab", "tab name", Role::Tab, {ActionKind::Press}},
      {"row", "row name", Role::ListItem, {ActionKind::Press}},
      {"inner", "inner name", Role::Button, {ActionKind::Press}},
      {"input", "input name", Role::TextInput, {ActionKind::Focus, ActionKind::SetValue, ActionKind::SetSelection}},
  };
  EXPECT_EQ(host::a11y::semantic_action_bindings(root), expected);
  EXPECT_TRUE(host::a11y::semantic_action_bindings(node("w", Role::Window)).empty());
}

}  // namespace
