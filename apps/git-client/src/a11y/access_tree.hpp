#pragma once

// The window's accessibility tree, built on demand from what the last frame
// painted: one node per control with a stable identifier, a spoken name and
// the rectangle where it was drawn. Also the decision part of a semantic
// action: which identifiers act on a text input, which open the repository,
// and which are carried out as a pointer press at the centre of their node.
// The application carries the decision out; this module knows no
// application object.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "draw/frame.hpp"
#include "draw/regions.hpp"
#include "host/a11y.hpp"
#include "model/snapshot.hpp"

namespace a11y {

using host::a11y::AccessAction;
using host::a11y::AccessNode;

// Everything the tree is built from, read from the application each time.
struct AccessInputs {
  // What the frame showed, the value painting read: screen, selection, the
  // flap rule's answer (with the layout the frame painted it tells whether
  // the flap lies over the content), the running remote operation and the
  // welcome card's remembered repositories in the order their rows were
  // painted. Its content rectangle is the root's bounds.
  draw::FrameView view;
  // Where that frame painted what.
  const draw::FrameMemory* frame = nullptr;
  // The text inputs' own nodes, when the widgets give one.
  std::optional<AccessNode> commit_message;
  std::optional<AccessNode> branch_name;
  std::optional<AccessNode> repository_path;
  std::optional<AccessNode> ref_filter;
  std::optional<AccessNode> history_filter;
  std::optional<AccessNode> stash_message;
  // An open popup menu or prompt, the root's last child.
  std::optional<AccessNode> overlay;
};

// The flap is open over the narrow layout the frame painted, hiding the
// toolbar's controls and the diff behind a scrim.
[[nodiscard]] bool flap_covers(const AccessInputs& in);

// The root node, named "Git Client", with the window's controls as its
// children in reading order.
[[nodiscard]] AccessNode build_access_tree(const AccessInputs& in);

// The bounds of the root's child at `path`, which must hold exactly one
// index; nothing for any other path or an index past the end.
[[nodiscard]] std::optional<host::ui::Rect> node_bounds(const AccessNode& tree, std::span<const std::size_t> path);

// The text inputs a semantic action may reach directly.
enum class InputTarget : std::uint8_t {
  CommitMessage,
  BranchName,
  RepositoryPath,
  RefFilter,
  HistoryFilter,
  StashMessage,
};

// What a semantic action comes to.
struct NotHandled {
  friend bool operator==(const NotHandled&, const NotHandled&) = default;
};
// Give the input the keyboard, as a press on it would.
struct FocusInput {
  InputTarget input;
  friend bool operator==(const FocusInput&, const FocusInput&) = default;
};
// Hand the action to the input widget itself; its answer is the answer.
struct PassToInput {
  InputTarget input;
  friend bool operator==(const PassToInput&, const PassToInput&) = default;
};
struct OpenRepository {
  friend bool operator==(const OpenRepository&, const OpenRepository&) = default;
};
// A pointer press at `point`, the centre of the node's bounds.
struct PressAt {
  host::ui::Point point;
  host::ui::Rect bounds;
  friend bool operator==(const PressAt&, const PressAt&) = default;
};
// Open the menu of the row at `point`, the centre of the node's bounds.
struct MenuAt {
  host::ui::Point point;
  host::ui::Rect bounds;
  friend bool operator==(const MenuAt&, const MenuAt&) = default;
};
using AccessDecision = std::variant<NotHandled, FocusInput, PassToInput, OpenRepository, PressAt, MenuAt>;

// Decides what `action` on the node `id` does, given the tree as it stands
// now. An input that the tree does not show takes no action: keys typed into
// a field nobody can see would be lost, or worse, submitted. A row with a
// menu opens it on ShowMenu; the rows of branches and tags, which have no
// press of their own, also on a press (a stash row's press selects it).
[[nodiscard]] AccessDecision decide_access_action(const AccessNode& tree, bool no_repository, std::string_view id,
                                                  const AccessAction& action);

}  // namespace a11y
