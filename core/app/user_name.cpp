#include "core/app/user_name.h"

#include <pwd.h>
#include <unistd.h>

#include <vector>

namespace {

// The user's password entry: full name (GECOS up to its first comma) and
// login name; false when the user has none.
bool ReadOwnEntry(QString &fullName, QString &login) {
  struct passwd entry;
  struct passwd *found = nullptr;
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384);
  if (getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found)
    return false;
  fullName = QString::fromUtf8(entry.pw_gecos ? entry.pw_gecos : "").section(',', 0, 0);
  login = QString::fromUtf8(entry.pw_name ? entry.pw_name : "");
  return true;
}

}  // namespace

QString UserDisplayName() {
  QString fullName, login;
  if (!ReadOwnEntry(fullName, login)) return QString();
  if (!fullName.trimmed().isEmpty()) return fullName;
  return login;
}

QString UserLoginName() {
  QString fullName, login;
  if (!ReadOwnEntry(fullName, login)) return QString();
  return login;
}
