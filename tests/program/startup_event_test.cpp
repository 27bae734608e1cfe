// The start-up event in-process: the application object makes the main
// window, registers it as the parent of its boxes, and the splash goes.
#include <QSettings>
#include <gtest/gtest.h>

#include "app/quillfern_application.h"
#include "core/events/posted_events.h"
#include "tests/app/app_test_env.h"
#include "tests/kit/fakeaccount/fake_account_server.h"

namespace {

QuillfernApplication *App() { return qobject_cast<QuillfernApplication *>(QCoreApplication::instance()); }

TEST(StartupEvent, CreatesTheWindowAndEndsTheSplash) {
  ASSERT_TRUE(App()->GetSplash().isVisible()) << "a start without arguments shows the splash";
  FakeAccountServer server;
  _QFINIT init;
  init.apiserver = server.BaseUrl();
  init.tray = true;
  PostKvEvent<QfInitEvent>(App(), init);
  ASSERT_TRUE(ProcessUntil([] { return App()->GetWindow() != nullptr; }));
  EXPECT_EQ(App()->GetMainWindow(), App()->GetWindow());
  EXPECT_FALSE(App()->GetSplash().isVisible());
  EXPECT_FALSE(App()->GetWindow()->isVisible()) << "started for the tray";
  App()->ReleaseMainWindow();
  EXPECT_EQ(App()->GetMainWindow(), nullptr);
  EXPECT_TRUE(QSettings().contains("quillfernClass/geometry")) << "the window saved its geometry";
}

}  // namespace

XdgSandbox *g_sandbox = nullptr;
MemoryLogger *g_log = nullptr;

int main(int argc, char **argv) {
  XdgSandbox sandbox;
  g_sandbox = &sandbox;
  int one = 1;  // the splash shows for a start without arguments
  QuillfernApplication app(one, argv);
  QCoreApplication::setOrganizationName("Tarvok Inc");
  QCoreApplication::setApplicationName("Quillfern");
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
