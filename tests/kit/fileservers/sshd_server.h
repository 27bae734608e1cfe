#pragma once
// A real OpenSSH sshd for the sftp plug-in's tests, run as root on a free
// port of 127.0.0.1 with its configuration and an ed25519 host key of its
// own in a temporary folder. The test account signs in with its password or
// with one of two ed25519 keys (one protected by a passphrase); SFTP only
// (internal-sftp), starting in home(). A second port, brokenSftpPort(),
// signs the account in alike but starts no SFTP session there (libcurl then
// reports CURLE_FAILED_INIT). A third port, noRenamePort(), serves SFTP
// that refuses every rename; noRemovePort() SFTP that refuses to remove
// files and folders ("-P remove,rmdir"), and incomingPort() SFTP that
// refuses that and every rename too (uploads only). Stopped by pid when the
// object goes.
#include <string>
#include <vector>

#include "tests/kit/fileservers/server_process.h"
#include "tests/kit/fileservers/test_account.h"
#include "tests/kit/temp_dir.h"

class SshdServer {
 public:
  SshdServer() = default;
  // False with *error when sshd cannot be started.
  bool Start(std::string *error);
  // Starts again on the same port with a new host key (a changed server).
  bool RestartWithNewHostKey(std::string *error);

  int port() const { return port_; }
  // Sign-in works, the SFTP subsystem does not start.
  int brokenSftpPort() const { return brokenSftpPort_; }
  // SFTP as on port(), but every rename is refused (permission denied).
  int noRenamePort() const { return noRenamePort_; }
  // SFTP as on port(), but removals of files and folders are refused.
  int noRemovePort() const { return noRemovePort_; }
  // SFTP as on port(), but removals and renames are refused.
  int incomingPort() const { return incomingPort_; }
  const TestAccount &account() const { return account_; }
  // The folder the account's sessions start in ("User home"); absolute.
  const std::string &home() const { return home_; }
  const std::string &keyFile() const { return keyFile_; }
  const std::string &protectedKeyFile() const { return protectedKeyFile_; }
  const std::string &passphrase() const { return passphrase_; }
  // "sftp://127.0.0.1:port".
  std::string Url() const;
  // The server's log, and the sign-ins it accepted so far (password or key).
  std::string LogFile() const { return dir_ / "sshd.log"; }
  int SignIns() const { return LinesHolding(LogFile(), "Accepted "); }

  // "NAME=value" entries sshd and its sessions are started with, set before Start.
  std::vector<std::string> environment;

 private:
  bool MakeHostKey(std::string *error);
  bool Launch(std::string *error);

  TempDir dir_;
  ServerProcess process_;
  TestAccount account_;
  std::string home_;
  std::string keyFile_;
  std::string protectedKeyFile_;
  std::string passphrase_ = "open sesame 42";
  int port_ = -1;
  int brokenSftpPort_ = -1;
  int noRenamePort_ = -1;
  int noRemovePort_ = -1;
  int incomingPort_ = -1;
  int hostKeys_ = 0;
};
