#pragma once

// The scene on a QPainter: a window's backing store or a headless image. The
// painter's device pixel ratio does the scaling; callers stay in logical pixels.

#include <QPainter>

#include "host/qt/qt_text.hpp"
#include "host/scene.hpp"

namespace host::qt {

class PainterScene final : public ui::Scene {
public:
  PainterScene(QPainter& painter, QtTextRenderer& text);
  ~PainterScene() override;

  void fill_rect(const ui::Rect& rect, const ui::Color& color) override;
  void fill_rounded_rect(const ui::Rect& rect, float radius, const ui::Color& color) override;
  void fill_circle(ui::Point center, float radius, const ui::Color& color) override;
  void line(ui::Point from, ui::Point to, const ui::Color& color) override;
  void stroke_path(const ui::Path& path, float width, const ui::Color& color) override;
  void text(const ui::TextItem& item) override;

protected:
  void on_push_clip(const ui::Rect& asked, const ui::Rect& effective) override;
  void on_pop_clip() override;

private:
  QPainter& painter_;
  QtTextRenderer& text_;
  qreal dpr_ = 1;
};

}  // namespace host::qt
