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

// The font for a style; sizes are logical pixels at the process's 96 dpi.
[[nodiscard]] QFont font_for(const ui::TextStyle& style);

// Makes sure the named families are known to Qt even when fontconfig does not
// list them (a minimal platform plugin): loads the packaged files directly.
void register_bundled_fonts();

}  // namespace host::qt
