#pragma once

// The text renderer on Qt's fonts: QFontMetricsF for measuring, QStaticText
// for drawing, both cached because painters measure and draw the same labels
// every frame.

#include <QFont>
#include <QFontMetricsF>
#include <QStaticText>

#include <array>
#include <string>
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

  // The face's font and metrics at the reference size; multiply by
  // size / kReferencePixelSize for the style's own size.
  [[nodiscard]] const QFont& font(const ui::TextStyle& style);
  [[nodiscard]] const QFontMetricsF& metrics(const ui::TextStyle& style);

private:
  struct Face {
    QFont font;  // at the reference size
    QFontMetricsF metrics;
  };
  struct Prepared {
    QStaticText text;
    QTransform transform;  // the scaling it was laid out for
  };
  Face& face(const ui::TextStyle& style);
  // Widths are kept at the reference size, so one entry serves every size.
  static std::string key(std::string_view text, const ui::TextStyle& style, bool with_size);

  std::array<Face*, 8> face_slots_{};
  std::unordered_map<std::string, Face> faces_;
  std::unordered_map<std::string, float> widths_;
  std::unordered_map<std::string, Prepared> statics_;
};

}  // namespace host::qt
