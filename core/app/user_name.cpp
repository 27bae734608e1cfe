#include "core/app/user_name.h"

#include <pwd.h>
#include <unistd.h>

#include <vector>

QString UserDisplayName() {
  struct passwd entry;
  struct passwd *found = nullptr;
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384);
  if (getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found)
    return QString();
  const QString fullName = QString::fromUtf8(entry.pw_gecos ? entry.pw_gecos : "").section(',', 0, 0);
  if (!fullName.trimmed().isEmpty()) return fullName;
  return QString::fromUtf8(entry.pw_name ? entry.pw_name : "");
}
