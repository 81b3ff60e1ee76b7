/*
 * Builds the accessibility tree for the window out of the regions the last frame painted and the
 * view state, and maps actions on its nodes back to presses, menus and text inputs.
 * `build_access_tree` gives a Window root whose description follows the view's state, then
 * collects one flat level of children through `Children`, dropping any control whose rectangle is
 * empty. The screen decides which helper adds nodes, and a narrow frame with the flap open hides
 * most of the content controls. `node_bounds` and `decide_access_action` read only the root's
 * direct children, so they work on a tree already built from the same frame.
 */
#include "a11y/access_tree.hpp"

#include <algorithm>
#include <type_traits>

#include <fmt/format.h>

#include "draw/frame.hpp"

namespace a11y {

using host::a11y::Role;
using host::ui::Rect;
using repo::ChangeArea;

namespace {

// These prefixes are shared with decide_access_action, where rows whose id starts with the branch
// or tag prefix open their menu even on a press.
constexpr std::string_view kBranchRowPrefix = "git.branch:";
constexpr std::string_view kTagRowPrefix = "git.tag:";
constexpr std::string_view kStashRowPrefix = "git.stash:";

// Collects the children in order; a control that was not painted (an empty
// rectangle) gets no node.
class Children {
public:
  // An empty rectangle means the control was not painted this frame, so it gets no node; selected
  // and has_menu default to false.
  void add(std::string id, std::string name, Role role, const Rect& bounds, bool selected = false,
           bool has_menu = false) {
    if (bounds.empty()) return;
    AccessNode node;
    node.id = std::move(id);
    node.name = std::move(name);
    node.role = role;
    node.bounds = bounds;
    node.selected = selected;
    node.has_menu = has_menu;
    nodes_.push_back(std::move(node));
  }
  // Unlike add, this skips the empty-rectangle check and takes the node as given.
  void add_node(AccessNode node) { nodes_.push_back(std::move(node)); }
  // Gives the node already collected under `id` a menu; false when there is
  // none.
  bool offer_menu(std::string_view id) {
    // Linear search over the nodes collected so far, so it only finds nodes added earlier in the
    // same build.
    const auto it = std::ranges::find(nodes_, id, &AccessNode::id);
    if (it == nodes_.end()) return false;
    it->has_menu = true;
    return true;
  }

  // A text input: the widget's own node under the window's identifier and
  // name, at the rectangle the frame laid it out in; a plain node with the
  // name when the widget gives none.
  void add_input(std::string id, std::string name, const Rect& bounds, const std::optional<AccessNode>& widget) {
    if (bounds.empty()) return;
    // Copying the widget's node keeps its text state; the identifier, name, role and bounds are
    // then replaced by the window's own.
    AccessNode node = widget ? *widget : AccessNode{};
    node.id = std::move(id);
    node.name = std::move(name);
    node.role = Role::TextInput;
    node.bounds = bounds;
    // A missing text state is filled with a default one, so the node always presents as a text
    // input.
    if (!node.text) node.text = host::a11y::TextState{};
    nodes_.push_back(std::move(node));
  }

