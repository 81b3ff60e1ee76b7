// The menus of commit, branch, tag and stash rows and the prompts some of
// their entries open: where they open, how they take input while open, and
// how the chosen entry becomes a typed operation.

#include <algorithm>

#include "app/git_client_app.hpp"

namespace app {

using host::ui::Point;
using host::ui::Rect;

namespace {

// The popup's accessibility id; perform_overlay_action also treats ids of the form "git.menu:..."
// as belonging to this menu.
constexpr std::string_view kMenuId = "git.menu";
constexpr float kKeyboardAnchorInset = 24;

// A menu opened from the keyboard appears at the row's bottom edge, 24 units in from its left, so
// it opens below the row rather than over its text.
Point below_row(const Rect& row) { return {row.left + kKeyboardAnchorInset, row.bottom}; }

}  // namespace

// Any open menu is dropped first, so a target with no entries leaves no menu and returns false.
// Entries and commands go into two parallel vectors, so the entry index the popup reports picks
// the command at the same index.
bool GitClientApp::open_row_menu(const draw::MenuTarget& target, Point anchor, bool from_keyboard) {
  row_menu_.reset();
  std::vector<RowMenuItem> items = row_menu_items(target, snapshot_, history_rows());
  if (items.empty()) return false;
  std::vector<host::ui::MenuEntry> entries;
  std::vector<MenuCommand> commands;
  for (RowMenuItem& item : items) {
    entries.push_back(std::move(item.entry));
    commands.push_back(std::move(item.command));
  }
  row_menu_.emplace(OpenRowMenu{target, host::ui::PopupMenu(std::string(kMenuId), row_menu_name(target), std::move(entries)),
                                std::move(commands), anchor});
  // Placed now too, so that a press before the next frame finds the entries.
  row_menu_->popup.place(anchor, Rect{0, 0, content_rect_.right, content_rect_.bottom}, measurer());
  // Highlighting the first entry lets arrow keys and Enter act at once on a menu opened without
  // the pointer.
  if (from_keyboard) row_menu_->popup.highlight_first();
  return true;
}

bool GitClientApp::open_menu_at(Point p, bool from_keyboard) {
  // No menu opens without a repository, while loading_ is set, or while outside_unpainted_ is set.
  if (no_repository() || loading_ || outside_unpainted_) return false;
  if (screen_ == Screen::History && frame_.history_list.contains(p)) {
    // The loop is bounded by both lists, because the row rectangles come from the last painted
    // frame and need not match the current history's length. The clicked commit is selected before
    // its menu opens.
    for (std::size_t i = 0; i < frame_.commit_rows.size() && i < history_rows().size(); ++i)
      if (frame_.commit_rows[i].contains(p)) {
        select_commit(i);
        return open_row_menu({draw::MenuTarget::Kind::Commit, history_rows()[i].id, 0}, p, from_keyboard);
      }
  }
  // On the Branches screen, the painted row region under the point decides the target, which may
  // be a branch, tag or stash row.
  if (screen_ == Screen::Branches)
    for (const draw::MenuRowRegion& row : frame_.menu_rows)
      if (row.rect.contains(p)) return open_row_menu(row.target, p, from_keyboard);
  return false;
}

bool GitClientApp::open_menu_from_keyboard() {
  if (no_repository() || flap_covers_content()) return false;
  if (screen_ == Screen::History) {
    // A selection past the end of the history opens nothing.
    if (selected_commit_ >= history_rows().size()) return false;
    keep_selected_commit_in_view();
    Point anchor = frame_.history_list.center();
    // After scrolling, the selected row may still have no rectangle from the last frame; the menu
    // then opens at the list's centre. Otherwise it opens below the row, with y clamped into the
    // list so that a bottom row never puts the menu below the list.
    if (selected_commit_ < frame_.commit_rows.size()) {
      anchor = below_row(frame_.commit_rows[selected_commit_]);
      anchor.y = std::clamp(anchor.y, frame_.history_list.top, frame_.history_list.bottom);
    }
    return open_row_menu({draw::MenuTarget::Kind::Commit, history_rows()[selected_commit_].id, 0}, anchor, true);
  }
  if (screen_ != Screen::Branches) return false;
  // A row under the pointer takes precedence over the selection.
  for (const draw::MenuRowRegion& row : frame_.menu_rows)
    if (row.rect.contains(pointer_position_)) return open_row_menu(row.target, below_row(row.rect), true);
  // A selected stash is the screen's selected row; without one, the current
  // branch. Either opens below its row, or its card's top when scrolled away.
  draw::MenuTarget target;
  draw::BranchCard card = draw::BranchCard::Branches;
  if (const repo::StashEntry* stash = selected_stash()) {
    target = {draw::MenuTarget::Kind::Stash, {}, stash->index};
    card = draw::BranchCard::Stashes;
  } else {
    const auto current = std::ranges::find_if(snapshot_.branches, [](const auto& b) { return b.is_current; });
    // With no stash selected and no branch marked current, there is nothing to open.
    if (current == snapshot_.branches.end()) return false;
    target = {draw::MenuTarget::Kind::Branch, current->name, 0};
  }
  const auto row = std::ranges::find(frame_.menu_rows, target, &draw::MenuRowRegion::target);
  const Rect& viewport = frame_.branch_cards[static_cast<std::size_t>(card)].viewport;
  // When the target's row was not painted (scrolled away), the menu opens below the top edge of
  // its card's viewport.
  return open_row_menu(target, row != frame_.menu_rows.end() ? below_row(row->rect) : below_row(viewport), true);
}

void GitClientApp::choose_menu_entry(std::size_t index) {
  // An index past the commands is ignored. The command is copied before the reset, because the
  // reset destroys the vector that holds it.
  if (!row_menu_ || index >= row_menu_->commands.size()) return;
  const MenuCommand command = row_menu_->commands[index];
  row_menu_.reset();
  // A command that asks for a name opens a prompt instead, unless an operation is busy. The prompt
  // is placed at once, so that input before the next paint finds it.
  if (const auto* request = std::get_if<NameRequest>(&command)) {
    if (is_busy()) return;
    unfocus();
    prompt_.emplace(OpenPrompt{*request, name_prompt(*request, snapshot_)});
    prompt_->prompt.place(content_rect_);
    return;
  }
  // Anything that is not a name request must hold an operation; std::get throws otherwise.
  run_chosen_operation(std::get<GitClientOperation>(command));
}

// An Ignored reply leaves the prompt open.
void GitClientApp::answer_prompt(host::ui::PromptReply reply) {
  if (!prompt_) return;
  if (reply == host::ui::PromptReply::Cancelled) {
    prompt_.reset();
  } else if (reply == host::ui::PromptReply::Accepted) {
    // The values are read before the reset destroys the prompt that holds them.
    const GitClientOperation op = named_operation(prompt_->request, prompt_->prompt.values());
    prompt_.reset();
    run_chosen_operation(op);
  }
}

void GitClientApp::run_chosen_operation(const GitClientOperation& op) {
  const host::actions::OperationOutcome outcome = carry_out(op);
  // Only a failure sets the notice; success is reported by the operation itself.
  if (outcome.state == host::actions::OperationOutcome::State::Failed) notice_ = outcome.message;
}

// While open, the overlays take every key, the prompt before the menu. The function returns false
// only when neither is open, so the key then reaches the window.
bool GitClientApp::overlay_key(const host::ui::KeyEvent& event) {
  if (prompt_) {
    answer_prompt(prompt_->prompt.handle_key(event, clipboard()));
    return true;
  }
  if (!row_menu_) return false;
  const host::ui::MenuOutcome outcome = row_menu_->popup.handle_key(event);
  if (outcome.reply == host::ui::MenuReply::Closed) row_menu_.reset();
  else if (outcome.reply == host::ui::MenuReply::Chosen) choose_menu_entry(outcome.entry);
  return true;
}

bool GitClientApp::overlay_pointer(const host::ui::PointerEvent& event) {
  if (prompt_) {
    answer_prompt(prompt_->prompt.handle_pointer(event, measurer()));
    return true;
  }
  if (!row_menu_) return false;
  const host::ui::MenuOutcome outcome = row_menu_->popup.handle_pointer(event);
  if (outcome.reply == host::ui::MenuReply::Chosen) {
    choose_menu_entry(outcome.entry);
  } else if (outcome.reply == host::ui::MenuReply::Closed) {
    row_menu_.reset();
    // A right press elsewhere opens the menu of the row it lands on.
    if (event.button == host::ui::PointerButton::Right) open_menu_at(event.position);
  }
  return true;
}

void GitClientApp::paint_overlays(host::ui::Scene& scene, host::ui::TextRenderer& text, host::ui::Size size,
                                  const host::ui::Theme& theme) {
  const Rect window{0, 0, size.width, size.height};
  if (row_menu_) {
    // The menu is placed again on every paint against the current window size, which may have
    // changed since it opened.
    row_menu_->popup.place(row_menu_->anchor, window, text);
    row_menu_->popup.paint(scene, text, theme);
  }
  if (prompt_) {
    // The prompt dims everything behind it: black at 0.5 alpha on a dark palette, 0.3 on a light
    // one.
    scene.fill_rect(window, host::ui::Color::black().with_alpha(theme.palette.dark ? 0.5f : 0.3f));
    // An empty content rectangle falls back to the whole window.
    prompt_->prompt.place(content_rect_.empty() ? window : content_rect_);
    prompt_->prompt.paint(scene, text, theme);
  }
}

std::optional<host::a11y::AccessNode> GitClientApp::overlay_access_node() const {
  if (prompt_) return prompt_->prompt.accessibility();
  if (row_menu_) return row_menu_->popup.accessibility();
  return std::nullopt;
}

// Returns true for an action handled by the overlay, false for one it swallows, and nullopt to let
// the action pass to the window.
std::optional<bool> GitClientApp::perform_overlay_action(std::string_view id, const host::a11y::AccessAction& action) {
  if (prompt_) {
    const auto reply = prompt_->prompt.perform_action(id, action);
    // The prompt is modal: nothing behind it takes an action meanwhile.
    if (!reply) return false;
    answer_prompt(*reply);
    return *reply != host::ui::PromptReply::Ignored;
  }
  if (!row_menu_) return std::nullopt;
  if (const auto outcome = row_menu_->popup.perform_action(id, action)) {
    if (outcome->reply == host::ui::MenuReply::Chosen) choose_menu_entry(outcome->entry);
    return true;
  }
  // For example, "git.menu" and "git.menu:3" count as the menu's own ids, but "git.menuX" does
  // not.
  if (id == kMenuId || (id.starts_with(kMenuId) && id.size() > kMenuId.size() && id[kMenuId.size()] == ':'))
    return false;  // a disabled entry, or the menu itself
  // Acting on anything else closes the menu, as a press outside it does.
  row_menu_.reset();
  return std::nullopt;
}

}  // namespace app
