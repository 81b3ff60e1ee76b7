#include "host/qt/gui.hpp"

#include <QFontDatabase>
#include <QGuiApplication>

#include <cstdlib>
#include <memory>

#include "host/qt/fonts.hpp"

namespace host::qt {

namespace {

bool env_set(const char* name) {
  const char* v = std::getenv(name);
  return v != nullptr && *v != '\0';
}

}  // namespace

bool display_available() {
  return env_set("DISPLAY") || env_set("WAYLAND_DISPLAY") || env_set("QT_QPA_PLATFORM");
}

QGuiApplication& ensure_gui(Display display) {
  static int argc = 1;
  static char name[] = "git-client";
  static char* argv[] = {name, nullptr};
  static std::unique_ptr<QGuiApplication> app;
  if (auto* existing = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return *existing;
  if (display == Display::Headless) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QCoreApplication::setAttribute(Qt::AA_Use96Dpi);
  app = std::make_unique<QGuiApplication>(argc, argv);
  register_bundled_fonts();
  return *app;
}

}  // namespace host::qt
