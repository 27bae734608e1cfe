#pragma once
// When a profile's schedule ("/time") makes it due, and whether it is queued
// right after sign-in.
//
//   "/time/type"  "/time/detect_type"  due when (e = ms since the profile's timer restarted)
//   "customized"  "hour"                the local minute is 0 and e > 60000
//   "customized"  other ("min")         e > atoi("/time/detect_interval") x 60000
//   "manual"      -                     never
//   other ("auto") -                    e > 900000
#include <cstdint>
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
