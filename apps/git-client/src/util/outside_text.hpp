#pragma once

// Text that another program printed (a hook, a signing program) is shown to
// the user as it is, so it must not be able to move the cursor, recolour the
// screen, ring the bell or reorder what is around it.

#include <string>
#include <string_view>

namespace util {

// The bytes read lossily as UTF-8 (invalid sequences become U+FFFD), without
// C0 and C1 control characters other than line feed and tab, without DEL,
// without the Unicode bidirectional formatting characters (U+061C, U+200E,
// U+200F, U+202A to U+202E, U+2066 to U+2069), and without whole ANSI escape
// sequences (CSI and OSC), so that none leaves its parameters behind as text.
[[nodiscard]] std::string sanitize_outside_text(std::string_view bytes);

}  // namespace util
