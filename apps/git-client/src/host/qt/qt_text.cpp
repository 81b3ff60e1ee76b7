#include "host/qt/qt_text.hpp"

#include <QPainter>

#include <cstring>

#include "host/qt/fonts.hpp"

namespace host::qt {

namespace {

// Caches are dropped whole when they grow past this: labels repeat from frame
// to frame, while scrolling through a long diff produces an endless stream of
// distinct lines that must not pile up.
constexpr std::size_t kCacheLimit = 8192;

QColor to_qcolor(const ui::Color& c) { return QColor::fromRgbF(c.r, c.g, c.b, c.a); }

}  // namespace

QtTextRenderer::QtTextRenderer() = default;

std::string QtTextRenderer::key(std::string_view text, const ui::TextStyle& style) {
  std::string k(sizeof(float) + 2, '\0');
  std::memcpy(k.data(), &style.size, sizeof(float));
  k[sizeof(float)] = static_cast<char>(style.weight_level());
  k[sizeof(float) + 1] = static_cast<char>(style.face);
  k.append(text);
  return k;
}

QtTextRenderer::Face& QtTextRenderer::face(const ui::TextStyle& style) {
  const std::string k = key({}, style);
  auto it = faces_.find(k);
  if (it == faces_.end()) {
    QFont f = font_for(style);
    it = faces_.emplace(k, Face{f, QFontMetricsF(f)}).first;
  }
  return it->second;
}

const QFont& QtTextRenderer::font(const ui::TextStyle& style) { return face(style).font; }
const QFontMetricsF& QtTextRenderer::metrics(const ui::TextStyle& style) { return face(style).metrics; }

ui::Size QtTextRenderer::measure(std::string_view text, const ui::TextStyle& style) {
  Face& f = face(style);
  const float height = static_cast<float>(f.metrics.height());
  if (text.empty()) return {0, height};
  const std::string k = key(text, style);
  auto it = widths_.find(k);
  if (it == widths_.end()) {
    if (widths_.size() >= kCacheLimit) widths_.clear();
    const auto w = static_cast<float>(f.metrics.horizontalAdvance(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()))));
    it = widths_.emplace(k, w).first;
  }
  return {it->second, height};
}

void QtTextRenderer::paint(QPainter& painter, const ui::TextItem& item) {
  if (item.text.empty()) return;
  Face& f = face(item.style);
  const std::string k = key(item.text, item.style);
  auto it = statics_.find(k);
  if (it == statics_.end()) {
    if (statics_.size() >= kCacheLimit) statics_.clear();
    QStaticText st(QString::fromUtf8(item.text.data(), static_cast<qsizetype>(item.text.size())));
    st.setTextFormat(Qt::PlainText);
    st.setPerformanceHint(QStaticText::AggressiveCaching);
    st.prepare(QTransform(), f.font);
    it = statics_.emplace(k, std::move(st)).first;
  }
  painter.setFont(f.font);
  painter.setPen(to_qcolor(item.color));
  painter.drawStaticText(QPointF(item.origin.x, item.origin.y), it->second);
}

}  // namespace host::qt
