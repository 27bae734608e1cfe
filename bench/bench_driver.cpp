// qfbench: syncs one local folder into another once, through the program's
// own loader, runner and engine with the local-folder plug-in, and prints the
// files copied, failed and filtered, the problems, bytes copied, seconds and
// peak memory, then every row of the run's report (files that failed,
// problems, filtered entries) with its reason.
//
//   qfbench --src DIR --dst DIR --workers N --state DIR [--plugins DIR]
//           [--log-level 1-5]
//   qfbench --src DIR --to ftp --to-side FILE.json --workers N --state DIR
//   qfbench --help          (also lists the plug-ins found)
//
// Either side may be any plug-in given by its id and a side document
// (--from ID --from-side FILE, --to ID --to-side FILE; see side_document.h)
// in place of --src or --dst. A plug-in that signs in with a token (vessora)
// is handed the access token in QF_BENCH_ACCESS_TOKEN, through the sign-in
// object the engine is given (the tests' fake one: no sign-in dialog here).
//
// --state keeps the history database between calls, so a second call over the
// same folders measures a run that has nothing to copy; the program's log is
// written under it ("log/", path printed on stderr), at level 2 unless
// --log-level says otherwise.
#include <QGuiApplication>
#include <QHash>
#include <QStringList>
#include <QDir>
#include <QFileInfo>
#include <QElapsedTimer>
#include <QUuid>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <thread>

#include "common/json_object.h"
#include "common/qt_formatting.h"
#include "contract/ilogger.h"
#include "core/events/posted_events.h"
#include "core/history/history_store.h"
#include "core/plugins/protocol_registry.h"
#include "core/runner/sync_runner.h"
#include "core/sync/protocol_item.h"
#include "core/sync/sync_object.h"
#include "bench/side_document.h"
#include "tests/engine/fake_oauth.h"

namespace {

// Plays the main window's part: starts and ends runs, answers the questions.
class BenchWindow : public QObject {
  Q_OBJECT
 public:
  Q_INVOKABLE int MessageBox(QString, QString message, QMessageBox::StandardButtons,
                             QMessageBox::StandardButton defbutton) {
    std::fprintf(stderr, "qfbench: %s\n", message.toUtf8().constData());
    return defbutton;
  }
  Q_INVOKABLE int ShowFailSelection(int count) {
    std::fprintf(stderr, "qfbench: %d file(s) failed\n", count);
    return QMessageBox::Discard;
  }
  Q_INVOKABLE void OnStopSync() {}
  bool event(QEvent *e) override {
    if (SyncStartNextEvent::Is(e)) {
      runner->StartNextRun(report);
      return true;
    }
    if (SyncRunEndedEvent::Is(e)) {
      runner->EndRun();
      ended = true;
      QCoreApplication::exit(0);
      return true;
    }
    if (SyncReauthorizeEvent::Is(e)) {
      if (auto engine = runner->CurrentEngine()) engine->Reauthorize();
      return true;
    }
    return QObject::event(e);
  }
  SyncRunner *runner = nullptr;
  QObject *report = nullptr;
  bool ended = false;
};

// Plays the report dialog's part: keeps its rows for the end of the run.
class BenchReport : public QObject {
  Q_OBJECT
 public:
  Q_INVOKABLE void AddRow(QString path, QString reason) { rows << path + " : " + reason; }
  // A failed file's latest outcome: its row, or none once it was copied.
  Q_INVOKABLE void SetFileOutcome(QString path, QString reason) {
    const QString row = reason.isEmpty() ? QString() : path + " : " + reason;
    const auto known = fileRows.constFind(path);
    if (known != fileRows.constEnd()) {
      rows[known.value()] = row;
    } else if (!row.isEmpty()) {
      fileRows.insert(path, rows.size());
      rows << row;
    }
  }
  Q_INVOKABLE void ShowIfNotEmpty() {}
  QStringList rows;  // an empty row: a file copied after it failed
  QHash<QString, int> fileRows;
};

// The day's file of the logger named `name` in `folder` (the logger's own naming).
std::string LogFileOf(const std::string &folder, const char *name) {
  const std::time_t now = std::time(nullptr);
  struct tm local {};
  localtime_r(&now, &local);
  char day[16];
  std::strftime(day, sizeof day, "%Y%m%d", &local);
  return folder + "/" + name + "_" + day + ".log";
}

std::string Arg(int argc, char **argv, const char *name, const char *fallback) {
  for (int i = 1; i + 1 < argc; ++i)
    if (std::strcmp(argv[i], name) == 0) return argv[i + 1];
  return fallback;
}

std::string Side(const std::string &folder, const std::string &pid) {
  JsonObject side;
  side.Set("source", "pebblefold");
  side.Set("target", folder);
  JsonObject conf;
  conf.Set("pid", pid);
  side.Set("conf", conf);
  return side.ToString();
}

bool HasFlag(int argc, char **argv, const char *name) {
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], name) == 0) return true;
  return false;
}

