/*
 * Tightens the data folder and the settings files. Both steps always run, and the result is false
 * when either one failed.
 */
#include "app/program_files.h"

#include <QFile>

#include "account/private_settings.h"
#include "core/app/app_paths.h"
#include "platform/os/private_files.h"

bool MakeProgramFilesPrivate() {
  const bool data = MakePrivateFolder(QFile::encodeName(AppDataFolder()).toStdString());
  return MakeSettingsPrivate() && data;
}
