/*
 * An editable text field, single-line or multiline. The text, the caret and the selection anchor
 * are held as byte offsets. An input-method composition (preedit_) is drawn at the caret but is
 * not part of text_ until committed. Key, compose, pointer and accessibility events all edit
 * through insert_as() and erase_as(), which call remember() first. remember() either extends the
 * current run of typing or deleting or pushes a snapshot onto the undo stack. paint() lays out the
 * lines and updates first_line_, scroll_ and last_style_, which the next position_at() relies on
 * to map a click to a position.
 */
#include "host/text_input.hpp"

#include <algorithm>
#include <cmath>
#include <vector>
#include <type_traits>
#include <variant>

#include "host/text_boundaries.hpp"
#include "host/widgets.hpp"

namespace host::ui {

namespace {

// text_box() and position_at() both use this inset, so hit tests line up with the drawn text.
constexpr float kSidePadding = 10;
// Enough for any message typed in one go; the oldest steps go first.
constexpr std::size_t kUndoSteps = 200;

// A single line holds no line breaks: they become spaces (so pasted lines stay
// apart), tabs too; other control characters are dropped.
// A field of several lines keeps the breaks, as "\n" whatever they were.
std::string clean(std::string_view in, bool multiline) {
  // For example, "a\r\nb\tc" followed by byte 0x01 gives "a b c" in a single line and "a\nb c" in
  // a multiline field. The "\r\n" pair counts as one break.
  const char line_break = multiline ? '\n' : ' ';
  std::string out;
  out.reserve(in.size());
  for (std::size_t i = 0; i < in.size(); ++i) {
    const auto c = static_cast<unsigned char>(in[i]);
    if (c == '\r') {
      out += line_break;
      if (i + 1 < in.size() && in[i + 1] == '\n') ++i;
    } else if (c == '\n') {
      out += line_break;
    } else if (c == '\t') {
      out += ' ';
    } else if (c < 0x20 || c == 0x7F) {
      continue;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

std::size_t line_start(std::string_view text, std::size_t pos) {
  // The search starts before `pos`, so a caret standing on a "\n" belongs to the line that the
  // break ends. In "ab\ncd", pos 2 gives 0 and pos 3 gives 3.
  const std::size_t found = pos == 0 ? std::string_view::npos : text.rfind('\n', pos - 1);
  return found == std::string_view::npos ? 0 : found + 1;
}

std::size_t line_end(std::string_view text, std::size_t pos) {
  const std::size_t found = text.find('\n', pos);
  return found == std::string_view::npos ? text.size() : found;
}

}  // namespace

TextInput::TextInput(TextInputOptions options) : options_(std::move(options)) {}

void TextInput::set_text(std::string_view text) {
  // The program replacing the text starts a new history: undoing into what
  // was there before (a message already committed) would surprise.
  undo_.clear();
  redo_.clear();
  run_kind_.reset();
  text_ = clean(text, options_.multiline);
  // The caret and anchor go to the end with no selection, and any composition and scrolling are
  // dropped.
  caret_ = anchor_ = text_.size();
  preedit_.clear();
  preedit_cursor_ = 0;
  scroll_ = 0;
  first_line_ = 0;
}

void TextInput::focus() { focused_ = true; }

void TextInput::unfocus() {
  // A composition still open when focus leaves is kept as text, as a separate undo step.
  if (!preedit_.empty()) {
    const std::string composed = std::move(preedit_);
    preedit_.clear();
    insert(composed);
  }
  focused_ = false;
  dragging_ = false;
}

std::string_view TextInput::selected_text() const {
  const auto [a, b] = std::minmax(caret_, anchor_);
  return std::string_view(text_).substr(a, b - a);
}

// Only set_caret snaps to a caret step. move() merely clamps, so its callers pass positions that
// are already boundaries.
void TextInput::set_caret(std::size_t pos, bool extend) { move(snap_to_char(text_, pos), extend); }

void TextInput::move(std::size_t pos, bool extend) {
  caret_ = std::min(pos, text_.size());
  if (!extend) anchor_ = caret_;
}

void TextInput::select_all() {
  anchor_ = 0;
  caret_ = text_.size();
}

void TextInput::erase_selection() {
  const auto [a, b] = std::minmax(caret_, anchor_);
  // Records no undo step; callers run remember() first.
  text_.erase(a, b - a);
  caret_ = anchor_ = a;
}

void TextInput::remember(EditKind kind, std::string_view typed) {
  // Deleting selects what goes before it asks, from where the caret was.
  const bool in_place = kind == EditKind::Deleting ? anchor_ == run_caret_ : !has_selection() && caret_ == run_caret_;
  // Typing "ab c" makes two steps: the space after 'b' starts a new one, and 'c' joins it. The
  // first undo leaves "ab", and the next leaves "".
  const bool new_word = kind == EditKind::Typing && typed.starts_with(' ') && caret_ > 0 && text_[caret_ - 1] != ' ';
  const bool continues = run_kind_ == kind && kind != EditKind::Other && in_place && !new_word;
  if (!continues) {
    // Undone, a deletion puts the caret back where it was, not a selection.
    if (kind == EditKind::Deleting) undo_.push_back({text_, anchor_, anchor_});
    else undo_.push_back({text_, caret_, anchor_});
    // The stack is capped at kUndoSteps, and the oldest snapshot is dropped first.
    if (undo_.size() > kUndoSteps) undo_.erase(undo_.begin());
  }
  // Any new edit makes the undone states unreachable.
  redo_.clear();
  run_kind_ = kind;
}

bool TextInput::undo() {
  // Refused while composing, because the composition is spliced at a caret the restored state
  // could move. The cleared run_kind_ makes the next edit start its own step.
  if (undo_.empty() || !preedit_.empty()) return false;
  redo_.push_back({std::move(text_), caret_, anchor_});
  EditState& state = undo_.back();
  text_ = std::move(state.text);
  caret_ = state.caret;
  anchor_ = state.anchor;
  undo_.pop_back();
  run_kind_.reset();
  return true;
}

bool TextInput::redo() {
  if (redo_.empty() || !preedit_.empty()) return false;
  undo_.push_back({std::move(text_), caret_, anchor_});
  EditState& state = redo_.back();
  text_ = std::move(state.text);
  caret_ = state.caret;
  anchor_ = state.anchor;
  redo_.pop_back();
  run_kind_.reset();
  return true;
}

void TextInput::insert(std::string_view text) { insert_as(text, EditKind::Other); }

void TextInput::insert_as(std::string_view text, EditKind kind) {
  const std::string cleaned = clean(text, options_.multiline);
  // Text that cleans to nothing still replaces a selection, for example a paste of control
  // characters only.
  if (cleaned.empty() && !has_selection()) return;
  remember(kind, cleaned);
  erase_selection();
  text_.insert(caret_, cleaned);
  caret_ += cleaned.size();
  anchor_ = caret_;
  // The end of this edit is where the next edit of the same kind must begin in order to join the
  // run.
  run_caret_ = caret_;
}

void TextInput::erase_as(EditKind kind) {
  if (!has_selection()) return;
  remember(kind);
  erase_selection();
  run_caret_ = caret_;
}

bool TextInput::handle_key(const KeyEvent& event, Clipboard& clipboard) {
  const Modifiers& m = event.modifiers;
  // Control or Alt turns character moves and deletions into word moves and deletions.
  const bool word = m.control || m.alt;
  // While composing, the input method owns the keys; a stray key must not
  // edit around the composition.
  if (!preedit_.empty()) return true;

  auto copy = [&] {
    if (has_selection()) clipboard.set_text(selected_text());
  };
  auto cut = [&] {
    if (!has_selection()) return;
    clipboard.set_text(selected_text());
    erase_as(EditKind::Other);
  };
  auto paste = [&] {
    const std::string pasted = clipboard.text();
    if (!pasted.empty()) insert(pasted);
  };
  // Deleting by characters runs on; a selection or a word goes in one step.
  auto erase = [&](bool had_selection) { erase_as(had_selection || word ? EditKind::Other : EditKind::Deleting); };

  switch (event.key) {
    case Key::Left:
      // With a selection and no Shift, Left collapses it to its start instead of moving.
      if (has_selection() && !m.shift) move(std::min(caret_, anchor_), false);
      else move(word ? prev_word(text_, caret_) : prev_char(text_, caret_), m.shift);
      return true;
    case Key::Right:
      if (has_selection() && !m.shift) move(std::max(caret_, anchor_), false);
      else move(word ? next_word(text_, caret_) : next_char(text_, caret_), m.shift);
      return true;
    case Key::Home: move(line_start(text_, caret_), m.shift); return true;
    case Key::End: move(line_end(text_, caret_), m.shift); return true;
    case Key::Backspace: {
      const bool had_selection = has_selection();
      // Backspace first extends a selection back by one character or word, so deleting is the same
      // as erasing a selection. At position 0 nothing is selected, and erase_as() does nothing.
      if (!had_selection) move(word ? prev_word(text_, caret_) : prev_char(text_, caret_), true);
      erase(had_selection);
      return true;
    }
    case Key::Delete:
      // Shift+Delete cuts, while Control+Shift+Delete falls through to the word deletion below.
      if (m.shift && !m.control) {
        cut();
        return true;
      }
      {
        const bool had_selection = has_selection();
        if (!had_selection) move(word ? next_word(text_, caret_) : next_char(text_, caret_), true);
        erase(had_selection);
      }
      return true;
    case Key::Insert:
      // Shift+Insert pastes and Control+Insert copies; otherwise the key is swallowed.
      if (m.shift) paste();
      else if (m.control) copy();
      return true;
    case Key::Enter:
      // Only Shift+Enter in a multiline field inserts a break; every other Enter is left to the
      // caller.
      if (!options_.multiline || !m.shift || m.control || m.alt) return false;
      insert("\n");
      return true;
    case Key::Up:
    case Key::Down:
      if (!options_.multiline) return false;
      // On the first or last line there is nowhere to go, and the key is returned unhandled.
      if (const auto to = vertical_step(event.key == Key::Up ? -1 : 1)) {
        move(*to, m.shift);
        return true;
      }
      return false;
    case Key::Escape:
    case Key::Tab:
    case Key::PageUp:
    case Key::PageDown:
    case Key::F5:
    case Key::F10:
    case Key::Menu: return false;
    case Key::Other: break;
  }

  // Control with Alt skips the shortcuts and is treated as typed text.
  if (m.control && !m.alt) {
    switch (event.letter) {
      case 'a': select_all(); return true;
      case 'c': copy(); return true;
      case 'x': cut(); return true;
      case 'v': paste(); return true;
      case 'z':
      case 'Z':
        if (m.shift) redo();
        else undo();
        return true;
      case 'y': redo(); return true;
      default: return false;
    }
  }
  // Keys with no printable text are left to the caller.
  const std::string typed = clean(event.text, options_.multiline);
  if (typed.empty()) return false;
  insert_as(typed, EditKind::Typing);
  return true;
}

bool TextInput::handle_compose(const ComposeEvent& event) {
  // Committed text goes in before the new composition, which then starts at the caret after it.
  if (!event.commit.empty()) insert_as(event.commit, EditKind::Typing);
  // A composition replaces the selection as soon as it starts.
  if (!event.preedit.empty() && preedit_.empty()) erase_as(EditKind::Other);
  preedit_ = clean(event.preedit, false);
  // A negative composition cursor stands for its end.
  preedit_cursor_ = event.preedit_cursor < 0 ? preedit_.size()
                                             : snap_to_char(preedit_, static_cast<std::size_t>(event.preedit_cursor));
  return true;
}

Rect TextInput::text_box(TextRenderer& text, const TextStyle& style) const {
  const float lh = text.line_height(style);
  // The one-line box is centred vertically but placed at most 10 units below the top. A tall
  // multiline field therefore starts its first line near the top.
  const float top = rect_.top + std::min((rect_.height() - lh) / 2, 10.0f);
  return {rect_.left + kSidePadding, top, rect_.right - kSidePadding, top + lh};
}

std::optional<std::size_t> TextInput::vertical_step(int direction) const {
  const std::size_t start = line_start(text_, caret_);
  std::size_t column = 0;
  // The column is counted in caret steps, not bytes.
  for (std::size_t p = start; p < caret_; p = next_char(text_, p)) ++column;
  std::size_t target = 0;
  if (direction < 0) {
    if (start == 0) return std::nullopt;
    target = line_start(text_, start - 1);
  } else {
    const std::size_t end = line_end(text_, caret_);
    if (end == text_.size()) return std::nullopt;
    target = end + 1;
  }
  const std::size_t target_end = line_end(text_, target);
  // In "abcd\nxy", caret 3 stepping down starts at 5 and advances to 7, where the line ends before
  // three steps are taken. The caret lands at the end of "xy".
  for (; column > 0 && target < target_end; --column) target = next_char(text_, target);
  return target;
}

// Relies on last_style_, first_line_ and scroll_ from the latest paint(). It returns the caret
// position on the line under the point whose x is nearest to it.
std::size_t TextInput::position_at(Point at, TextRenderer& text) const {
  std::size_t begin = 0;
  std::size_t end = text_.size();
  if (options_.multiline) {
    // The line under the point, counted from the first one shown.
    const float lh = text.line_height(last_style_);
    const Rect box = text_box(text, last_style_);
    // Rows above the box clamp to the first row shown. Rows below the last line stop at the last
    // line, because the loop ends once `end` reaches the text's end.
    const float row = std::max(std::floor((at.y - box.top) / std::max(lh, 1.0f)), 0.0f);
    const std::size_t line = first_line_ + static_cast<std::size_t>(row);
    end = line_end(text_, 0);
    for (std::size_t i = 0; i < line && end < text_.size(); ++i) {
      begin = end + 1;
      end = line_end(text_, begin);
    }
  }
  const float local = at.x - (rect_.left + kSidePadding) + scroll_;
  const std::string_view line = std::string_view(text_).substr(begin, end - begin);
  std::size_t best = 0;
  float best_distance = std::abs(local);
  // The end of the line is included as a candidate. For an empty line, next_char() returns 0, so
  // only position 0 is tried.
  for (std::size_t p = next_char(line, 0); p <= line.size();) {
    const float d = std::abs(text.width(line.substr(0, p), last_style_) - local);
    if (d < best_distance) {
      best = p;
      best_distance = d;
    }
    if (p == line.size()) break;
    p = next_char(line, p);
  }
  return begin + best;
}

bool TextInput::handle_press(const PointerEvent& event, TextRenderer& text) {
  if (event.kind != PointerEvent::Kind::Press || !rect_.contains(event.position)) return false;
  if (!preedit_.empty()) {
    // Clicking away from a composition keeps it as typed text.
    const std::string composed = std::move(preedit_);
    preedit_.clear();
    insert(composed);
  }
  focused_ = true;
  const std::size_t pos = position_at(event.position, text);
  if (event.click_count >= 2) {
    // Starting from the step after `pos` makes prev_word() find the start of the word under the
    // click rather than the one before it. At the end of the text, `pos` itself is used. Any count
    // of two or more selects a word.
    anchor_ = prev_word(text_, next_char(text_, pos) == pos ? pos : next_char(text_, pos));
    caret_ = next_word(text_, anchor_);
    dragging_ = false;
    return true;
  }
  move(pos, event.modifiers.shift);
  // Only a left-button press starts a drag selection.
  dragging_ = event.button == PointerButton::Left;
  return true;
}

bool TextInput::handle_drag(const PointerEvent& event, TextRenderer& text) {
  if (event.kind == PointerEvent::Kind::Release) {
    const bool was = dragging_;
    dragging_ = false;
    // A release reports whether it ended a drag, so only such releases count as handled.
    return was;
  }
  if (!dragging_ || event.kind != PointerEvent::Kind::Move) return false;
  move(position_at(event.position, text), true);
  return true;
}

void TextInput::paint(Scene& scene, TextRenderer& text, const Theme& theme, const TextStyle& style) {
  // Stored even when the field is empty, so that position_at() uses the style last painted.
  last_style_ = style;
  if (rect_.empty()) {
    caret_rect_ = {};
    return;
  }
  const Palette& p = theme.palette;
  const float radius = std::min(8.0f, rect_.height() / 2);
  paint_card(scene, theme, rect_, radius, p.surface_color);
  if (focused_) {
    // A 1.5-wide stroke inset by 0.75 keeps the ring's outer edge on the field's edge.
    scene.stroke_path(Path::rounded_rect(rect_.inset(0.75f), radius - 0.75f), 1.5f, p.accent_color);
  }

  // A single-line field is painted as a field of one line.
  paint_lines(scene, text, theme, style, text_box(text, style));
}

void TextInput::paint_lines(Scene& scene, TextRenderer& text, const Theme& theme, const TextStyle& style,
                            const Rect& box) {
  const Palette& p = theme.palette;
  const float lh = std::max(text.line_height(style), 1.0f);
  const float pad = box.top - rect_.top;
  // The vertical padding is taken at both top and bottom. A field 100 high with lines of 20 and
  // padding 10 shows four lines, and always at least one.
  const std::size_t visible = static_cast<std::size_t>(std::max(1.0f, std::floor((rect_.height() - 2 * pad) / lh)));

  // What is shown: the text with the composition spliced in at the caret.
  std::string shown = text_;
  shown.insert(caret_, preedit_);
  // The caret is drawn at the composition's own cursor while composing.
  const std::size_t caret_in_shown = caret_ + (preedit_.empty() ? 0 : preedit_cursor_);
  // These are the byte offsets in `shown` where each line starts. end_of() stops before the "\n".
  std::vector<std::size_t> starts{0};
  for (std::size_t i = 0; i < shown.size(); ++i)
    if (shown[i] == '\n') starts.push_back(i + 1);
  auto end_of = [&](std::size_t line) { return line + 1 < starts.size() ? starts[line + 1] - 1 : shown.size(); };
  const std::size_t caret_line =
      static_cast<std::size_t>(std::upper_bound(starts.begin(), starts.end(), caret_in_shown) - starts.begin()) - 1;

  // Keep the caret's line in view, and never scroll past the last line.
  if (caret_line < first_line_) first_line_ = caret_line;
  if (caret_line >= first_line_ + visible) first_line_ = caret_line + 1 - visible;
  first_line_ = std::min(first_line_, starts.size() > visible ? starts.size() - visible : 0);
  const std::size_t last_line = std::min(starts.size(), first_line_ + visible);

  const std::string_view view(shown);
  const float caret_x =
      text.width(view.substr(starts[caret_line], caret_in_shown - starts[caret_line]), style);
  float widest = 0;
  for (std::size_t line = first_line_; line < last_line; ++line)
    widest = std::max(widest, text.width(view.substr(starts[line], end_of(line) - starts[line]), style));
  const float room = std::max(0.0f, box.width() - 2);
  if (caret_x - scroll_ > room) scroll_ = caret_x - room;
  if (caret_x - scroll_ < 0) scroll_ = caret_x;
  // With room 100, a caret at x 150 and scroll_ 0, scroll_ becomes 50. The clamp keeps the scroll
  // from going past the widest visible line.
  scroll_ = std::clamp(scroll_, 0.0f, std::max(0.0f, widest - room));

  // The clip reaches one unit past the box on each side, so a caret at either edge is still drawn.
  const ui::ClipGuard clip_layer(scene, {box.left - 1, rect_.top + 2, box.right + 1, rect_.bottom - 2});
  const float x0 = box.left - scroll_;
  if (shown.empty()) {
    // The placeholder appears only when there is neither text nor a composition. It is muted,
    // elided to the box and not scrolled.
    text.draw(scene, options_.placeholder, {box.left, box.top}, style, p.muted_color, box.width());
  }
  const auto [selection_from, selection_to] = std::minmax(caret_, anchor_);
  for (std::size_t line = first_line_; line < last_line && !shown.empty(); ++line) {
    const float top = box.top + static_cast<float>(line - first_line_) * lh;
    const std::size_t from = starts[line];
    const std::size_t to = end_of(line);
    // A selection has no composition beside it, so its offsets are the shown ones.
    if (has_selection() && focused_ && selection_from <= to && selection_to >= from) {
      const std::size_t a = std::max(selection_from, from);
      const std::size_t b = std::min(selection_to, to);
      const float xa = text.width(view.substr(from, a - from), style);
      // A selected line break shows as a little room after the line.
      const float xb = text.width(view.substr(from, b - from), style) + (selection_to > to ? 4.0f : 0.0f);
      scene.fill_rect({x0 + xa, top, x0 + xb, top + lh}, p.accent_color.with_alpha(0.35f));
    }
    // Lines are drawn unbounded and are not elided; the clip trims what scrolls out of the box.
    text.draw(scene, view.substr(from, to - from), {x0, top}, style, p.text_color);
    if (!preedit_.empty() && line == caret_line) {
      // The composition starts at caret_ in `shown` too, because it was inserted there.
      const float xa = text.width(view.substr(from, caret_ - from), style);
      const float xb = xa + text.width(preedit_, style);
      scene.line({x0 + xa, top + lh - 0.5f}, {x0 + xb, top + lh - 0.5f}, p.text_color);
    }
  }
  const float caret_top = box.top + static_cast<float>(caret_line - first_line_) * lh;
  // The caret rectangle is kept even while unfocused; it is only filled when focused.
  caret_rect_ = {x0 + caret_x - 0.75f, caret_top, x0 + caret_x + 0.75f, caret_top + lh};
  if (focused_) scene.fill_rect(caret_rect_, p.accent_color);
}

std::optional<a11y::AccessNode> TextInput::accessibility() const {
  // A field without an id exposes no accessibility node.
  if (options_.id.empty()) return std::nullopt;
  a11y::AccessNode node;
  node.id = options_.id;
  node.name = options_.label;
  node.role = a11y::Role::TextInput;
  node.bounds = rect_;
  node.focused = focused_;
  node.text = a11y::TextState{text_, options_.placeholder, caret_, anchor_};
  return node;
}

bool TextInput::perform_action(const a11y::AccessAction& action) {
  return std::visit(
      [&](const auto& a) {
        using T = std::decay_t<decltype(a)>;
        if constexpr (std::is_same_v<T, a11y::Focus>) {
          focus();
          return true;
        } else if constexpr (std::is_same_v<T, a11y::SetValue>) {
          set_text(a.text);
          return true;
        } else if constexpr (std::is_same_v<T, a11y::SetSelection>) {
          // The anchor is placed first and the selection is then extended to the caret, with both
          // snapped to caret steps.
          set_caret(a.anchor);
          set_caret(a.caret, true);
          return true;
        } else {
          return false;
        }
      },
      action);
}

}  // namespace host::ui
