#pragma once
// A real vsftpd for the ftp plug-in's tests, run as root on a free port of
// 127.0.0.1 with its configuration in a temporary folder: plain FTP with
// explicit TLS offered (AUTH TLS), LIST only (no MLSD, no MFMT; times set
// with "MDTM <time> <name>"), one account (the test account, signed in
// through the system's password check) locked into home(). It answers a
// LIST naming a folder it cannot read with that folder's own line. Stopped
// by pid when the object goes.
//
// Locked down as people do (Lockdown): with "cmds_denied=DELE,RMD"
// nothing may be removed; as an anonymous upload folder, "anonymous" signs
// in (any password) to home(), which only root may write, as the test
// account, and may store new files in the folders below it that the account
// owns, but neither overwrite, remove nor rename anything, nor make
// folders ("anon_upload_enable=YES", "anon_other_write_enable=NO"); the
// files it stores are readable by all. The account itself signs in as
// usual. Allowing three connections per address ("max_per_ip=3"), a
// fourth one from 127.0.0.1 is answered "421 There are too many
// connections from your internet address." and closed.
#include <string>

#include "tests/kit/fileservers/ftp_server_base.h"

class VsftpdServer : public FtpServerBase {
 public:
  // kNoRename: RNFR and RNTO refused (files are written straight to their names).
  // kThreeConnectionsPerAddress: at most three connections from one address.
  enum class Lockdown { kAsShipped, kNoRemoval, kAnonymousUpload, kNoRename, kThreeConnectionsPerAddress };
  explicit VsftpdServer(Lockdown lockdown = Lockdown::kAsShipped) : lockdown_(lockdown) {}
  // False with *error when vsftpd cannot be started (tried on fresh ports
  // three times).
  bool Start(std::string *error);

 private:
  bool WriteConfig(std::string *error);

  Lockdown lockdown_;
};
