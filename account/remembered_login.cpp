/*
 * Keeps the remembered sign-in text under one top-level key of the application's default
 * QSettings. Each call opens its own QSettings and turns any exception into a plain result: false,
 * an empty string or nothing.
 */
#include "account/remembered_login.h"

#include <QSettings>

#include "account/private_settings.h"

namespace {

const char kLoginKey[] = "login";

}  // namespace

bool SaveRememberedLogin(const std::string &login) {
  try {
    QSettings settings;
    // The file is made private before the value is first written, so the login text is never
    // written into a file that others can read.
    if (!MakeSettingsFilePrivate(settings.fileName())) return false;
    settings.setValue(kLoginKey, QString::fromStdString(login));
    settings.sync();
    // The file is replaced on every write; keep the replacement private too.
    return MakeSettingsFilePrivate(settings.fileName()) && settings.status() == QSettings::NoError;
  } catch (...) {
    return false;
  }
}

std::string LoadRememberedLogin() {
  try {
    QSettings settings;
    return settings.value(kLoginKey).toString().toStdString();
  } catch (...) {
    return std::string();
  }
}

bool HasRememberedLogin() {
  try {
    QSettings settings;
    return settings.contains(kLoginKey);
  } catch (...) {
    return false;
  }
}

void RemoveRememberedLogin() {
  try {
    QSettings settings;
    if (!settings.contains(kLoginKey)) return;
    settings.remove(kLoginKey);
    settings.sync();
  } catch (...) {
  }
}
