/*
 * Keeps the profile list and a queue of profile ids to run, starts one run at a time on a runner
 * thread, and runs a scheduler thread that queues due profiles about once a second. profileMutex
 * guards the profile entries. windowMutex guards the queue, the current run and engine, and the
 * outcomes, and it is taken before profileMutex wherever both are held. Queueing posts
 * SyncStartNextEvent to the window, and StartNextRun takes ids off the queue. RunSync posts
 * SyncRunEndedEvent when a run ends; EndRun then finishes the run and posts SyncStartNextEvent
 * again. The busy flag keeps the scheduler from queuing while runs are being started or are in
 * progress.
 */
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
    // Quit joins both threads; exceptions are swallowed so none leaves the destructor.
    Quit();
  } catch (...) {
  }
}

void SyncRunner::SetHooks(RunHooks runHooks) { hooks = std::move(runHooks); }

SyncRunner::Entry *SyncRunner::FindEntry(const std::string &guid) {
  for (Entry &entry : profiles)
    if (ProfileGuid(*entry.profile) == guid) return &entry;
  return nullptr;
}

const SyncRunner::Entry *SyncRunner::FindEntry(const std::string &guid) const {
  // Reuses the non-const search; the caller must hold profileMutex.
  return const_cast<SyncRunner *>(this)->FindEntry(guid);
}

void SyncRunner::AddProfile(std::shared_ptr<_SYNCOBJ> profile, bool notForThisDevice) {
  if (!profile) return;
  std::lock_guard<std::mutex> lock(profileMutex);
  // Re-adding a known guid replaces its entry, which also resets its timer start to now.
  const Entry added{profile, notForThisDevice, clock->NowMs()};
  if (Entry *known = FindEntry(ProfileGuid(*profile)))
    *known = added;
  else
    profiles.push_back(added);
}

void SyncRunner::SetNotForThisDevice(const std::string &guid, bool notForThisDevice) {
  std::lock_guard<std::mutex> lock(profileMutex);
  if (Entry *entry = FindEntry(guid)) entry->notForThisDevice = notForThisDevice;
}

std::shared_ptr<_SYNCOBJ> SyncRunner::RemoveProfile(const std::string &guid) {
  std::lock_guard<std::mutex> lock(profileMutex);
  // Removes the first entry with the guid; AddProfile never adds a second entry with the same
  // guid.
  for (auto it = profiles.begin(); it != profiles.end(); ++it) {
    if (ProfileGuid(*it->profile) == guid) {
      std::shared_ptr<_SYNCOBJ> removed = it->profile;
      profiles.erase(it);
      return removed;
    }
  }
  return nullptr;
}

std::vector<std::shared_ptr<_SYNCOBJ>> SyncRunner::ClearProfiles() {
  std::vector<std::shared_ptr<_SYNCOBJ>> removed;
  // Both locks are held so the queue, which may name the removed profiles, is emptied together
  // with the list.
  std::lock_guard<std::mutex> window(windowMutex);
  std::lock_guard<std::mutex> lock(profileMutex);
  for (const Entry &entry : profiles) removed.push_back(entry.profile);
  profiles.clear();
  runQueue.clear();
  return removed;
}

std::shared_ptr<_SYNCOBJ> SyncRunner::Profile(const std::string &guid) const {
  std::lock_guard<std::mutex> lock(profileMutex);
  const Entry *entry = FindEntry(guid);
  return entry ? entry->profile : nullptr;
}

std::vector<std::shared_ptr<_SYNCOBJ>> SyncRunner::Profiles() const {
  std::vector<std::shared_ptr<_SYNCOBJ>> all;
  std::lock_guard<std::mutex> lock(profileMutex);
  for (const Entry &entry : profiles) all.push_back(entry.profile);
  return all;
}

void SyncRunner::RestartTimer(const std::string &guid) {
  std::lock_guard<std::mutex> lock(profileMutex);
  if (Entry *entry = FindEntry(guid)) {
    // Restarts both the runner's timer start and the profile's own timer.
    entry->timerStart = clock->NowMs();
    entry->profile->timer.restart();
  }
}

