#pragma once
// A real proftpd for the ftp plug-in's tests, run as root on free ports of
// 127.0.0.1 with its configuration in a temporary folder: plain FTP with
// explicit TLS offered (AUTH TLS) on port(), implicit TLS on implicitPort(),
// MLSD and MFMT, one account (the test account, by a password file of its
// own) locked into home(). In the folder noRenameFolder() the account may
// store and delete but not rename (RNFR and RNTO are denied); in
// refusedNamesFolder() the server refuses to store or rename to any name
// holding a backslash, as some servers do everywhere. Stopped by pid when
// the object goes.
#include <memory>
#include <string>

#include "tests/kit/fakehttp/test_certificates.h"
#include "tests/kit/fileservers/server_process.h"
#include "tests/kit/fileservers/test_account.h"
#include "tests/kit/temp_dir.h"

class ProftpdServer {
 public:
  ProftpdServer() = default;
  // False with *error when proftpd cannot be started (tried on fresh ports
  // three times).
  bool Start(std::string *error);

  int port() const { return port_; }
  // The server's process (the leader of its own process group).
  pid_t pid() const { return process_.Pid(); }
  int implicitPort() const { return implicitPort_; }
  const TestAccount &account() const { return account_; }
  // The account's root folder as the server shows it ("/").
  const std::string &home() const { return home_; }
  // The id of a folder below home() without the right to rename ("/...").
  std::string noRenameFolder() const { return "/no-rename"; }
  // The id of a folder below home() where names holding "\" are refused.
  std::string refusedNamesFolder() const { return "/refused-names"; }
  // The certificate authority that signed the server's certificate.
  std::string caFile() const { return certificates_ ? certificates_->CaFile() : std::string(); }
  // "ftp://127.0.0.1:port" (or with `scheme` instead of ftp).
  std::string Url(const std::string &scheme = "ftp") const;
  // "ftps://127.0.0.1:implicitPort".
  std::string ImplicitUrl() const;
  // The log of sign-in commands, and the sign-ins the server accepted so
  // far (both ports).
  std::string SignInLog() const { return dir_ / "signin.log"; }
  int SignIns() const { return LinesHolding(SignInLog(), "PASS 230"); }

 private:
  bool WriteConfig(std::string *error);

  TempDir dir_;
  ServerProcess process_;
  std::unique_ptr<TestCertificates> certificates_;
  TestAccount account_;
  std::string home_;
  int port_ = -1;
  int implicitPort_ = -1;
};
