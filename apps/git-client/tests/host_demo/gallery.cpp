/*
 * A demo application that paints a fixed gallery of host widgets and routes input to two text
 * fields. paint redraws the whole screen each frame and stores the text renderer it used along
 * with the rectangle of the push toggle button. pointer needs both, so presses before the first
 * paint are logged but not handled. Key and compose events go to whichever text input has focus,
 * presses move focus between the inputs, and scroll changes the flap openness that the next paint
 * shows as a sliding navigation pane. Every paint, press and key is also counted or logged in
 * public fields so tests can check what arrived.
 */
#include "host_demo/gallery.hpp"

#include <fmt/format.h>

#include "host/nav_split.hpp"
#include "host/widgets.hpp"

namespace hostdemo {

using namespace host::ui;

Gallery::Gallery()
    : message({.id = "demo.message", .label = "Commit message", .placeholder = "Summary of changes\u2026"}),
      search({.id = "demo.path", .label = "Repository path", .placeholder = "/path/to/repository", .kind = InputKind::Path}) {
  // The preset text and caret calls give the input visible content when it first appears.
  message.set_text("Flush the blur pass before presenting");
  message.set_caret(6);
  message.set_caret(15, true);
}

void Gallery::paint(Scene& scene, TextRenderer& text, Size size, const Theme& theme) {
  ++paints;
  // Counted down once per paint and read by wants_another_frame, so a value of n keeps frames
  // coming until n paints have run.
  if (animation_frames_left > 0) --animation_frames_left;
  // pointer hit-tests the inputs with this renderer outside paint, so it must stay alive between
  // paints.
  last_text_ = &text;
  const Palette& p = theme.palette;
  const float W = size.width;
  scene.fill_rect({0, 0, W, size.height}, p.background_color);

  // Header bar.
  scene.fill_rect({0, 0, W, 56}, p.surface_color);
  // The half-pixel offset centres the one-pixel line inside row 55, the header's last row.
  scene.line({0, 55.5f}, {W, 55.5f}, p.edge(p.surface_color));
  text.draw(scene, "Host widgets", {20, 10}, TextStyle::ui(15, 3), p.text_color, W - 40);
  text.draw(scene, p.dark ? "Dark palette \u00b7 12 pending changes" : "Light palette \u00b7 12 pending changes",
            {20, 32}, TextStyle::ui(11.5f), p.muted_color, W - 40);

  // Buttons.
  float x = 20;
  const float by = 72;
  auto button = [&](std::string_view label, ButtonStyle style, bool enabled = true, bool active = false) {
    // Width is the label width plus 32 of padding, never less than 72; x then advances by that
    // width plus an 8-pixel gap.
    const float w = std::max(text.width(label, TextStyle::ui(12, 1)) + 32, 72.0f);
    const Rect r{x, by, x + w, by + 30};
    paint_button(scene, text, theme, {.rect = r, .label = label, .style = style, .enabled = enabled, .active = active});
    x += w + 8;
    return r;
  };
  button("Fetch", ButtonStyle::Plain, true, true);
  button("Pull", ButtonStyle::Plain);
  // The rect is kept so that a press inside it flips the label between Push and Pushed on the next
  // paint.
  toggle_button_ = button(toggled_ ? "Pushed" : "Push", ButtonStyle::Primary);
  button("Discard?", ButtonStyle::Warning);
  button("Discard file", ButtonStyle::Quiet);
  button("Commit", ButtonStyle::Primary, false);

  // Card with type samples.
  const Rect card{20, 118, W / 2 - 8, 340};
  paint_card(scene, theme, card, 10, p.surface_color);
  text.draw(scene, "Typography", {card.left + 16, card.top + 12}, TextStyle::ui(13, 2), p.text_color);
  scene.line({card.left + 12, card.top + 40}, {card.right - 12, card.top + 40}, p.lift(0.35f));
  float y = card.top + 50;
  const char* weights[] = {"Regular 13", "Medium 13", "Semi-bold 13", "Bold 13"};
  // The loop index goes in as the second TextStyle::ui argument, alongside the label with the same
  // index.
  for (int wgt = 0; wgt <= 3; ++wgt) {
    text.draw(scene, weights[wgt], {card.left + 16, y}, TextStyle::ui(13, wgt), p.text_color, card.width() - 32);
    y += 22;
  }
  text.draw(scene, "if (hunk.lines > 0) return -1;", {card.left + 16, y}, TextStyle::mono(12.5f), p.soft_text_color,
            card.width() - 32);
  y += 22;
  text.draw(scene, "\u2442 \u2715 \u2192 \u21912 \u21931 \u2212 \u2014 \u2026 \u00b7", {card.left + 16, y},
            TextStyle::ui(14), p.accent_color);
  y += 24;
  text.draw(scene, "A long label that does not fit into the card gets elided", {card.left + 16, y},
            TextStyle::ui(12), p.muted_color, card.width() - 32);

  // Card with avatars and a text input.
  const Rect right{W / 2 + 8, 118, W - 20, 340};
  paint_card(scene, theme, right, 10, p.surface_color);
  text.draw(scene, "People", {right.left + 16, right.top + 12}, TextStyle::ui(13, 2), p.text_color);
  const TextStyle badge = TextStyle::ui(10, 1);
  // The count pill sits 8 to the right of the heading, and its width is the digit width plus 6 on
  // each side. Radius 8 on a height of 16 makes the ends fully round.
  const Rect pill = Rect::from_xywh(right.left + 16 + text.width("People", TextStyle::ui(13, 2)) + 8, right.top + 13,
                                    text.width("3", badge) + 12, 16);
  paint_card(scene, theme, pill, 8, p.lift(0.72f));
  text.draw_in(scene, "3", pill, badge, p.text_color, Align::Center);
  y = right.top + 52;
  for (const char* who : {"Ada Lovelace", "Grace Hopper", "Linus"}) {
    const std::string email = fmt::format("{}@example.com", who);
    // Colour is keyed by email, so each person keeps the same avatar colour on every paint.
    paint_avatar(scene, text, theme, {right.left + 16, y}, 28, initials_for_name(who), avatar_color(p, email));
    text.draw(scene, who, {right.left + 54, y}, TextStyle::ui(13, 1), p.text_color, right.width() - 70);
    text.draw(scene, email, {right.left + 54, y + 16}, TextStyle::ui(11), p.muted_color, right.width() - 70);
    y += 36;
  }
  // The input is laid out again on every paint, from 50 to 14 above the card's bottom, so it
  // follows window resizes.
  message.layout({right.left + 16, right.bottom - 50, right.right - 16, right.bottom - 14});
  message.paint(scene, text, theme);

  // Commit lanes: cubic edges with round caps and joins, nodes on top.
  const Rect lanes{20, 356, W / 2 - 8, size.height - 20};
  scene.fill_rounded_rect(lanes, 10, p.background_color);
  paint_card(scene, theme, lanes, 10, p.surface_color);
  // The clip keeps the trunk, which runs 60 past the last row, inside the card's border.
  scene.push_clip(lanes.inset(1));
  const Color lane_colors[] = {p.lane_color, p.added_color, p.modified_color, p.lane_color_2};
  const float lx = lanes.left + 25;
  const float rows[] = {lanes.top + 22, lanes.top + 52, lanes.top + 82, lanes.top + 112};
  scene.stroke_path(Path().move_to({lx, rows[0]}).line_to({lx, rows[3] + 60}), 2, lane_colors[0]);
  // The branch leaves the trunk at row 0 and curves 18 to the right into row 1, with control
  // points 17 above it. It runs straight to row 2, then curves back to meet the trunk at row 3.
  scene.stroke_path(Path().move_to({lx, rows[0]}).cubic_to({lx, rows[1] - 17}, {lx + 18, rows[1] - 17}, {lx + 18, rows[1]})
                        .line_to({lx + 18, rows[2]}).cubic_to({lx + 18, rows[2] + 17}, {lx, rows[2] + 17}, {lx, rows[3]}),
                    2, lane_colors[1]);
  for (int i = 0; i < 4; ++i) {
    // Rows 1 and 2 sit on the branch and rows 0 and 3 on the trunk. Row 3, the merge node, is
    // drawn larger with a hollow centre.
    const float cx = (i == 1 || i == 2) ? lx + 18 : lx;
    const Color c = (i == 1 || i == 2) ? lane_colors[1] : lane_colors[0];
    scene.fill_circle({cx, rows[i]}, i == 3 ? 6.5f : 5, c);
    if (i == 3) scene.fill_circle({cx, rows[i]}, 2, p.surface_color);
    const char* summaries[] = {"Flush the blur pass before presenting", "Cache glyph atlases per scale",
                               "Split the shader compile step", "Merge branch 'feature/blur'"};
    text.draw(scene, summaries[i], {lanes.left + 64, rows[i] - 8}, TextStyle::ui(13, 1), p.text_color,
              lanes.right - 80 - (lanes.left + 64));
    // Sample hashes step by 0x1111 per row and are printed as seven hex digits.
    text.draw(scene, fmt::format("{:07x}", 0x3fa9c21u + static_cast<unsigned>(i) * 0x1111u), {lanes.right - 70, rows[i] - 7},
              TextStyle::mono(12), p.muted_color);
  }
  scene.pop_clip();

  // Navigation flap with its scrim over a miniature content.
  const Rect mini{W / 2 + 8, 356, W - 20, size.height - 20};
  paint_card(scene, theme, mini, 10, p.background_color);
  scene.push_clip(mini.inset(1));
  const nav_split::FlapState flap{flap_openness};
  for (int i = 0; i < 5; ++i) {
    const float ry = mini.top + 16 + static_cast<float>(i) * 22;
    scene.fill_rounded_rect({mini.left + 16, ry, mini.right - 16 - static_cast<float>(i) * 30, ry + 10}, 5, p.lift(0.72f));
  }
  // The scrim darkens with reveal, up to 0.86 * 0.6 = 0.516 alpha on dark and 0.86 * 0.35 = 0.301
  // on light.
  scene.fill_rect(mini, Color::black().with_alpha(0.86f * flap.reveal() * (p.dark ? 0.6f : 0.35f)));
  const float panel_w = std::min(160.0f, mini.width() * 0.6f);
  // The pane is 160 wide or 60% of the preview, whichever is less. At slide 0 it sits entirely
  // left of the preview; at slide 1 its left edge meets the preview's left edge.
  const float panel_left = mini.left - (1 - flap.slide()) * panel_w;
  scene.fill_rect({panel_left, mini.top, panel_left + panel_w, mini.bottom}, p.surface_color);
  scene.line({panel_left + panel_w - 0.5f, mini.top}, {panel_left + panel_w - 0.5f, mini.bottom}, p.edge(p.surface_color));
  scene.fill_rect({panel_left, mini.top + 14, panel_left + panel_w, mini.top + 40}, p.lift(0.72f));
  scene.fill_rect({panel_left, mini.top + 14, panel_left + 3, mini.top + 40}, p.accent_color);
  text.draw(scene, "M", {panel_left + 14, mini.top + 19}, TextStyle::mono(12), p.modified_color);
  text.draw(scene, "renderer.cpp", {panel_left + 32, mini.top + 18}, TextStyle::ui(12.5f, 1), p.text_color, panel_w - 40);
  search.layout({panel_left + 10, mini.bottom - 44, panel_left + panel_w - 10, mini.bottom - 12});
  search.paint(scene, text, theme, TextStyle::ui(12));
  scene.pop_clip();
}

bool Gallery::key(const KeyEvent& event) {
  keys.push_back(event);
  if (host_ == nullptr) return false;
  // Text inputs need the host's clipboard, so keys that arrive before attach are only logged.
  if (message.focused()) return message.handle_key(event, host_->clipboard());
  if (search.focused()) return search.handle_key(event, host_->clipboard());
  return false;
}

bool Gallery::compose(const ComposeEvent& event) {
  if (message.focused()) return message.handle_compose(event);
  if (search.focused()) return search.handle_compose(event);
  return false;
}

bool Gallery::pointer(const PointerEvent& event) {
  if (event.kind == PointerEvent::Kind::Press) presses.push_back(event);
  if (last_text_ == nullptr) return false;
  if (event.kind != PointerEvent::Kind::Press) {
    // Drags go to message first, and search sees the event only if message does not consume it.
    return message.handle_drag(event, *last_text_) || search.handle_drag(event, *last_text_);
  }
  // The toggle button is checked before the inputs, so pressing it leaves focus unchanged.
  if (toggle_button_.contains(event.position)) {
    toggled_ = !toggled_;
    return true;
  }
  for (TextInput* input : {&message, &search}) {
    if (input->handle_press(event, *last_text_)) {
      (input == &message ? search : message).unfocus();
      return true;
    }
  }
  // A press that hits nothing clears focus from both inputs.
  message.unfocus();
  search.unfocus();
  return false;
}

bool Gallery::scroll(const ScrollEvent& event) {
  // Pixel deltas are divided by the scale factor, and each line counts as 36. A positive dy of 200
  // units closes the flap fully; starting from 0.65, dy = 130 already reaches 0.
  const float dy = event.pixel_delta ? event.pixel_delta->y / event.scale_factor : event.line_delta.y * 36;
  flap_openness = std::clamp(flap_openness - dy / 200, 0.0f, 1.0f);
  return true;
}

std::optional<Rect> Gallery::text_cursor_rect() const {
  if (message.focused()) return message.caret_rect();
  if (search.focused()) return search.caret_rect();
  return std::nullopt;
}

// True while the gallery's own countdown runs or when the base application wants a frame.
bool Gallery::wants_another_frame() const { return animation_frames_left > 0 || Application::wants_another_frame(); }

}  // namespace hostdemo
