/*
 * Renders one application frame into an in-memory image with no window. The constructor clamps the
 * size and pixel ratio, starts the headless GUI and gives the state its scale. The first render
 * attaches the application. Each render then fills the theme background, updates, lays out at
 * logical size and paints through a PainterScene. render_png saves that image.
 */
#include "host/qt/frame_harness.hpp"

#include <QFile>
#include <QPainter>

#include <algorithm>

#include "host/qt/gui.hpp"
#include "host/qt/painter_scene.hpp"
#include "host/widgets.hpp"

namespace host::headless {

// Sizes below 1 become 1, and a ratio that is not positive becomes 1.
FrameHarness::FrameHarness(state::State& state, app::Application& application, int width, int height,
                           ui::Theme theme, float device_pixel_ratio)
    : state_(state),
      application_(application),
      width_(std::max(1, width)),
      height_(std::max(1, height)),
      theme_(std::move(theme)),
      dpr_(device_pixel_ratio > 0 ? device_pixel_ratio : 1) {
  qt::ensure_gui(qt::Display::Headless);
  state_.set_scale_factor(dpr_);
}

QImage FrameHarness::render() {
  if (!attached_) {
    application_.attach(state_);
    attached_ = true;
  }
  // The image is sized in device pixels: 800×600 at a ratio of 1.5 gives 1200×900.
  QImage image(static_cast<int>(std::lround(static_cast<float>(width_) * dpr_)),
               static_cast<int>(std::lround(static_cast<float>(height_) * dpr_)), QImage::Format_ARGB32_Premultiplied);
  image.setDevicePixelRatio(dpr_);
  const ui::Color bg = theme_.palette.background_color;
  image.fill(QColor::fromRgbF(bg.r, bg.g, bg.b, 1));

  application_.update();
  const ui::Rect bounds{0, 0, static_cast<float>(width_), static_cast<float>(height_)};
  application_.layout(bounds, theme_);
  {
    QPainter painter(&image);
    qt::PainterScene scene(painter, text_);
    application_.paint_headless(scene, text_, {bounds.width(), bounds.height()}, theme_);
  }
  ui::widget_frame_painted();
  return image;
}

util::Result<void> FrameHarness::render_png(const std::filesystem::path& path) {
  const QImage image = render();
  if (!image.save(QFile::decodeName(path.c_str()), "PNG"))
    return util::fail("could not write PNG to " + path.string());
  return {};
}

}  // namespace host::headless
