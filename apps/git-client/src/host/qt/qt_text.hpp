#pragma once

// The text renderer on Qt's fonts: QFontMetricsF for measuring, QStaticText
// for drawing, both cached because painters measure and draw the same labels
// every frame.

#include <QFont>
#include <QFontMetricsF>
#include <QPen>
#include <QStaticText>

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

#include "host/text.hpp"

class QPainter;

namespace host::qt {

class QtTextRenderer final : public ui::TextRenderer {
public:
  QtTextRenderer();

  [[nodiscard]] ui::Size measure(std::string_view text, const ui::TextStyle& style) override;

  // Draws a laid-out item; the painter scene calls this.
  void paint(QPainter& painter, const ui::TextItem& item);
  // Puts back the world transform the painter had before the text drawn
  // since the last call: text leaves the painter placed for its last run.
  // The painter scene calls this before anything else it draws or saves.
  void settle(QPainter& painter);
  // Forgets which font the painter was given: the painter scene calls this
  // when it starts and when a restore of the painter's state may have put
  // another font (and transform) back.
  void forget_painter_font() {
    font_painter_ = nullptr;
    placed_painter_ = nullptr;
    forget_painter_pen();
  }
  // Forgets which pen the painter was given: the painter scene calls this
  // whenever it sets a pen of its own.
  void forget_painter_pen() { pen_painter_ = nullptr; }

  // The face's font and metrics at the reference size; multiply by
  // size / kReferencePixelSize for the style's own size.
  [[nodiscard]] const QFont& font(const ui::TextStyle& style);
  [[nodiscard]] const QFontMetricsF& metrics(const ui::TextStyle& style);

private:
  struct Face {
    QFont font;  // at the reference size
    QFontMetricsF metrics;
    qreal height = 0;  // metrics.height(), which is not free to ask
  };
  struct Prepared {
    QStaticText text;
    QTransform transform;  // the scaling it was laid out for
  };
  // A cache key: the text with the face, weight and (for prepared texts) the
  // size. Lookups go through the view form, so that a hit allocates nothing.
  struct KeyView {
    std::string_view text;
    float size = 0;
    std::uint8_t weight = 0;
    std::uint8_t face = 0;
    friend bool operator==(const KeyView&, const KeyView&) = default;
  };
  struct Key {
    std::string text;
    float size = 0;
    std::uint8_t weight = 0;
    std::uint8_t face = 0;
    [[nodiscard]] KeyView view() const { return {text, size, weight, face}; }
  };
  struct KeyHash {
    using is_transparent = void;
    std::size_t operator()(const KeyView& k) const noexcept;
    std::size_t operator()(const Key& k) const noexcept { return (*this)(k.view()); }
  };
  struct KeyEqual {
    using is_transparent = void;
    bool operator()(const Key& a, const Key& b) const noexcept { return a.view() == b.view(); }
    bool operator()(const KeyView& a, const Key& b) const noexcept { return a == b.view(); }
    bool operator()(const Key& a, const KeyView& b) const noexcept { return a.view() == b; }
  };

  Face& face(const ui::TextStyle& style);
  // Widths are kept at the reference size, so one entry serves every size.
  static KeyView key(std::string_view text, const ui::TextStyle& style, bool with_size);

  std::array<Face*, 8> face_slots_{};
  std::unordered_map<std::string, Face> faces_;
  std::unordered_map<Key, float, KeyHash, KeyEqual> widths_;
  std::unordered_map<Key, Prepared, KeyHash, KeyEqual> statics_;
  // The painter and the face it was last given, so that a run in the same
  // face as the one before does not set the font again (which resolves it).
  // The painter text left placed for its last run, and its transform
  // before that.
  const QPainter* placed_painter_ = nullptr;
  QTransform world_;
  const QPainter* font_painter_ = nullptr;
  const Face* painter_face_ = nullptr;
  // Likewise the painter and the colour of the pen it was last given: a new
  // pen costs the paint engine a pen update on the next text run.
  const QPainter* pen_painter_ = nullptr;
  ui::Color pen_color_{};
  // Pens of the colours text was drawn in lately. Text alternates between a
  // handful of colours, and a pen made anew for each run is an allocation.
  struct Pen {
    ui::Color color{};
    QPen pen;
  };
  [[nodiscard]] const QPen& pen(const ui::Color& color);
  std::array<Pen, 16> pens_{};
  std::size_t pen_count_ = 0;
  std::size_t next_pen_ = 0;
};

}  // namespace host::qt
