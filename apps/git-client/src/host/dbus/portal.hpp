#pragma once

// The desktop's folder chooser, asked through the XDG desktop portal
// (org.freedesktop.portal.FileChooser on the session bus). Nothing here
// waits: whether a portal answers is probed with one bounded call at start,
// and the chosen folder comes back later as the Response signal of the
// request the portal returns. Without a portal (no bus, no service, a call
// that fails or times out) the chooser says so once and is never offered.

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <string>

namespace host::dbus {

struct FolderChooserHooks {
  // Called once, when the probe has an answer: whether a portal is there.
  std::function<void(bool available)> availability;
  // A folder the user chose, as a local path.
  std::function<void(const std::string& path)> chosen;
  // The request failed (the portal refused it or did not answer); the text
  // says why. A cancelled dialog calls nothing.
  std::function<void(const std::string& reason)> failed;
};

class ResponseReceiver;

class FolderChooser final : public QObject {
public:
  // How long the probe and the request's own call may take before the portal
  // counts as absent; the dialog itself may stay open as long as the user
  // likes.
  static constexpr int kCallTimeoutMilliseconds = 3000;

  // Starts the probe on `connection`; the hooks are called from its event
  // loop, never from here.
  static std::unique_ptr<FolderChooser> start(QDBusConnection connection, FolderChooserHooks hooks,
                                              int timeout_milliseconds = kCallTimeoutMilliseconds);
  ~FolderChooser() override;
  FolderChooser(const FolderChooser&) = delete;
  FolderChooser& operator=(const FolderChooser&) = delete;

  [[nodiscard]] bool available() const { return available_; }

  // Opens the dialog with `title`. Ignored while no portal is known to be
  // there or a request is still open.
  void ask(const std::string& title);

private:
  void on_response(uint code, const QVariantMap& results);
  FolderChooser(QDBusConnection connection, FolderChooserHooks hooks, int timeout_milliseconds);
  void probe();
  void follow(const QString& request_path);
  void forget_request();

  QDBusConnection connection_;
  FolderChooserHooks hooks_;
  int timeout_milliseconds_;
  bool available_ = false;
  // The request object whose Response is awaited; empty when none is.
  QString request_path_;
  unsigned token_counter_ = 0;
  // Owned as a child of this object.
  ResponseReceiver* receiver_ = nullptr;
};

}  // namespace host::dbus
