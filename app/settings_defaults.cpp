/*
 * Fills each absent key of group "settings" with its default and syncs, and reads the log level
 * back, falling back to 1 when unreadable or outside 0 to 4.
 */
#include "app/settings_defaults.h"

#include <QSettings>

void WriteSettingsDefaults() {
  QSettings settings;
  settings.beginGroup("settings");
  const struct {
    const char *key;
    QVariant value;
  } defaults[] = {
      {"loglevel", 1},
      {"limitdownload", false},
      {"limitupload", false},
      {"downloadspeed", QString("2000")},
      {"uploadspeed", QString("2000")},
  };
  // Only absent keys are written, so a value the user stored stays.
  for (const auto &entry : defaults)
    if (!settings.contains(entry.key)) settings.setValue(entry.key, entry.value);
  settings.sync();
}

int StoredLogLevel() {
  QSettings settings;
  bool ok = false;
  const int level = settings.value("settings/loglevel", 1).toInt(&ok);
  return ok && level >= 0 && level <= 4 ? level : 1;
}
