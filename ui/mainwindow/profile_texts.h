#pragma once
// The texts of a profile row and of every message about a profile, computed
// from the profile document alone. None of these throws: a member that is
// missing or of the wrong type reads as empty.
#include <QDateTime>
#include <QString>

#include <cstdint>
#include <string>

#include "common/json_object.h"

// A stored folder path as shown: every run of slashes one slash (profiles
// stored "//home/user" for the local root's folders).
QString DisplayPath(const QString &path);

// "/name", or "%1 to %2" of "/from/fullpath" and "/to/fullpath" (as shown by
// DisplayPath) when the name is empty and both paths are present; else empty.
QString ProfileDisplayName(const JsonObject &settings);

// A profile made on another device ("/device" differs from `deviceId`) that
// uses a local folder (either side's plug-in id text is "pebblefold") cannot
// run here. Without "/device" a profile runs everywhere.
bool IsOtherDevicesLocalProfile(const JsonObject &settings, const std::string &deviceId,
                                const QString &sourceIds, const QString &targetIds);

// "Every hour on the hour", "Every %1 min", "Manual" or "Automatic".
QString ScheduleText(const JsonObject &settings);

// The display name, with " [Not for this device]" when the profile cannot run here.
QString NameLabelText(const QString &displayName, bool notForThisDevice);

// "-" for no files; "%L1" or "%L1(size)" otherwise.
QString FileCountText(uint64_t count, uint64_t length);

// How long ago the newest run ended ("yyyy-MM-dd hh:mm:ss", local time):
// "%1 day(s) ago", "%1 hour(s) ago", "%1 minute(s) ago" or "Less than a
// minute". An end time that does not parse (a run that did not finish) or
// that lies after `now` (a clock set back) counts as no time at all.
QString LastRunText(const QString &endTime, const QDateTime &now);

// "-" and "Never" unless the profile's history holds files; else the file
// count and the age of the newest run. Reads the history database of `guid`;
// a database that cannot be read gives the start texts. GUI thread (the
// count is written with the locale).
struct HistoryTexts {
  QString files;
  QString lastRun;
};
HistoryTexts ProfileHistoryTexts(const std::string &guid, const QDateTime &now);
