#include "tests/kit/fileservers/test_account.h"

#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "tests/kit/fakehttp/test_certificates.h"

namespace {

constexpr char kName[] = "qffiletest";
constexpr char kPassword[] = "Quill-fern.Test 7";

bool SetPassword() {
  FILE *pipe = popen("/usr/sbin/chpasswd", "w");
  if (!pipe) return false;
  std::fprintf(pipe, "%s:%s\n", kName, kPassword);
  return pclose(pipe) == 0;
}

}  // namespace

bool EnsureTestAccount(TestAccount *account, std::string *error) {
  if (!getpwnam(kName)) {
    // Another test program may make it at the same moment: look again after.
    RunQuietly({"/usr/sbin/useradd", "--system", "--no-create-home", "--home-dir", "/nonexistent",
                "--shell", "/usr/sbin/nologin", kName});
  }
  const passwd *entry = getpwnam(kName);
  if (!entry) {
    *error = "useradd could not make the test account";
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
