#pragma once
// A real vsftpd for the ftp plug-in's tests, run as root on a free port of
// 127.0.0.1 with its configuration in a temporary folder: plain FTP with
// explicit TLS offered (AUTH TLS), LIST only (no MLSD, no MFMT; times set
// with "MDTM <time> <name>"), one account (the test account, signed in
// through the system's password check) locked into home(). It answers a
// LIST naming a folder it cannot read with that folder's own line. Stopped
// by pid when the object goes.
#include <string>

#include "tests/kit/fileservers/ftp_server_base.h"

class VsftpdServer : public FtpServerBase {
 public:
  VsftpdServer() = default;
  // False with *error when vsftpd cannot be started (tried on fresh ports
  // three times).
  bool Start(std::string *error);

 private:
  bool WriteConfig(std::string *error);
};
