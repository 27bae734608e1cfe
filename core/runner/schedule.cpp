/*
 * Decides from a profile's "/time" settings whether it is due, given the milliseconds since its
 * timer restarted and the local minute. It also decides whether the profile is queued at sign-in.
 * CheckSchedule reports malformed settings as Invalid with a reason, and ScheduleChecker turns
 * that into "not due" while logging each new reason once per profile. SleepUnlessQuitting spaces
 * out the scheduler's passes.
 */
#include "core/runner/schedule.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "common/write_log.h"

namespace {

// Keeps an hourly profile from running twice in minute 0: after a short run restarts the timer, e
// stays under 60000 until that minute is over.
constexpr int64_t kHourlyGuardMs = 60000;
constexpr int64_t kMinuteMs = 60000;
// 15 minutes, used for any type other than "manual" and "customized".
constexpr int64_t kAutoIntervalMs = 900000;

// The string at path; false when it is missing or not a string.
bool ReadString(const JsonObject &settings, const char *path, std::string *out) {
  try {
    // Has is checked first, and any exception from the JSON access reads as a missing value.
    if (!settings.Has(path)) return false;
    const Json::Value &node = settings.Get(path).Node();
    if (!node.isString()) return false;
    *out = node.asString();
    return true;
  } catch (...) {
    return false;
  }
}

}  // namespace

ScheduleCheck CheckSchedule(const JsonObject &settings, int64_t elapsedMs, int localMinute,
                            std::string *why) {
  auto invalid = [why](const char *reason) {
    if (why) *why = reason;
    return ScheduleCheck::Invalid;
  };
  std::string type;
  if (!ReadString(settings, "/time/type", &type)) return invalid("no \"/time/type\" text");
  if (type == "manual") return ScheduleCheck::NotDue;
  // Any unknown type uses the fixed interval: e = 900001 is due, while e = 900000 is not.
  if (type != "customized")
    return elapsedMs > kAutoIntervalMs ? ScheduleCheck::Due : ScheduleCheck::NotDue;
  std::string detect;
  if (!ReadString(settings, "/time/detect_type", &detect))
    return invalid("no \"/time/detect_type\" text");
  if (detect == "hour")
    return localMinute == 0 && elapsedMs > kHourlyGuardMs ? ScheduleCheck::Due
                                                          : ScheduleCheck::NotDue;
  std::string interval;
  if (!ReadString(settings, "/time/detect_interval", &interval))
    return invalid("no \"/time/detect_interval\" text");
  // A text that is not a number reads as 0: due at every idle pass.
  const int64_t minutes = std::atoll(interval.c_str());
  // Keeps minutes × 60000 within int64 and rejects negative counts; for example, "30" gives a
  // limit of 1800000 ms.
  if (minutes < 0 || minutes > INT64_MAX / kMinuteMs) return invalid("interval out of range");
  return elapsedMs > minutes * kMinuteMs ? ScheduleCheck::Due : ScheduleCheck::NotDue;
}

bool QueuedAtSignIn(const JsonObject &settings) {
  std::string type;
  if (!ReadString(settings, "/time/type", &type)) return false;
  if (type == "manual") return false;
  if (type != "customized") return true;
  std::string detect;
  if (!ReadString(settings, "/time/detect_type", &detect)) return false;
  // Any detect_type other than "hour" is queued; detect_interval is not checked here.
  return detect != "hour";
}

bool ScheduleChecker::IsDue(const std::string &guid, const JsonObject &settings, int64_t elapsedMs,
                            int localMinute, ILogger *log) {
  std::string why;
  const ScheduleCheck check = CheckSchedule(settings, elapsedMs, localMinute, &why);
  if (check != ScheduleCheck::Invalid) return check == ScheduleCheck::Due;
  // operator[] creates an empty entry for a new guid, so the first reason always differs and is
  // logged. The entry is not cleared when the schedule later becomes valid, so the same reason
  // coming back is not logged again.
  if (reportedInvalid[guid] != why) {
    reportedInvalid[guid] = why;
    WriteLog(log, LOG_WARNING, "[QUILLFERN ] Schedule of %s skipped : %s", guid.c_str(),
             why.c_str());
  }
  return false;
}

bool SleepUnlessQuitting(const std::atomic<bool> &quitting, int ms) {
  // Each step sleeps at most 100 ms, and the last one sleeps the remainder: 250 ms sleeps 100,
  // 100, then 50. quitting is checked before every step.
  for (int slept = 0; slept < ms && !quitting.load(); slept += 100)
    std::this_thread::sleep_for(std::chrono::milliseconds(std::min(100, ms - slept)));
  return !quitting.load();
}
