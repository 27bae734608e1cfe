#include "core/runner/sync_runner.h"

#include <QCoreApplication>
#include <QThread>
#include <chrono>

#include "common/aerror.h"
#include "common/write_log.h"
#include "core/engine/profile_access.h"
#include "core/engine/status_reporter.h"
#include "core/events/posted_events.h"
#include "core/runner/schedule.h"
#include "core/sync/sync_object.h"

SyncRunner::SyncRunner(QObject *receiver, const SyncServices &runServices, RunClock *runClock)
    : window(receiver), services(runServices), clock(runClock ? runClock : &ownClock) {}

SyncRunner::~SyncRunner() {
  try {
    Quit();
  } catch (...) {
  }
}

void SyncRunner::AddProfile(std::shared_ptr<_SYNCOBJ> profile, bool notForThisDevice) {
  if (!profile) return;
  std::lock_guard<std::mutex> lock(profileMutex);
  const std::string guid = ProfileGuid(*profile);
  for (Entry &entry : profiles) {
    if (ProfileGuid(*entry.profile) == guid) {
      entry = Entry{profile, notForThisDevice, clock->NowMs()};
      return;
    }
  }
  profiles.push_back(Entry{profile, notForThisDevice, clock->NowMs()});
}

void SyncRunner::RemoveProfile(const std::string &guid) {
  std::lock_guard<std::mutex> lock(profileMutex);
  for (auto it = profiles.begin(); it != profiles.end(); ++it) {
    if (ProfileGuid(*it->profile) == guid) {
      profiles.erase(it);
      return;
    }
  }
}

void SyncRunner::ClearProfiles() {
  std::lock_guard<std::mutex> window(windowMutex);
  std::lock_guard<std::mutex> lock(profileMutex);
  profiles.clear();
  runQueue.clear();
}

void SyncRunner::RestartTimer(const std::string &guid) {
  std::lock_guard<std::mutex> lock(profileMutex);
  for (Entry &entry : profiles) {
    if (ProfileGuid(*entry.profile) != guid) continue;
    entry.timerStart = clock->NowMs();
    entry.profile->timer.restart();
  }
}

void SyncRunner::StartScheduler() {
  if (schedulerThread.joinable()) return;
  quitting.store(false);
  schedulerThread = std::thread([this] { ScheduleSyncs(); });
}

