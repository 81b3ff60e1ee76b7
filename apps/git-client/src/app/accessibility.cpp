// The application's side of accessibility: the tree built from what the last
// frame stored, and semantic actions carried out through the same state
// operations and press handling as the pointer.

#include <algorithm>

#include "a11y/access_tree.hpp"
#include "app/git_client_app.hpp"

namespace app {

using host::ui::Point;
using host::ui::Rect;

namespace {

constexpr std::string_view kCommitPrefix = "git.commit:";

InputId input_id(a11y::InputTarget target) {
  switch (target) {
    case a11y::InputTarget::CommitMessage: return InputId::CommitMessage;
    case a11y::InputTarget::BranchName: return InputId::BranchName;
    case a11y::InputTarget::RepositoryPath: return InputId::RepositoryPath;
    case a11y::InputTarget::RefFilter: return InputId::RefFilter;
    case a11y::InputTarget::HistoryFilter: return InputId::HistoryFilter;
    case a11y::InputTarget::StashMessage: return InputId::StashMessage;
  }
  return InputId::CommitMessage;
}

}  // namespace

host::a11y::AccessNode GitClientApp::build_access_tree() const {
  // Before the first frame there is no painted view; the tree then has
  // nothing but its root, described by the state as it stands.
  a11y::AccessInputs in;
  in.view = painted_view_ ? *painted_view_ : view_state();
  in.frame = &frame_;
  in.commit_message = commit_message_input_.accessibility();
  in.branch_name = branch_name_input_.accessibility();
  in.repository_path = repository_path_input_.accessibility();
  in.ref_filter = ref_filter_input_.accessibility();
  in.history_filter = history_filter_input_.accessibility();
  in.stash_message = stash_message_input_.accessibility();
  in.overlay = overlay_access_node();
  return a11y::build_access_tree(in);
}

std::optional<host::a11y::AccessNode> GitClientApp::access_tree() { return build_access_tree(); }

// A commit row scrolled (partly) out of the list keeps its rectangle, but a
// press there would land on whatever is painted at that place instead, the
// toolbar for a row above the list. The list scrolls the row into view first,
// and the press follows it.
Point GitClientApp::reveal_commit_row(Point centre, const Rect& row) {
  const Rect& list = frame_.history_list;
  if (list.empty() || list.contains(centre)) return centre;
  float delta = 0;
  if (row.top < list.top) delta = row.top - list.top;
  else if (row.bottom > list.bottom) delta = row.bottom - list.bottom;
  const float max_scroll = std::max(0.0f, frame_.history_content_height - list.height());
  const float before = history_list_scroll_;
  history_list_scroll_ = std::clamp(history_list_scroll_ + delta, 0.0f, max_scroll);
  const float moved = history_list_scroll_ - before;
  // The rows move with the list, as the next frame will paint them; the press
  // is tested against them before that frame.
  for (Rect& r : frame_.commit_rows) {
    r.top -= moved;
    r.bottom -= moved;
  }
  return {centre.x, centre.y - moved};
}

std::vector<host::a11y::SemanticBinding> GitClientApp::semantic_action_bindings() {
  return host::a11y::semantic_action_bindings(build_access_tree());
}

bool GitClientApp::perform_access_action(std::string_view id, const host::a11y::AccessAction& action) {
  if (loading_) return false;
  if (const auto overlay = perform_overlay_action(id, action)) return *overlay;
  const host::a11y::AccessNode tree = build_access_tree();
  const a11y::AccessDecision decision = a11y::decide_access_action(tree, no_repository(), id, action);
  // Where to act on the node: a commit row scrolled out of the list is
  // brought into view first. Nothing when not even scrolling brings it under
  // the list (a list shorter than half a row); the row is selected then, as
  // its press would.
  const auto reach_row = [&](Point at, const Rect& bounds) -> std::optional<Point> {
    if (screen_ != Screen::History || !id.starts_with(kCommitPrefix)) return at;
    at = reveal_commit_row(at, bounds);
    if (frame_.history_list.contains(at)) return at;
    const std::string_view commit_id = id.substr(kCommitPrefix.size());
    for (std::size_t i = 0; i < history_rows().size(); ++i)
      if (history_rows()[i].id == commit_id) select_commit(i);
    return std::nullopt;
  };
  return std::visit(
      [&](const auto& d) -> bool {
        using T = std::decay_t<decltype(d)>;
        if constexpr (std::is_same_v<T, a11y::NotHandled>) {
          return false;
        } else if constexpr (std::is_same_v<T, a11y::FocusInput>) {
          focus_input(input_id(d.input));
          return true;
        } else if constexpr (std::is_same_v<T, a11y::PassToInput>) {
          return input(input_id(d.input)).perform_action(action);
        } else if constexpr (std::is_same_v<T, a11y::OpenRepository>) {
          open_repository_from_input();
          return true;
        } else if constexpr (std::is_same_v<T, a11y::MenuAt>) {
          const auto at = reach_row(d.point, d.bounds);
          return at ? open_menu_at(*at, true) : open_menu_from_keyboard();
        } else {
          const auto at = reach_row(d.point, d.bounds);
          if (!at) return true;
          host::ui::PointerEvent event;
          event.kind = host::ui::PointerEvent::Kind::Press;
          event.button = host::ui::PointerButton::Left;
          event.position = *at;
          pointer(event);
          return true;
        }
      },
      decision);
}

}  // namespace app
