#include "host/dbus/portal.hpp"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QFile>
#include <QStringList>
#include <QUrl>

namespace host::dbus {

namespace {

const QString kService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kObject = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kFileChooser = QStringLiteral("org.freedesktop.portal.FileChooser");
const QString kRequest = QStringLiteral("org.freedesktop.portal.Request");

std::string text_of(const QString& s) { return s.toUtf8().toStdString(); }

}  // namespace

// The bus delivers signals to slots named by their signature, which takes a
// meta-object; this one only hands the Response on.
class ResponseReceiver final : public QObject {
  Q_OBJECT

public:
  ResponseReceiver(QObject* parent, std::function<void(uint, const QVariantMap&)> forward)
      : QObject(parent), forward_(std::move(forward)) {}

public slots:
  void response(uint code, const QVariantMap& results) { forward_(code, results); }

private:
  std::function<void(uint, const QVariantMap&)> forward_;
};

FolderChooser::FolderChooser(QDBusConnection connection, FolderChooserHooks hooks, int timeout_milliseconds)
    : connection_(std::move(connection)),
      hooks_(std::move(hooks)),
      timeout_milliseconds_(timeout_milliseconds),
      receiver_(new ResponseReceiver(this, [this](uint code, const QVariantMap& results) { on_response(code, results); })) {}

FolderChooser::~FolderChooser() { forget_request(); }

std::unique_ptr<FolderChooser> FolderChooser::start(QDBusConnection connection, FolderChooserHooks hooks,
                                                    int timeout_milliseconds) {
  std::unique_ptr<FolderChooser> chooser(new FolderChooser(std::move(connection), std::move(hooks), timeout_milliseconds));
  chooser->probe();
  return chooser;
}

// The portal's FileChooser version: any answer means a portal that serves
// the interface. Asking may start it when the bus can activate it, which is
// what the timeout is for.
void FolderChooser::probe() {
  auto report = [this](bool available) {
    available_ = available;
    if (hooks_.availability) hooks_.availability(available);
  };
  if (!connection_.isConnected()) {
    // Said from the event loop, as any other answer is.
    QMetaObject::invokeMethod(this, [report] { report(false); }, Qt::QueuedConnection);
    return;
  }
  QDBusMessage get = QDBusMessage::createMethodCall(kService, kObject, QStringLiteral("org.freedesktop.DBus.Properties"),
                                                    QStringLiteral("Get"));
  get << kFileChooser << QStringLiteral("version");
  auto* watcher = new QDBusPendingCallWatcher(connection_.asyncCall(get, timeout_milliseconds_), this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this, [report](QDBusPendingCallWatcher* done) {
    done->deleteLater();
    report(!done->isError());
  });
}

void FolderChooser::ask(const std::string& title) {
  if (!available_ || !request_path_.isEmpty()) return;
  // The portal names the request after our unique name and the token we
  // give, so its Response can be listened for before the call returns and
  // cannot be missed.
  const QString token = QStringLiteral("git_client_%1").arg(++token_counter_);
  QString sender = connection_.baseService();
  sender.remove(0, 1);
  sender.replace(QLatin1Char('.'), QLatin1Char('_'));
  follow(QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2").arg(sender, token));

  QVariantMap options;
  options.insert(QStringLiteral("handle_token"), token);
  options.insert(QStringLiteral("directory"), true);
  options.insert(QStringLiteral("modal"), true);
  QDBusMessage call = QDBusMessage::createMethodCall(kService, kObject, kFileChooser, QStringLiteral("OpenFile"));
  call << QString() << QString::fromUtf8(title.data(), static_cast<qsizetype>(title.size())) << options;
  auto* watcher = new QDBusPendingCallWatcher(connection_.asyncCall(call, timeout_milliseconds_), this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* done) {
    done->deleteLater();
    QDBusPendingReply<QDBusObjectPath> reply = *done;
    if (reply.isError()) {
      forget_request();
      if (hooks_.failed) hooks_.failed(text_of(reply.error().message()));
      return;
    }
    // An older portal chooses the request's path itself.
    const QString path = reply.value().path();
    if (!request_path_.isEmpty() && path != request_path_) follow(path);
  });
}

void FolderChooser::follow(const QString& request_path) {
  forget_request();
  request_path_ = request_path;
  // Any sender: the portal's well-known name is owned by a unique one the
  // bus resolves, and nothing else can emit on our request's path name.
  connection_.connect(QString(), request_path_, kRequest, QStringLiteral("Response"), receiver_,
                      SLOT(response(uint, QVariantMap)));
}

void FolderChooser::forget_request() {
  if (request_path_.isEmpty()) return;
  connection_.disconnect(QString(), request_path_, kRequest, QStringLiteral("Response"), receiver_,
                         SLOT(response(uint, QVariantMap)));
  request_path_.clear();
}

void FolderChooser::on_response(uint code, const QVariantMap& results) {
  forget_request();
  // 0 is a choice, 1 a cancelled dialog, anything else a failure.
  if (code == 1) return;
  if (code != 0) {
    if (hooks_.failed) hooks_.failed("the folder chooser failed");
    return;
  }
  const QStringList uris = results.value(QStringLiteral("uris")).toStringList();
  if (uris.isEmpty()) return;
  const QUrl url(uris.front());
  if (!url.isLocalFile()) {
    if (hooks_.failed) hooks_.failed("not a local folder: " + text_of(uris.front()));
    return;
  }
  if (hooks_.chosen) hooks_.chosen(QFile::encodeName(url.toLocalFile()).toStdString());
}

}  // namespace host::dbus

#include "portal.moc"
