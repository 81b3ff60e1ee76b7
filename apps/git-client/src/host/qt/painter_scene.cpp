/*
 * Implements the scene on a QPainter. Each drawing call first has the shared text renderer restore
 * the world transform it replaced (settle), then draws in logical coordinates. Calls that set a
 * pen put it back to NoPen and tell the renderer its cached pen no longer holds. Clips map to
 * painter save and restore pairs, and the destructor unwinds any left open. Hairlines are snapped
 * to device pixels using the ratio read at construction.
 */
#include "host/qt/painter_scene.hpp"

#include <QPainterPath>
#include <QPaintDevice>

#include <algorithm>
#include <cmath>

namespace host::qt {

namespace {

// Out-of-range colour components become the nearest valid value.
QColor to_qcolor(const ui::Color& c) {
  return QColor::fromRgbF(std::clamp(c.r, 0.0f, 1.0f), std::clamp(c.g, 0.0f, 1.0f), std::clamp(c.b, 0.0f, 1.0f),
                          std::clamp(c.a, 0.0f, 1.0f));
}

QRectF to_qrect(const ui::Rect& r) { return QRectF(QPointF(r.left, r.top), QPointF(r.right, r.bottom)); }

// The device-pixel span of one logical pixel centred on `v`, in logical units.
std::pair<qreal, qreal> snapped_span(qreal v, qreal dpr) {
  // For v = 10 at ratio 1.5, start = round(14.25) = 14 and the end is 14 + 2 = 16, giving 9.33 to
  // 10.67. At ratio 1 this gives 10 to 11.
  const qreal start = std::round(v * dpr - dpr / 2);
  return {start / dpr, (start + std::max<qreal>(1, std::round(dpr))) / dpr};
}

}  // namespace

PainterScene::PainterScene(QPainter& painter, QtTextRenderer& text) : painter_(painter), text_(text) {
  // Without a device, the ratio stays 1.
  if (painter_.device() != nullptr) dpr_ = painter_.device()->devicePixelRatioF();
  painter_.setRenderHint(QPainter::Antialiasing, true);
  painter_.setRenderHint(QPainter::TextAntialiasing, true);
  painter_.setPen(Qt::NoPen);
  // The painter may carry a font the renderer did not set, so the next text run sets its own font.
  text_.forget_painter_font();
}

PainterScene::~PainterScene() {
  // A painter left inside a clip layer would carry it into whatever paints
  // next on the same device.
  while (clip_depth() > 0) pop_clip();
  // Puts back the world transform left by a trailing text run.
  text_.settle(painter_);
}

void PainterScene::fill_rect(const ui::Rect& rect, const ui::Color& color) {
  if (rect.empty()) return;
  text_.settle(painter_);
  painter_.fillRect(to_qrect(rect), to_qcolor(color));
}

void PainterScene::fill_rounded_rect(const ui::Rect& rect, float radius, const ui::Color& color) {
  if (rect.empty()) return;
  text_.settle(painter_);
  // The radius is capped at half the shorter side, so a 20×8 rect asked for 10 gets 4.
  const qreal r = std::clamp<qreal>(radius, 0, std::min(rect.width(), rect.height()) / 2.0);
  painter_.setPen(Qt::NoPen);
  text_.forget_painter_pen();
  painter_.setBrush(to_qcolor(color));
  painter_.drawRoundedRect(to_qrect(rect), r, r);
}

void PainterScene::fill_circle(ui::Point center, float radius, const ui::Color& color) {
  // This also rejects a NaN radius.
  if (!(radius > 0)) return;
  text_.settle(painter_);
  painter_.setPen(Qt::NoPen);
  text_.forget_painter_pen();
  painter_.setBrush(to_qcolor(color));
  painter_.drawEllipse(QPointF(center.x, center.y), radius, radius);
}

void PainterScene::line(ui::Point from, ui::Point to, const ui::Color& color) {
  text_.settle(painter_);
  // Axis-aligned hairlines are filled on whole device pixels: an antialiased
  // stroke on a pixel edge would smear into two half-bright rows.
  if (from.y == to.y) {
    const auto [top, bottom] = snapped_span(from.y, dpr_);
    painter_.fillRect(QRectF(QPointF(std::min(from.x, to.x), top), QPointF(std::max(from.x, to.x), bottom)),
                      to_qcolor(color));
    return;
  }
  if (from.x == to.x) {
    const auto [left, right] = snapped_span(from.x, dpr_);
    painter_.fillRect(QRectF(QPointF(left, std::min(from.y, to.y)), QPointF(right, std::max(from.y, to.y))),
                      to_qcolor(color));
    return;
  }
  QPen pen(to_qcolor(color), 1, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
  painter_.setPen(pen);
  painter_.drawLine(QPointF(from.x, from.y), QPointF(to.x, to.y));
  // Fills rely on NoPen, and the renderer must set its text pen again.
  painter_.setPen(Qt::NoPen);
  text_.forget_painter_pen();
}

void PainterScene::stroke_path(const ui::Path& path, float width, const ui::Color& color) {
  // A NaN width is rejected too.
  if (path.empty() || !(width > 0)) return;
  text_.settle(painter_);
  QPainterPath qp;
  for (const auto& e : path.elements()) {
    const auto& p = e.points;
    switch (e.verb) {
      case ui::Path::Verb::Move: qp.moveTo(p[0].x, p[0].y); break;
      case ui::Path::Verb::Line: qp.lineTo(p[0].x, p[0].y); break;
      case ui::Path::Verb::Cubic: qp.cubicTo(p[0].x, p[0].y, p[1].x, p[1].y, p[2].x, p[2].y); break;
      case ui::Path::Verb::Close: qp.closeSubpath(); break;
    }
  }
  painter_.setBrush(Qt::NoBrush);
  painter_.setPen(QPen(to_qcolor(color), width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  painter_.drawPath(qp);
  painter_.setPen(Qt::NoPen);
  text_.forget_painter_pen();
}

// No settle here: the renderer places its own transform and keeps it for following runs.
void PainterScene::text(const ui::TextItem& item) { text_.paint(painter_, item); }

void PainterScene::on_push_clip(const ui::Rect& asked, const ui::Rect&) {
  // The clip is set in the transform the scene's other calls draw in.
  text_.settle(painter_);
  painter_.save();
  // An empty request becomes a zero-size clip that hides everything. IntersectClip narrows any
  // outer clip rather than replacing it.
  painter_.setClipRect(asked.empty() ? QRectF(0, 0, 0, 0) : to_qrect(asked), Qt::IntersectClip);
}

void PainterScene::on_pop_clip() {
  painter_.restore();
  // restore brings back the saved font, so the renderer's record of the painter font may no longer
  // match.
  text_.forget_painter_font();
}

}  // namespace host::qt
