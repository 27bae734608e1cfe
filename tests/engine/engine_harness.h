#pragma once
// What the engine tests share: a stand-in for the main window (the receiver
// of the engine's events and named calls), profiles between two plug-ins of
// the real loader, and one whole run driven as the runner drives it while
// the test's thread runs the GUI event loop.
#include <QMessageBox>
#include <QObject>
#include <QString>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/engine/sync.h"
#include "core/engine/status_reporter.h"

class Protocol;
class ProtocolRegistry;
class MemoryLogger;
class ILogger;
struct _SYNCOBJ;

class TestWindow : public QObject {
  Q_OBJECT
 public:
  Q_INVOKABLE int MessageBox(QString title, QString message, QMessageBox::StandardButtons buttons,
                             QMessageBox::StandardButton defbutton);
  Q_INVOKABLE int ShowFailSelection(int count);
  Q_INVOKABLE void OnStopSync();
  Q_INVOKABLE void ShowError(QString message);
  bool event(QEvent *e) override;

  std::shared_ptr<Sync> Engine();
  void SetEngine(std::shared_ptr<Sync> engine);
  std::vector<QString> Texts();
  bool SawText(const QString &text);

  // Answers and behaviour, set by the test before the run.
  std::vector<int> failAnswers;          // one per ShowFailSelection, then Discard
  bool reauthorize = true;               // answer SyncNowEvent 0 with Reauthorize
  std::function<void(QEvent *)> onEvent;  // every event, after recording
  std::function<void()> beforeFailAnswer;  // runs as each "ShowFailSelection" comes

  // What arrived (GUI thread only, read after the run).
  std::vector<QString> boxes;            // message texts of "MessageBox"
  std::vector<int> failAsks;             // counts of "ShowFailSelection"
  int stopCalls = 0;
  std::vector<QString> errors;           // texts of "ShowError"
  int reauthAsks = 0;
  int runStarted = 0;
  int statusEvents = 0;
  int timeEvents = 0;
  int transferEnds = 0;

 private:
  std::mutex mutex_;
  std::shared_ptr<Sync> engine_;
  std::vector<QString> texts_;
};

// The run's report as the engine fills it (its queued AddRow): every row of
// a filtered or failed file or a problem, kept in order.
class RowRecorder : public QObject {
  Q_OBJECT
 public:
  struct Row {
    QString path, reason;
  };
  Q_INVOKABLE void AddRow(QString path, QString reason);
  // A failed file's latest outcome: its row (with the latest reason), or
  // none once a later try copied it (an empty reason).
  Q_INVOKABLE void SetFileOutcome(QString path, QString reason);
  Q_INVOKABLE void ShowIfNotEmpty() {}
  // The rows so far (queued rows delivered first). GUI thread.
  std::vector<Row> Rows();
  // Their reasons, in order. GUI thread.
  std::vector<std::string> Reasons();
  // Each path's reason (the last row of a path). GUI thread.
  std::map<std::string, std::string> ByPath();
  // Rows that do not say why in words: no text after "<what> : ", only a
  // code name such as ACCESS_VIOLATION, a number alone ("302", "HTTP 404"),
  // or the engine's word that the storage gave none. Each as "path | reason".
  std::vector<std::string> RowsWithoutReason();
  void Clear();

 private:
  std::mutex mutex_;
  std::vector<Row> rows_;
};

// Status documents as the account server would see them.
class RecordingReporter : public IStatusReporter {
 public:
  bool UpdateStatus(std::string id, JsonObject &status) override;
  std::vector<std::string> Documents();
  std::vector<std::string> Ids();
  std::atomic<bool> refuse{false};  // throw as a refusing server makes the client do

 private:
  std::mutex mutex_;
  std::vector<std::string> documents_;
  std::vector<std::string> ids_;
};

// Loads the plug-ins of QF_BIN_DIR into the registry through the real loader
// and answers the local-folder plug-in's record (null when it is missing).
Protocol *LoadPebblefold(ProtocolRegistry &registry, ILogger *log);

// One profile with its two sides.
std::shared_ptr<_SYNCOBJ> MakeProfile(Protocol *from, Protocol *to, const std::string &settings);
// A fresh "{uuid}" text.
std::string NewGuid();
// A side object {"source", "target", "auth", "conf": {"pid", ...}} as profile
// JSON text; `extraConf` holds more members of "conf" ("\"key\":\"value\"").
std::string SideJson(const std::string &source, const std::string &target,
                     const std::string &extraConf = "", const std::string &auth = "");

struct RunResult {
  int run = -1;  // Run's result
  SyncOutcome outcome;
  uint64_t toUpload = 0, uploaded = 0;
  bool profileChanged = false;
};

// Drives one run on a runner thread as the runner does (PrepareThreads, Run,
// then Wait/RetryFailed or Abort) while this thread runs the event loop.
// `during` runs on this thread once the engine exists, between event rounds,
// until it returns true.
RunResult RunEngine(std::shared_ptr<_SYNCOBJ> profile, TestWindow &window,
                    const SyncServices &services, QObject *report = nullptr,
                    std::function<bool(Sync &)> during = nullptr);

// RunEngine with a hang guard for trees that may hold loops: the run is
// stopped once anything below `local` lies `levels` folders deep (a walk
// going round a loop again and again), or, with `local` empty, alone, once
// it still runs after a minute. The outcome then says it was stopped.
RunResult RunGuarded(std::shared_ptr<_SYNCOBJ> profile, TestWindow &window,
                     const SyncServices &services, QObject *report, const std::string &local,
                     int levels);

// Sets up the history database and settings under a temporary folder; call
// once from main before the tests.
void PrepareTestEnvironment(const std::string &root);
