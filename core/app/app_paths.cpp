/*
 * Derives the program's folders from Qt's writable standard locations, joined with "/" and turned
 * into native separators.
 */
#include "core/app/app_paths.h"

#include <QDir>
#include <QStandardPaths>

static void RegisterShellResources() { Q_INIT_RESOURCE(shell); }

QString AppDataFolder() { return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation); }

QString LogFolder() { return QDir::toNativeSeparators(AppDataFolder() + "/log"); }

QString CrashDumpFile() {
  // This is the local data folder, not AppDataFolder(); the two may differ.
  return QDir::toNativeSeparators(QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation) +
                                  "/quillfern.dmp");
}

void InitShellResources() { RegisterShellResources(); }