void SyncRunner::StartScheduler() {
  // A second call while the thread exists does nothing.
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
  // A quick check without the lock; it is repeated under the lock below.
  if (busy.load()) return;
  const int64_t now = clock->NowMs();
  const int minute = clock->LocalMinute();
  std::lock_guard<std::mutex> windowLock(windowMutex);
  // Checked again under the lock: the GUI thread takes the last queued id
  // and sets the flag under it, before that profile's timer restarts.
  if (busy.load() || !runQueue.empty()) return;
  // Works on a copy, so profileMutex is not held while IsDue reads settings and logs.
  std::vector<Entry> table;
  {
    std::lock_guard<std::mutex> lock(profileMutex);
    table = profiles;
  }
  for (const Entry &entry : table) {
    if (entry.notForThisDevice) continue;
    const std::string guid = ProfileGuid(*entry.profile);
    // For example, timerStart 1000 and now 901500 give e = 900500, which is due under the fixed
    // 15-minute interval.
    if (scheduleChecker.IsDue(guid, ProfileSettings(*entry.profile), now - entry.timerStart,
                              minute, services.log))
      runQueue.push_back(guid);
  }
  // Posts only when something was queued.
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
  // Posts even when nothing was queued; StartNextRun then finds the queue empty, clears busy and
  // runs the idle hook.
  PostKvEvent<SyncStartNextEvent>(window);
}

void SyncRunner::QueueRun(const std::string &guid) {
  {
    std::lock_guard<std::mutex> windowLock(windowMutex);
    runQueue.push_back(guid);
  }
  PostKvEvent<SyncStartNextEvent>(window);
}

bool SyncRunner::QueueRuns(const std::vector<std::string> &guids) {
  {
    std::lock_guard<std::mutex> windowLock(windowMutex);
    // Refuses while older ids are waiting, so a batch is either queued whole or not at all.
    if (!runQueue.empty()) return false;
    runQueue.insert(runQueue.end(), guids.begin(), guids.end());
  }
  PostKvEvent<SyncStartNextEvent>(window);
  return true;
}

std::deque<std::string> SyncRunner::QueuedIds() const {
  std::lock_guard<std::mutex> windowLock(windowMutex);
  return runQueue;
}

bool SyncRunner::StartRun(const std::string &guid, QObject *report) {
  if (quitting.load()) return false;
  std::shared_ptr<_SYNCOBJ> profile;
  {
    std::lock_guard<std::mutex> windowLock(windowMutex);
    // A current run blocks any other start.
    if (currentRun) return false;
    std::lock_guard<std::mutex> lock(profileMutex);
    const Entry *entry = FindEntry(guid);
    if (!entry || entry->notForThisDevice) return false;
    profile = entry->profile;
  }
  // busy is set before the starting hook so the scheduler queues nothing meanwhile; a refusal
  // restores the earlier value.
  const bool wasBusy = busy.exchange(true);
  SyncServices runServices = services;
  // The hook may change this run's copy of the services; the stored services stay as they were.
  if (hooks.starting && !hooks.starting(profile, report, runServices)) {
    busy.store(wasBusy);
    return false;
  }
  {
    std::lock_guard<std::mutex> windowLock(windowMutex);
    currentRun = profile;
  }
  RestartTimer(guid);
  if (runnerThread.joinable()) runnerThread.join();  // it ended with the last run
  runnerDone.store(false);
  // profile, report and the services are captured by value, so the thread holds them after this
  // call returns.
  runnerThread = std::thread([this, profile, report, runServices] {
    RunSync(profile, report, runServices);
    runnerDone.store(true);
  });
  return true;
}

bool SyncRunner::StartNextRun(QObject *report) {
  // One run at a time: a queued id waits for the current run's end, which
  // asks again. An id that starts no run (profile gone, not for this
  // device, refused) is dropped and the next one taken, so the queue never
  // sticks.
  for (;;) {
    std::string guid;
    {
      std::lock_guard<std::mutex> windowLock(windowMutex);
      // While a run is current, this returns with the queue intact; the event that EndRun posts
      // asks again.
      if (currentRun || quitting.load()) return false;
      if (runQueue.empty()) break;
      guid = runQueue.front();
      runQueue.pop_front();
      busy.store(true);
    }
    if (StartRun(guid, report)) return true;
  }
  // Reached only when the queue has run dry: the scheduler may queue again, and the idle hook
  // runs.
  busy.store(false);
  if (hooks.idle) hooks.idle();
  return false;
}

