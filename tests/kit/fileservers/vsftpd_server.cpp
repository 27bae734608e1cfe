#include "tests/kit/fileservers/vsftpd_server.h"

#include <sys/stat.h>

#include <fstream>

bool VsftpdServer::WriteConfig(std::string *error) {
  const std::string folder = dir_.path();
  const FakeHttpServer::Tls tls = certificates_->ServerTls();
  std::ofstream conf(folder + "/vsftpd.conf");
  conf << "listen=YES\n"
          "listen_ipv6=NO\n"
          "listen_address=127.0.0.1\n"
          "listen_port=" << port_ << "\n"
          "background=NO\n"
          "anonymous_enable=NO\n"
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
  if (!conf) *error = "cannot write vsftpd.conf";
  return static_cast<bool>(conf);
}

bool VsftpdServer::Start(std::string *error) {
  if (!EnsureTestAccount(&account_, error)) return false;
  chmod(dir_.path().c_str(), 0755);
  // Root's own and empty: the server's unprivileged part is locked in there.
  mkdir((dir_ / "empty").c_str(), 0755);
  home_ = dir_ / "home";
  mkdir(home_.c_str(), 0755);
  if (!GiveToAccount(home_, account_)) {
    *error = "cannot give the home folder to the test account";
    return false;
  }
  try {
    certificates_ = std::make_unique<TestCertificates>(dir_.path());
  } catch (const std::exception &e) {
    *error = e.what();
    return false;
  }
  for (int attempt = 0; attempt < 3; ++attempt) {
    port_ = FreeLoopbackPort();
    if (port_ <= 0) continue;
    if (!WriteConfig(error)) return false;
    if (process_.Start({"/usr/sbin/vsftpd", dir_ / "vsftpd.conf"}, dir_ / "vsftpd.out", port_,
                       error))
      return true;
    process_.Stop();
  }
  if (error->empty()) *error = "vsftpd did not start";
  *error += " " + FileTail(dir_ / "vsftpd.log");
  return false;
}

std::string VsftpdServer::Url(const std::string &scheme) const {
  return scheme + "://127.0.0.1:" + std::to_string(port_);
}
