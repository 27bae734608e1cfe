#pragma once
// SyncRunner: the one run queue of the program, which runs profiles one at a
// time — the profile table and its lock, the run queue and the window lock
// (lock order: window lock, then profile lock), the busy and quitting flags,
// the current run, the scheduler thread and the runner thread of the current
// run. The main window owns one; the run command and the tests make their own.
//
// The window answers the events posted to it: SyncEvent 7 -> StartNextRun,
// SyncEvent 6 -> EndRun, SyncNowEvent 0 -> CurrentEngine()->Reauthorize(), and
// "Stop Sync" -> StopSync. What it shows around a run it does in the hooks.
#include <QObject>
#include <atomic>
#include <deque>
#include <functional>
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

// What the owner of a runner does on the GUI thread around each run. Every
// hook may be empty; each runs without the runner's locks held.
struct RunHooks {
  // Before a profile's run starts (the busy flag set): false refuses the run.
  // It may set the run's report receiver and complete the run's services.
  std::function<bool(const std::shared_ptr<_SYNCOBJ> &, QObject *&report, SyncServices &)> starting;
  // StartNextRun found nothing more to start: the busy flag is clear again.
  std::function<void()> idle;
  // The run's thread has ended and its report was shown; the run is still
  // current and its engine (null when none could be made) lives. The profile
  // is null when no run was current.
  std::function<void(const std::shared_ptr<_SYNCOBJ> &, const std::shared_ptr<Sync> &)> ending;
  // The engine is gone (its history row ended), before the next queued run
  // is asked for.
  std::function<void()> ended;
};

class SyncRunner {
 public:
  // `window` receives the run events and the engine's calls (GUI thread);
  // `clock` (may be null: the real clock) is not owned.
  SyncRunner(QObject *window, const SyncServices &services, RunClock *clock = nullptr);
  // Quits: ends the scheduler, stops and joins the current run.
  ~SyncRunner();
  SyncRunner(const SyncRunner &) = delete;
  SyncRunner &operator=(const SyncRunner &) = delete;

  // Sets the hooks; GUI thread, before the first run.
  void SetHooks(RunHooks runHooks);

  // Profile table (any thread). Adding restarts the profile's timer (an
  // entry of the same guid is replaced); a profile `notForThisDevice` is
  // never queued by the scheduler or at sign-in, and never started.
  void AddProfile(std::shared_ptr<_SYNCOBJ> profile, bool notForThisDevice = false);
  // Changes whether a known profile may run on this device; its timer runs on.
  void SetNotForThisDevice(const std::string &guid, bool notForThisDevice);
  // The profile taken out of the table; null when it was not there.
  std::shared_ptr<_SYNCOBJ> RemoveProfile(const std::string &guid);
  // Empties the table and the run queue; the profiles that were in the table.
  std::vector<std::shared_ptr<_SYNCOBJ>> ClearProfiles();
  // The profile of a guid; null when none.
  std::shared_ptr<_SYNCOBJ> Profile(const std::string &guid) const;
  // The table's profiles, in the order they were added.
  std::vector<std::shared_ptr<_SYNCOBJ>> Profiles() const;

  // Scheduler: a thread that runs a pass every second until Quit.
  void StartScheduler();
  // One pass: when idle and nothing is queued, queue every due profile and
  // post SyncEvent 7 when anything was queued. Scheduler thread (tests: any).
  void SchedulePass();
  // After sign-in (GUI thread): queue "auto" and every-N-minutes profiles and
  // post SyncEvent 7 (also when nothing was queued).
  void QueueStartupRuns();
  // Queues one profile and posts SyncEvent 7. Any thread.
  void QueueRun(const std::string &guid);
  // "Sync Now" (GUI thread): when no id is queued, queues these in order and
  // posts SyncEvent 7; false, queueing and posting nothing, while ids wait.
  bool QueueRuns(const std::vector<std::string> &guids);
  std::deque<std::string> QueuedIds() const;

  // Starts one profile's run now, outside the queue, on a new runner thread
  // (GUI thread): false when a run is current, the runner quits, the profile
  // is not in the table or not for this device, or the starting hook refuses.
  bool StartRun(const std::string &guid, QObject *report = nullptr);
  // SyncEvent 7 (GUI thread): starts the first queued profile that can run,
  // dropping the ids before it; false when a run is current or quitting, and
  // false (idle, the idle hook called) when the queue ran dry.
  bool StartNextRun(QObject *report = nullptr);
  // SyncEvent 6 (GUI thread): joins the runner, keeps the outcome, shows the
  // report, clears the current run, restarts the timer, posts SyncEvent 7
  // (unless quitting: then the busy flag is cleared here).
  void EndRun();
  // "Stop Sync" (any thread): empties the queue and stops the current run.
  void StopSync();
  // Sets the quitting flag only: no run starts any more, a run's engine stops
  // once it exists, the scheduler's loop ends. Any thread.
  void BeginQuit();
  // Sets the quitting flag, stops the run, joins the scheduler and the runner.
  // The thread that owns `window` (or any thread once no run is current).
  void Quit();

  bool IsBusy() const { return busy.load(); }
  bool IsQuitting() const { return quitting.load(); }
  // The profile of the run going on and its engine (null before the engine
  // is made and after the run); any thread.
  std::shared_ptr<_SYNCOBJ> CurrentRun() const;
  std::shared_ptr<Sync> CurrentEngine() const;
  RunOutcome LastOutcome(const std::string &guid) const;

 private:
  struct Entry {
    std::shared_ptr<_SYNCOBJ> profile;
    bool notForThisDevice = false;
    int64_t timerStart = 0;
  };

  void ScheduleSyncs();
  void RunSync(std::shared_ptr<_SYNCOBJ> profile, QObject *report, SyncServices runServices);
  void RestartTimer(const std::string &guid);
  // The entry of a guid (profile lock held); null when none.
  Entry *FindEntry(const std::string &guid);
  const Entry *FindEntry(const std::string &guid) const;

  QObject *window;
  SyncServices services;
  RunHooks hooks;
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
