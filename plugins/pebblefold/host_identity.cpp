/*
 * Reads the computer's name and the process user's login name from the system.
 */
#include "plugins/pebblefold/host_identity.h"

#include <cstdlib>
#include <pwd.h>
#include <unistd.h>
#include <vector>

std::string ComputerName() {
  char name[257] = {};
  // Passing one byte less than the zeroed buffer keeps a terminating NUL even when the name is
  // truncated.
  if (gethostname(name, sizeof name - 1) != 0) return std::string();
  return name;
}

std::string UserName() {
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  if (size <= 0) size = 16384;
  std::vector<char> buffer(static_cast<size_t>(size));
  struct passwd entry {};
  struct passwd *found = nullptr;
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
      found->pw_name)
    return found->pw_name;
  const char *user = std::getenv("USER");
  return user ? user : "";
}
