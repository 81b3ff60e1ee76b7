// The changes screen's keyboard: Tab and Shift+Tab go round the file lists,
// the diff and the commit message; a list with the keyboard stages with
// Space and discards with Delete, asking first.

#include <algorithm>
#include <array>
#include <cstddef>
#include <optional>

#include "app/git_client_app.hpp"

namespace app {

namespace {

using host::ui::Key;
using host::ui::Rect;
using repo::ChangeArea;

// The stops in the order Tab visits them.
enum class Zone : std::uint8_t { Staged, Unstaged, Untracked, Diff, Composer };
constexpr std::array kZones{Zone::Staged, Zone::Unstaged, Zone::Untracked, Zone::Diff, Zone::Composer};

std::optional<ChangeArea> list_of(Zone zone) {
  switch (zone) {
    case Zone::Staged: return ChangeArea::Staged;
    case Zone::Unstaged: return ChangeArea::Unstaged;
    case Zone::Untracked: return ChangeArea::Untracked;
    case Zone::Diff:
    case Zone::Composer: break;
  }
  return std::nullopt;
}

Zone zone_of(ChangeArea area) {
  switch (area) {
    case ChangeArea::Staged: return Zone::Staged;
    case ChangeArea::Unstaged: return Zone::Unstaged;
    case ChangeArea::Untracked: break;
  }
  return Zone::Untracked;
}

}  // namespace

std::optional<draw::FocusRing> GitClientApp::focus_ring() const {
  if (!focus_visible_ || screen_ != Screen::Changes) return std::nullopt;
  if (diff_keyboard_) return draw::FocusRing::Diff;
  if (list_keyboard_ && selected_change_.area) return draw::FocusRing::List;
  return std::nullopt;
}

bool GitClientApp::move_keyboard_zone(bool backwards) {
  // A stop is there when it was painted where the user sees it: the lists
  // and the composer while the pane shows, the diff while nothing covers it.
  const bool pane = !frame_.file_list.empty();
  auto available = [&](Zone zone) {
    if (const auto area = list_of(zone))
      return pane && !entries_of(snapshot_, *area).empty();
    if (zone == Zone::Diff) return !frame_.diff_body.empty() && !flap_covers_content() && selected_file() != nullptr;
    return !frame_.commit_message_box.empty();
  };
  std::optional<Zone> current;
  if (focused_input_ == InputId::CommitMessage) current = Zone::Composer;
  else if (diff_keyboard_) current = Zone::Diff;
  else if (list_keyboard_ && selected_change_.area) current = zone_of(*selected_change_.area);

  const auto n = static_cast<long>(kZones.size());
  const long step = backwards ? -1 : 1;
  long at = current ? static_cast<long>(*current) : (backwards ? n : -1);
  for (long tried = 0; tried < n; ++tried) {
    at = ((at + step) % n + n) % n;
    const Zone zone = kZones[static_cast<std::size_t>(at)];
    if (!available(zone)) continue;
    enter_keyboard_zone(static_cast<std::uint8_t>(zone));
    return true;
  }
  return false;
}

void GitClientApp::enter_keyboard_zone(std::uint8_t which) {
  const auto zone = static_cast<Zone>(which);
  discard_confirmation_ = DiscardConfirmation::none();
  focus_visible_ = true;
  if (zone == Zone::Composer) {
    focus_input(InputId::CommitMessage);
    list_keyboard_ = false;
    return;
  }
  unfocus();
  if (zone == Zone::Diff) {
    list_keyboard_ = false;
    diff_keyboard_ = true;
    return;
  }
  diff_keyboard_ = false;
  list_keyboard_ = true;
  const ChangeArea area = *list_of(zone);
  if (selected_change_.area != area) select_change(area, 0);
  keep_selected_change_in_view();
}

bool GitClientApp::list_key(const host::ui::KeyEvent& event) {
  if (event.key == Key::Escape) {
    list_keyboard_ = false;
    focus_visible_ = false;
    discard_confirmation_ = DiscardConfirmation::none();
    return true;
  }
  if (!selected_change_.area || selected_file() == nullptr) return false;
  const ChangeArea area = *selected_change_.area;
  if (event.key == Key::Other && event.text == " ") {
    stage_file(area, selected_change_.index);
    return true;
  }
  // Delete asks as the diff's "Discard file" button does; Delete again, or
  // Enter, answers. Only a file the button is offered for can go.
  if (event.key == Key::Delete || (event.key == Key::Enter && discard_confirmation_.kind ==
                                                                  DiscardConfirmation::Kind::File)) {
    if (frame_.discard_file_button.empty()) return event.key == Key::Delete;
    if (discard_confirmation_.kind == DiscardConfirmation::Kind::File) discard_file(area, selected_change_.index);
    else discard_confirmation_ = DiscardConfirmation::file();
    return true;
  }
  return false;
}

bool GitClientApp::scroll_diff_by_key(Key key) {
  const draw::ScrollExtent& extent = frame_.diff_extent;
  const float page = std::max(extent.viewport.height() - kScrollLine, kScrollLine);
  switch (key) {
    case Key::Down: diff_scroll_ += kScrollLine; break;
    case Key::Up: diff_scroll_ -= kScrollLine; break;
    case Key::PageDown: diff_scroll_ += page; break;
    case Key::PageUp: diff_scroll_ -= page; break;
    case Key::Home: diff_scroll_ = 0; break;
    case Key::End: diff_scroll_ = extent.limit; break;
    default: return false;
  }
  diff_scroll_ = std::clamp(diff_scroll_, 0.0f, extent.limit);
  return true;
}

void GitClientApp::keep_selected_change_in_view() {
  // Worked out from the rows as last painted: moving the selection does not
  // move the sections, only staging does, and that paints anew.
  const draw::FileListLayout& layout = frame_.file_layout;
  const Rect& list = frame_.file_list;
  if (!selected_change_.area || layout.pitch <= 0 || list.empty()) return;
  const Rect& section = layout.sections[static_cast<std::size_t>(*selected_change_.area)];
  if (section.empty()) return;
  const float top = section.top + layout.first_row + static_cast<float>(selected_change_.index) * layout.pitch;
  const float bottom = top + layout.row_height;
  const float painted = std::min(file_list_scroll_, frame_.file_list_extent.limit);
  float scroll = painted;
  if (top < list.top) scroll -= list.top - top;
  else if (bottom > list.bottom) scroll += bottom - list.bottom;
  file_list_scroll_ = std::clamp(scroll, 0.0f, frame_.file_list_extent.limit);
}

}  // namespace app
