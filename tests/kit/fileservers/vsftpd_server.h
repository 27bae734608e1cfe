#pragma once
// A real vsftpd for the ftp plug-in's tests, run as root on a free port of
// 127.0.0.1 with its configuration in a temporary folder: plain FTP with
// explicit TLS offered (AUTH TLS), LIST only (no MLSD, no MFMT; times set
// with "MDTM <time> <name>"), one account (the test account, signed in
// through the system's password check) locked into home(). It answers a
// LIST naming a folder it cannot read with that folder's own line. Stopped
// by pid when the object goes.
#include <memory>
#include <string>

#include "tests/kit/fakehttp/test_certificates.h"
#include "tests/kit/fileservers/server_process.h"
#include "tests/kit/fileservers/test_account.h"
#include "tests/kit/temp_dir.h"

class VsftpdServer {
 public:
  VsftpdServer() = default;
  // False with *error when vsftpd cannot be started (tried on fresh ports
  // three times).
  bool Start(std::string *error);

  int port() const { return port_; }
  // The server's process (the leader of its own process group).
  pid_t pid() const { return process_.Pid(); }
  const TestAccount &account() const { return account_; }
  // The account's root folder as the server shows it ("/").
  const std::string &home() const { return home_; }
  // The certificate authority that signed the server's certificate.
  std::string caFile() const { return certificates_ ? certificates_->CaFile() : std::string(); }
  // "ftp://127.0.0.1:port" (or with `scheme` instead of ftp).
  std::string Url(const std::string &scheme = "ftp") const;

 private:
  bool WriteConfig(std::string *error);

  TempDir dir_;
  ServerProcess process_;
  std::unique_ptr<TestCertificates> certificates_;
  TestAccount account_;
  std::string home_;
  int port_ = -1;
};
