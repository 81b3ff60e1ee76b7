#pragma once

// The fonts of the interface, all from Debian packages (fonts-inter,
// fonts-jetbrains-mono, fonts-noto-core): "Inter" for the UI with a real face
// for each weight level, "JetBrains Mono" for code, and "Noto Sans Symbols2"
// behind both for the symbols they lack (such as "⑂" and "✕").

#include <QFont>
#include <QStringList>

#include "host/text_style.hpp"

namespace host::qt {

inline const QStringList kUiFamilies{"Inter", "Noto Sans Symbols2", "JetBrains Mono"};
inline const QStringList kMonoFamilies{"JetBrains Mono", "Noto Sans Symbols2", "Inter"};

// Text is laid out at this pixel size and scaled to the size asked for: the
// font engines round fractional sizes to whole pixels, while unhinted outlines
// scale exactly, so 12.5 stays 12.5.
inline constexpr int kReferencePixelSize = 64;

// The font for a style's face and weight, at the reference size.
[[nodiscard]] QFont font_for(const ui::TextStyle& style);

// Makes sure the named families are known to Qt even when fontconfig does not
// list them (a minimal platform plugin): loads the packaged files directly.
void register_bundled_fonts();

}  // namespace host::qt
