#pragma once
// Points the user and the machine-wide settings at folders of a temporary
// folder for the life of the object.
#include <QSettings>
#include <QString>

#include <string>

#include "tests/kit/temp_dir.h"

class SettingsSandbox {
 public:
  SettingsSandbox() {
    SetUserPath(dir_ / "user");
    SetSystemPath(dir_ / "system");
  }
  void SetUserPath(const std::string &path) { Set(QSettings::UserScope, path); }
  void SetSystemPath(const std::string &path) { Set(QSettings::SystemScope, path); }
  const TempDir &Dir() const { return dir_; }

 private:
  static void Set(QSettings::Scope scope, const std::string &path) {
    QSettings::setPath(QSettings::NativeFormat, scope, QString::fromStdString(path));
    QSettings::setPath(QSettings::IniFormat, scope, QString::fromStdString(path));
  }
  TempDir dir_;
};
