#include "app/program.h"

#include <QDir>
#include <QMessageBox>
#include <QSettings>
#include <QThreadPool>

#include "account/kv_core.h"
#include "account/proxy_secrets.h"
#include "common/program_logger.h"
#include "common/qt_formatting.h"
#include "common/write_log.h"
#include "core/app/app_paths.h"
#include "app/command_line.h"
#include "app/crash_dump.h"
#include "app/library_bindings.h"
#include "app/program_files.h"
#include "core/app/product.h"
#include "app/quillfern_application.h"
#include "app/settings_defaults.h"
#include "core/events/posted_events.h"
#include "core/history/history_store.h"
#include "contract/ilogger.h"
#include "platform/browser/webengine_sandbox.h"
#include "platform/proxy/proxy.h"

namespace {

const char kLoggerName[] = "quillfern";

// "--register": the device identity exists afterwards (0) or not (1). A proxy
// library that cannot reach the server is a failure too.
int RegisterDevice(const QString &baseUrl) {
  DeviceProxySecrets secrets(baseUrl.toStdString());
  Proxy_BindSecrets(&secrets);
  struct Unbind {
    ~Unbind() { Proxy_BindSecrets(nullptr); }
  } unbind;
  MakeProgramFilesPrivate();
  if (InitProxy(baseUrl.toUtf8().constData()) != 0) return 1;
  KvCore core(QCoreApplication::applicationName().toUtf8().constData());
  core.SetBaseUrl(baseUrl.toUtf8().constData());
  return core.GetDeviceId().empty() ? 1 : 0;
}

ILogger *OpenLog() {
  if (InitLogger(QFile::encodeName(LogFolder()).constData()) != 0) return nullptr;
  ILogger *log = nullptr;
  if (GetLogger(2, kLoggerName, StoredLogLevel() + 1, &log) != 0) return nullptr;
  return log;
}

// The history database logs through the program's log, and a damaged file it
// had to put aside is told to the user (from whichever thread opened it first).
void ConfigureHistory(ILogger *log, KvApplication *app) {
  HistoryConfig config;
  config.log = log;
  config.window = [app] { return app->GetMainWindow(); };
  config.notice = [app](const QString &text) {
    QMetaObject::invokeMethod(app, [app, text] {
      QMessageBox::warning(app->GetMainWindow(), QCoreApplication::applicationName(), text);
    }, Qt::QueuedConnection);
  };
  history::Configure(config);
}

void CloseLog() {
  BindLibraryLoggers(nullptr);
  SetProgramLogger(nullptr);
  ReleaseLogger(kLoggerName);
}

}  // namespace

int RunProgram(int &argc, char **argv) {
  // Chromium's sandbox cannot run as root, and a web view that finds it on
  // ends the whole program: as root the program's web views run without it.
  const bool webSandboxOff = AllowWebEngineAsRoot();
  QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
  QuillfernApplication app(argc, argv);
  // Before any thread starts: Qt builds its calendar and locale data lazily
  // and races when two threads reach it first at once.
  PrimeQtFormatting();
  QCoreApplication::setOrganizationName("Tarvok Inc");
  QCoreApplication::setOrganizationDomain(QF_ORGANIZATION_DOMAIN);
  QCoreApplication::setApplicationName("Quillfern");
  SetCrashDumpPath(QFile::encodeName(CrashDumpFile()).constData());

  QSettings settings;
  const QString baseUrl =
      settings.value(QCoreApplication::applicationName() + "Access/APIServer", QF_API_SERVER).toString();

  const StartCommand command = ParseCommandLine(QCoreApplication::arguments().mid(1));
  switch (command) {
    case StartCommand::TooMany:
      return -1;
    case StartCommand::Register:
      return RegisterDevice(baseUrl);
    case StartCommand::Quit:
      if (app.Channel().IsRunning() && app.Channel().Connect()) {
        JsonObject quit;
        quit.Set("op", "quit");
        app.Channel().SendCommand(quit);
      }
      return 0;
    default:
      break;
  }

  if (app.Channel().IsRunning()) {
    if (app.Channel().Connect()) {
      JsonObject show;
      show.Set("op", "show");
      app.Channel().SendCommand(show);
    }
    return 0;
  }

  QThreadPool::globalInstance()->setMaxThreadCount(4);
  const QString version = settings.value("Version/.", "1.1.146").toString();
  QCoreApplication::setApplicationVersion(version);
  if (app.GetSplash().isVisible()) app.GetSplash().ShowMessage(QObject::tr("Version %1").arg(version));
  MakeProgramFilesPrivate();
  WriteSettingsDefaults();
  app.Channel().Listen();

  ILogger *log = OpenLog();
  SetProgramLogger(log);
  BindLibraryLoggers(log);
  ConfigureHistory(log, &app);
  WriteLog(log, LOG_MESSAGE, "[QUILLFERN ] Start %s", version.toUtf8().constData());
  if (webSandboxOff)
    WriteLog(log, LOG_WARNING, "[QUILLFERN ] Running as root: web pages are shown without Chromium's sandbox");
  app.LoadTranslations();
  InitBrowserLibrary();
  QApplication::setQuitOnLastWindowClosed(false);

  // The proxy's password is kept sealed to this device.
  DeviceProxySecrets proxySecrets(baseUrl.toStdString());
  Proxy_BindSecrets(&proxySecrets);
  struct UnbindProxySecrets {
    ~UnbindProxySecrets() { Proxy_BindSecrets(nullptr); }
  } unbindProxySecrets;

  if (InitProxy(baseUrl.toUtf8().constData()) != 0) {
    WriteLog(log, LOG_ERROR, "[QUILLFERN ] The account server does not answer");
    app.GetSplash().Finish();
    QMessageBox::critical(nullptr, QObject::tr("Quillfern"),
                          QObject::tr("Can not connect to %1 server.").arg(QCoreApplication::applicationName()),
                          QMessageBox::Ok);
    CloseLog();
    return 0;
  }

  _QFINIT init;
  init.apiserver = baseUrl.toStdString();
  init.tray = command == StartCommand::Tray;
  PostKvEvent<QfInitEvent>(&app, init);
  app.exec();

  // The window goes before the log: its teardown (and the plug-ins it holds)
  // may still write through the logger.
  app.ReleaseMainWindow();
  WriteLog(log, LOG_MESSAGE, "[QUILLFERN ] Quit");
  CloseLog();
  return 0;
}
