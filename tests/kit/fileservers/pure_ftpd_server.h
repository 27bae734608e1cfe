#pragma once
// A real pure-ftpd 1.0.50 for the ftp plug-in's tests, unpacked from its
// Debian package (installing it would remove proftpd) and run as root on a
// free port of 127.0.0.1 with the flags Debian's wrapper makes of the
// package's /etc/pure-ftpd/conf: PAM sign-in of system accounts, no
// anonymous sign-in, a transfer log, and, as shipped, the
// account not locked into its home folder and dot files hidden from
// listings. Only the lowest account number is lowered (the package's 1000)
// so that the system test account may sign in. Plain FTP, no TLS (the
// package offers none without a certificate); MLSD, MFMT and LIST.
//
// The server signs the account in to its home folder from the account
// database, which every test server shares; so the server runs in a mount
// namespace of its own where that folder is home(): the account signs in
// to home(), and ids start there. Stopped (with every session) when the
// object goes.
//
// ChrootedPureFtpdServer is the locked-down set-up: everyone locked into
// the home folder ("-A") and dot files shown ("-D"). KeepAllPureFtpdServer
// keeps every file uploaded ("-K"): nothing may be removed.
// LockedDownPureFtpdServer takes the flags of a lock-down of one's own,
// such as "-G" (no renames) and "-r" (a file stored onto an existing name
// goes to that name with ".1", ".2", ... added).
#include <string>
#include <vector>

#include "tests/kit/fileservers/ftp_server_base.h"

class PureFtpdServer : public FtpServerBase {
 public:
  PureFtpdServer() = default;
  // False with *error when pure-ftpd cannot be started (tried on fresh ports
  // three times) or does not sign the test account in.
  bool Start(std::string *error);
  // The server's log of finished transfers (one line per STOR or RETR).
  std::string TransferLog() const { return dir_ / "transfer.log"; }

 protected:
  // `extraFlags`: flags beyond those the package ships.
  explicit PureFtpdServer(std::vector<std::string> extraFlags)
      : extraFlags_(std::move(extraFlags)) {}

 private:
  std::vector<std::string> Command() const;

  std::vector<std::string> extraFlags_;
};

class ChrootedPureFtpdServer : public PureFtpdServer {
 public:
  ChrootedPureFtpdServer() : PureFtpdServer({"-A", "-D"}) {}
};

class KeepAllPureFtpdServer : public PureFtpdServer {
 public:
  KeepAllPureFtpdServer() : PureFtpdServer({"-K"}) {}
};

class LockedDownPureFtpdServer : public PureFtpdServer {
 public:
  explicit LockedDownPureFtpdServer(std::vector<std::string> flags)
      : PureFtpdServer(std::move(flags)) {}
};