void SyncRunner::RunSync(std::shared_ptr<_SYNCOBJ> profile, QObject *report,
                         SyncServices runServices) {
  RunOutcome outcome = RunProfile(
      profile, report, runServices, window,
      [this, &profile](const std::shared_ptr<Sync> &sync) {
        std::lock_guard<std::mutex> windowLock(windowMutex);
        currentEngine = sync;
        profile->sync = sync;
      },
      quitting);
  {
    std::lock_guard<std::mutex> windowLock(windowMutex);
    // Kept per profile guid and replaced by that profile's next run; LastOutcome reads it.
    outcomes[ProfileGuid(*profile)] = outcome;
  }
  PostKvEvent<SyncRunEndedEvent>(window);
}

void SyncRunner::EndRun() {
  // Waits for the runner thread, so the run's engine and outcome are final before they are read.
  if (runnerThread.joinable()) runnerThread.join();
  std::shared_ptr<_SYNCOBJ> profile;
  std::shared_ptr<Sync> engine;
  {
    std::lock_guard<std::mutex> windowLock(windowMutex);
    profile = currentRun;
    engine = currentEngine;
  }
  if (engine) engine->ShowReport();
  // The run stays current meanwhile: a question the hook asks runs the event
  // loop, and the next queued run must wait for this one's end.
  if (hooks.ending) hooks.ending(profile, engine);
  {
    std::lock_guard<std::mutex> windowLock(windowMutex);
    currentRun.reset();
    currentEngine.reset();
    if (profile) profile->sync.reset();
  }
  engine.reset();  // ends the run's history row
  // The timer restarts at the run's end, so the next interval counts from there.
  if (profile) RestartTimer(ProfileGuid(*profile));
  if (hooks.ended) hooks.ended();
  // Busy until the next start finds nothing more to run.
  if (quitting.load())
    busy.store(false);
  else
    PostKvEvent<SyncStartNextEvent>(window);
}

void SyncRunner::StopSync() {
  std::shared_ptr<Sync> engine;
  {
    std::lock_guard<std::mutex> windowLock(windowMutex);
    runQueue.clear();
    engine = currentEngine;
  }
  // The engine is copied out, so Stop runs without windowMutex held.
  if (engine) engine->Stop();
}

// Only sets the flag: the scheduler leaves its sleep within 100 ms, and both StartRun and
// StartNextRun refuse to start.
void SyncRunner::BeginQuit() { quitting.store(true); }

void SyncRunner::Quit() {
  BeginQuit();
  StopSync();
  if (schedulerThread.joinable()) schedulerThread.join();
  // Joined through JoinRunner, so a run that is waiting on the window can still finish when Quit
  // runs on the window's thread.
  JoinRunner(runnerThread, runnerDone, window);
  std::lock_guard<std::mutex> windowLock(windowMutex);
  // Clears the engine pointer the publish callback put on the profile, when EndRun has not already
  // done so.
  if (currentRun) currentRun->sync.reset();
  currentRun.reset();
  currentEngine.reset();
}

std::shared_ptr<_SYNCOBJ> SyncRunner::CurrentRun() const {
  std::lock_guard<std::mutex> windowLock(windowMutex);
  return currentRun;
}

std::shared_ptr<Sync> SyncRunner::CurrentEngine() const {
  std::lock_guard<std::mutex> windowLock(windowMutex);
  return currentEngine;
}

RunOutcome SyncRunner::LastOutcome(const std::string &guid) const {
  std::lock_guard<std::mutex> windowLock(windowMutex);
  auto found = outcomes.find(guid);
  // A default outcome, with ran false, for a profile that has no recorded run.
  return found == outcomes.end() ? RunOutcome{} : found->second;
}
