/*
 * Builds the harness that window tests run in. WindowTestProgram sets up the process before and
 * after the one QApplication is made. ProcessUntil and RunUntilQuit drive the Qt event loop
 * instead of sleeping. WindowTest builds a Quillfern window wired to the fake account server,
 * sign-in site and push channel, with short waits. MakeWindow must run before SignIn, Row,
 * NameLabel and Select, since they all reach into the window or its form. TearDown removes the
 * QuillfernAccess settings that MakeWindow writes.
 */
#include "tests/mainwindow/window_fixture.h"

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QSettings>
#include <QTimer>
#include <QTreeWidget>

#include <algorithm>
#include <thread>

#include "core/events/posted_events.h"
#include "oauth2/oauth2_exports.h"
#include "platform/browser/browser.h"
#include "platform/push/push.h"
#include "setup/setup_dialogs.h"
#include "tests/account/settings_sandbox.h"
#include "tests/engine/engine_harness.h"
#include "ui/mainwindow/profile_roles.h"

// beforeApplication runs after PrepareTestEnvironment and before QApplication is built, so
// environment it sets, such as DISPLAY or QT_QPA_PLATFORM in the update quit test, is in place
// when Qt picks its platform.
WindowTestProgram::WindowTestProgram(int &argc, char **argv, const std::function<void()> &beforeApplication) {
  // Sign-ins run through the browser layer without a window.
  qputenv("QF_BROWSER", "headless");
  PrepareTestEnvironment(root_.path());
  if (beforeApplication) beforeApplication();
  app_ = std::make_unique<QApplication>(argc, argv);
  // The names are set before SettingsSandbox is made, and a default-constructed QSettings in any
  // test resolves through them; the version is the one the window tests expect in titles such as
  // "Quillfern 1.1.146 beta".
  QCoreApplication::setOrganizationName("Tarvok Inc");
  QCoreApplication::setApplicationName("Quillfern");
  QCoreApplication::setApplicationVersion("1.1.146");
  // As in the program, which lives in the tray: the last window that closes
  // (a box over the hidden window) does not end the event loop.
  QApplication::setQuitOnLastWindowClosed(false);
  settings_ = std::make_unique<SettingsSandbox>();
}

// The settings sandbox goes before the application object; root_, declared first, is destroyed
// after both.
WindowTestProgram::~WindowTestProgram() {
  settings_.reset();
  app_.reset();
}

QString BinFolder() { return QString::fromLocal8Bit(qgetenv("QF_BIN_DIR")); }