  // The nodes are moved out, so this is called once, after the last add.
  std::vector<AccessNode> take() { return std::move(nodes_); }

private:
  std::vector<AccessNode> nodes_;
};

// The return after the switch covers an area value outside the three named ones.
std::string_view area_word(ChangeArea area) {
  switch (area) {
    case ChangeArea::Staged: return "Staged";
    case ChangeArea::Unstaged: return "Unstaged";
    case ChangeArea::Untracked: return "Untracked";
  }
  return "Unstaged";
}

// The returned reference points into the snapshot, which must outlive its use.
const std::vector<repo::FileEntry>& entries(const repo::RepoSnapshot& s, ChangeArea area) {
  switch (area) {
    case ChangeArea::Staged: return s.staged;
    case ChangeArea::Unstaged: return s.unstaged;
    case ChangeArea::Untracked: return s.untracked;
  }
  return s.unstaged;
}

std::string_view tab_id(draw::Screen screen) {
  switch (screen) {
    case draw::Screen::Changes: return "git.screen.changes";
    case draw::Screen::History: return "git.screen.history";
    case draw::Screen::Branches: return "git.screen.branches";
  }
  return "git.screen.changes";
}

std::string_view tab_name(draw::Screen screen) {
  switch (screen) {
    case draw::Screen::Changes: return "Changes";
    case draw::Screen::History: return "History";
    case draw::Screen::Branches: return "Branches & Remotes";
  }
  return "Changes";
}

// Adds the Changes screen: file rows and their stage buttons, undo controls, the message input,
// then per-hunk buttons unless the flap covers the content.
void add_changes(Children& out, const AccessInputs& in, bool covered) {
  const draw::FrameMemory& f = *in.frame;
  const repo::RepoSnapshot& s = *in.view.snapshot;
  // The list's nodes exist only while the panel was painted, which the
  // composer's message box tells.
  if (f.commit_message_box.empty()) return;
  for (const draw::HitRegion& region : f.change_regions) {
    // Area numbers above 2 get no node, so only the three areas' values are cast.
    if (region.area > 2) continue;
    const auto area = static_cast<ChangeArea>(region.area);
    const std::string word(area_word(area));
    switch (region.kind) {
      case draw::HitKind::FileRow:
      case draw::HitKind::StageButton: {
        const auto& list = entries(s, area);
        // A region whose index is past the snapshot's list gets no node.
        if (region.index >= list.size()) break;
        const repo::FileEntry& entry = list[region.index];
        if (region.kind == draw::HitKind::FileRow) {
          const bool selected = in.view.selected_change.area == area && in.view.selected_change.index == region.index;
          // The id joins the area word and path, as in "git.change.open:Staged:src/a.c"; the name
          // ends in the entry kind's letter.
          out.add("git.change.open:" + word + ":" + entry.path,
                  "Open " + entry.path + " diff, " + std::string(1, repo::kind_letter(entry.kind)), Role::ListItem,
                  region.rect, selected);
        } else {
          // Rows of the Staged area offer Unstage and all others Stage, giving ids such as
          // "git.change.Stage:Untracked:notes.txt".
          const std::string verb = area == ChangeArea::Staged ? "Unstage" : "Stage";
          out.add("git.change." + verb + ":" + word + ":" + entry.path, verb + " " + entry.path, Role::Button,
                  region.rect);
        }
        break;
      }
      case draw::HitKind::StageAll:
        out.add("git.changes.stage-all:" + word, "Stage all changes", Role::Button, region.rect);
        break;
      case draw::HitKind::UnstageAll:
        out.add("git.changes.unstage-all:" + word, "Unstage all changes", Role::Button, region.rect);
        break;
      case draw::HitKind::Commit:
        out.add("git.changes.commit", "Commit staged changes", Role::Button, region.rect);
        break;
      case draw::HitKind::MessageBox: break;  // the input below stands for it
    }
  }
  const draw::UndoControls& undo = f.undo;
  const bool list_open = in.view.undo.discarded_open;
  // The toggle's selected flag mirrors whether the discarded list is open.
  out.add("git.discarded.toggle", list_open ? "Hide recently discarded" : "Show recently discarded", Role::Button,
          undo.discarded_toggle, list_open);
  for (const draw::DiscardedRow& row : undo.discarded_rows)
    out.add("git.discarded.restore:" + std::to_string(row.id), "Restore " + row.path, Role::Button, row.rect);
  out.add("git.changes.undo-commit", "Undo the last commit", Role::Button, undo.undo_commit_button);
  out.add_input("git.commit-message", "Commit message", f.commit_message_box, in.commit_message);
  out.add("git.changes.amend", "Amend the last commit", Role::Button, undo.amend_toggle, in.view.undo.amend);
  // When the flap covers the content, the hunk buttons get no nodes.
  if (covered) return;
  const bool staged = in.view.selected_change.area == ChangeArea::Staged;
  for (const draw::HunkButtonRegion& button : f.hunk_buttons) {
    // The chosen lines' buttons stand in their hunk's place, under ids of their own.
    const std::string_view what = button.lines ? "lines" : "hunk";
    // which == 1 means Discard; otherwise the selected change's area decides. Hunk 3 with which 0
    // in Staged gives id "git.hunk:3:0" and name "Unstage hunk".
    const std::string verb = button.which == 1 ? "Discard" : staged ? "Unstage" : "Stage";
    out.add(fmt::format("git.{}:{}:{}", what, button.hunk, button.which), fmt::format("{} {}", verb, what),
            Role::Button, button.rect);
  }
}

void add_history(Children& out, const AccessInputs& in) {
  if (!in.frame->history_filter_input.empty())
    out.add_input("git.history-filter", "Filter history", in.frame->history_filter_input, in.history_filter);
  out.add("git.history-current-branch", "Current branch only", Role::Button, in.frame->current_branch_toggle,
          in.view.history_current_branch);
  out.add("git.compact-history", "Compact history rows", Role::Button, in.frame->compact_history_toggle,
          in.view.compact_history);
  const auto& rows = in.frame->commit_rows;
  // The view's own history rows, when present, replace the snapshot's commits.
  const auto& commits = in.view.history_rows ? *in.view.history_rows : in.view.snapshot->commits;
  // Painted rows pair with commits by index, up to the shorter of the two lists.
  for (std::size_t i = 0; i < rows.size() && i < commits.size(); ++i) {
    const repo::CommitSummary& c = commits[i];
    // Commit rows always offer a menu, and the one at selected_commit is marked selected.
    out.add("git.commit:" + c.id, c.summary + " by " + c.author_name + ", " + c.relative_time, Role::ListItem, rows[i],
            i == in.view.selected_commit, true);
  }
  if (!in.frame->load_more_row.empty())
    out.add("git.load-more-history", "Load more commits", Role::Button, in.frame->load_more_row);
  // The detail panel's files lie under the list while the flap covers it.
  if (flap_covers(in)) return;
  for (const draw::CommitFileRegion& file : in.frame->commit_files) {
    // The shown file's node is selected and its name offers the way back to the commit.
    const bool shown = in.view.selected_commit_file == file.path;
    out.add("git.commit-file:" + file.path, (shown ? "Back to the commit, " : "Show the diff of ") + file.path,
            Role::ListItem, file.rect, shown);
  }
}

// Adds the Branches screen: one node per painted action region, the inputs and buttons, the menu
// rows, then the stash's file rows.
void add_branches(Children& out, const AccessInputs& in) {
  const draw::FrameMemory& f = *in.frame;
  for (const draw::BranchRegion& region : f.branch_regions) {
    std::visit(
        [&](const auto& action) {
          using T = std::decay_t<decltype(action)>;
          if constexpr (std::is_same_v<T, draw::RemoteKind>) {
            switch (action) {
              case draw::RemoteKind::Fetch:
                out.add("git.remote.fetch", "Fetch from remote", Role::Button, region.rect);
                break;
              case draw::RemoteKind::Pull:
                out.add("git.remote.pull", "Pull from remote", Role::Button, region.rect);
                break;
              case draw::RemoteKind::Push:
                out.add("git.remote.push", "Push to remote", Role::Button, region.rect);
                break;
              case draw::RemoteKind::PushAndTrack:
                out.add("git.remote.push-and-track", "Push and track", Role::Button, region.rect);
                break;
            }
          } else if constexpr (std::is_same_v<T, draw::CheckoutBranch>) {
            out.add("git.branch.checkout:" + action.name, "Check out " + action.name, Role::Button, region.rect);
          } else if constexpr (std::is_same_v<T, draw::DeleteBranch>) {
            out.add("git.branch.delete:" + action.name, "Delete " + action.name, Role::Button, region.rect);
          } else if constexpr (std::is_same_v<T, draw::ApplyStash>) {
            const std::string index = std::to_string(action.index);
            out.add("git.stash.apply:" + index, "Apply stash " + index, Role::Button, region.rect);
          } else if constexpr (std::is_same_v<T, draw::PopStash>) {
            const std::string index = std::to_string(action.index);
            out.add("git.stash.pop:" + index, "Pop stash " + index, Role::Button, region.rect);
          } else if constexpr (std::is_same_v<T, draw::SelectStash>) {
            const std::string index = std::to_string(action.index);
            const bool shown = in.view.selected_stash && in.view.selected_stash->index == action.index;
            out.add("git.stash:" + index, (shown ? "Hide the files of stash " : "Show the files of stash ") + index,
                    Role::ListItem, region.rect, shown);
          } else {
            const std::string index = std::to_string(action.index);
            out.add("git.stash.drop:" + index, "Drop stash " + index, Role::Button, region.rect);
          }
        },
        region.action);
  }
  out.add_input("git.ref-filter", "Filter branches, tags, stashes and remotes", f.ref_filter_input, in.ref_filter);
  // The rows themselves, for their menus.
  for (const draw::MenuRowRegion& row : f.menu_rows) {
    const draw::MenuTarget& t = row.target;
    switch (t.kind) {
      case draw::MenuTarget::Kind::Branch:
        // Branch and tag rows are list items with a menu and no press of their own.
        out.add(std::string(kBranchRowPrefix) + t.name, "Branch " + t.name, Role::ListItem, row.rect, false, true);
        break;
      case draw::MenuTarget::Kind::Tag:
        out.add(std::string(kTagRowPrefix) + t.name, "Tag " + t.name, Role::ListItem, row.rect, false, true);
        break;
      case draw::MenuTarget::Kind::Stash: {
        // A stash whose files can be shown has its node already, which a
        // press selects; the menu goes on it.
        std::string id = std::string(kStashRowPrefix) + std::to_string(t.index);
        // The stash prefix gives the same id as a SelectStash node ("git.stash:2"), which the
        // region loop above already added, so that node takes the menu; otherwise a new row named
        // "stash@{2}" is added.
        if (!out.offer_menu(id))
          out.add(std::move(id), "stash@{" + std::to_string(t.index) + "}", Role::ListItem, row.rect, false, true);
        break;
      }
      // Commit targets get no node on this screen.
      case draw::MenuTarget::Kind::Commit: break;
    }
  }
  out.add_input("git.new-branch-name", "New branch name", f.branch_name_input, in.branch_name);
  out.add("git.create-branch", "Create branch", Role::Button, f.branch_button);
  out.add_input("git.stash-message", "Stash message", f.stash_message_input, in.stash_message);
  out.add("git.stash.include-untracked", "Include untracked files", Role::Button, f.stash_untracked_toggle,
          in.view.stash_include_untracked);
  out.add("git.stash.save", "Stash changes", Role::Button, f.stash_button);
  for (const draw::CommitFileRegion& file : f.stash_files) {
    const bool shown = in.view.selected_stash_file == file.path;
    out.add("git.stash-file:" + file.path, (shown ? "Back to the stash, " : "Show the diff of ") + file.path,
            Role::ListItem, file.rect, shown);
  }
}

}  // namespace

// A null frame never counts as covered.
bool flap_covers(const AccessInputs& in) { return in.frame != nullptr && in.frame->narrow && in.view.flap_open; }

// Child order follows the call order below, and the overlay is always last.
AccessNode build_access_tree(const AccessInputs& in) {
  AccessNode root;
  root.name = "Git Client";
  root.role = Role::Window;
  root.bounds = in.view.content;
  // The first matching state wins: loading with a snapshot shows the status text, then a running
  // remote, then no repository.
  if (in.view.loading && in.view.snapshot) {
    root.description = draw::status_text(in.view);
  } else if (in.view.running_remote) {
    root.description = in.view.remote_running_text;
  } else if (in.view.no_repository) {
    root.description = "Open a repository";
  } else {
    root.description = "Repository changes, history, branches and remotes";
  }
  // Without a frame there are no painted rectangles, so the root has no children.
  if (in.frame == nullptr) return root;
  const draw::FrameMemory& f = *in.frame;

  Children out;
  // Without a repository or snapshot only the opening controls and recent repositories are
  // offered.
  if (in.view.no_repository || in.view.snapshot == nullptr) {
    out.add_input("git.open-path", "Repository path", f.repository_path_input, in.repository_path);
    out.add("git.open-repository", "Open repository", Role::Button, f.open_button);
    out.add("git.choose-folder", "Choose a repository folder", Role::Button, f.choose_folder_button);
    // Painted rows pair with recent entries by index, up to the shorter of the two lists.
    for (std::size_t i = 0; i < f.recent_rows.size() && i < in.view.recent.size(); ++i) {
      const draw::RecentRepository& entry = in.view.recent[i];
      out.add("git.recent-repository:" + entry.path,
              "Open " + entry.name + ", " + entry.path + (entry.exists ? "" : " (missing)"), Role::Button,
              f.recent_rows[i]);
    }
    return std::move(root).with_children(out.take());
  }
  // While loading, only the status node is offered.
  if (in.view.loading) {
    out.add("git.status", f.status_text, Role::Status, f.status);
    return std::move(root).with_children(out.take());
  }

  // When covered, the status, undo, tabs and layout controls are left out, but the navigation
  // toggle is always offered.
  const bool covered = flap_covers(in);
  out.add("git.navigation-toggle", in.view.flap_open ? "Hide repository navigation" : "Show repository navigation",
          Role::Button, f.navigation_button);
  if (!covered) {
    out.add("git.status", f.status_text, Role::Status, f.status);
    out.add("git.notice.undo", "Undo the discard", Role::Button, f.undo_button);
    for (const draw::TabRegion& tab : f.tabs)
      out.add(std::string(tab_id(tab.screen)), std::string(tab_name(tab.screen)), Role::Tab, tab.rect,
              tab.screen == in.view.screen);
    out.add("git.diff-layout", "Diff layout", Role::Button, f.diff_layout_control);
    out.add("git.syntax-highlight", "Syntax highlighting", Role::Button, f.syntax_toggle);
  }
  switch (in.view.screen) {
    case draw::Screen::Changes: add_changes(out, in, covered); break;
    case draw::Screen::History: add_history(out, in); break;
    case draw::Screen::Branches: add_branches(out, in); break;
  }
  if (!covered) {
    out.add("git.discard-file", "Discard file changes", Role::Button, f.discard_file_button);
    out.add("git.show-whitespace", "Show whitespace", Role::Button, f.show_whitespace_toggle, in.view.show_whitespace);
    out.add("git.wrap-lines", "Wrap long lines", Role::Button, f.wrap_lines_toggle, in.view.wrap_lines);
    out.add("git.ignore-whitespace", "Ignore whitespace", Role::Button, f.ignore_whitespace_toggle,
            in.view.ignore_whitespace);
  }
  // The overlay node is appended unchanged, even when its bounds are empty.
  if (in.overlay) out.add_node(*in.overlay);
  return std::move(root).with_children(out.take());
}

// Only paths of length one, indexing the root's direct children, resolve; an empty path or an
// index out of range gives nullopt.
std::optional<Rect> node_bounds(const AccessNode& tree, std::span<const std::size_t> path) {
  if (path.size() != 1 || path[0] >= tree.children.size()) return std::nullopt;
  return tree.children[path[0]].bounds;
}

namespace {

// Maps the ids of text inputs to their targets; every other id gives nullopt.
std::optional<InputTarget> input_of(std::string_view id) {
  if (id == "git.open-path") return InputTarget::RepositoryPath;
  if (id == "git.commit-message") return InputTarget::CommitMessage;
  if (id == "git.new-branch-name") return InputTarget::BranchName;
  if (id == "git.ref-filter") return InputTarget::RefFilter;
  if (id == "git.history-filter") return InputTarget::HistoryFilter;
  if (id == "git.stash-message") return InputTarget::StashMessage;
  return std::nullopt;
}

// Returns the first direct child with the id, or nullptr when there is none.
const AccessNode* child_with_id(const AccessNode& tree, std::string_view id) {
  for (const auto& child : tree.children)
    if (child.id == id) return &child;
  return nullptr;
}

}  // namespace

// Inputs come first: present in the tree, a focus action focuses them and any other action is
// passed to the input.
AccessDecision decide_access_action(const AccessNode& tree, bool no_repository, std::string_view id,
                                    const AccessAction& action) {
  if (const auto input = input_of(id)) {
    if (child_with_id(tree, id) == nullptr) return NotHandled{};
    if (host::a11y::is_focus(action)) return FocusInput{*input};
    return PassToInput{*input};
  }
  const bool show_menu = std::holds_alternative<host::a11y::ShowMenu>(action);
  // Outside inputs, only a press or a ShowMenu is handled.
  if (!host::a11y::is_press(action) && !show_menu) return NotHandled{};
  // Checked before the lookup, so with no repository this id is handled even when the button got
  // no node.
  if (id == "git.open-repository" && no_repository) return OpenRepository{};
  const AccessNode* node = child_with_id(tree, id);
  if (node == nullptr) return NotHandled{};
  const bool row_without_press = id.starts_with(kBranchRowPrefix) || id.starts_with(kTagRowPrefix);
  // A node with a menu opens it at its centre on ShowMenu; branch and tag rows also open it on a
  // press.
  if (node->has_menu && (show_menu || row_without_press)) return MenuAt{node->bounds.center(), node->bounds};
  // ShowMenu on a node without a menu is not handled.
  if (show_menu) return NotHandled{};
  // A press lands at the centre of the node's rectangle, which is passed along with the point.
  return PressAt{node->bounds.center(), node->bounds};
}

}  // namespace a11y
