#include "host/qt/qt_text.hpp"

#include <QPainter>

#include <algorithm>
#include <cstring>

#include "host/qt/fonts.hpp"

namespace host::qt {

namespace {

// Caches are dropped whole when they grow past this: labels repeat from frame
// to frame, while scrolling through a long diff produces an endless stream of
// distinct lines that must not pile up.
constexpr std::size_t kCacheLimit = 8192;

QColor to_qcolor(const ui::Color& c) { return QColor::fromRgbF(c.r, c.g, c.b, c.a); }

bool same_color(const ui::Color& a, const ui::Color& b) { return a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a; }

}  // namespace

QtTextRenderer::QtTextRenderer() = default;

QtTextRenderer::KeyView QtTextRenderer::key(std::string_view text, const ui::TextStyle& style, bool with_size) {
  return {text, with_size ? style.size : 0.0f, static_cast<std::uint8_t>(style.weight_level()),
          static_cast<std::uint8_t>(style.face)};
}

std::size_t QtTextRenderer::KeyHash::operator()(const KeyView& k) const noexcept {
  std::uint32_t size_bits = 0;
  std::memcpy(&size_bits, &k.size, sizeof size_bits);
  std::size_t h = std::hash<std::string_view>{}(k.text);
  h ^= (std::size_t{size_bits} << 16 | std::size_t{k.weight} << 8 | k.face) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
  return h;
}

QtTextRenderer::Face& QtTextRenderer::face(const ui::TextStyle& style) {
  const auto slot = static_cast<std::size_t>(style.weight_level() * 2 + (style.face == ui::Face::Mono ? 1 : 0));
  if (face_slots_[slot] == nullptr) {
    QFont f = font_for(style);
    std::string name(1, static_cast<char>(slot));
    const QFontMetricsF metrics(f);
    face_slots_[slot] = &faces_.emplace(std::move(name), Face{f, metrics, metrics.height()}).first->second;
  }
  return *face_slots_[slot];
}

const QFont& QtTextRenderer::font(const ui::TextStyle& style) { return face(style).font; }
const QFontMetricsF& QtTextRenderer::metrics(const ui::TextStyle& style) { return face(style).metrics; }

namespace {

qreal scale_of(const ui::TextStyle& style) {
  return std::max<qreal>(0, style.size) / static_cast<qreal>(kReferencePixelSize);
}

}  // namespace

ui::Size QtTextRenderer::measure(std::string_view text, const ui::TextStyle& style) {
  Face& f = face(style);
  const qreal scale = scale_of(style);
  const auto height = static_cast<float>(f.height * scale);
  if (text.empty()) return {0, height};
  const KeyView k = key(text, style, false);
  auto it = widths_.find(k);
  if (it == widths_.end()) {
    if (widths_.size() >= kCacheLimit) widths_.clear();
    const auto w = static_cast<float>(
        f.metrics.horizontalAdvance(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()))));
    it = widths_.emplace(Key{std::string(text), k.size, k.weight, k.face}, w).first;
  }
  return {static_cast<float>(it->second * scale), height};
}

const QPen& QtTextRenderer::pen(const ui::Color& color) {
  for (std::size_t i = 0; i < pen_count_; ++i)
    if (same_color(pens_[i].color, color)) return pens_[i].pen;
  // The same pen as QPainter::setPen(QColor) makes.
  Pen& slot = pens_[next_pen_];
  slot = Pen{color, QPen(to_qcolor(color))};
  next_pen_ = (next_pen_ + 1) % pens_.size();
  pen_count_ = std::min(pen_count_ + 1, pens_.size());
  return slot.pen;
}

void QtTextRenderer::paint(QPainter& painter, const ui::TextItem& item) {
  if (item.text.empty() || !(item.style.size > 0)) return;
  Face& f = face(item.style);
  const qreal scale = scale_of(item.style);
  // The world transform is set by hand: a save and restore of the whole
  // painter state for every text run costs more than the drawing. It is put
  // back only when the scene draws something else (settle), so that a row of
  // text runs sets it once a run. Pen and font are left as the text wants
  // them: every other call of the scene sets the pen it needs, and runs of
  // one colour in a row then change no painter state.
  if (placed_painter_ != &painter) {
    world_ = painter.worldTransform();
    placed_painter_ = &painter;
  }
  QTransform placed = world_;
  placed.translate(item.origin.x, item.origin.y);
  placed.scale(scale, scale);
  painter.setWorldTransform(placed);
  // Laid out once for the device scaling it is drawn with; translation does
  // not matter to the layout, so it is left out of the comparison.
  const QTransform t = painter.combinedTransform();
  const QTransform layout_transform(t.m11(), t.m12(), t.m21(), t.m22(), 0, 0);
  const KeyView k = key(item.text, item.style, true);
  auto it = statics_.find(k);
  if (it == statics_.end() || it->second.transform != layout_transform) {
    if (it == statics_.end() && statics_.size() >= kCacheLimit) statics_.clear();
    QStaticText st(QString::fromUtf8(item.text.data(), static_cast<qsizetype>(item.text.size())));
    st.setTextFormat(Qt::PlainText);
    st.prepare(layout_transform, f.font);
    if (it == statics_.end())
      it = statics_.emplace(Key{item.text, k.size, k.weight, k.face}, Prepared{std::move(st), layout_transform}).first;
    else
      it->second = Prepared{std::move(st), layout_transform};
  }
  if (font_painter_ != &painter || painter_face_ != &f) {
    painter.setFont(f.font);
    font_painter_ = &painter;
    painter_face_ = &f;
  }
  if (pen_painter_ != &painter || !same_color(item.color, pen_color_)) {
    painter.setPen(pen(item.color));
    pen_painter_ = &painter;
    pen_color_ = item.color;
  }
  painter.drawStaticText(QPointF(0, 0), it->second.text);
}

void QtTextRenderer::settle(QPainter& painter) {
  if (placed_painter_ != &painter) return;
  painter.setWorldTransform(world_);
  placed_painter_ = nullptr;
}

}  // namespace host::qt
