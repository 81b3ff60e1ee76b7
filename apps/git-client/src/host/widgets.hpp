#pragma once

// Widgets painted into the scene: buttons, card surfaces and avatars. They
// keep no state between frames; the caller passes what to show each time.

#include <cstdint>
#include <string>
#include <string_view>

#include "host/scene.hpp"
#include "host/text.hpp"
#include "host/theme.hpp"

namespace host::ui {

enum class ButtonStyle : std::uint8_t {
  Plain = 0,
  Primary = 1,
  Warning = 2,  // strong warning: the question of a destructive action
  Quiet = 4,    // no fill until hovered; for actions that should not draw the eye
};

struct Button {
  Rect rect{};
  std::string_view label{};
  TextStyle label_style = TextStyle::ui(12, 1);
  ButtonStyle style = ButtonStyle::Plain;
  float radius = 6;
  bool enabled = true;
  bool active = false;   // the action it starts is running
  bool hovered = false;
};

void paint_button(Scene& scene, TextRenderer& text, const Theme& theme, const Button& button);

// A surface: a rounded fill with a hairline outline in the fill's edge colour.
void paint_card(Scene& scene, const Theme& theme, const Rect& rect, float radius, const Color& fill);

// The ring that shows which part of the window the keyboard is in, drawn
// just inside `rect` so that a clip to it does not cut it.
void paint_focus_ring(Scene& scene, const Theme& theme, const Rect& rect, float radius);

// Up to two initials: the first letters of the first and the last word, upper
// case; "?" for a name without letters or digits.
[[nodiscard]] std::string initials_for_name(std::string_view name);
// A categorical colour chosen by a stable hash of the text, so a name keeps
// its colour between runs.
[[nodiscard]] const Color& avatar_color(const Palette& palette, std::string_view name);
// A filled circle of the given diameter with the initials centred in it.
void paint_avatar(Scene& scene, TextRenderer& text, const Theme& theme, Point top_left, float diameter,
                  std::string_view initials, const Color& fill);

// Widgets that animate ask for frames here; the default wants_another_frame
// of an application passes the answer on. Per user-interface thread.
void request_widget_frames(int frames);
[[nodiscard]] bool widgets_want_frame();
// Called by the host after each painted frame.
void widget_frame_painted();

}  // namespace host::ui
