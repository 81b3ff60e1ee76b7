/*
 * Runs the command-line side of the automation bridge. It parses the client options, picks the
 * window's bus name and checks that the name is registered, then makes blocking calls to
 * Resources, Invoke or Status on the window's automation interface and prints each answer.
 * Following an invocation listens for StatusChanged and also polls Status, inside a local event
 * loop that ends on a final status, a failed call or the window leaving the bus. The exit status
 * comes from the answer's JSON, with the error codes declared in the header.
 */
#include "host/dbus/client.hpp"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusServiceWatcher>
#include <QEventLoop>
#include <QObject>
#include <QTimer>

#include <algorithm>
#include <charconv>
#include <iostream>

namespace host::dbus {

namespace {

// Invoke waits as long as the window's slowest local operation may take (a
// commit runs hooks for up to five minutes each); the other calls answer at once.
constexpr int kInvokeTimeoutMs = 11 * 60 * 1000;
constexpr int kCallTimeoutMs = 20 * 1000;
// --follow asks again this often besides listening, so that a lost signal
// cannot leave it waiting.
constexpr int kFollowPollMs = 1000;

std::string text_of(const QString& s) { return s.toUtf8().toStdString(); }
// The size is passed explicitly, so the string_view need not be null-terminated.
QString qtext(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

// Both error names mean nothing owns the service at call time, for example when the window exits
// between the registration check and the call; they map to kNoWindow instead of a generic failure.
bool names_no_owner(const QString& error) {
  return error == QLatin1String("org.freedesktop.DBus.Error.ServiceUnknown") ||
         error == QLatin1String("org.freedesktop.DBus.Error.NameHasNoOwner");
}

struct Answer {
  int status = 0;  // 0: `text` holds the answer
  std::string text;
};

// Only a reply with exactly one argument counts as an answer. Any other reply, whether an error or
// a reply with a different number of arguments, becomes kClientFailure with the error's name and
// message.
Answer call(QDBusConnection& connection, const QString& service, const BusNames& names, const char* method,
            const QList<QVariant>& args, int timeout_ms) {
  QDBusMessage message = QDBusMessage::createMethodCall(service, qtext(names.object_path),
                                                        qtext(names.automation_interface), QString::fromUtf8(method));
  message.setArguments(args);
  const QDBusMessage reply = connection.call(message, QDBus::Block, timeout_ms);
  if (reply.type() == QDBusMessage::ReplyMessage && reply.arguments().size() == 1)
    return {0, text_of(reply.arguments().front().toString())};
  if (reply.type() == QDBusMessage::ErrorMessage && names_no_owner(reply.errorName()))
    return {kNoWindow, "no window is running"};
  return {kClientFailure, text_of(reply.errorName()) + ": " + text_of(reply.errorMessage())};
}

// The statuses of one invocation as they come, each printed once.
class Follower final : public QObject {
  Q_OBJECT
public:
  Follower(std::ostream& out, QString invocation) : out_(out), invocation_(std::move(invocation)) {}

  // The signal and the poll can both deliver the same status, so a repeat of the last one is
  // dropped. A status that is not JSON is still printed but never ends the follow. A final state
  // other than "completed" ends it with exit 1.
  void take(const std::string& status) {
    if (done_ || status == last_) return;
    last_ = status;
    out_ << status << "\n" << std::flush;
    const nlohmann::json parsed = nlohmann::json::parse(status, nullptr, false);
    if (parsed.is_discarded() || !status_is_final(parsed)) return;
    done_ = true;
    completed_ = parsed.value("state", std::string()) == "completed";
    emit finished();
  }
  [[nodiscard]] bool done() const { return done_; }
  [[nodiscard]] bool completed() const { return completed_; }

public slots:
  // StatusChanged carries every invocation of the window, so only the followed one is taken.
  void status_changed(const QString& invocation, const QString& status) {
    if (invocation == invocation_) take(text_of(status));
  }

signals:
  void finished();

private:
  std::ostream& out_;
  QString invocation_;
  std::string last_;
  bool done_ = false;
  bool completed_ = false;
};

// The loop quits on three events: the follower finishing, the service unregistering, or a poll
// failing.
int follow(QDBusConnection& connection, const QString& service, const BusNames& names, const ClientCommand& command,
           std::ostream& out, std::ostream& err, const std::string& program_name) {
  Follower follower(out, qtext(command.invocation));
  QEventLoop loop;
  bool gone = false;
  QObject::connect(&follower, &Follower::finished, &loop, &QEventLoop::quit);
  QDBusServiceWatcher watcher(service, connection, QDBusServiceWatcher::WatchForUnregistration);
  QObject::connect(&watcher, &QDBusServiceWatcher::serviceUnregistered, &loop, [&] {
    gone = true;
    loop.quit();
  });
  // Listening starts before the first question, so nothing falls between.
  connection.connect(service, qtext(names.object_path), qtext(names.automation_interface),
                     QStringLiteral("StatusChanged"), &follower, SLOT(status_changed(QString,QString)));

  int failure = 0;
  auto ask = [&] {
    const Answer answer = call(connection, service, names, "Status", {qtext(command.invocation)}, kCallTimeoutMs);
    if (answer.status != 0) {
      err << program_name << ": " << answer.text << "\n";
      failure = answer.status;
      loop.quit();
      return;
    }
    follower.take(answer.text);
  };
  // The first ask runs before any loop. If it already yields a final status, or it fails, the loop
  // is never entered.
  ask();
  if (failure) return failure;
  if (!follower.done()) {
    QTimer poll;
    // Each tick asks again from within the loop. A failed answer records its code and quits the
    // loop.
    QObject::connect(&poll, &QTimer::timeout, &loop, ask);
    poll.start(kFollowPollMs);
    loop.exec();
  }
  if (failure) return failure;
  // A window that vanished only matters when no final status arrived before it went.
  if (!follower.done() && gone) {
    err << program_name << ": the window went away\n";
    return kNoWindow;
  }
  return follower.completed() ? 0 : kClientFailure;
}

// The whole text must be a positive decimal number. For "12x" parsing stops before the x, so the
// end check fails; "0" and "-3" fail the pid > 0 test.
bool parse_pid(const std::string& text, long& pid) {
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), pid);
  return ec == std::errc() && end == text.data() + text.size() && pid > 0;
}

}  // namespace

