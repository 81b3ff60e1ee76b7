#pragma once

// A window's automation on the session bus. The window exports one object
// that speaks org.freedesktop.Application (Activate, Open, ActivateAction)
// and the program's Automation1 interface (Resources, Invoke, Status and the
// StatusChanged signal) over the application's action layer, exactly as the
// in-process automation host reaches it: everything a caller sends goes through
// the resource tree, the actions' encoders and the registry's decoders, so
// nothing can be named that the window does not offer. Every call comes in on
// the user-interface thread, and every one that may have changed something
// asks for a frame, so the window shows it without any input of its own.

#include <QDBusConnection>
#include <QDBusVirtualObject>
#include <QTimer>

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "host/app.hpp"
#include "host/dbus/wire.hpp"
#include "util/error.hpp"

namespace host::persist {
class Document;
}  // namespace host::persist

namespace host::dbus {

struct BridgeHooks {
  // Opens the repository, folder or file at a local path (from Open); its
  // failure goes back to the caller. Unset: Open only raises the window.
  std::function<util::Result<void>(const std::string& path)> open_path;
  // The actions of the first resource that ActivateAction may name.
  std::vector<std::string> application_actions;
};

class AutomationBridge final : public QDBusVirtualObject {
public:
  // Exports the object on the session bus, takes the window's own name and,
  // when no other window holds it yet, the program's. Fails when there is no
  // session bus or the object cannot be exported.
  static util::Result<std::unique_ptr<AutomationBridge>> start(app::App& window, app::Application& application,
                                                               persist::Document& document, BusNames names,
                                                               BridgeHooks hooks);
  ~AutomationBridge() override;
  AutomationBridge(const AutomationBridge&) = delete;
  AutomationBridge& operator=(const AutomationBridge&) = delete;

  [[nodiscard]] bool owns_program_name() const { return owns_program_name_; }
  [[nodiscard]] const std::string& window_name() const { return window_name_; }

  // The methods, as the bus calls them.
  [[nodiscard]] std::string resources();
  [[nodiscard]] std::string invoke(std::string_view resource, std::string_view action, std::string_view arguments);
  [[nodiscard]] std::string status(std::string_view invocation);
  [[nodiscard]] actions::ActionResult<void> open(const std::vector<std::string>& uris);
  [[nodiscard]] actions::ActionResult<void> activate_action(std::string_view name, std::size_t parameters);
  void activate();

  // QDBusVirtualObject
  [[nodiscard]] QString introspect(const QString& path) const override;
  bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override;

private:
  AutomationBridge(app::App& window, app::Application& application, persist::Document& document, BusNames names,
                   BridgeHooks hooks, QDBusConnection connection);
  void follow(const actions::InvocationId& id);
  void poll_statuses();
  void remember(const std::string& invocation, std::string status);

  app::App& window_;
  app::Application& application_;
  persist::Document& document_;
  BusNames names_;
  BridgeHooks hooks_;
  QDBusConnection connection_;
  std::string window_name_;
  bool owns_program_name_ = false;
  // Started invocations whose end has not been seen yet.
  std::vector<actions::InvocationId> open_;
  // The latest status of each invocation, by id; the oldest finished ones are
  // forgotten beyond kRemembered.
  std::map<std::string, std::string> statuses_;
  std::deque<std::string> finished_order_;
  QTimer poll_timer_;
};

}  // namespace host::dbus
