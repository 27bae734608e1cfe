/*
 * Writes a vsftpd configuration for the chosen Lockdown and runs vsftpd with it. Start checks that
 * the program exists and calls Prepare. For anonymous upload it gives home() to root, then makes
 * the empty secure_chroot_dir. Finally it passes StartOnFreePorts a step that writes the
 * configuration and starts the process. That step returns kBroken when the file cannot be written
 * and kTryAgain when the process does not start.
 */
#include "tests/kit/fileservers/vsftpd_server.h"

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

bool VsftpdServer::WriteConfig(std::string *error) {
  const std::string folder = dir_.path();
  // The certificate and key from certificates_ back the ssl_enable lines below.
  const FakeHttpServer::Tls tls = certificates_->ServerTls();
  std::ofstream conf(folder + "/vsftpd.conf");
  // Example: for kAnonymousUpload, the anonymous_enable=NO line is left out here, and
  // anonymous_enable=YES is written further down; every other lockdown gets NO.
  conf << "listen=YES\n"
          "listen_ipv6=NO\n"
          "listen_address=127.0.0.1\n"
          "listen_port=" << port_ << "\n"
          "background=NO\n"
          << (lockdown_ == Lockdown::kAnonymousUpload ? "" : "anonymous_enable=NO\n") <<
          "local_enable=YES\n"
          "write_enable=YES\n"
          "local_umask=022\n"
          "local_root=" << home_ << "\n"
          "chroot_local_user=YES\n"
          "allow_writeable_chroot=YES\n"
          // No PAM service of that name: PAM's "other" service checks the
          // password (vsftpd's own would also refuse the account's shell).
          "pam_service_name=quillfern-test-vsftpd\n"
          "secure_chroot_dir=" << folder << "/empty\n"
          // Neither sandbox nor namespaces: containers may not allow them.
          "seccomp_sandbox=NO\n"
          "isolate=NO\n"
          "isolate_network=NO\n"
          "pasv_enable=YES\n"
          "pasv_address=127.0.0.1\n"
          "connect_from_port_20=NO\n"
          "utf8_filesystem=YES\n"
          "vsftpd_log_file=" << folder << "/vsftpd.log\n"
          "xferlog_enable=YES\n"
          "xferlog_std_format=NO\n"
          "log_ftp_protocol=YES\n"
          "idle_session_timeout=600\n"
          "ssl_enable=YES\n"
          "rsa_cert_file=" << tls.certificateFile << "\n"
          "rsa_private_key_file=" << tls.keyFile << "\n"
          "ssl_ciphers=HIGH\n"
          "require_ssl_reuse=NO\n"
          "allow_anon_ssl=NO\n"
          "force_local_logins_ssl=NO\n"
          "force_local_data_ssl=NO\n";
  // Only one Lockdown applies, so at most one of these extra blocks is written.
  if (lockdown_ == Lockdown::kNoRemoval) conf << "cmds_denied=DELE,RMD\n";
  if (lockdown_ == Lockdown::kNoRename) conf << "cmds_denied=RNFR,RNTO\n";
  if (lockdown_ == Lockdown::kThreeConnectionsPerAddress) conf << "max_per_ip=3\n";
  // Anonymous sessions run as the test account (ftp_username) and start in home(), as the local
  // account does.
  if (lockdown_ == Lockdown::kAnonymousUpload)
    conf << "anonymous_enable=YES\n"
            "no_anon_password=YES\n"
            "ftp_username=" << account_.name << "\n"
            "anon_root=" << home_ << "\n"
            "anon_upload_enable=YES\n"
            "anon_mkdir_write_enable=NO\n"
            "anon_other_write_enable=NO\n"
            "anon_umask=022\n";
  // A failed write leaves the stream failed, so this one check covers every write above.
  if (!conf) *error = "cannot write vsftpd.conf";
  return static_cast<bool>(conf);
}

bool VsftpdServer::Start(std::string *error) {
  if (access(QF_VSFTPD_PROGRAM, X_OK) != 0) {
    *error = std::string(QF_VSFTPD_PROGRAM) + " is missing (bash scripts/install-deps.sh test)";
    return false;
  }
  if (!Prepare({}, error)) return false;
  // Anonymous sessions write only where the account owns the folder.
  if (lockdown_ == Lockdown::kAnonymousUpload && chown(home_.c_str(), 0, 0) != 0) {
    *error = "cannot give the home folder back to root";
    return false;
  }
  // Root's own and empty: the server's unprivileged part is locked in there.
  mkdir((dir_ / "empty").c_str(), 0755);
  return StartOnFreePorts(
      [&](std::string *why) {
        // The file is written inside each try, so it holds the port_ this try starts on.
        if (!WriteConfig(why)) return kBroken;
        // The process writes its output to vsftpd.out, while vsftpd's own log (vsftpd.log) is the
        // one passed on for failure messages.
        return process_.Start({QF_VSFTPD_PROGRAM, dir_ / "vsftpd.conf"}, dir_ / "vsftpd.out",
                              port_, why)
                   ? kStarted
                   : kTryAgain;
      },
      "vsftpd", dir_ / "vsftpd.log", error);
}