// If none of the four options appears anywhere, the arguments are left to the ordinary launch.
// Once one appears, every argument must be an option or an operand of one; the operand lambda
// advances i past what it consumes.
std::optional<util::Result<ClientCommand>> parse_client_command(std::span<const std::string> args) {
  const bool asked = std::ranges::any_of(args, [](const std::string& a) {
    return a == "--resources" || a == "--invoke" || a == "--follow" || a == "--window";
  });
  if (!asked) return std::nullopt;
  ClientCommand command;
  int commands = 0;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    auto operand = [&]() -> std::optional<std::string> {
      if (i + 1 >= args.size()) return std::nullopt;
      return args[++i];
    };
    if (a == "--resources") {
      command.kind = ClientCommand::Kind::Resources;
      ++commands;
    } else if (a == "--invoke") {
      auto resource = operand();
      auto action = resource ? operand() : std::nullopt;
      if (!action) return util::fail("--invoke needs a resource and an action");
      command.kind = ClientCommand::Kind::Invoke;
      command.resource = *resource;
      command.action = *action;
      // The argument after the action is taken as JSON unless it is --window. Any other option in
      // that place is consumed as the JSON text.
      if (i + 1 < args.size() && args[i + 1] != "--window") command.arguments = args[++i];
      ++commands;
    } else if (a == "--follow") {
      auto invocation = operand();
      if (!invocation) return util::fail("--follow needs an invocation");
      command.kind = ClientCommand::Kind::Follow;
      command.invocation = *invocation;
      ++commands;
    } else if (a == "--window") {
      auto pid_text = operand();
      long pid = 0;
      if (!pid_text || !parse_pid(*pid_text, pid)) return util::fail("--window needs a process id");
      if (command.window_pid) return util::fail("option --window given twice");
      command.window_pid = pid;
    } else {
      return util::fail("unknown argument " + a);
    }
  }
  // Only the three command options are counted. "--window 42" alone fails here, and so does
  // "--resources --follow x".
  if (commands != 1) return util::fail("give one of --resources, --invoke and --follow");
  return command;
}

int run_client(const BusNames& names, const std::string& program_name, const ClientCommand& command,
               std::ostream& out, std::ostream& err) {
  QDBusConnection connection = QDBusConnection::sessionBus();
  if (!connection.isConnected()) {
    err << program_name << ": no window is running (no session bus: " << text_of(connection.lastError().message())
        << ")\n";
    return kNoWindow;
  }
  // With --window the per-process name is used; otherwise the program-wide name, which the first
  // window to start holds.
  const QString service = qtext(command.window_pid ? names.window_service(*command.window_pid) : names.service);
  // Checking registration first gives exit 2 with the process id in the message, before any call
  // is made.
  if (QDBusConnectionInterface* bus = connection.interface(); !bus || !bus->isServiceRegistered(service).value()) {
    err << program_name << ": no window is running";
    if (command.window_pid) err << " with process id " << *command.window_pid;
    err << "\n";
    return kNoWindow;
  }

  if (command.kind == ClientCommand::Kind::Follow)
    return follow(connection, service, names, command, out, err, program_name);

  // Invoke gets the long timeout because it waits for the operation to finish.
  const Answer answer =
      command.kind == ClientCommand::Kind::Resources
          ? call(connection, service, names, "Resources", {}, kCallTimeoutMs)
          : call(connection, service, names, "Invoke",
                 {qtext(command.resource), qtext(command.action), qtext(command.arguments)}, kInvokeTimeoutMs);
  if (answer.status != 0) {
    err << program_name << ": " << answer.text << "\n";
    return answer.status;
  }
  out << answer.text << "\n" << std::flush;
  if (command.kind == ClientCommand::Kind::Resources) return 0;
  // The exit is 1 when the answer is not JSON or its "outcome" is "failed". A missing or any other
  // outcome gives 0.
  const nlohmann::json outcome = nlohmann::json::parse(answer.text, nullptr, false);
  return !outcome.is_discarded() && outcome.value("outcome", std::string()) != "failed" ? 0 : kClientFailure;
}

std::optional<int> client_main(const BusNames& names, const std::string& program_name,
                               std::span<const std::string> args) {
  auto parsed = parse_client_command(args);
  if (!parsed) return std::nullopt;
  // A wrong command line also exits with kNoWindow, that is 2, as the header states.
  if (!*parsed) {
    std::cerr << program_name << ": " << parsed->error().message() << "\n";
    return kNoWindow;
  }
  // QtDBus delivers replies and signals through an application object's
  // event loop; a client run has no other use for one.
  static int argc = 1;
  static char name[] = "automation-client";
  static char* argv[] = {name, nullptr};
  // The application object is created only when none exists yet, and it is destroyed when
  // client_main returns.
  std::optional<QCoreApplication> core;
  if (!QCoreApplication::instance()) core.emplace(argc, argv);
  return run_client(names, program_name, **parsed, std::cout, std::cerr);
}

}  // namespace host::dbus

#include "client.moc"
