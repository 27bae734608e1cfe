#include "tests/kit/fileservers/test_account.h"

#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>

#include "tests/kit/fakehttp/test_certificates.h"

namespace {

constexpr char kName[] = "qffiletest";
constexpr char kPassword[] = "Quill-fern.Test 7";
// An empty folder of root's: vsftpd changes into the account's home at
// sign-in before its own root, and refuses the sign-in where that fails.
constexpr char kHome[] = "/var/lib/qffiletest";

bool SetPassword() {
  FILE *pipe = popen("/usr/sbin/chpasswd", "w");
  if (!pipe) return false;
  std::fprintf(pipe, "%s:%s\n", kName, kPassword);
  return pclose(pipe) == 0;
}

}  // namespace

bool EnsureTestAccount(TestAccount *account, std::string *error) {
  mkdir(kHome, 0755);
  if (!getpwnam(kName)) {
    // Another test program may make it at the same moment: look again after.
    RunQuietly({"/usr/sbin/useradd", "--system", "--no-create-home", "--home-dir", kHome,
                "--shell", "/usr/sbin/nologin", kName});
  }
  // An account made before it had a home is given one (another program may
  // hold the account files a moment: tried again).
  for (int attempt = 0; attempt < 20; ++attempt) {
    const passwd *entry = getpwnam(kName);
    if (!entry || std::string(entry->pw_dir) == kHome) break;
    RunQuietly({"/usr/sbin/usermod", "--home", kHome, kName});
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  const passwd *entry = getpwnam(kName);
  if (!entry) {
    *error = "useradd could not make the test account";
    return false;
  }
  if (std::string(entry->pw_dir) != kHome) {
    *error = "usermod could not give the test account its home";
    return false;
  }
  account->name = kName;
  account->password = kPassword;
  account->uid = entry->pw_uid;
  account->gid = entry->pw_gid;
  if (!SetPassword()) {
    *error = "chpasswd failed";
    return false;
  }
  return true;
}

bool GiveToAccount(const std::string &path, const TestAccount &account) {
  std::error_code ec;
  if (chown(path.c_str(), account.uid, account.gid) != 0) return false;
  for (auto it = std::filesystem::recursive_directory_iterator(path, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
    if (lchown(it->path().c_str(), account.uid, account.gid) != 0) return false;
  return !ec;
}
