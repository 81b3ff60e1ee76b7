// The bridge inside a real window (offscreen) over a real repository, on a
// private bus: a dispatch from outside shows at once, without any input to
// the window.

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QTest>

#include <memory>

#include "app/dispatch.hpp"
#include "app/git_client_app.hpp"
#include "host/dbus/bridge.hpp"
#include "host/qt/gui.hpp"
#include "host/qt/window.hpp"
#include "host/theme.hpp"
#include "support/background.hpp"
#include "support/repo_builder.hpp"
#include "support/sandbox.hpp"

// Fontconfig's caches are never freed; they are not ours to report.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace {

using testsupport::ScopedEnv;
using testsupport::TempRepo;

TEST(BusBridge, ADispatchFromOutsidePaintsAtOnce) {
  testsupport::ClientEnvironment clean;
  testsupport::PrivateSessionBus bus;
  // Read once, when the process first asks for its session bus: here.
  ScopedEnv address("DBUS_SESSION_BUS_ADDRESS", bus.address().c_str());
  host::qt::ensure_gui(host::qt::Display::Headless);

  TempRepo repo;
  repo.commit_file("a.txt", "a\n", "first");
  repo.write("new.txt", "new\n");
  std::unique_ptr<app::GitClientApp> application;
  {
    ScopedEnv path("GIT_CLIENT_REPO", repo.str().c_str());
    application = std::make_unique<app::GitClientApp>();
  }
  host::window::HostWindow window(*application, host::ui::Theme::dark());
  application->attach(window);
  app::register_typed_actions(window.action_registry_mut());
  window.resize(1280, 800);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  ASSERT_TRUE(QTest::qWaitFor([&] { return window.frames_painted() > 0; }));

  auto bridge = host::dbus::AutomationBridge::start(window, *application, application->document(),
                                                    host::dbus::BusNames::for_app(app::kProgramId),
                                                    host::dbus::BridgeHooks{{}, {"wrap-lines"}});
  ASSERT_TRUE(bridge) << bridge.error().chain();
  EXPECT_TRUE((*bridge)->owns_program_name());

  // Let the window fall idle: no frame for a while.
  int settled = window.frames_painted();
  for (int i = 0; i < 50; ++i) {
    QTest::qWait(100);
    if (window.frames_painted() == settled) break;
    settled = window.frames_painted();
  }
  ASSERT_EQ(window.frames_painted(), settled) << "the window does not fall idle";

  const std::string outcome = (*bridge)->invoke("git_client.diff:untracked:new.txt", "stage", "");
  EXPECT_NE(outcome.find("\"handled\""), std::string::npos) << outcome;
  EXPECT_TRUE(QTest::qWaitFor([&] { return window.frames_painted() > settled; }, 5000));
  ASSERT_EQ(application->snapshot().staged.size(), 1u);
  EXPECT_EQ(application->snapshot().staged.front().path, "new.txt");

  // A setting switched through ActivateAction shows at once as well.
  const int before = window.frames_painted();
  const bool wrapped = application->settings().settings.wrap_lines;
  const auto activated = (*bridge)->activate_action("wrap-lines", 0);
  ASSERT_TRUE(activated) << activated.error();
  EXPECT_TRUE(QTest::qWaitFor([&] { return window.frames_painted() > before; }, 5000));
  EXPECT_NE(application->settings().settings.wrap_lines, wrapped);
}

}  // namespace
