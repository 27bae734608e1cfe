#include "core/runner/sync_runner.h"


#include "common/aerror.h"
#include "common/write_log.h"
#include "core/engine/profile_access.h"
#include "core/events/posted_events.h"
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
  do {
    try {
      SchedulePass();
    } catch (...) {
      WriteLog(services.log, LOG_ERROR, "[QUILLFERN ] Schedule pass failed");
    }
  } while (SleepUnlessQuitting(quitting, 1000));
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
    if (scheduleChecker.IsDue(guid, ProfileSettings(*entry.profile), now - entry.timerStart,
                              minute, services.log))
      runQueue.push_back(guid);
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

void SyncRunner::RunSync(std::shared_ptr<_SYNCOBJ> profile, QObject *report) {
  RunOutcome outcome = RunProfile(
      profile, report, services, window,
      [this, &profile](const std::shared_ptr<Sync> &sync) {
        std::lock_guard<std::mutex> windowLock(windowMutex);
        currentEngine = sync;
        profile->sync = sync;
      },
      quitting);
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
  JoinRunner(runnerThread, runnerDone, window);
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
