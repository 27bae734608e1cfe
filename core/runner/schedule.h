#pragma once
// When a profile's schedule ("/time") makes it due, and whether it is queued
// right after sign-in.
//
//   "/time/type"  "/time/detect_type"  due when (e = ms since the profile's timer restarted)
//   "customized"  "hour"                the local minute is 0 and e > 60000
//   "customized"  other ("min")         e > atoi("/time/detect_interval") x 60000
//   "manual"      -                     never
//   other ("auto") -                    e > 900000
#include <atomic>
#include <cstdint>
#include <map>
#include <string>

#include "common/json_object.h"

enum class ScheduleCheck { NotDue, Due, Invalid };

// Never throws: a missing or malformed "/time" answers Invalid with the reason
// in *why (when given).
ScheduleCheck CheckSchedule(const JsonObject &settings, int64_t elapsedMs, int localMinute,
                            std::string *why = nullptr);

// "auto" and "customized" every-N-minutes profiles are queued at sign-in;
// manual and hourly ones, and malformed schedules, are not.
bool QueuedAtSignIn(const JsonObject &settings);

class ILogger;

// One scheduler pass after another asks this whether a profile is due. A
// malformed schedule is never due and is logged once per profile and reason,
// not every second. Scheduler thread only.
class ScheduleChecker {
 public:
  bool IsDue(const std::string &guid, const JsonObject &settings, int64_t elapsedMs,
             int localMinute, ILogger *log);

 private:
  std::map<std::string, std::string> reportedInvalid;
};

// The scheduler's sleep between passes: `ms` in steps of 100 ms, cut short
// when `quitting` is set. False when it was. Any thread.
bool SleepUnlessQuitting(const std::atomic<bool> &quitting, int ms);
