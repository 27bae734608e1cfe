/*
 * Holds what each FTP server fixture needs before and while it starts. Prepare makes the test
 * account, the home folder and the certificates in dir_. StartOnFreePorts then repeats a caller's
 * start attempt on fresh loopback ports.
 */
#include "tests/kit/fileservers/ftp_server_base.h"

#include <sys/stat.h>

std::string FtpServerBase::Url(const std::string &scheme) const {
  return scheme + "://127.0.0.1:" + std::to_string(port_) + urlPath_;
}

bool FtpServerBase::Prepare(const std::vector<std::string> &folders, std::string *error) {
  if (!EnsureTestAccount(&account_, error)) return false;
  // Opens dir_ to others so the account's sessions can reach home below it.
  chmod(dir_.path().c_str(), 0755);
  home_ = dir_ / "home";
  mkdir(home_.c_str(), 0755);
  // Each folder is appended to home_ with no separator added, so it carries its own leading "/".
  for (const std::string &folder : folders) mkdir((home_ + folder).c_str(), 0755);
  if (!GiveToAccount(home_, account_)) {
    *error = "cannot give the home folder to the test account";
    return false;
  }
  try {
    certificates_ = std::make_unique<TestCertificates>(dir_.path());
  } catch (const std::exception &e) {
    *error = e.what();
    return false;
  }
  return true;
}

bool FtpServerBase::StartOnFreePorts(const std::function<Attempt(std::string *error)> &attempt,
                                     const std::string &name, const std::string &logFile,
                                     std::string *error) {
  for (int round = 0; round < 3; ++round) {
    port_ = FreeLoopbackPort();
    if (port_ <= 0) continue;
    const Attempt outcome = attempt(error);
    if (outcome == kStarted) return true;
    if (outcome == kBroken) return false;
    // After kTryAgain the leftover process is stopped before the next port is tried; a round with
    // no free port is simply spent.
    process_.Stop();
  }
  if (error->empty()) *error = name + " did not start";
  *error += " " + FileTail(logFile);
  return false;
}
