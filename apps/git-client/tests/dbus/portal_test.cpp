// The folder chooser against a portal of our own on a private bus: the same
// calls and the same Response signal a desktop's portal sends, and no portal
// at all.

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QStringList>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <optional>
#include <string>

#include "host/dbus/portal.hpp"
#include "host/qt/gui.hpp"
#include "support/background.hpp"
#include "support/sandbox.hpp"

namespace {

using testsupport::ScopedEnv;

// Answers the version probe and OpenFile; the dialog "closes" at once with
// the folder, the code and the answer path the test set.
class FakePortal final : public QDBusVirtualObject {
public:
  // The connection is kept so that the replies and the delayed Response signal go out on the
  // portal's own bus peer.
  explicit FakePortal(QDBusConnection connection) : connection_(std::move(connection)) {}

  // The code is sent in the Response signal; only 0 adds the "uris" result.
  uint response_code = 0;
  QString folder;
  // The request path the portal answers with; the one the client names when
  // empty, as current portals do.
  QString answer_path;
  // These are the options of the latest OpenFile, kept so the test can check that a directory was
  // asked for.
  QVariantMap last_options;
  int open_calls = 0;

  QString introspect(const QString&) const override { return {}; }

  // "Get" gets the version 4 as a variant, and "OpenFile" gets the request path followed by a
  // Response signal shortly after. Returning false for any other member leaves it unhandled.
  bool handleMessage(const QDBusMessage& message, const QDBusConnection&) override {
    const auto args = message.arguments();
    if (message.member() == QLatin1String("Get")) {
      connection_.send(message.createReply(QVariant::fromValue(QDBusVariant(uint(4)))));
      return true;
    }
    if (message.member() == QLatin1String("OpenFile")) {
      ++open_calls;
      last_options = qdbus_cast<QVariantMap>(args.at(2));
      // The sender token comes from the client's unique name: the leading colon is dropped and
      // dots become underscores, so ":1.42" gives "1_42".
      QString sender = message.service();
      sender.remove(0, 1);
      sender.replace(QLatin1Char('.'), QLatin1Char('_'));
      const QString path = answer_path.isEmpty()
                               ? QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2")
                                     .arg(sender, last_options.value(QStringLiteral("handle_token")).toString())
                               : answer_path;
      connection_.send(message.createReply(QVariant::fromValue(QDBusObjectPath(path))));
      // The 20 ms delay lets the reply with the request path reach the client before the signal.
      // The lambda captures this, so the portal must outlive the timer.
      QTimer::singleShot(20, [this, path] {
        QDBusMessage signal =
            QDBusMessage::createSignal(path, QStringLiteral("org.freedesktop.portal.Request"), QStringLiteral("Response"));
        QVariantMap results;
        if (response_code == 0) results.insert(QStringLiteral("uris"), QStringList{QUrl::fromLocalFile(folder).toString()});
        signal << response_code << results;
        connection_.send(signal);
      });
      return true;
    }
    return false;
  }

private:
  QDBusConnection connection_;
};

// These fields record what the chooser reports: whether a portal was found, each folder chosen,
// and each failure text.
struct Answers {
  std::optional<bool> available;
  std::vector<std::string> chosen;
  std::vector<std::string> failed;

