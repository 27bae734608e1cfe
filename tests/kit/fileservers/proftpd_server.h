#pragma once
// A real proftpd for the ftp plug-in's tests, run as root on free ports of
// 127.0.0.1 with its configuration in a temporary folder: plain FTP with
// explicit TLS offered (AUTH TLS) on port(), implicit TLS on implicitPort(),
// MLSD and MFMT, one account (the test account, by a password file of its
// own) locked into home(). In the folder noRenameFolder() the account may
// store and delete but not rename (RNFR and RNTO are denied); in
// refusedNamesFolder() the server refuses to store or rename to any name
// holding a backslash, as some servers do everywhere; in noRemoveFolder()
// nothing may be removed; in incomingFolder() nothing may be removed nor
// renamed, as in an "incoming" folder that takes uploads only. Stopped by
// pid when the object goes.
//
// UnjailedProftpdServer is proftpd as Debian ships it (no DefaultRoot): the
// account signs in to home(), its home folder, and absolute paths reach the
// whole machine ("MLSD /" lists the machine's "/"). Beside home() stand
// another folder and a file, in the folder above it (beside()), each named
// like an item of home()'s own tests may use.
#include <string>

#include "tests/kit/fileservers/ftp_server_base.h"

class ProftpdServer : public FtpServerBase {
 public:
  ProftpdServer() = default;
  // False with *error when proftpd cannot be started (tried on fresh ports
  // three times).
  bool Start(std::string *error);

  int implicitPort() const { return implicitPort_; }
  // The id of a folder below home() without the right to rename ("/...").
  std::string noRenameFolder() const { return "/no-rename"; }
  // The id of a folder below home() where names holding "\" are refused.
  std::string refusedNamesFolder() const { return "/refused-names"; }
  // The id of a folder below home() where nothing may be removed (RMD,
  // XRMD and DELE are denied), as in an upload-only folder.
  std::string noRemoveFolder() const { return "/no-remove"; }
  // The id of a folder below home() where nothing may be removed or
  // renamed (RMD, XRMD, DELE, RNFR and RNTO are denied): it takes uploads
  // only, each straight under its name.
  std::string incomingFolder() const { return "/incoming"; }
  // "ftps://127.0.0.1:implicitPort".
  std::string ImplicitUrl() const;
  // The log of sign-in commands, and the sign-ins the server accepted so
  // far (both ports).
  std::string SignInLog() const { return dir_ / "signin.log"; }
  int SignIns() const { return LinesHolding(SignInLog(), "PASS 230"); }

 protected:
  // `jailed` false: no DefaultRoot (see UnjailedProftpdServer);
  // `removalsRefused`: see RemovalRefusingProftpdServer; `overwritesRefused`
  // with it: see NoOverwriteProftpdServer.
  explicit ProftpdServer(bool jailed, bool removalsRefused = false, bool overwritesRefused = false)
      : jailed_(jailed), removalsRefused_(removalsRefused), overwritesRefused_(overwritesRefused) {}

 private:
  bool WriteConfig(std::string *error);

  bool jailed_ = true;
  bool removalsRefused_ = false;
  bool overwritesRefused_ = false;
  int implicitPort_ = -1;
};

class UnjailedProftpdServer : public ProftpdServer {
 public:
  UnjailedProftpdServer() : ProftpdServer(false) {}
  // The folder that holds home() (on disk; the server names it by its
  // absolute path): it also holds the folder "docs" with "beside.txt" and
  // the file "above.txt", none of which the account's own folder holds.
  std::string beside() const { return dir_.path(); }
};

// proftpd locked down as upload-only servers are: on port() nothing may be
// removed anywhere in home(), the login folder included (DELE, RMD and XRMD
// are denied over the whole tree); items may be made, stored and renamed.
class RemovalRefusingProftpdServer : public ProftpdServer {
 public:
  RemovalRefusingProftpdServer() : ProftpdServer(true, true) {}
};

// The same with "AllowOverwrite off" over home() too: a file is neither
// stored nor renamed onto a name that holds one.
class NoOverwriteProftpdServer : public ProftpdServer {
 public:
  NoOverwriteProftpdServer() : ProftpdServer(true, true, true) {}
};
