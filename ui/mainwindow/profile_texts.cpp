/*
 * Turns a profile's JSON settings and its history database into the texts of a profile row: name,
 * schedule, device label, file count and time since the last run. Members are read through
 * ProfileText and checked with HasText, so a member that is absent or not a string gives empty
 * text instead of an exception. ProfileHistoryTexts joins FileCountText and LastRunText to one
 * profile's history database and falls back to its start texts on any failure.
 */
#include "ui/mainwindow/profile_texts.h"

#include <QApplication>
#include <QRegularExpression>
#include <QTime>

#include "common/format_size.h"
#include "core/history/file_db.h"
#include "core/sync/sync_profile.h"

namespace {

const char kLocalFolderIds[] = "pebblefold";
const char kEndTimeFormat[] = "yyyy-MM-dd hh:mm:ss";

// Converts ProfileText's std::string with fromStdString, so the bytes are read as UTF-8.
QString Text(const JsonObject &settings, const char *path) {
  return QString::fromStdString(ProfileText(settings, path));
}

// True only for a member that exists and is a JSON string; a Has or Get that throws counts as
// absent.
bool HasText(const JsonObject &settings, const char *path) {
  try {
    return settings.Has(path) && settings.Get(path).Node().isString();
  } catch (...) {
    return false;
  }
}

}  // namespace

QString DisplayPath(const QString &path) {
  QString shown = path;
  // Each run of two or more slashes becomes one, so "//home//a" becomes "/home/a"; single slashes
  // are left alone.
  shown.replace(QRegularExpression(QStringLiteral("/{2,}")), QStringLiteral("/"));
  return shown;
}

QString ProfileDisplayName(const JsonObject &settings) {
  const QString name = Text(settings, "/name");
  if (!name.isEmpty()) return name;
  // Both paths must be strings before the fallback is built; with either missing, the empty name
  // is returned.
  if (HasText(settings, "/from/fullpath") && HasText(settings, "/to/fullpath"))
    return QApplication::tr("%1 to %2")
        .arg(DisplayPath(Text(settings, "/from/fullpath")), DisplayPath(Text(settings, "/to/fullpath")));
  return name;
}

bool IsOtherDevicesLocalProfile(const JsonObject &settings, const std::string &deviceId,
                                const QString &sourceIds, const QString &targetIds) {
  if (!HasText(settings, "/device")) return false;
  // A profile stamped with this device's id runs here whatever its plug-ins are.
  if (ProfileText(settings, "/device") == deviceId) return false;
  return sourceIds == QLatin1String(kLocalFolderIds) || targetIds == QLatin1String(kLocalFolderIds);
}

QString ScheduleText(const JsonObject &settings) {
  const std::string type = ProfileText(settings, "/time/type");
  if (type == "customized") {
    if (ProfileText(settings, "/time/detect_type") == "hour")
      return QApplication::tr("Every hour on the hour");
    // Any other detect_type, a missing one included, shows the stored interval as it is, so "15"
    // gives "Every 15 min".
    return QApplication::tr("Every %1 min").arg(Text(settings, "/time/detect_interval"));
  }
  if (type == "manual") return QApplication::tr("Manual");
  // Any type besides customized and manual, none included, reads as Automatic.
  return QApplication::tr("Automatic");
}

QString NameLabelText(const QString &displayName, bool notForThisDevice) {
  return notForThisDevice ? QApplication::tr("%1 [Not for this device]").arg(displayName)
                          : displayName;
}

QString FileCountText(uint64_t count, uint64_t length) {
  if (count == 0) return QStringLiteral("-");
  const QString files = FormatCount(count);
  if (length == 0) return files;
  return files + QStringLiteral("(") + FormatSize(length) + QStringLiteral(")");
}

QString LastRunText(const QString &endTime, const QDateTime &now) {
  const QDateTime end = QDateTime::fromString(endTime, QLatin1String(kEndTimeFormat));
  qint64 seconds = end.isValid() ? end.secsTo(now) : 0;
  if (seconds < 0) seconds = 0;
  const qint64 days = seconds / 86400;
  // Days are split off first so the remainder stays below 86400 and fits a QTime. For example,
  // 90061 seconds gives 1 day and 01:01:01, shown as "1 day(s) ago"; 3700 seconds gives 01:01:40,
  // shown as "1 hour(s) ago".
  const QTime rest = QTime(0, 0, 0, 0).addSecs(static_cast<int>(seconds - days * 86400));
  if (days != 0) return QApplication::tr("%1 day(s) ago").arg(days);
  if (rest.hour() != 0) return QApplication::tr("%1 hour(s) ago").arg(rest.hour());
  if (rest.minute() != 0) return QApplication::tr("%1 minute(s) ago").arg(rest.minute());
  return QApplication::tr("Less than a minute");
}

HistoryTexts ProfileHistoryTexts(const std::string &guid, const QDateTime &now) {
  // These start texts are returned when the database cannot be opened, holds no files or throws.
  HistoryTexts texts{QStringLiteral("-"), QApplication::tr("Never")};
  try {
    FileDB db(guid.c_str());
    uint64_t count = 0, length = 0;
    db.GetTotals(count, length);
    // With no files the last-run text stays "Never", even if runs are recorded.
    if (count == 0) return texts;
    texts.files = FileCountText(count, length);
    const QList<_SYNCRUN> runs = db.GetSyncs();
    // Only the first run that GetSyncs returns is aged.
    if (!runs.isEmpty()) texts.lastRun = LastRunText(runs.first().syncend, now);
  } catch (...) {
  }
  return texts;
}
