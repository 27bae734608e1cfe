#include "core/app/app_paths.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include "account/private_settings.h"
#include "platform/os/private_files.h"

static void RegisterShellResources() { Q_INIT_RESOURCE(shell); }

QString AppDataFolder() { return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation); }

QString LogFolder() { return QDir::toNativeSeparators(AppDataFolder() + "/log"); }

QString CrashDumpFile() {
  return QDir::toNativeSeparators(QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation) +
                                  "/quillfern.dmp");
}

bool MakeProgramFilesPrivate() {
  const bool data = MakePrivateFolder(QFile::encodeName(AppDataFolder()).toStdString());
  return MakeSettingsPrivate() && data;
}

void InitShellResources() { RegisterShellResources(); }
