#include "account/remembered_login.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFileInfo>
#include <QSettings>

namespace {

const char kLoginKey[] = "login";

// Creates the settings file when missing and gives it mode 0600 either way.
bool MakePrivate(const QString &fileName) {
  const QByteArray path = QFile::encodeName(fileName);
  QDir().mkpath(QFileInfo(fileName).absolutePath());
  int fd = open(path.constData(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return false;
  bool ok = fchmod(fd, 0600) == 0;
  close(fd);
  return ok;
}

}  // namespace

bool SaveRememberedLogin(const std::string &login) {
  try {
    QSettings settings;
    if (!MakePrivate(settings.fileName())) return false;
    settings.setValue(kLoginKey, QString::fromStdString(login));
    settings.sync();
    // The file is replaced on every write; keep the replacement private too.
    return MakePrivate(settings.fileName()) && settings.status() == QSettings::NoError;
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
