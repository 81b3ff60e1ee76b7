#pragma once

// Text that came from outside the program (a server's error, a push
// rejection's reason, hook output) reaches the one-line notice and the
// automation reports. There it must not steer a terminal or the layout:
// escape sequences could retitle or recolour a terminal that shows a report,
// line breaks could forge a second line, and bidirectional overrides could
// make one name read as another.

#include <string>
#include <string_view>

namespace util {

// The text fit to show on one line: invalid UTF-8 becomes U+FFFD; CR, LF,
// tab and the Unicode line and paragraph separators become spaces (a CR LF
// pair one space); ANSI escape sequences (CSI, OSC and the other ESC forms,
// also introduced by their C1 code points) are removed whole; every other C0
// and C1 control and every bidirectional formatting character (U+061C,
// U+200E, U+200F, U+202A to U+202E, U+2066 to U+2069) is removed.
[[nodiscard]] std::string sanitize_outside_text(std::string_view text);

// `text` with the password of every "scheme://user:password@host" removed,
// keeping the user name: "https://ann:pw@host/r" reads "https://ann@host/r".
// Works on a bare URL and on a message that quotes URLs.
[[nodiscard]] std::string without_url_passwords(std::string_view text);

}  // namespace util
