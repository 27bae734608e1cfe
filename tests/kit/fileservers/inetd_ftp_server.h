#pragma once
// Real FTP servers of the older kind that an inetd starts once per
// connection: GNU inetutils ftpd and the BSD-derived linux-ftpd, unpacked
// from their Debian packages (installing them would remove proftpd) and run
// as Debian ships them by the kit's own inetd (qf_loopback_inetd) on a free
// port of 127.0.0.1, as root. They sign the test account in through PAM
// (service "ftp") and serve from its home folder without a chroot: home()
// is a folder of this object's own inside that home, given to the account,
// and Url() holds its path from there. LIST only, no FEAT UTF8: names go as
// the bytes the disk holds. Both hand LIST's argument to ls, which splits
// it at blanks; linux-ftpd also expands a path holding "~" as a shell glob.
// Stopped (the inetd and every session) and the folder removed when the
// object goes.
#include <string>
#include <vector>

#include "tests/kit/fileservers/ftp_server_base.h"

class InetdFtpServer : public FtpServerBase {
 public:
  ~InetdFtpServer();
  // False with *error when the server cannot be started or the test account
  // cannot sign in to it.
  bool Start(std::string *error);
  // The inetd's log (each session's start and end).
  std::string LogFile() const { return dir_ / "inetd.log"; }

 protected:
  // `argv`: the server program (absolute) and its arguments; `pamFile`: the
  // PAM service file its package ships, put in place as /etc/pam.d/ftp
  // when the system has none.
  InetdFtpServer(std::string name, std::vector<std::string> argv, std::string pamFile);

 private:
  bool MakeHome(std::string *error);

  std::string name_;
  std::vector<std::string> argv_;
  std::string pamFile_;
};

// GNU inetutils ftpd 2.4 (Debian's inetutils-ftpd).
class InetutilsFtpdServer : public InetdFtpServer {
 public:
  InetutilsFtpdServer();
};

// linux-ftpd 0.17 (Debian's ftpd-ssl), without TLS ("-z nossl").
class LinuxFtpdServer : public InetdFtpServer {
 public:
  LinuxFtpdServer();
};
