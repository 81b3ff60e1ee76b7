/*
 * Puts an application on the D-Bus session bus. start exports the bridge as a virtual object,
 * claims a name for this window and tries for the program's name. handleMessage checks each method
 * call's signature and routes it: Activate, Open and ActivateAction on the application interface,
 * Resources, Invoke and Status on the automation interface. An invocation that goes on after
 * Invoke is followed by polling dispatch_status every 100 ms; each status is stored as JSON text
 * and announced with StatusChanged. The last 64 finished statuses are kept for Status to answer.
 */
#include "host/dbus/bridge.hpp"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QRandomGenerator>
#include <QWindow>

#include <algorithm>

#include "host/invoke.hpp"

namespace host::dbus {

namespace {

using actions::action_error;
using actions::ActionError;
using actions::ActionResult;
using actions::kInvalidArguments;

// How often a started invocation is asked for news, and how many finished
// ones keep their last status for Status.
constexpr int kPollMilliseconds = 100;
// Only finished invocations are counted; an open one stays in statuses_ until it ends.
constexpr std::size_t kRemembered = 64;

constexpr const char* kInvalidArgsError = "org.freedesktop.DBus.Error.InvalidArgs";

std::string text_of(const QString& s) { return s.toUtf8().toStdString(); }
QString qtext(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

actions::InvocationId new_invocation_id() {
  actions::InvocationId id{};
  // Each byte is drawn from the system generator, in the range 0 to 255.
  for (auto& byte : id) byte = static_cast<std::uint8_t>(QRandomGenerator::system()->bounded(256));
  return id;
}

// An error code is a valid D-Bus error name already ("vesk.invalid_arguments");
// anything else is reported as a plain failure.
QString error_name(const ActionError& error) {
  const std::string& code = error.code;
  // Follows the D-Bus rules for error names: at least two dot-separated segments, none empty, at
  // most 255 bytes, and only letters, digits and underscores. "vesk.invalid_arguments" passes; a
  // code without a dot is reported as Failed.
  const bool valid = code.find('.') != std::string::npos && !code.starts_with('.') && !code.ends_with('.') &&
                     code.find("..") == std::string::npos && code.size() <= 255 &&
                     std::ranges::all_of(code, [](char c) {
                       return c == '.' || c == '_' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                              (c >= '0' && c <= '9');
                     });
  return valid ? qtext(code) : QStringLiteral("org.freedesktop.DBus.Error.Failed");
}

// %1 becomes the automation interface name in introspect.
constexpr const char* kIntrospection = R"(  <interface name="org.freedesktop.Application">
    <method name="Activate">
      <arg type="a{sv}" name="platform_data" direction="in"/>
    </method>
    <method name="Open">
      <arg type="as" name="uris" direction="in"/>
      <arg type="a{sv}" name="platform_data" direction="in"/>
    </method>
    <method name="ActivateAction">
      <arg type="s" name="action_name" direction="in"/>
      <arg type="av" name="parameter" direction="in"/>
      <arg type="a{sv}" name="platform_data" direction="in"/>
    </method>
  </interface>
  <interface name="%1">
    <method name="Resources">
      <arg type="s" name="resources_json" direction="out"/>
    </method>
    <method name="Invoke">
      <arg type="s" name="resource" direction="in"/>
      <arg type="s" name="action" direction="in"/>
      <arg type="s" name="arguments_json" direction="in"/>
      <arg type="s" name="outcome_json" direction="out"/>
    </method>
    <method name="Status">
      <arg type="s" name="invocation" direction="in"/>
      <arg type="s" name="status_json" direction="out"/>
    </method>
    <signal name="StatusChanged">
      <arg type="s" name="invocation"/>
      <arg type="s" name="status_json"/>
    </signal>
  </interface>
)";

}  // namespace

// The steps run in order: connect, export the object, own the window name, then try for the
// program name. An early failure destroys the bridge; its destructor unregisters the object, and
// skips the window name while window_name_ is still empty.
util::Result<std::unique_ptr<AutomationBridge>> AutomationBridge::start(app::App& window,
                                                                        app::Application& application,
                                                                        persist::Document& document, BusNames names,
                                                                        BridgeHooks hooks) {
  QDBusConnection connection = QDBusConnection::sessionBus();
  if (!connection.isConnected())
    return util::fail("no session bus: " + text_of(connection.lastError().message()));
  std::unique_ptr<AutomationBridge> bridge(
      new AutomationBridge(window, application, document, std::move(names), std::move(hooks), connection));
  if (!connection.registerVirtualObject(qtext(bridge->names_.object_path), bridge.get()))
    return util::fail("cannot export " + bridge->names_.object_path + " on the session bus");

  QDBusConnectionInterface* bus = connection.interface();
  bridge->window_name_ = bridge->names_.window_service(static_cast<long>(QCoreApplication::applicationPid()));
  // DontQueueService makes a name that is already taken fail at once instead of waiting in line.
  const auto own = bus->registerService(qtext(bridge->window_name_), QDBusConnectionInterface::DontQueueService,
                                        QDBusConnectionInterface::DontAllowReplacement);
  if (!own.isValid() || own.value() != QDBusConnectionInterface::ServiceRegistered)
    return util::fail("cannot own " + bridge->window_name_ + " on the session bus");
  // A second window leaves the program's name with the first.
  const auto first = bus->registerService(qtext(bridge->names_.service), QDBusConnectionInterface::DontQueueService,
                                          QDBusConnectionInterface::DontAllowReplacement);
  // Recorded so that the destructor releases the program name only when this bridge holds it.
  bridge->owns_program_name_ = first.isValid() && first.value() == QDBusConnectionInterface::ServiceRegistered;
  return bridge;
}

AutomationBridge::AutomationBridge(app::App& window, app::Application& application, persist::Document& document,
                                   BusNames names, BridgeHooks hooks, QDBusConnection connection)
    : window_(window),
      application_(application),
      document_(document),
      names_(std::move(names)),
      hooks_(std::move(hooks)),
      connection_(std::move(connection)) {
  // The timer is only configured here; follow starts it and poll_statuses stops it.
  poll_timer_.setInterval(kPollMilliseconds);
  QObject::connect(&poll_timer_, &QTimer::timeout, [this] { poll_statuses(); });
}

AutomationBridge::~AutomationBridge() {
  poll_timer_.stop();
  connection_.unregisterObject(qtext(names_.object_path));
  if (QDBusConnectionInterface* bus = connection_.interface()) {
    if (owns_program_name_) bus->unregisterService(qtext(names_.service));
    if (!window_name_.empty()) bus->unregisterService(qtext(window_name_));
  }
}

// The resource tree is built afresh from the application on every call.
std::string AutomationBridge::resources() { return json_text(resources_json(application_.resources())); }

std::string AutomationBridge::invoke(std::string_view resource, std::string_view action, std::string_view arguments) {
  // Bad names or arguments are answered as a failed outcome in JSON, not as a D-Bus error.
  if (auto checked = check_name("resource", resource); !checked) return json_text(failed_json(checked.error()));
  if (auto checked = check_name("action", action); !checked) return json_text(failed_json(checked.error()));
  auto args = decode_arguments(arguments);
  if (!args) return json_text(failed_json(args.error()));

  // Every dispatch from the bus is lifecycle-aware, so that one which goes on
  // after the call (a push) can be followed; the others end with the call.
  const actions::InvocationId id = new_invocation_id();
  // The automation interface name is the source id and "D-Bus" the short name that hosts show.
  actions::Invocation request{std::string(resource), std::string(action), std::move(*args), id,
                              actions::ActionContext{names_.automation_interface, "D-Bus", {}, {}, {}}};
  auto invoked = actions::invoke(application_, window_.action_registry_mut(), document_, request);
  // A frame is requested before the outcome is examined, whether the invocation failed or not.
  window_.request_frame();
  if (!invoked) return json_text(failed_json(invoked.error()));
  // A dispatch that ended within the call answers at once; only an open one is followed.
  if (!invoked->open) return json_text(handled_json(invoked->action));
  follow(id);
  return json_text(started_json(id));
}

std::string AutomationBridge::status(std::string_view invocation) {
  // An overlong id is echoed back cut to its first 64 bytes.
  if (invocation.size() > kMaxNameBytes) return json_text(unknown_status_json(invocation.substr(0, 64)));
  const auto id = parse_invocation(invocation);
  if (!id) return json_text(unknown_status_json(invocation));
  // Polling first lets the answer include news that the timer has not collected yet.
  poll_statuses();
  const auto known = statuses_.find(invocation_text(*id));
  if (known == statuses_.end()) return json_text(unknown_status_json(invocation));
  return known->second;
}

ActionResult<void> AutomationBridge::open(const std::vector<std::string>& uris) {
  // More than one URI is refused; none at all just brings the window forward.
  if (uris.size() > 1)
    return action_error(kInvalidArguments, "a window shows one repository: give one URI, not " +
                                               std::to_string(uris.size()));
  if (!uris.empty()) {
    auto path = path_of_file_uri(uris.front());
    if (!path) return action_error(kInvalidArguments, path.error().message());
    // Without an open_path hook the window cannot open anything, so a URI is refused.
    if (!hooks_.open_path) return action_error(actions::kUnknownAction, "this window opens nothing");
    auto opened = hooks_.open_path(*path);
    window_.request_frame();
    if (!opened) return action_error(actions::kOperationFailed, opened.error().message());
  }
  activate();
  return {};
}

ActionResult<void> AutomationBridge::activate_action(std::string_view name, std::size_t parameters) {
  // Only names listed in hooks_.application_actions are accepted, and a name quoted in the error
  // is cut to 200 bytes.
  if (std::ranges::find(hooks_.application_actions, name) == hooks_.application_actions.end())
    return action_error(actions::kUnknownAction, "no application action \"" + std::string(name.substr(0, 200)) + "\"");
  if (parameters != 0)
    return action_error(kInvalidArguments, "action \"" + std::string(name) + "\" takes no parameter");
  const std::vector<actions::Resource> roots = application_.resources();
  if (roots.empty()) return action_error(actions::kUnknownResource, "the window offers nothing to act on");
  // Runs on the first root resource without an invocation id, so it is not lifecycle-aware; the
  // source id here is the program's service name.
  actions::Invocation request{roots.front().id, std::string(name), {}, std::nullopt,
                              actions::ActionContext{names_.service, "D-Bus", {}, {}, {}}};
  auto invoked = actions::invoke(application_, window_.action_registry_mut(), document_, request);
  window_.request_frame();
  if (!invoked) return std::unexpected(std::move(invoked).error());
  return {};
}

void AutomationBridge::activate() {
  // Only a Qt window is shown and raised; any other App just gets a frame.
  if (auto* window = dynamic_cast<QWindow*>(&window_)) {
    window->show();
    window->raise();
    window->requestActivate();
  }
  window_.request_frame();
}

void AutomationBridge::follow(const actions::InvocationId& id) {
  // Known from the start, even before the application has news of it.
  remember(invocation_text(id),
           json_text(status_json(id, actions::DispatchStatus{actions::DispatchStatus::State::Running, "", ""})));
  open_.push_back(id);
  if (!poll_timer_.isActive()) poll_timer_.start();
}

void AutomationBridge::remember(const std::string& invocation, std::string status) {
  statuses_[invocation] = std::move(status);
}

// Each open invocation's news is drained until there is none or a final status arrives. Every
// status is stored, signalled and followed by a frame request. Finished ids join finished_order_;
// the rest stay open for the next tick.
void AutomationBridge::poll_statuses() {
  std::vector<actions::InvocationId> still_open;
  for (const auto& id : open_) {
    const std::string key = invocation_text(id);
    bool ended = false;
    // A result that arrived since the last poll may come with its running
    // report still untold; take both, in order.
    while (auto news = application_.dispatch_status(id)) {
      const nlohmann::json status = status_json(id, *news);
      const std::string text = json_text(status);
      remember(key, text);
      QDBusMessage signal = QDBusMessage::createSignal(qtext(names_.object_path), qtext(names_.automation_interface),
                                                       QStringLiteral("StatusChanged"));
      signal << qtext(key) << qtext(text);
      connection_.send(signal);
      window_.request_frame();
      if (status_is_final(status)) {
        ended = true;
        break;
      }
    }
    if (ended) {
      finished_order_.push_back(key);
      // When a 65th invocation finishes, the status of the oldest finished one is erased.
      while (finished_order_.size() > kRemembered) {
        statuses_.erase(finished_order_.front());
        finished_order_.pop_front();
      }
    } else {
      still_open.push_back(id);
    }
  }
  open_ = std::move(still_open);
  // The timer runs only while some invocation is open.
  if (open_.empty()) poll_timer_.stop();
}

QString AutomationBridge::introspect(const QString&) const {
  return QString::fromUtf8(kIntrospection).arg(qtext(names_.automation_interface));
}

bool AutomationBridge::handleMessage(const QDBusMessage& message, const QDBusConnection& connection) {
  // Returning false leaves a message unhandled; this happens for anything but a method call and
  // for any member not matched below.
  if (message.type() != QDBusMessage::MethodCallMessage) return false;
  const QString interface = message.interface();
  const QString member = message.member();
  const QString signature = message.signature();
  const QList<QVariant> args = message.arguments();
  // A call without an interface name matches on its member name alone.
  const bool application_interface = interface.isEmpty() || interface == qtext(kApplicationInterface);
  const bool automation_interface = interface.isEmpty() || interface == qtext(names_.automation_interface);

  auto reply = [&](const QString& text) { connection.send(message.createReply(text)); };
  auto empty_reply = [&] { connection.send(message.createReply()); };
  auto refuse = [&](const ActionError& error) {
    connection.send(message.createErrorReply(error_name(error), qtext(error.message)));
  };
  // The error text names both signatures, for example "Invoke takes (sss), not (ss)".
  auto wrong_signature = [&](const char* expected) {
    connection.send(message.createErrorReply(
        QString::fromUtf8(kInvalidArgsError),
        QStringLiteral("%1 takes (%2), not (%3)").arg(member, QString::fromUtf8(expected), signature)));
  };

  if (automation_interface && member == QLatin1String("Resources")) {
    if (!signature.isEmpty()) wrong_signature("");
    else reply(qtext(resources()));
    return true;
  }
  if (automation_interface && member == QLatin1String("Invoke")) {
    if (signature != QLatin1String("sss")) wrong_signature("sss");
    else reply(qtext(invoke(text_of(args[0].toString()), text_of(args[1].toString()), text_of(args[2].toString()))));
    return true;
  }
  if (automation_interface && member == QLatin1String("Status")) {
    if (signature != QLatin1String("s")) wrong_signature("s");
    else reply(qtext(status(text_of(args[0].toString()))));
    return true;
  }
  if (application_interface && member == QLatin1String("Activate")) {
    // The platform_data dictionary is checked for its type but not read.
    if (signature != QLatin1String("a{sv}")) {
      wrong_signature("a{sv}");
      return true;
    }
    activate();
    empty_reply();
    return true;
  }
  if (application_interface && member == QLatin1String("Open")) {
    if (signature != QLatin1String("asa{sv}")) {
      wrong_signature("asa{sv}");
      return true;
    }
    std::vector<std::string> uris;
    for (const QString& uri : args[0].toStringList()) uris.push_back(text_of(uri));
    if (auto opened = open(uris); !opened) refuse(opened.error());
    else empty_reply();
    return true;
  }
  if (application_interface && member == QLatin1String("ActivateAction")) {
    if (signature != QLatin1String("sava{sv}")) {
      wrong_signature("sava{sv}");
      return true;
    }
    // The parameter variants are only counted; activate_action refuses any count but zero.
    const QVariantList parameters = qdbus_cast<QVariantList>(args[1]);
    if (auto done = activate_action(text_of(args[0].toString()), static_cast<std::size_t>(parameters.size())); !done)
      refuse(done.error());
    else empty_reply();
    return true;
  }
  return false;
}

}  // namespace host::dbus
