// Sync: progress events, estimates and the "syncing" status document.
#include <chrono>

#include "common/aerror.h"
#include "common/write_log.h"
#include "core/engine/profile_access.h"
#include "core/engine/status_reporter.h"
#include "core/engine/sync.h"
#include "core/events/event_batch.h"
#include "core/events/posted_events.h"

namespace {

// A status document goes out on every 60th call of ReportStatus, the calls numbered 60, 120, 180
// and so on; the calls between only post window events.
constexpr uint64_t kStatusEvery = 60;

}  // namespace

// Each counter is loaded on its own, so the five values posted may come from slightly different
// moments.
void Sync::PostCounters() {
  _SYNC_STATUS status;
  status.to_upload = to_upload.load();
  status.uploaded = uploaded.load();
  status.failed = failed.load();
  status.to_upload_length = to_upload_length.load();
  status.uploaded_length = uploaded_length.load();
  windowEvents->Post<SyncStatusEvent>(status);
}

void Sync::ReportStatus() {
  try {
    const uint64_t elapsed = ElapsedSeconds();
    QString estimated;
    {
      // Transfer workers add rate samples while holding queueMutex, so the estimate reads the rate
      // average under the same lock.
      std::lock_guard<std::mutex> lock(queueMutex);
      const uint64_t total = to_upload_length.load();
      const uint64_t done = uploaded_length.load();
      // The estimate stays an empty string until the scan is done and some bytes are left.
      if (scanDone.load() && total > done)
        estimated = EstimateText(total - done, rate.average, workerCount);
    }
    const QString elapsedText = TimeText(elapsed);
    PostKvEvent<SyncTimeEvent>(window, _SYNCTIME{elapsedText, estimated});
    if (scanDone.load()) PostCounters();
    // fetch_add returns the value before the add, so the first call counts as 1 and the sixtieth
    // as 60.
    const uint64_t calls = statusCalls.fetch_add(1) + 1;
    if (calls % kStatusEvery != 0) return;
    JsonObject document;
    document.Set("status", "syncing");
    JsonObject detail;
    detail.Set("to_upload", static_cast<int64_t>(to_upload.load()));
    detail.Set("uploaded", static_cast<int64_t>(uploaded.load()));
    detail.Set("failed", static_cast<int64_t>(failed.load()));
    detail.Set("to_upload_length", static_cast<uint64_t>(to_upload_length.load()));
    detail.Set("uploaded_length", static_cast<uint64_t>(uploaded_length.load()));
    detail.Set("elapsed", elapsedText.toStdString());
    detail.Set("estimated", estimated.toStdString());
    document.Set("detail", detail);
    SendStatusAsync(document);
  } catch (...) {
    // Any failure while reporting stops the run through the window, as its stop action would.
    if (window) QMetaObject::invokeMethod(window, "OnStopSync", Qt::AutoConnection);
  }
}

void Sync::SendStatusAsync(JsonObject document) {
  // With no status reporter, nothing is stored and no sender thread starts.
  if (!services.status) return;
  // One sender thread at a time works through the documents; while it waits
  // for a slow server a newer document replaces the one still waiting.
  std::lock_guard<std::mutex> lock(statusMutex);
  pendingStatus = std::make_unique<JsonObject>(document);
  if (statusBusy.load()) return;
  statusBusy.store(true);
  // A joinable std::thread cannot be assigned over, so the finished sender is joined first.
  if (statusThread.joinable()) statusThread.join();  // the last one has finished
  const std::string id = ProfileId(*profile);
  statusThread = std::thread([this, id] {
    while (true) {
      std::unique_ptr<JsonObject> next;
      {
        std::lock_guard<std::mutex> lock(statusMutex);
        next.swap(pendingStatus);
        // statusBusy is cleared under the same lock that SendStatusAsync uses to check it. A
        // document stored at that moment is therefore either taken by this loop or starts a new
        // sender.
        if (!next) {
          statusBusy.store(false);
          return;
        }
      }
      try {
        services.status->UpdateStatus(id, *next);
      } catch (...) {
        // The server refused the run: stop it, as the user's "Stop Sync" would.
        WriteLog(services.log, LOG_ERROR, "[QUILLFERN ] Status report refused");
        if (window) QMetaObject::invokeMethod(window, "OnStopSync", Qt::QueuedConnection);
      }
    }
  });
}
