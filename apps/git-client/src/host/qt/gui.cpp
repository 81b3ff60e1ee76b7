#include "host/qt/gui.hpp"

#include <QFontDatabase>
#include <QGuiApplication>

#include <cstdio>
#include <cstdlib>

#include "host/qt/fonts.hpp"

namespace host::qt {

namespace {

bool env_set(const char* name) {
  const char* v = std::getenv(name);
  return v != nullptr && *v != '\0';
}

void quiet_messages(QtMsgType type, const QMessageLogContext&, const QString& message) {
  if (type == QtCriticalMsg || type == QtFatalMsg) std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
}

}  // namespace

bool display_available() {
  return env_set("DISPLAY") || env_set("WAYLAND_DISPLAY") || env_set("QT_QPA_PLATFORM");
}

QGuiApplication& ensure_gui(Display display) {
  static int argc = 1;
  static char name[] = "git-client";
  static char* argv[] = {name, nullptr};
  // Never destroyed: Qt registers some of its own globals for destruction
  // after this object exists, so deleting it among the exit handlers would
  // touch globals that are already gone. The pointer keeps it reachable.
  static QGuiApplication* app = nullptr;
  if (auto* existing = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return *existing;
  if (display == Display::Headless) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // Headless runs own standard error for their results; Qt's notes about
    // the environment (no runtime directory, no session bus) do not belong there.
    qInstallMessageHandler(quiet_messages);
  }
  QCoreApplication::setAttribute(Qt::AA_Use96Dpi);
  app = new QGuiApplication(argc, argv);
  register_bundled_fonts();
  return *app;
}

}  // namespace host::qt
