/*
 * Drives one profile's run on the runner thread and keeps the GUI informed through status
 * documents and posted events. RunProfile builds the Sync engine, publishes it and sends "begin".
 * It then either aborts on a failed Run or waits and retries until RetryFailed reports no more,
 * and any exception marks the run aborted. The "finished" document and the outcome are built in
 * separate try blocks, so a failure in one does not lose the other. JoinRunner lets the window's
 * own thread wait for the runner without blocking the events the run may need.
 */
#include "core/runner/profile_run.h"

#include <QCoreApplication>
#include <QThread>

#include <chrono>

#include "common/write_log.h"
#include "core/engine/profile_access.h"
#include "core/engine/status_reporter.h"
#include "core/events/posted_events.h"
#include "core/sync/sync_object.h"

namespace {

// With no status service, the document is dropped without a trace.
void SendStatus(const SyncServices &services, const _SYNCOBJ &profile, JsonObject &document) {
  if (services.status) services.status->UpdateStatus(ProfileId(profile), document);
}

}  // namespace

RunOutcome RunProfile(const std::shared_ptr<_SYNCOBJ> &profile, QObject *report,
                      const SyncServices &services, QObject *window,
                      const std::function<void(const std::shared_ptr<Sync> &)> &published,
                      const std::atomic<bool> &quitting) {
  RunOutcome outcome;
  std::shared_ptr<Sync> sync;
  try {
    sync = std::make_shared<Sync>(profile, report, services, window);
    if (published) published(sync);
    // Checked after publishing, so a quit that arrived before the engine existed still stops it.
    if (quitting.load()) sync->Stop();
    JsonObject begin;
    begin.Set("status", "begin");
    SendStatus(services, *profile, begin);  // a refusal throws: the run ends before copying
    outcome.started = true;
    PostKvEvent<SyncRunStartedEvent>(window);
    sync->PrepareThreads();
    if (sync->Run() != 0) {
      outcome.aborted = true;
      sync->Abort();
    } else {
      // Wait and RetryFailed alternate until RetryFailed returns false, so each retry round is
      // waited for in turn.
      do {
        sync->Wait();
      } while (sync->RetryFailed());
    }
  } catch (...) {
    outcome.aborted = true;
    WriteLog(services.log, LOG_ERROR, "[QUILLFERN ] Sync run failed");
    try {
      // Abort is guarded on its own, so an exception from it cannot escape this function.
      if (sync) sync->Abort();
    } catch (...) {
    }
  }
  // The end document follows in every case, with zeros when not even the
  // engine could be made.
  try {
    JsonObject finished;
    finished.Set("status", "finished");
    finished.Set("files", static_cast<int64_t>(sync ? sync->GetFileCount() : 0));
    finished.Set("failed", static_cast<int64_t>(sync ? sync->GetFailedCount() : 0));
    finished.Set("length", static_cast<uint64_t>(sync ? sync->GetTransferredLength() : 0));
    // Without an engine, the side names fall back to the profile's protocol ids.
    finished.Set("from", sync ? sync->GetSourceName() : ProtocolIds(SideOf(*profile, true)));
    finished.Set("to", sync ? sync->GetTargetName() : ProtocolIds(SideOf(*profile, false)));
    finished.Set("elapsed", sync ? sync->GetElapsedText() : std::string("00:00:00"));
    SendStatus(services, *profile, finished);
  } catch (...) {
    WriteLog(services.log, LOG_ERROR, "[QUILLFERN ] Finished report failed");
  }
  try {
    if (sync) outcome.sync = sync->GetOutcome();
  } catch (...) {
  }
  // ran is set even after an abort; Success also needs aborted to be false and the engine's own
  // success.
  outcome.ran = true;
  return outcome;
}

void JoinRunner(std::thread &runner, const std::atomic<bool> &done, QObject *window) {
  // Only on the window's own thread: a blocking join there would stall the events the runner may
  // be waiting for. Each turn processes up to 10 ms of non-input events, then sleeps 5 ms.
  if (window && window->thread() == QThread::currentThread()) {
    while (runner.joinable() && !done.load()) {
      QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 10);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  // Off that thread, or once done is set, a plain join finishes the runner.
  if (runner.joinable()) runner.join();
}
