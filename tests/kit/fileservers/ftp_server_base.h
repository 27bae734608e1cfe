#pragma once
// What the real FTP servers of the tests share: a temporary folder of
// root's that others may enter, the test account's home folder in it, a
// server certificate signed by a test authority, and the server's process
// with its port.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tests/kit/fakehttp/test_certificates.h"
#include "tests/kit/fileservers/server_process.h"
#include "tests/kit/fileservers/test_account.h"
#include "tests/kit/temp_dir.h"

class FtpServerBase {
 public:
  int port() const { return port_; }
  // The server's process (the leader of its own process group).
  pid_t pid() const { return process_.Pid(); }
  const TestAccount &account() const { return account_; }
  // The account's root folder as the server shows it ("/").
  const std::string &home() const { return home_; }
  // The certificate authority that signed the server's certificate.
  std::string caFile() const { return certificates_ ? certificates_->CaFile() : std::string(); }
  // "ftp://127.0.0.1:port" (or with `scheme` instead of ftp), and the path
  // of home() from the folder the server signs the account in to, if that
  // is not home() itself.
  std::string Url(const std::string &scheme = "ftp") const;

 protected:
  FtpServerBase() = default;
  // The test account, home() holding `folders` (ids below it) and given to
  // the account, and the certificates: false with *error.
  bool Prepare(const std::vector<std::string> &folders, std::string *error);
  // What one attempt to start on port_ came to.
  enum Attempt { kStarted, kTryAgain, kBroken };
  // Runs `attempt` on fresh ports (port_) three times at most: true once
  // one started; false with *error (ending with the tail of `logFile`).
  bool StartOnFreePorts(const std::function<Attempt(std::string *error)> &attempt,
                        const std::string &name, const std::string &logFile, std::string *error);

  TempDir dir_;
  ServerProcess process_;
  std::unique_ptr<TestCertificates> certificates_;
  TestAccount account_;
  std::string home_;
  std::string urlPath_;  // "" or "/<folder>"
  int port_ = -1;
};