  host::dbus::FolderChooserHooks hooks() {
    return {[this](bool a) { available = a; }, [this](const std::string& p) { chosen.push_back(p); },
            [this](const std::string& r) { failed.push_back(r); }};
  }
};

TEST(FolderChooser, AsksThePortalForAFolderAndTakesItsResponse) {
  testsupport::ClientEnvironment clean;
  testsupport::PrivateSessionBus bus;
  host::qt::ensure_gui(host::qt::Display::Headless);
  const QString address = QString::fromStdString(bus.address());

  // Two separately named connections make the portal and the chooser distinct peers on the bus, so
  // OpenFile carries the client's own unique name.
  QDBusConnection portal_bus = QDBusConnection::connectToBus(address, QStringLiteral("fake-portal"));
  ASSERT_TRUE(portal_bus.isConnected());
  FakePortal portal(portal_bus);
  ASSERT_TRUE(portal_bus.registerVirtualObject(QStringLiteral("/org/freedesktop/portal/desktop"), &portal));
  ASSERT_TRUE(portal_bus.registerService(QStringLiteral("org.freedesktop.portal.Desktop")));

  QDBusConnection client_bus = QDBusConnection::connectToBus(address, QStringLiteral("chooser-client"));
  ASSERT_TRUE(client_bus.isConnected());
  Answers answers;
  auto chooser = host::dbus::FolderChooser::start(client_bus, answers.hooks());
  EXPECT_FALSE(answers.available) << "told from the event loop, not from start";
  ASSERT_TRUE(QTest::qWaitFor([&] { return answers.available.has_value(); }, 10000));
  EXPECT_TRUE(*answers.available);

  struct Case {
    const char* what;
    uint code;
    QString folder;
    QString answer_path;
    std::vector<std::string> chosen;
    std::size_t failed;
  };
  // Code 1 (cancelled) yields neither a folder nor a failure, and code 2 yields exactly one
  // failure. An answer on a request path other than the expected one is still taken.
  const Case cases[] = {
      {"chosen", 0, QStringLiteral("/home/user/my project"), {}, {"/home/user/my project"}, 0},
      {"cancelled", 1, {}, {}, {}, 0},
      {"failed", 2, {}, {}, {}, 1},
      {"answered on another request path", 0, QStringLiteral("/srv/repo"),
       QStringLiteral("/org/freedesktop/portal/desktop/request/other/x"), {"/srv/repo"}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    answers.chosen.clear();
    answers.failed.clear();
    portal.response_code = c.code;
    portal.folder = c.folder;
    portal.answer_path = c.answer_path;
    const int calls = portal.open_calls;
    chooser->ask("Open Repository");
    // A second press while the dialog is open asks nothing more.
    chooser->ask("Open Repository");
    // The test waits for exactly one OpenFile, then waits 200 ms, longer than the portal's 20 ms
    // delay. That shows the second ask sent nothing and lets the Response arrive before the
    // results are checked.
    ASSERT_TRUE(QTest::qWaitFor([&] { return portal.open_calls == calls + 1; }, 10000));
    EXPECT_EQ(portal.last_options.value(QStringLiteral("directory")), QVariant(true));
    QTest::qWait(200);
    EXPECT_EQ(portal.open_calls, calls + 1);
    EXPECT_EQ(answers.chosen, c.chosen);
    EXPECT_EQ(answers.failed.size(), c.failed);
  }
  // The client is disconnected before the portal object is removed and its connection dropped.
  QDBusConnection::disconnectFromBus(QStringLiteral("chooser-client"));
  portal_bus.unregisterObject(QStringLiteral("/org/freedesktop/portal/desktop"));
  QDBusConnection::disconnectFromBus(QStringLiteral("fake-portal"));
}

// No service owns the portal name on this bus, so the version probe finds nothing.
TEST(FolderChooser, NoPortalMeansNoChooser) {
  testsupport::ClientEnvironment clean;
  testsupport::PrivateSessionBus bus;
  host::qt::ensure_gui(host::qt::Display::Headless);
  QDBusConnection client_bus =
      QDBusConnection::connectToBus(QString::fromStdString(bus.address()), QStringLiteral("lonely-client"));
  ASSERT_TRUE(client_bus.isConnected());
  Answers answers;
  auto chooser = host::dbus::FolderChooser::start(client_bus, answers.hooks());
  ASSERT_TRUE(QTest::qWaitFor([&] { return answers.available.has_value(); }, 10000));
  EXPECT_FALSE(*answers.available);
  EXPECT_FALSE(chooser->available());
  // Asking while no portal is available reports neither a choice nor a failure.
  chooser->ask("Open Repository");
  QTest::qWait(100);
  EXPECT_TRUE(answers.chosen.empty());
  EXPECT_TRUE(answers.failed.empty());

  // A bus that cannot be reached says the same.
  Answers unreachable;
  // A connection to a bus address that does not exist must also end in "not available" rather than
  // in no answer at all.
  auto offline = host::dbus::FolderChooser::start(
      QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/bus"), QStringLiteral("offline")),
      unreachable.hooks());
  ASSERT_TRUE(QTest::qWaitFor([&] { return unreachable.available.has_value(); }, 10000));
  EXPECT_FALSE(*unreachable.available);
  QDBusConnection::disconnectFromBus(QStringLiteral("lonely-client"));
  QDBusConnection::disconnectFromBus(QStringLiteral("offline"));
}

}  // namespace
