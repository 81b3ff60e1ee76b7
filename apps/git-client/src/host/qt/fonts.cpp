#include "host/qt/fonts.hpp"

#include <QDir>
#include <QFontDatabase>

namespace host::qt {

QFont font_for(const ui::TextStyle& style) {
  QFont font;
  font.setFamilies(style.face == ui::Face::Mono ? kMonoFamilies : kUiFamilies);
  font.setPixelSize(kReferencePixelSize);
  static constexpr QFont::Weight kWeights[] = {QFont::Normal, QFont::Medium, QFont::DemiBold, QFont::Bold};
  font.setWeight(kWeights[style.weight_level()]);
  // Unhinted outlines keep fractional advances, so widths grow smoothly with
  // the size and measured widths match what is drawn at any scale.
  font.setHintingPreference(QFont::PreferNoHinting);
  if (style.face == ui::Face::Mono) {
    // Code shows the characters typed: "!=" stays two glyphs instead of the
    // code font's "≠" ligature. Qt 6.4 has no switch for single features;
    // without shaping (and so without kerning, which a fixed pitch has no use
    // for) no contextual alternates are applied.
    font.setStyleStrategy(QFont::StyleStrategy(QFont::PreferAntialias | QFont::PreferNoShaping));
    font.setKerning(false);
  } else {
    font.setStyleStrategy(QFont::PreferAntialias);
    font.setKerning(true);
  }
  return font;
}

void register_bundled_fonts() {
  struct Source {
    const char* family;
    const char* dir;
    const char* pattern;
  };
  static constexpr Source kSources[] = {
      {"Inter", "/usr/share/fonts/opentype/inter", "Inter-*.otf"},
      {"JetBrains Mono", "/usr/share/fonts/truetype/jetbrains-mono", "JetBrainsMono-*.ttf"},
      {"Noto Sans Symbols2", "/usr/share/fonts/truetype/noto", "NotoSansSymbols2-*.ttf"},
  };
  const QStringList known = QFontDatabase::families();
  for (const auto& source : kSources) {
    if (known.contains(QString::fromUtf8(source.family))) continue;
    const QDir dir(QString::fromUtf8(source.dir));
    for (const QString& file : dir.entryList({QString::fromUtf8(source.pattern)}, QDir::Files))
      QFontDatabase::addApplicationFont(dir.filePath(file));
  }
}

}  // namespace host::qt
