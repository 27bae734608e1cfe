// Sync: construction, threads, the run's outline, stop and end.
#include <QCoreApplication>
#include <QMessageBox>
#include <algorithm>
#include <chrono>

#include "common/aerror.h"
#include "common/write_log.h"
#include "core/engine/profile_access.h"
#include "core/engine/sync.h"
#include "core/events/event_batch.h"
#include "core/events/posted_events.h"
#include "core/history/file_db.h"
#include "core/history/history_batch.h"
#include "core/sync/sync_profile.h"
#include "core/sync/fs_file_fetch.h"

namespace {

// History rows are committed in batches of this many rows or this age. Each
// commit first flushes the target's new files, and a flush holds up the
// workers' writes to that file system while it runs: fewer, larger batches
// copy small files faster; a crash loses at most this much history (those
// files are copied again).
constexpr size_t kHistoryBatchRows = 1000;
constexpr int64_t kHistoryBatchMs = 1000;

// The blocking named calls carry these types; unregistered, the calls fail.
void RegisterCallTypes() {
  qRegisterMetaType<QMessageBox::StandardButton>("QMessageBox::StandardButton");
  qRegisterMetaType<QMessageBox::StandardButtons>("QMessageBox::StandardButtons");
}

}  // namespace

Sync::Sync(std::shared_ptr<_SYNCOBJ> profileObject, QObject *reportDialog,
           const SyncServices &runServices, QObject *receiver)
    : QObject(nullptr),
      services(runServices),
      profile(std::move(profileObject)),
      window(receiver),
      windowEvents(std::make_unique<EventBatch>(receiver)),
      report(reportDialog) {
  RegisterCallTypes();
  if (!profile) throw INVALID_PARAMETER;
  const JsonObject &settings = ProfileSettings(*profile);
  profileName = ProfileText(settings, "/name");
  WriteLog(services.log, LOG_MESSAGE, "[QUILLFERN ] Sync %s", profileName.c_str());
  fileDb = std::make_unique<FileDB>(ProfileGuid(*profile).c_str());
  runId = fileDb->GetNextSyncId();
  filters = FileFilter(FilterLines(settings));
  workerCount = ::WorkerCount(settings);
  fileDb->BeginSync(runId);
  historyBatch = std::make_unique<HistoryBatch>(
      *fileDb, runId, kHistoryBatchRows, kHistoryBatchMs, [this] { return MakeTargetDurable(); },
      [this](size_t rows) { HistoryFailed(rows); });
  files.store(0);
  length.store(0);
  startTime = SteadyNanoseconds();
}

Sync::~Sync() {
  try {
    stopped.store(true);
    EndAuthHandOff();
    WaitForHistory();  // a run whose sides could not be prepared never walked
    ReleaseWorkers();
    JoinWorkers();
    std::thread sender;
    {
      std::lock_guard<std::mutex> lock(statusMutex);
      sender.swap(statusThread);
    }
    if (sender.joinable()) sender.join();  // sends what is still waiting
    windowEvents->Flush();
    authenticator.reset();
    FlushHistory();
    historyBatch.reset();
    if (deferredDurability.exchange(false) && target) target->SetOpt("durability", "file");
    if (fileDb) fileDb->EndSync(runId, GetRunEnd());
    WriteLog(services.log, LOG_MESSAGE, "[QUILLFERN ] Sync %s done", profileName.c_str());
  } catch (...) {
  }
}

void Sync::PrepareThreads() {
  WriteLog(services.log, LOG_MESSAGE, "[QUILLFERN ] Prepare sync thread : %d", workerCount);
  for (int i = 0; i < workerCount; ++i)
    workers.push_back(std::make_shared<std::thread>([this] { TransferWorker(); }));
}

int Sync::Run() {
  PostText(tr("Prepare sync %1").arg(QString::fromStdString(profileName)));
  ReadHistory();
  if (!PrepareWithHandOff(true)) return 1;
  if (!PrepareWithHandOff(false)) return 1;
  prepared.store(true);
  ApplySpeedLimits();
  // A target that can defer flushing new files flushes them once per history
  // batch instead of once per file; one that cannot ignores the option and
  // keeps storing every file durably before its upload returns.
  try {
    deferredDurability.store(target && target->SetOpt("durability", "batch") == SUCCESS);
  } catch (...) {
    deferredDurability.store(false);
  }
  if (Walk() != 0) return 1;
  for (int i = 0; i < workerCount; ++i) Enqueue(_SYNC_TARGET{});
  if (stopped.load()) {
    PostText(tr("Sync stopped"));
  } else {
    PostText(tr("Scan completed. Syncing..."));
    PostCounters();
  }
  return 0;
}