// On timeout it returns done() once more, so a condition that became true during the last pass
// still counts. Each pass handles events for up to 10 ms, then sleeps 1 ms; with seconds = 1 it
// gives up once more than 1000 ms have passed.
bool ProcessUntil(const std::function<bool()> &done, int seconds) {
  QElapsedTimer timer;
  timer.start();
  while (!done()) {
    if (timer.elapsed() > seconds * 1000) return done();
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// The single-shot guard quits the loop itself when time runs out, and timedOut tells that quit
// apart from one made by the code under test. The timer lives on the stack, so it cannot fire
// after this returns.
bool RunUntilQuit(int seconds) {
  bool timedOut = false;
  QTimer guard;
  guard.setSingleShot(true);
  QObject::connect(&guard, &QTimer::timeout, [&timedOut] {
    timedOut = true;
    QCoreApplication::quit();
  });
  guard.start(seconds * 1000);
  QCoreApplication::exec();
  return !timedOut;
}

// extra is wrapped in braces before parsing, so it must be JSON members without outer braces, e.g.
// "\"a\":1"; empty gives {}. time is parsed as JSON text, so it must be an object like the default
// {"type":"manual"}.
std::string LocalProfile(const std::string &name, const std::string &source,
                         const std::string &target, const std::string &time,
                         const std::string &extra) {
  JsonObject from(SideJson("pebblefold", source).c_str());
  from.Set("fullpath", source);
  JsonObject to(SideJson("pebblefold", target).c_str());
  to.Set("fullpath", target);
  JsonObject profile(("{" + extra + "}").c_str());
  profile.Set("name", name);
  profile.Set("from", from);
  profile.Set("to", to);
  profile.Set("time", JsonObject(time.c_str()));
  return profile.ToString();
}

// The window goes first, while the libraries still write into log; only then are their loggers
// unbound, before the fixture's log is destroyed.
void WindowTest::TearDown() {
  window.reset();
  OAuth2_BindLogger(nullptr);
  Browser_BindLogger(nullptr);
  Push_BindLogger(nullptr);
  QCoreApplication::processEvents();
  // These addresses point at this test's fake servers, which go away with the fixture.
  QSettings().remove("QuillfernAccess");
}

Quillfern &WindowTest::MakeWindow(const QString &pluginFolder) {
  QSettings settings;
  // The login and push addresses are written and synced before the window is constructed.
  settings.setValue("QuillfernAccess/Login", QString::fromStdString(site.LoginUrl()));
  settings.setValue("QuillfernAccess/PushServer", QString::fromStdString(push.Url()));
  settings.sync();
  // The libraries write into the test's log, as they write into the program's.
  OAuth2_BindLogger(&log);
  Browser_BindLogger(&log);
  Push_BindLogger(&log);
  QuillfernSetup setup;
  setup.pluginFolder = pluginFolder;
  setup.log = &log;
  setup.getKvAuth = &GetKvAuth;
  setup.getBrowser = &GetBrowser;
  setup.getPush = &GetPush;
  // Short reconnect, poll and retry waits keep tests that wait on them within ProcessUntil's
  // limits.
  setup.pushReconnectMs = 50;
  setup.runEndPollMs = 20;
  setup.retryWaitMs = 50;
  AddSetupDialogs(setup);
  setup.signInRetryMs = signInRetryMs;
  // The cap is at least 400 ms: from the default 50 ms a retry waits 50, 100, 200, then 400 ms.
  setup.signInRetryMaxMs = std::max(400, signInRetryMs);
  window = std::make_unique<Quillfern>(server.BaseUrl(), nullptr, setup);
  // A fixed disk serial keeps whatever the core derives from it the same in every run.
  window->GetCore()->SetDiskSerialProvider([] { return std::string("QF-TEST-DISK"); });
  return *window;
}

// FetchUser must succeed against the fake server with this token before the finished sign-in is
// posted. sendPostedEvents delivers only the named event type to the window, at once, without
// running the whole loop.
void WindowTest::SignIn() {
  KvCore *core = window->GetCore();
  core->SetToken("test-token");
  ASSERT_TRUE(core->FetchUser());
  PostKvEvent<KvAuthResultEvent>(window.get(), SUCCESS);
  QCoreApplication::sendPostedEvents(window.get(), KvAuthResultEvent::EventType());
  // The sign-in queues the profiles due at start and asks for the next run.
  QCoreApplication::sendPostedEvents(window.get(), SyncStartNextEvent::EventType());
}

std::string WindowTest::AddProfile(const std::string &settings, std::string guid) {
  if (guid.empty()) guid = NewGuid();
  server.AddItem(guid, settings);
  return guid;
}

// A linear scan of top-level rows, comparing the guid stored under ProfileGuidRole in column 0.
QTreeWidgetItem *WindowTest::Row(const std::string &guid) {
  QTreeWidget *tree = window->Form().syncobj;
  for (int i = 0; i < tree->topLevelItemCount(); ++i)
    if (tree->topLevelItem(i)->data(0, ProfileGuidRole).toString().toStdString() == guid)
      return tree->topLevelItem(i);
  return nullptr;
}

QLabel *WindowTest::NameLabel(const std::string &guid) {
  QTreeWidgetItem *row = Row(guid);
  QWidget *widget = row ? window->Form().syncobj->itemWidget(row, 0) : nullptr;
  if (!widget) return nullptr;
  QList<QLabel *> labels = widget->findChildren<QLabel *>();
  // The name is taken to be the fourth QLabel of the row's widget; any other label count gives
  // null.
  return labels.size() == 4 ? labels[3] : nullptr;
}

// Guids with no row are skipped silently.
void WindowTest::Select(const std::vector<std::string> &guids) {
  QTreeWidget *tree = window->Form().syncobj;
  tree->clearSelection();
  for (const std::string &guid : guids)
    if (QTreeWidgetItem *row = Row(guid)) row->setSelected(true);
}
