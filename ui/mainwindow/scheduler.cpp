// The producers of the run queue besides "Sync Now": the scheduler thread,
// which queues profiles whose schedule is due, and the queueing at sign-in.
#include "common/write_log.h"
#include "core/events/posted_events.h"
#include "core/runner/schedule.h"
#include "core/sync/sync_object.h"
#include "ui/mainwindow/quillfern.h"

void Quillfern::ScheduleSyncs() {
  while (!quitting.load()) {
    try {
      if (!busy.load()) {
        // Found before the locks: the first call may ask the account server.
        const std::string deviceId = core.GetDeviceId();
        const int minute = clock.LocalMinute();
        std::lock_guard<std::mutex> windowLock(windowMutex);
        if (runQueue.empty()) {
          std::lock_guard<std::mutex> profilesLock(profileMutex);
          for (const auto &entry : profiles) {
            const _SYNCOBJ &profile = *entry.second;
            if (IsBlockedHere(profile, deviceId)) continue;
            if (scheduleChecker.IsDue(profile.guid, profile.settings, profile.timer.elapsed(),
                                      minute, setup.log))
              runQueue.push_back(profile.guid);
          }
          if (!runQueue.empty()) PostKvEvent<SyncStartNextEvent>(this);
        }
      }
    } catch (...) {
      WriteLog(setup.log, LOG_ERROR, "[QUILLFERN ] Schedule pass failed");
    }
    if (!SleepUnlessQuitting(quitting, 1000)) return;
  }
}

void Quillfern::QueueStartupRuns() {
  const std::string deviceId = core.GetDeviceId();
  {
    std::lock_guard<std::mutex> windowLock(windowMutex);
    std::lock_guard<std::mutex> profilesLock(profileMutex);
    for (const auto &entry : profiles) {
      const _SYNCOBJ &profile = *entry.second;
      if (IsBlockedHere(profile, deviceId)) continue;
      if (QueuedAtSignIn(profile.settings)) runQueue.push_back(profile.guid);
    }
  }
  PostKvEvent<SyncStartNextEvent>(this);
}
