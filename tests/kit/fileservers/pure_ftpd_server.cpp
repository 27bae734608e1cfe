#include "tests/kit/fileservers/pure_ftpd_server.h"

#include <pwd.h>
#include <unistd.h>

#include "tests/kit/fileservers/control_connection.h"

std::vector<std::string> PureFtpdServer::Command() const {
  const passwd *entry = getpwnam(account_.name.c_str());
  const std::string accountHome = entry ? entry->pw_dir : "";
  // unshare makes a mount namespace of the server's own (no fork: the
  // server keeps this process's pid and group); the shell puts home() over
  // the account's home folder in it and becomes the server.
  std::vector<std::string> command = {
      "/usr/bin/unshare", "--mount", "--propagation", "private", "/bin/sh", "-c",
      "mount --bind -- \"$1\" \"$2\" && shift 2 && exec \"$@\"", "pure-ftpd-namespace", home_,
      accountHome, QF_PURE_FTPD_PROGRAM,
      // The package's configuration, as its wrapper hands it on (this build
      // has no name conversion: names go as the bytes the disk holds).
      "-l", "pam", "-E", "-O", "clf:" + TransferLog(),
      "-u", std::to_string(account_.uid),
      // Where and how it runs here: in the foreground, on 127.0.0.1 only.
      "-S", "127.0.0.1," + std::to_string(port_), "-4", "-H", "-g", dir_ / "pure-ftpd.pid"};
  command.insert(command.end(), extraFlags_.begin(), extraFlags_.end());
  return command;
}

bool PureFtpdServer::Start(std::string *error) {
  if (access(QF_PURE_FTPD_PROGRAM, X_OK) != 0) {
    *error = std::string(QF_PURE_FTPD_PROGRAM) + " is missing (bash scripts/install-deps.sh test)";
    return false;
  }
  if (!Prepare({}, error)) return false;
  const bool started = StartOnFreePorts(
      [&](std::string *why) {
        return process_.Start(Command(), dir_ / "pure-ftpd.out", port_, why) ? kStarted
                                                                             : kTryAgain;
      },
      "pure-ftpd", dir_ / "pure-ftpd.out", error);
  return started && SignsInTestAccount(port_, account_, "pure-ftpd", "PAM, the lowest account number", error);
}
