#pragma once
// Test helpers: run under a chosen TZ, and UTC seconds of a calendar time by
// the C library (independent of the code under test).
#include <cstdint>
#include <string>

class ZoneGuard {
 public:
  explicit ZoneGuard(const char *zone);
  ~ZoneGuard();
  ZoneGuard(const ZoneGuard &) = delete;
  ZoneGuard &operator=(const ZoneGuard &) = delete;

 private:
  bool had_ = false;
  std::string old_;
};

int64_t Utc(int year, int month1, int day, int hour = 0, int minute = 0, int second = 0);
// Seconds of a local calendar time in the current TZ (mktime, zone decides DST).
int64_t Local(int year, int month1, int day, int hour = 0, int minute = 0, int second = 0);
// "YYYY-MM-DD hh:mm:ss" of UTC seconds, for readable failures.
std::string UtcText(int64_t seconds);
