#include "tests/kit/fileservers/test_account.h"

#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "tests/kit/fakehttp/test_certificates.h"

namespace {

constexpr char kName[] = "qffiletest";
constexpr char kPassword[] = "Quill-fern.Test 7";
// An empty folder of root's: vsftpd changes into the account's home at
// sign-in before its own root, and refuses the sign-in where that fails.
constexpr char kHome[] = "/var/lib/qffiletest";
// The account's shell: nologin under a name of the kit's own, listed in
// /etc/shells, since FTP servers that sign accounts in through PAM (GNU
// inetutils ftpd) refuse one whose shell is not listed. Listing nologin
// itself would let every system account past such checks; this name is the
// test account's alone.
constexpr char kShellFolder[] = "/opt/quillfern-test";
constexpr char kShell[] = "/opt/quillfern-test/nologin";

// kShell in place and listed in /etc/shells.
bool EnsureListedShell() {
  mkdir(kShellFolder, 0755);
  if (symlink("/usr/sbin/nologin", kShell) != 0 && errno != EEXIST) return false;
  std::ifstream shells("/etc/shells");
  for (std::string line; std::getline(shells, line);)
    if (line == kShell) return true;
  // add-shell adds it once, whoever else runs it at the same moment.
  RunQuietly({"/usr/sbin/add-shell", kShell});
  return true;
}

bool SetPassword() {
  FILE *pipe = popen("/usr/sbin/chpasswd", "w");
  if (!pipe) return false;
  std::fprintf(pipe, "%s:%s\n", kName, kPassword);
  return pclose(pipe) == 0;
}

}  // namespace

bool EnsureTestAccount(TestAccount *account, std::string *error) {
  mkdir(kHome, 0755);
  if (!EnsureListedShell()) {
    *error = std::string("cannot make the test account's shell ") + kShell;
    return false;
  }
  if (!getpwnam(kName)) {
    // Another test program may make it at the same moment: look again after.
    RunQuietly({"/usr/sbin/useradd", "--system", "--no-create-home", "--home-dir", kHome,
                "--shell", kShell, kName});
  }
  // An account made before it had this home and shell is given them
  // (another program may hold the account files a moment: tried again).
  for (int attempt = 0; attempt < 20; ++attempt) {
    const passwd *entry = getpwnam(kName);
    if (!entry || (std::string(entry->pw_dir) == kHome && std::string(entry->pw_shell) == kShell))
      break;
    RunQuietly({"/usr/sbin/usermod", "--home", kHome, "--shell", kShell, kName});
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  const passwd *entry = getpwnam(kName);
  if (!entry) {
    *error = "useradd could not make the test account";
    return false;
  }
  if (std::string(entry->pw_dir) != kHome || std::string(entry->pw_shell) != kShell) {
    *error = "usermod could not give the test account its home and shell";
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
