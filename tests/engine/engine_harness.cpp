/*
 * Implements the engine-test harness: a window object that records the calls and events the engine
 * sends it, a reporter and a row recorder that collect status documents and report rows, and
 * helpers that build profiles and drive one whole run. RunEngine runs the engine on a thread of
 * its own while the calling thread pumps the Qt event loop, so queued calls and posted events
 * reach TestWindow and RowRecorder on the calling thread. The window's engine pointer and status
 * texts, and the recorders' lists, are read and written under each object's mutex.
 */
#include "tests/engine/engine_harness.h"

#include <algorithm>

#include <QCoreApplication>
#include <QThread>
#include <QRegularExpression>
#include <QUuid>
#include <chrono>
#include <thread>

#include "common/aerror.h"
#include "core/events/posted_events.h"
#include "core/history/history_store.h"
#include "core/plugins/protocol_registry.h"
#include "core/sync/protocol_item.h"
#include "core/sync/sync_object.h"
#include "tests/engine/local_tree.h"

int TestWindow::MessageBox(QString, QString message, QMessageBox::StandardButtons,
                           QMessageBox::StandardButton defbutton) {
  boxes.push_back(message);
  return defbutton;
}

int TestWindow::ShowFailSelection(int count) {
  failAsks.push_back(count);
  // The hook runs before the answer is picked, so it may still change failAnswers for this ask.
  if (beforeFailAnswer) beforeFailAnswer();
  // The n-th ask takes failAnswers[n-1]; with one answer set, the second ask finds size 1 < 2 and
  // gets Discard.
  if (failAnswers.size() >= failAsks.size()) return failAnswers[failAsks.size() - 1];
  return QMessageBox::Discard;
}

void TestWindow::OnStopSync() {
  ++stopCalls;
  // Engine() may be null before SetEngine or after the run, and then nothing is stopped.
  if (auto engine = Engine()) engine->Stop();
}

void TestWindow::ShowError(QString message) { errors.push_back(message); }

bool TestWindow::event(QEvent *e) {
  if (SyncStatusTextEvent::Is(e)) {
    std::lock_guard<std::mutex> lock(mutex_);
    texts_.push_back(static_cast<SyncStatusTextEvent *>(e)->payload);
  } else if (SyncReauthorizeEvent::Is(e)) {
    // Counted even when reauthorize is false.
    ++reauthAsks;
    if (reauthorize)
      if (auto engine = Engine()) engine->Reauthorize();
  } else if (SyncRunStartedEvent::Is(e)) {
    ++runStarted;
  } else if (SyncStatusEvent::Is(e)) {
    ++statusEvents;
  } else if (SyncTimeEvent::Is(e)) {
    ++timeEvents;
  } else if (SyncTransferEvent::Is(e)) {
    // Only transfer events whose flag is 1 are counted.
    if (static_cast<SyncTransferEvent *>(e)->payload.flag == 1) ++transferEnds;
  } else {
    // Events not recognised above return here, so onEvent never sees them.
    return QObject::event(e);
  }
  if (onEvent) onEvent(e);
  return true;
}

std::shared_ptr<Sync> TestWindow::Engine() {
  std::lock_guard<std::mutex> lock(mutex_);
  return engine_;
}

void TestWindow::SetEngine(std::shared_ptr<Sync> engine) {
  std::lock_guard<std::mutex> lock(mutex_);
  engine_ = std::move(engine);
}

std::vector<QString> TestWindow::Texts() {
  std::lock_guard<std::mutex> lock(mutex_);
  return texts_;
}

bool TestWindow::SawText(const QString &text) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (const QString &t : texts_)
    if (t == text) return true;
  return false;
}

bool RecordingReporter::UpdateStatus(std::string id, JsonObject &status) {
  // A refusal throws before anything is recorded, so refused documents are absent from Documents()
  // and Ids().
  if (refuse.load()) throw AUTH_FAILED;
  std::lock_guard<std::mutex> lock(mutex_);
  ids_.push_back(id);
  documents_.push_back(status.ToString());
  return true;
}

std::vector<std::string> RecordingReporter::Documents() {
  std::lock_guard<std::mutex> lock(mutex_);
  return documents_;
}

std::vector<std::string> RecordingReporter::Ids() {
  std::lock_guard<std::mutex> lock(mutex_);
  return ids_;
}

Protocol *LoadPebblefold(ProtocolRegistry &registry, ILogger *log) {
  // An unset QF_BIN_DIR gives an empty folder to scan.
  registry.Scan(QString::fromLocal8Bit(qgetenv("QF_BIN_DIR")), nullptr, log);
  return registry.Find("pebblefold");
}

std::string NewGuid() { return QUuid::createUuid().toString().toStdString(); }

std::string SideJson(const std::string &source, const std::string &target,
                     const std::string &extraConf, const std::string &auth) {
  JsonObject side;
  side.Set("source", source);
  side.Set("target", target);
  side.Set("auth", auth);
  // extraConf is wrapped in braces, so "\"a\":\"1\"" becomes {"a":"1"}; pid is set afterwards.
  JsonObject conf(("{" + extraConf + "}").c_str());
  conf.Set("pid", NewGuid());
  side.Set("conf", conf);
  return side.ToString();
}

std::shared_ptr<_SYNCOBJ> MakeProfile(Protocol *from, Protocol *to, const std::string &settings) {
  auto profile = std::make_shared<_SYNCOBJ>(NewGuid(), "item-7", JsonObject(settings.c_str()));
  profile->source = std::make_unique<ProtocolItem>(from);
  profile->target = std::make_unique<ProtocolItem>(to);
  return profile;
}

