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

  [[nodiscard]] const QFont& font(const ui::TextStyle& style);
  [[nodiscard]] const QFontMetricsF& metrics(const ui::TextStyle& style);

private:
  struct Face {
    QFont font;
    QFontMetricsF metrics;
  };
  Face& face(const ui::TextStyle& style);
  static std::string key(std::string_view text, const ui::TextStyle& style);

  std::unordered_map<std::string, Face> faces_;
  std::unordered_map<std::string, float> widths_;
  std::unordered_map<std::string, QStaticText> statics_;
};

}  // namespace host::qt
