#pragma once
// The settings store of the device identity: the machine-wide settings of
// "KvCore" (organisation = the application's organisation name), or the
// user's own where the machine-wide ones hold no installation id and cannot
// be written by this user. The user store still reads machine-wide values.
#include <QSettings>

#include <memory>

std::unique_ptr<QSettings> OpenDeviceSettings();

// The text whose Keccak-256 digest keys the device id. Read from the device
// settings ("DeviceKey"); its default is the text every installation has used,
// so device ids stay as they were.
QByteArray DeviceIdKeyText(const QSettings &settings);