RunResult RunEngine(std::shared_ptr<_SYNCOBJ> profile, TestWindow &window,
                    const SyncServices &services, QObject *report,
                    std::function<bool(Sync &)> during) {
  RunResult result;
  // The lambda captures by reference; result is written on the runner thread and read here only
  // after join.
  std::atomic<bool> done{false};
  std::thread runner([&] {
    try {
      auto sync = std::make_shared<Sync>(profile, report, services, &window);
      window.SetEngine(sync);
      sync->PrepareThreads();
      result.run = sync->Run();
      // A nonzero Run result aborts; zero waits, then waits again each time RetryFailed returns
      // true.
      if (result.run != 0) {
        sync->Abort();
      } else {
        do {
          sync->Wait();
        } while (sync->RetryFailed());
      }
      result.outcome = sync->GetOutcome();
      result.toUpload = sync->to_upload.load();
      result.uploaded = sync->uploaded.load();
      result.profileChanged = sync->IsProfileChanged();
    } catch (...) {
      // Any exception leaves the other fields at their defaults and marks the run -2.
      result.run = -2;
    }
    done.store(true);
  });
  // With no callback it counts as done and is never called; after it returns true it is not called
  // again.
  bool duringDone = !during;
  while (!done.load()) {
    // Pumping here delivers the engine's queued calls to the window and recorder while the runner
    // waits on them.
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    if (!duringDone)
      if (auto engine = window.Engine()) duringDone = during(*engine);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  runner.join();
  QCoreApplication::processEvents();
  // The report is shown on this thread after join, before the engine is dropped.
  if (auto engine = window.Engine()) engine->ShowReport();
  window.SetEngine(nullptr);  // the run's end: its history row is closed
  QCoreApplication::processEvents();
  return result;
}

RunResult RunGuarded(std::shared_ptr<_SYNCOBJ> profile, TestWindow &window,
                     const SyncServices &services, QObject *report, const std::string &local,
                     int levels) {
  const auto start = std::chrono::steady_clock::now();
  return RunEngine(std::move(profile), window, services, report, [&](Sync &sync) {
    // Returning false keeps the run going while nothing under local is too deep and a minute has
    // not passed; with local empty only the minute counts.
    if ((local.empty() || !Deeper(local, levels)) &&
        std::chrono::steady_clock::now() - start < std::chrono::minutes(1))
      return false;
    sync.Stop();
    return true;
  });
}

void PrepareTestEnvironment(const std::string &root) {
  qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(root + "/config"));
  qputenv("XDG_DATA_HOME", QByteArray::fromStdString(root + "/data"));
  HistoryConfig config;
  config.dataDir = QString::fromStdString(root + "/history");
  history::Configure(config);
}

void RowRecorder::AddRow(QString path, QString reason) {
  std::lock_guard<std::mutex> lock(mutex_);
  rows_.push_back({path, reason});
}

void RowRecorder::SetFileOutcome(QString path, QString reason) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Rows are matched by path; only the first match is updated or removed.
  const auto known =
      std::find_if(rows_.begin(), rows_.end(), [&](const Row &row) { return row.path == path; });
  if (known == rows_.end()) {
    // An empty reason for an unknown path adds no row.
    if (!reason.isEmpty()) rows_.push_back({path, reason});
  } else if (reason.isEmpty()) {
    rows_.erase(known);
  } else {
    known->reason = reason;
  }
}

std::vector<RowRecorder::Row> RowRecorder::Rows() {
  // Events are processed first so queued AddRow and SetFileOutcome calls land before the copy.
  QCoreApplication::processEvents();
  std::lock_guard<std::mutex> lock(mutex_);
  return rows_;
}

std::map<std::string, std::string> RowRecorder::ByPath() {
  std::map<std::string, std::string> told;
  // A later row of the same path overwrites an earlier one.
  for (const Row &row : Rows()) told[row.path.toStdString()] = row.reason.toStdString();
  return told;
}

std::vector<std::string> RowRecorder::Reasons() {
  std::vector<std::string> reasons;
  for (const Row &row : Rows()) reasons.push_back(row.reason.toStdString());
  return reasons;
}

std::vector<std::string> RowRecorder::RowsWithoutReason() {
  static const QRegularExpression codeName(QStringLiteral("^[A-Z][A-Z0-9_]*$"));
  // A status or result alone ("302", "HTTP 404", "RETR response: 550"): a
  // number with at most two words before it.
  static const QRegularExpression bareNumber(QStringLiteral("^(\\S+[ :]+){0,2}\\d+$"));
  std::vector<std::string> out;
  for (const Row &row : Rows()) {
    // The text after the first " : " is the reason; "HTTP 404" has no cut, so all of it is checked
    // and it matches bareNumber.
    const int cut = row.reason.indexOf(QStringLiteral(" : "));
    const QString why = (cut < 0 ? row.reason : row.reason.mid(cut + 3)).trimmed();
    // "<Side> folder is not found : <its id>" says why before the id.
    const bool idFollows = cut >= 0 && row.reason.left(cut).endsWith(QStringLiteral("not found"));
    // For "Source folder is not found : 42", idFollows skips the number check and "42" fails
    // codeName, so the row is not listed.
    if (why.isEmpty() || codeName.match(why).hasMatch() || (!idFollows && bareNumber.match(why).hasMatch()) ||
        why.startsWith(QStringLiteral("the storage gave no reason")))
      out.push_back((row.path + " | " + row.reason).toStdString());
  }
  return out;
}

void RowRecorder::Clear() {
  QCoreApplication::processEvents();
  std::lock_guard<std::mutex> lock(mutex_);
  rows_.clear();
}
