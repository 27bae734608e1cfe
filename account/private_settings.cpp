#include "account/private_settings.h"

#include <QFile>
#include <QFileInfo>
#include <QSettings>

#include <memory>

#include "account/device_settings.h"
#include "platform/os/private_files.h"

bool MakeSettingsFilePrivate(const QString &fileName) {
  const QFileInfo info(fileName);
  return MakePrivateFolder(QFile::encodeName(info.absolutePath()).toStdString()) &&
         MakePrivateFile(QFile::encodeName(info.absoluteFilePath()).toStdString());
}

bool MakeSettingsPrivate() {
  bool ok = MakeSettingsFilePrivate(QSettings().fileName());
  // A machine-wide store is shared by the users of the computer: left as it is.
  const std::unique_ptr<QSettings> device = OpenDeviceSettings();
  if (device->scope() == QSettings::UserScope) ok = MakeSettingsFilePrivate(device->fileName()) && ok;
  return ok;
}
