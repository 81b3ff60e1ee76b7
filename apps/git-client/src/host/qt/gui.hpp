#pragma once

// The one QGuiApplication of the process. Headless runs (screenshots, tests)
// select Qt's offscreen platform before it is created, so they never need a
// display; window runs let Qt pick X11 or Wayland.

#include <string>

class QGuiApplication;

namespace host::qt {

enum class Display { Headless, Window };

// Creates the application on first use and returns it; later calls return the
// same one whatever they ask. Fonts are resolved at 96 logical dots per inch
// everywhere, so a size in logical pixels means the same on every screen.
QGuiApplication& ensure_gui(Display display);

// Whether a window can be opened at all: an X11 or Wayland display is named
// in the environment, or a platform was chosen explicitly.
[[nodiscard]] bool display_available();

}  // namespace host::qt