// A folder given on the command line, relative ones to the working folder as
// the shell means them (the local-folder plug-in takes absolute paths only).
std::string FolderArg(int argc, char **argv, const char *name) {
  const std::string folder = Arg(argc, argv, name, "");
  if (folder.empty()) return folder;
  return QFileInfo(QString::fromLocal8Bit(folder.c_str())).absoluteFilePath().toLocal8Bit().toStdString();
}

const char kUsage[] =
    "usage: qfbench (--src DIR | --from ID --from-side FILE) (--dst DIR | --to ID --to-side FILE)\n"
    "               --workers N --state DIR [--plugins DIR] [--log-level 1-5]\n"
    "A plug-in is named by one of its ids or by its library name.\n";

}  // namespace

int main(int argc, char **argv) {
  if (HasFlag(argc, argv, "--help") || HasFlag(argc, argv, "-h")) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QString plugins = QString::fromStdString(
        Arg(argc, argv, "--plugins", QCoreApplication::applicationDirPath().toStdString().c_str()));
    ProtocolRegistry registry;
    registry.Scan(plugins, nullptr, nullptr);
    std::printf("%s\nPlug-ins in %s (ids, library, name):\n%s", kUsage,
                plugins.toUtf8().constData(), PluginList(registry).c_str());
    return 0;
  }
  const std::string src = FolderArg(argc, argv, "--src");
  const std::string dst = FolderArg(argc, argv, "--dst");
  const int workers = std::atoi(Arg(argc, argv, "--workers", "4").c_str());
  const std::string state = Arg(argc, argv, "--state", "");
  const int logLevel = std::atoi(Arg(argc, argv, "--log-level", "2").c_str());
  const std::string fromId = Arg(argc, argv, "--from", "pebblefold");
  const std::string toId = Arg(argc, argv, "--to", "pebblefold");
  const std::string fromSide = Arg(argc, argv, "--from-side", "");
  const std::string toSide = Arg(argc, argv, "--to-side", "");
  if ((src.empty() && fromSide.empty()) || (dst.empty() && toSide.empty()) || state.empty()) {
    std::fprintf(stderr, "%s", kUsage);
    return 2;
  }
  // A run shows nothing: no GUI application (its platform and fonts) is made.
  QCoreApplication app(argc, argv);
  QCoreApplication::setApplicationName("QuillfernBench");
  PrimeQtFormatting();
  const QString plugins = QString::fromStdString(
      Arg(argc, argv, "--plugins", QCoreApplication::applicationDirPath().toStdString().c_str()));
  QDir().mkpath(QString::fromStdString(state));
  // The program's log, under the data folder.
  const std::string logFolder = state + "/log";
  ILogger *log = nullptr;
  if (InitLogger(logFolder.c_str()) != 0 || GetLogger(0, "Quillfern", logLevel, &log) != 0 || !log) {
    std::fprintf(stderr, "qfbench: cannot write the log in %s\n", logFolder.c_str());
    log = nullptr;
  } else {
    std::fprintf(stderr, "qfbench: log %s\n", LogFileOf(logFolder, "Quillfern").c_str());
  }
  HistoryConfig config;
  config.dataDir = QString::fromStdString(state);
  config.log = log;
  config.notice = [](const QString &text) {
    std::fprintf(stderr, "qfbench: %s\n", text.toUtf8().constData());
  };
  history::Configure(config);

  // Only the libraries named after the two plug-ins are loaded; a plug-in
  // named by an id its library is not named after needs them all.
  const std::string fromName = fromSide.empty() ? "pebblefold" : fromId;
  const std::string toName = toSide.empty() ? "pebblefold" : toId;
  ProtocolRegistry registry;
  registry.Scan(plugins, nullptr, log, [&](const QString &file) {
    const std::string name = file.toStdString();
    return name == "lib" + fromName + ".so" || name == "lib" + toName + ".so";
  });
  Protocol *fromPlugin = FindPlugin(registry, fromName);
  Protocol *toPlugin = FindPlugin(registry, toName);
  if (!fromPlugin || !toPlugin) {
    registry.Scan(plugins, nullptr, log);
    fromPlugin = FindPlugin(registry, fromName);
    toPlugin = FindPlugin(registry, toName);
  }
  if (!fromPlugin || !toPlugin) {
    std::fprintf(stderr, "qfbench: no %s in %s; the plug-ins there (ids, library, name):\n%s",
                 !fromPlugin ? fromId.c_str() : toId.c_str(), plugins.toUtf8().constData(),
                 PluginList(registry).c_str());
    return 2;
  }
  // One profile id per state folder, so a second call finds the first's history.
  QFile guidFile(QString::fromStdString(state + "/profile.guid"));
  std::string guid;
  if (guidFile.open(QIODevice::ReadOnly)) guid = guidFile.readAll().trimmed().toStdString();
  guidFile.close();
  if (guid.empty()) {
    guid = QUuid::createUuid().toString().toStdString();
    if (guidFile.open(QIODevice::WriteOnly)) guidFile.write(guid.c_str());
    guidFile.close();
  }
  std::string from = Side(src, guid), to = Side(dst, guid + "-to"), error;
  if (!fromSide.empty() &&
      !LoadSideDocument(fromSide, fromPlugin->GetSupportProtocols().toStdString(), guid, &from, &error)) {
    std::fprintf(stderr, "qfbench: %s\n", error.c_str());
    return 2;
  }
  if (!toSide.empty() &&
      !LoadSideDocument(toSide, toPlugin->GetSupportProtocols().toStdString(), guid + "-to", &to, &error)) {
    std::fprintf(stderr, "qfbench: %s\n", error.c_str());
    return 2;
  }
  const std::string settings = "{\"name\":\"bench\",\"from\":" + from + ",\"to\":" + to +
                               ",\"strategy\":{\"burst\":false,\"thread\":" +
                               std::to_string(workers) + "},\"time\":{\"type\":\"manual\"}}";
  auto profile = std::make_shared<_SYNCOBJ>(guid, "bench", JsonObject(settings.c_str()));
  profile->source = std::make_unique<ProtocolItem>(fromPlugin);
  profile->target = std::make_unique<ProtocolItem>(toPlugin);

  BenchWindow window;
  BenchReport report;
  SyncServices services;
  services.log = log;
  const QByteArray accessToken = qgetenv("QF_BENCH_ACCESS_TOKEN");
  if (!accessToken.isEmpty()) {
    JsonObject results;
    results.Set("access_token", accessToken.toStdString());
    results.Set("token_type", "bearer");
    JsonObject state;
    state.Set("results", results);
    FakeOAuth::SavedState() = state.ToString();
    services.getOAuth2 = FakeOAuth::Make;
  }
  SyncRunner runner(&window, services);
  window.runner = &runner;
  window.report = &report;
  runner.AddProfile(profile);
  QElapsedTimer timer;
  timer.start();
  runner.QueueRun(guid);
  // The program's own loop: events are handled as they come, nothing polls.
  if (!window.ended) app.exec();
  const double seconds = timer.nsecsElapsed() / 1e9;
  QCoreApplication::processEvents();  // the report's last queued rows
  RunOutcome outcome = runner.LastOutcome(guid);
  struct rusage usage {};
  getrusage(RUSAGE_SELF, &usage);
  // copied: files stored by this run; failed: files not copied; filtered:
  // entries the filter left out; problems: folders and sides that failed.
  std::printf(
      "copied=%llu failed=%llu filtered=%llu problems=%llu bytes=%llu seconds=%.3f peak_kib=%ld "
      "ok=%d\n",
      static_cast<unsigned long long>(outcome.sync.copied),
      static_cast<unsigned long long>(outcome.sync.failed),
      static_cast<unsigned long long>(outcome.sync.filtered),
      static_cast<unsigned long long>(outcome.sync.problems),
      static_cast<unsigned long long>(outcome.sync.copiedLength), seconds, usage.ru_maxrss,
      outcome.Success() ? 1 : 0);
  // As the report dialog lists them: one line per row with its reason.
  for (const QString &row : report.rows)
    if (!row.isEmpty()) std::printf("%s\n", row.toUtf8().constData());
  std::fflush(stdout);
  runner.Quit();
  history::Configure(HistoryConfig());
  if (log) ReleaseLogger("Quillfern");
  return outcome.Success() ? 0 : 1;
}

#include "bench_driver.moc"
