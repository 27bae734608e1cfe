#pragma once
// What the ftp and sftp tests share: sign-in documents as the credential
// form fills them, the real servers (started once per test program), and
// protocol objects of the plug-in's code made directly.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "contract/protocol.h"
#include "tests/kit/conformance/plugin_conformance.h"
#include "tests/kit/fileservers/inetd_ftp_server.h"
#include "tests/kit/fileservers/proftpd_server.h"
#include "tests/kit/fileservers/pure_ftpd_server.h"
#include "tests/kit/fileservers/sshd_server.h"
#include "tests/kit/fileservers/vsftpd_server.h"

// The ftp build's sign-in fields filled in (anonymous false).
std::string FtpAuth(const std::string &url, const std::string &user, const std::string &password);
// The ftp build's sign-in fields filled in for an anonymous sign-in.
std::string FtpAnonymousAuth(const std::string &url);
// The sftp build's sign-in fields filled in; mountPoint "System root" or "User home".
std::string SftpAuth(const std::string &url, const std::string &user, const std::string &password,
                     const std::string &keyFile = "", const std::string &passphrase = "",
                     const std::string &mountPoint = "System root");
// The option fields as the host hands them to SetOpt("option_fields", ...).
std::string OptionFields(const std::string &charset, bool useServerTime);

// The servers of this test program, started on first use; null with a
// failure recorded when one does not start (skipped when not root: the
// caller checks RunningAsRoot first).
bool RunningAsRoot();
ProftpdServer *SharedProftpd();
// proftpd as Debian ships it: the account is not jailed in its home folder.
UnjailedProftpdServer *SharedUnjailedProftpd();
SshdServer *SharedSshd();
VsftpdServer *SharedVsftpd();
InetutilsFtpdServer *SharedInetutilsFtpd();
LinuxFtpdServer *SharedLinuxFtpd();
// pure-ftpd as Debian ships it, and chrooted with dot files shown.
PureFtpdServer *SharedPureFtpd();
ChrootedPureFtpdServer *SharedChrootedPureFtpd();
// One of the FTP servers above by the name tests pass as a parameter:
// "inetutils", "linux-ftpd", "vsftpd", "proftpd", "proftpd-unjailed",
// "pure-ftpd" or "pure-ftpd-chrooted";
// null otherwise.
FtpServerBase *SharedFtpServerNamed(const std::string &name);
// A GoogleTest name for such a parameter: its letters and digits.
std::string ServerParamName(const ::testing::TestParamInfo<const char *> &info);

// One shared server as a test signs in to it: its account, the folder on
// disk that ids start from, and the filled sign-in fields (sshd in system
// root mode at that folder; `sshdPort` another of its ports, 0 the usual).
// False, with a failure recorded, when the server does not start.
struct SharedSide {
  TestAccount account;
  std::string home;
  std::string auth;
};
bool SignInSide(bool sftp, SharedSide *side, int sshdPort = 0);

// lib<name>.so beside the program (QF_BIN_DIR).
std::string PluginPath(const std::string &name);

// The conformance suite's options for libftp.so on a writable server root
// "/", without the sign-in (authJson) and options of a server.
ConformanceOptions FtpConformanceOptions(const char *name);
// The same signed in to `server` (plain FTP) when it started.
ConformanceOptions FtpConformanceOptions(const char *name, FtpServerBase *server);

struct ProtocolReleaser {
  void operator()(IProtocol_V2 *p) const {
    if (p) p->Release();
  }
};
using ProtocolHolder = std::unique_ptr<IProtocol_V2, ProtocolReleaser>;

// One folder's listing through GetFileList: its result, the names handed
// on ("." and ".." never are) and the reason (extra text).
struct Listed {
  int result = -1;
  std::vector<std::string> names;
  std::string reason;
};
Listed List(IProtocol_V2 *o, const std::string &folder);

// A protocol object of the ftp (sftp = false) or sftp build, made directly.
ProtocolHolder NewFtpObject(bool sftpBuild, IProtocolManager *manager = nullptr);
