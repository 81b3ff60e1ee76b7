#pragma once

// One frame of an application rendered into an image, with no window and no
// display: the screenshot run and the tests use it.

#include <QImage>

#include <filesystem>

#include "host/app.hpp"
#include "host/qt/qt_text.hpp"
#include "host/state.hpp"
#include "host/theme.hpp"
#include "util/error.hpp"

namespace host::headless {

class FrameHarness {
public:
  // `width` and `height` are logical pixels; the image has
  // device_pixel_ratio times as many. The state and the application must
  // outlive the harness.
  FrameHarness(state::State& state, app::Application& application, int width, int height, ui::Theme theme,
               float device_pixel_ratio = 1);

  // Runs one frame (update, layout, paint) and returns the image.
  [[nodiscard]] QImage render();
  // Renders one frame and writes it as PNG. Fails when the file cannot be written.
  [[nodiscard]] util::Result<void> render_png(const std::filesystem::path& path);

  [[nodiscard]] qt::QtTextRenderer& text() { return text_; }

private:
  state::State& state_;
  app::Application& application_;
  int width_;
  int height_;
  ui::Theme theme_;
  float dpr_;
  bool attached_ = false;
  qt::QtTextRenderer text_;
};

}  // namespace host::headless
