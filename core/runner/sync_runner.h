#pragma once
// SyncRunner: what the main window owns to run profiles one at a time — the
// profile table and its lock, the run queue and the window lock (lock order:
// window lock, then profile lock), the busy and quitting flags, the current
// run, the scheduler thread and the runner thread of the current run.
//
// The window answers the events posted to it: SyncEvent 7 -> StartNextRun,
// SyncEvent 6 -> EndRun, SyncNowEvent 0 -> CurrentEngine()->Reauthorize(), and
// "Stop Sync" -> StopSync. Until the window exists, tests play its part.
#include <QObject>
#include <atomic>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/engine/sync.h"
#include "core/engine/sync_services.h"
#include "core/runner/profile_run.h"
#include "core/runner/run_clock.h"
#include "core/runner/schedule.h"

struct _SYNCOBJ;

class SyncRunner {
 public:
  // `window` receives the run events and the engine's calls (GUI thread);
  // `clock` (may be null: the real clock) is not owned.
  SyncRunner(QObject *window, const SyncServices &services, RunClock *clock = nullptr);
  // Quits: ends the scheduler, stops and joins the current run.
  ~SyncRunner();
  SyncRunner(const SyncRunner &) = delete;
  SyncRunner &operator=(const SyncRunner &) = delete;

  // Profile table (GUI thread). Adding restarts the profile's timer; a
  // profile `notForThisDevice` is never queued by the scheduler or at sign-in.
  void AddProfile(std::shared_ptr<_SYNCOBJ> profile, bool notForThisDevice = false);
  void RemoveProfile(const std::string &guid);
  void ClearProfiles();

  // Scheduler: a thread that runs a pass every second until Quit.
  void StartScheduler();
  // One pass: when idle and nothing is queued, queue every due profile and
  // post SyncEvent 7 when anything was queued. Scheduler thread (tests: any).
  void SchedulePass();
  // After sign-in (GUI thread): queue "auto" and every-N-minutes profiles and
  // post SyncEvent 7 (also when nothing was queued).
  void QueueStartupRuns();
  // "Sync Now" (GUI thread): queue one profile and post SyncEvent 7.
  void QueueRun(const std::string &guid);
  std::deque<std::string> QueuedIds() const;

  // SyncEvent 7 (GUI thread): starts the first queued profile's run on a new
  // runner thread; false (and idle) when nothing is queued or a run is busy.
  bool StartNextRun(QObject *report = nullptr);
  // SyncEvent 6 (GUI thread): joins the runner, keeps the outcome, shows the
  // report, clears the current run, restarts the timer, posts SyncEvent 7.
  void EndRun();
  // "Stop Sync" (GUI thread): empties the queue and stops the current run.
  void StopSync();
  // Sets the quitting flag, stops the run, joins the scheduler and the runner.
  void Quit();

  bool IsBusy() const { return busy.load(); }
  std::shared_ptr<Sync> CurrentEngine() const;
  RunOutcome LastOutcome(const std::string &guid) const;

 private:
  struct Entry {
    std::shared_ptr<_SYNCOBJ> profile;
    bool notForThisDevice = false;
    int64_t timerStart = 0;
  };

  void ScheduleSyncs();
  void RunSync(std::shared_ptr<_SYNCOBJ> profile, QObject *report);
  void RestartTimer(const std::string &guid);

  QObject *window;
  SyncServices services;
  RunClock ownClock;
  RunClock *clock;
  mutable std::mutex windowMutex;   // run queue, current run, outcomes
  mutable std::mutex profileMutex;  // profile table
  std::vector<Entry> profiles;
  std::deque<std::string> runQueue;
  std::atomic<bool> busy{false};
  std::atomic<bool> quitting{false};
  std::atomic<bool> runnerDone{true};
  std::shared_ptr<_SYNCOBJ> currentRun;
  std::shared_ptr<Sync> currentEngine;
  std::thread runnerThread;
  std::thread schedulerThread;
  std::map<std::string, RunOutcome> outcomes;
  ScheduleChecker scheduleChecker;  // scheduler thread only
};
