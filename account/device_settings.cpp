/*
 * Chooses the QSettings store that holds the device identity and reads the text that keys the
 * device id.
 */
#include "account/device_settings.h"

#include <QCoreApplication>

namespace {

const char kStoreName[] = "KvCore";
const char kDefaultDeviceKey[] = "6F3A9C2E-41D7-4B8A-9E05-C3D1F7A28B64";

}  // namespace

std::unique_ptr<QSettings> OpenDeviceSettings() {
  const QString organisation = QCoreApplication::organizationName();
  auto machine = std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::SystemScope,
                                             organisation, kStoreName);
  // The machine-wide store is kept when it already holds an id or can be written. Otherwise the
  // user-scope store is used.
  if (machine->contains("uid") || machine->isWritable()) return machine;
  return std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope, organisation,
                                     kStoreName);
}

QByteArray DeviceIdKeyText(const QSettings &settings) {
  QString text = settings.value("DeviceKey", QString::fromLatin1(kDefaultDeviceKey)).toString();
  // A stored empty "DeviceKey" falls back to the built-in text, as a missing one does, so the key
  // text is never empty.
  if (text.isEmpty()) text = QString::fromLatin1(kDefaultDeviceKey);
  return text.toUtf8();
}