void Sync::Abort() {
  aborted.store(true);
  stopped.store(true);
  ReleaseWorkers();
  JoinWorkers();
  ShowStayingLeftovers();
  FlushHistory();
  windowEvents->Flush();
}

void Sync::Wait() {
  scanDone.store(true);
  JoinWorkers();
  ShowStayingLeftovers();
  CountLeftItems();
  FlushHistory();
  ReleaseUploadMarks();
  ReportStatus();
  windowEvents->Flush();  // every file's last events come before the run's end
}

void Sync::FlushHistory() {
  if (historyBatch) historyBatch->Flush();
}

bool Sync::MakeTargetDurable() {
  if (!deferredDurability.load()) return true;
  int result = FAILED;
  try {
    result = target ? target->SetOpt("flush", "") : FAILED;
  } catch (...) {
    result = FAILED;
  }
  if (result == SUCCESS) return true;
  // The files stay copied, but without their rows the next run copies them again.
  WriteLog(services.log, LOG_ERROR, "[QUILLFERN ] Target flush failed (%d): copied files not recorded",
           result);
  return false;
}

void Sync::HistoryFailed(size_t rows) {
  // The files are copied, but without their rows the next run copies them
  // again: the run did not fully succeed.
  problems.fetch_add(1);
  AddReportRow(QString(), tr("History not written : %n file(s) will be copied again", nullptr,
                             static_cast<int>(rows)));
}

void Sync::Stop() {
  // Never waits: the workers are released directly, not through a full queue.
  {
    std::lock_guard<std::mutex> lock(queueMutex);
    stopRequested.store(true);
    stopped.store(true);
    for (auto &entry : fetches) entry.second->Cancel();
  }
  queueRoom.notify_all();  // a walk waiting for room drops its item
  ReleaseWorkers();
  EndAuthHandOff();
}

void Sync::ReleaseWorkers() {
  // Each worker tests `stopped` after every wake, so one post per worker ends
  // them all, whatever the queue holds.
  for (int i = 0; i < workerCount; ++i) workSemaphore.Post();
}

void Sync::JoinWorkers() {
  const std::thread::id self = std::this_thread::get_id();
  for (auto &worker : workers) {
    if (!worker || !worker->joinable()) continue;
    if (worker->get_id() == self) throw FAILED;  // a worker cannot join itself
    worker->join();
  }
  workers.clear();
}

bool Sync::event(QEvent *e) {
  if (SyncRunStartedEvent::Is(e)) {
    e->accept();
    return QObject::event(e);
  }
  return QObject::event(e);
}

std::string Sync::GetSourceName() const { return ProtocolIds(Side(true)); }
std::string Sync::GetTargetName() const { return ProtocolIds(Side(false)); }

uint64_t Sync::ElapsedSeconds() const {
  const int64_t elapsed = SteadyNanoseconds() - startTime;
  return static_cast<uint64_t>(elapsed < 0 ? 0 : elapsed) / 1000000000ULL;
}

std::string Sync::GetElapsedText() const { return TimeText(ElapsedSeconds()).toStdString(); }

SyncOutcome Sync::GetOutcome() const {
  SyncOutcome outcome;
  outcome.stopped = stopped.load();
  outcome.prepared = prepared.load();
  outcome.files = files.load();
  outcome.failed = failed.load();
  outcome.length = length.load();
  outcome.copied = copiedFiles.load();
  outcome.copiedLength = copiedBytes.load();
  outcome.filtered = filteredEntries.load();
  outcome.problems = problems.load();
  return outcome;
}

_RUNEND Sync::GetRunEnd() const {
  _RUNEND end;
  // Files found to copy and not copied: those that failed, and after a stop
  // also those the run never reached.
  const uint64_t found = to_upload.load(), copied = uploaded.load();
  end.notSynced = std::max(failed.load(), found > copied ? found - copied : uint64_t{0});
  end.problems = problems.load();
  if (stopRequested.load())
    end.state = RUN_STOPPED;
  else if (aborted.load() || !prepared.load() || end.notSynced > 0 || end.problems > 0)
    end.state = RUN_FAILED;
  else
    end.state = RUN_SUCCEEDED;
  return end;
}

void Sync::ShowReport() {
  if (report) QMetaObject::invokeMethod(report.data(), "ShowIfNotEmpty", Qt::AutoConnection);
}

void Sync::PostText(const QString &text) { PostKvEvent<SyncStatusTextEvent>(window, text); }
