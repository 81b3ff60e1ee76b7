#pragma once

// A small application that shows every host widget: the demo program opens
// it in a window or renders it to PNG, and the host's Qt tests drive it.

#include <string>
#include <vector>

#include "host/app.hpp"
#include "host/text_input.hpp"

namespace hostdemo {

class Gallery final : public host::app::Application {
public:
  Gallery();

  [[nodiscard]] std::string type_name() const override { return "hostdemo::Gallery"; }
  void attach(host::app::App& host) override { host_ = &host; }
  void paint(host::ui::Scene& scene, host::ui::TextRenderer& text, host::ui::Size size,
             const host::ui::Theme& theme) override;
  bool key(const host::ui::KeyEvent& event) override;
  bool compose(const host::ui::ComposeEvent& event) override;
  bool pointer(const host::ui::PointerEvent& event) override;
  bool scroll(const host::ui::ScrollEvent& event) override;
  [[nodiscard]] std::optional<host::ui::Rect> text_cursor_rect() const override;
  [[nodiscard]] bool wants_another_frame() const override;

  // What reached the application, for tests.
  std::vector<host::ui::PointerEvent> presses;
  std::vector<host::ui::KeyEvent> keys;
  int paints = 0;
  int animation_frames_left = 0;  // frames still wanted after the next paint
  host::ui::TextInput message;
  host::ui::TextInput search;
  float flap_openness = 0.65f;

private:
  host::app::App* host_ = nullptr;
  host::ui::TextRenderer* last_text_ = nullptr;
  host::ui::Rect toggle_button_;
  bool toggled_ = false;
};

}  // namespace hostdemo