void SyncRunner::ScheduleSyncs() {
  while (!quitting.load()) {
    try {
      SchedulePass();
    } catch (...) {
      WriteLog(services.log, LOG_ERROR, "[QUILLFERN ] Schedule pass failed");
    }
    // One second, in short steps so that quitting ends the thread quickly.
    for (int i = 0; i < 10 && !quitting.load(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

void SyncRunner::SchedulePass() {
  if (busy.load()) return;
  const int64_t now = clock->NowMs();
  const int minute = clock->LocalMinute();
  std::lock_guard<std::mutex> windowLock(windowMutex);
  if (!runQueue.empty()) return;
  std::vector<Entry> table;
  {
    std::lock_guard<std::mutex> lock(profileMutex);
    table = profiles;
  }
  for (const Entry &entry : table) {
    if (entry.notForThisDevice) continue;
    const std::string guid = ProfileGuid(*entry.profile);
    std::string why;
    const ScheduleCheck check =
        CheckSchedule(ProfileSettings(*entry.profile), now - entry.timerStart, minute, &why);
    if (check == ScheduleCheck::Invalid) {
      // Logged once per profile and reason, not every second.
      if (reportedInvalid[guid] != why) {
        reportedInvalid[guid] = why;
        WriteLog(services.log, LOG_WARNING, "[QUILLFERN ] Schedule of %s skipped : %s",
                 guid.c_str(), why.c_str());
      }
      continue;
    }
    if (check == ScheduleCheck::Due) runQueue.push_back(guid);
  }
  if (!runQueue.empty()) PostKvEvent<SyncStartNextEvent>(window);
}

void SyncRunner::QueueStartupRuns() {
  {
    std::lock_guard<std::mutex> windowLock(windowMutex);
    std::lock_guard<std::mutex> lock(profileMutex);
    for (const Entry &entry : profiles) {
      if (entry.notForThisDevice) continue;
      if (QueuedAtSignIn(ProfileSettings(*entry.profile)))
        runQueue.push_back(ProfileGuid(*entry.profile));
    }
  }
  PostKvEvent<SyncStartNextEvent>(window);
}

void SyncRunner::QueueRun(const std::string &guid) {
  {
    std::lock_guard<std::mutex> windowLock(windowMutex);
    runQueue.push_back(guid);
  }
  PostKvEvent<SyncStartNextEvent>(window);
}

std::deque<std::string> SyncRunner::QueuedIds() const {
  std::lock_guard<std::mutex> windowLock(windowMutex);
  return runQueue;
}

bool SyncRunner::StartNextRun(QObject *report) {
  std::lock_guard<std::mutex> windowLock(windowMutex);
  if (currentRun || quitting.load()) return false;
  while (!runQueue.empty()) {
    const std::string guid = runQueue.front();
    runQueue.pop_front();
    std::shared_ptr<_SYNCOBJ> profile;
    {
      std::lock_guard<std::mutex> lock(profileMutex);
      for (Entry &entry : profiles) {
        if (ProfileGuid(*entry.profile) == guid) {
          profile = entry.profile;
          entry.timerStart = clock->NowMs();
          profile->timer.restart();
        }
      }
    }
    if (!profile) continue;  // removed while queued
    busy.store(true);
    currentRun = profile;
    if (runnerThread.joinable()) runnerThread.join();
    runnerDone.store(false);
    runnerThread = std::thread([this, profile, report] {
      RunSync(profile, report);
      runnerDone.store(true);
    });
    return true;
  }
  busy.store(false);
  return false;
}

void SyncRunner::SendStatus(const std::shared_ptr<_SYNCOBJ> &profile, JsonObject &document) {
  if (services.status) services.status->UpdateStatus(ProfileId(*profile), document);
}

void SyncRunner::RunSync(std::shared_ptr<_SYNCOBJ> profile, QObject *report) {
  RunOutcome outcome;
  std::shared_ptr<Sync> sync;
  try {
    sync = std::make_shared<Sync>(profile, report, services, window);
    {
      std::lock_guard<std::mutex> windowLock(windowMutex);
      currentEngine = sync;
      profile->sync = sync;
    }
    if (quitting.load()) sync->Stop();
    JsonObject begin;
    begin.Set("status", "begin");
    SendStatus(profile, begin);  // a refusal throws: the run ends before copying
    outcome.started = true;
    PostKvEvent<SyncRunStartedEvent>(window);
    sync->PrepareThreads();
    if (sync->Run() != 0) {
      outcome.aborted = true;
      sync->Abort();
    } else {
      do {
        sync->Wait();
      } while (sync->RetryFailed());
    }
  } catch (...) {
    outcome.aborted = true;
    WriteLog(services.log, LOG_ERROR, "[QUILLFERN ] Sync run failed");
    try {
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
    finished.Set("from", sync ? sync->GetSourceName() : ProtocolIds(SideOf(*profile, true)));
    finished.Set("to", sync ? sync->GetTargetName() : ProtocolIds(SideOf(*profile, false)));
    finished.Set("elapsed", sync ? sync->GetElapsedText() : std::string("00:00:00"));
    SendStatus(profile, finished);
  } catch (...) {
    WriteLog(services.log, LOG_ERROR, "[QUILLFERN ] Finished report failed");
  }
  if (sync) outcome.sync = sync->GetOutcome();
  outcome.ran = true;
  {
    std::lock_guard<std::mutex> windowLock(windowMutex);
    outcomes[ProfileGuid(*profile)] = outcome;
  }
  PostKvEvent<SyncRunEndedEvent>(window);
}

void SyncRunner::EndRun() {
  if (runnerThread.joinable()) runnerThread.join();
  std::shared_ptr<_SYNCOBJ> profile;
  std::shared_ptr<Sync> engine;
  {
    std::lock_guard<std::mutex> windowLock(windowMutex);
    profile.swap(currentRun);
    engine.swap(currentEngine);
    if (profile) profile->sync.reset();
  }
  if (engine) engine->ShowReport();
  engine.reset();  // ends the run's history row
  if (profile) RestartTimer(ProfileGuid(*profile));
  busy.store(false);
  if (!quitting.load()) PostKvEvent<SyncStartNextEvent>(window);
}

void SyncRunner::StopSync() {
  std::shared_ptr<Sync> engine;
  {
    std::lock_guard<std::mutex> windowLock(windowMutex);
    runQueue.clear();
    engine = currentEngine;
  }
  if (engine) engine->Stop();
}

void SyncRunner::Quit() {
  quitting.store(true);
  StopSync();
  if (schedulerThread.joinable()) schedulerThread.join();
  // On the window's own thread the run may still wait for an answer from it
  // ("MessageBox", "ShowFailSelection"): keep its events flowing meanwhile.
  if (window && window->thread() == QThread::currentThread()) {
    while (runnerThread.joinable() && !runnerDone.load()) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  if (runnerThread.joinable()) runnerThread.join();
  std::lock_guard<std::mutex> windowLock(windowMutex);
  if (currentRun) currentRun->sync.reset();
  currentRun.reset();
  currentEngine.reset();
}

std::shared_ptr<Sync> SyncRunner::CurrentEngine() const {
  std::lock_guard<std::mutex> windowLock(windowMutex);
  return currentEngine;
}

RunOutcome SyncRunner::LastOutcome(const std::string &guid) const {
  std::lock_guard<std::mutex> windowLock(windowMutex);
  auto found = outcomes.find(guid);
  return found == outcomes.end() ? RunOutcome{} : found->second;
}
