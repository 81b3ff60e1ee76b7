/*
 * Helpers over the accessibility tree: naming roles, attaching children, finding a node by
 * identifier, dumping the tree as indented text, and listing the nodes an automation host can act
 * on. Every walk is recursive and visits a node before its children.
 */
#include "host/a11y.hpp"

#include <fmt/format.h>

namespace host::a11y {

std::string_view role_name(Role role) {
  switch (role) {
    case Role::Window: return "window";
    case Role::Group: return "group";
    case Role::Button: return "button";
    case Role::Tab: return "tab";
    case Role::ListItem: return "list item";
    case Role::TextInput: return "text input";
    case Role::Status: return "status";
    case Role::Menu: return "menu";
    case Role::MenuItem: return "menu item";
  }
  // Reached only for a value outside the enumerators, which reads as a group.
  return "group";
}

AccessNode AccessNode::with_children(std::vector<AccessNode> kids) && {
  children = std::move(kids);
  return std::move(*this);
}

// The search is depth-first, so when identifiers repeat, the first in tree order wins.
const AccessNode* find_node(const AccessNode& root, std::string_view id) {
  if (root.id == id) return &root;
  for (const auto& child : root.children)
    if (const AccessNode* found = find_node(child, id)) return found;
  return nullptr;
}

namespace {

void dump_into(const AccessNode& node, int depth, std::string& out) {
  // Indents by depth × 2 spaces by padding an empty string to that width, and prints "-" for a
  // node without an id. Example at depth 1: two spaces, then ok [button] "OK" focused.
  out += fmt::format("{:{}}{} [{}] \"{}\"", "", depth * 2, node.id.empty() ? "-" : node.id, role_name(node.role),
                     node.name);
  if (node.selected) out += " selected";
  if (node.focused) out += " focused";
  if (node.text) out += fmt::format(" value=\"{}\"", node.text->value);
  out += '\n';
  for (const auto& child : node.children) dump_into(child, depth + 1, out);
}

}  // namespace

std::string dump(const AccessNode& root) {
  std::string out;
  dump_into(root, 0, out);
  return out;
}

namespace {

void collect_bindings(const AccessNode& node, std::vector<SemanticBinding>& out) {
  if (!node.id.empty()) {
    // Text inputs are checked first, so a node with text gets the editing actions whatever its
    // role.
    if (node.text) {
      out.push_back({node.id, node.name, node.role, {ActionKind::Focus, ActionKind::SetValue, ActionKind::SetSelection}});
    } else if (node.is_pressable()) {
      SemanticBinding binding{node.id, node.name, node.role, {ActionKind::Press}};
      if (node.has_menu) binding.actions.push_back(ActionKind::ShowMenu);
      out.push_back(std::move(binding));
    }
  }
  // Children are visited even below a node without an id, so their addressable descendants are
  // still listed.
  for (const auto& child : node.children) collect_bindings(child, out);
}

}  // namespace

std::vector<SemanticBinding> semantic_action_bindings(const AccessNode& root) {
  std::vector<SemanticBinding> out;
  collect_bindings(root, out);
  return out;
}

}  // namespace host::a11y
