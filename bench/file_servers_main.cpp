// qfbenchservers: the benchmark's network round needs real file servers on
// loopback. This starts the test kit's proftpd (FTP with explicit TLS),
// OpenSSH sshd (SFTP) and Apache httpd with mod_dav (WebDAV) as root on free
// ports of 127.0.0.1, writes what a client needs to reach them (and where
// proftpd and sshd log their sign-ins) into DIR/servers.env (shell
// assignments), and keeps them running until its standard input closes;
// then they are stopped and their folders removed.
// Given the storage URL of a Swift store (scripts/swift-test-server.sh), it
// also runs the test kit's fake account server with the vessora account
// service, which hands that store to the vessora plug-in.
//
//   qfbenchservers DIR [SWIFT_STORAGE_URL]
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>

#include "tests/kit/fakeaccount/vessora_account.h"
#include "tests/kit/fileservers/apache_dav_server.h"
#include "tests/kit/fileservers/proftpd_server.h"
#include "tests/kit/fileservers/sshd_server.h"

namespace {

// What qfbench signs in to the vessora account service with.
const char kAccessToken[] = "bench-access-token";

// A value in single quotes for the shell.
std::string Quoted(const std::string &text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'')
      out += "'\\''";
    else
      out += c;
  }
  return out + "'";
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 2 && argc != 3) {
    std::fprintf(stderr, "usage: qfbenchservers DIR [SWIFT_STORAGE_URL]\n");
    return 2;
  }
  if (geteuid() != 0) {
    std::fprintf(stderr, "qfbenchservers: the servers are started as root only\n");
    return 2;
  }
  ProftpdServer ftp;
  SshdServer ssh;
  std::string error;
  if (!ftp.Start(&error) || !ssh.Start(&error)) {
    std::fprintf(stderr, "qfbenchservers: %s\n", error.c_str());
    return 1;
  }
  std::unique_ptr<ApacheDavServer> dav;
  try {
    dav.reset(new ApacheDavServer);
  } catch (const std::exception &e) {
    std::fprintf(stderr, "qfbenchservers: %s\n", e.what());
    return 1;
  }
  // The vessora account service (any token opens the test store).
  std::unique_ptr<FakeAccountServer> account;
  std::unique_ptr<FakeVessoraAccount> vessora;
  if (argc == 3) {
    account.reset(new FakeAccountServer);
    vessora.reset(new FakeVessoraAccount(*account));
    vessora->SetAccessToken(kAccessToken);
    vessora->SetEndpoint(argv[2], "bench-store-token");
  }
  const std::string dir = argv[1];
  const std::string env = dir + "/servers.env";
  {
    std::ofstream out(env + ".part");
    out << "FTP_PORT=" << ftp.port() << "\n"
        << "FTP_HOME=" << Quoted(ftp.home()) << "\n"
        << "FTP_CA=" << Quoted(ftp.caFile()) << "\n"
        << "FTP_LOG=" << Quoted(ftp.SignInLog()) << "\n"
        << "SSH_PORT=" << ssh.port() << "\n"
        << "SSH_HOME=" << Quoted(ssh.home()) << "\n"
        << "SSH_LOG=" << Quoted(ssh.LogFile()) << "\n"
        << "ACCOUNT=" << Quoted(ftp.account().name) << "\n"
        << "PASSWORD=" << Quoted(ftp.account().password) << "\n"
        << "DAV_URL=" << Quoted(dav->Url(ApacheDavServer::kDigest)) << "\n"
        << "DAV_BASIC_URL=" << Quoted(dav->Url(ApacheDavServer::kBasic)) << "\n"
        << "DAV_FOLDER=" << Quoted(dav->Folder()) << "\n"
        << "DAV_USER=" << Quoted(dav->User()) << "\n"
        << "DAV_PASSWORD=" << Quoted(dav->Password()) << "\n";
    if (vessora)
      out << "VESSORA_ACCOUNT_URL=" << Quoted(account->BaseUrl()) << "\n"
          << "VESSORA_ACCESS_TOKEN=" << Quoted(kAccessToken) << "\n";
    if (!out) {
      std::fprintf(stderr, "qfbenchservers: cannot write %s\n", env.c_str());
      return 1;
    }
  }
  // Appears whole: the script waits for the file.
  std::rename((env + ".part").c_str(), env.c_str());
  char buffer[256];
  while (read(STDIN_FILENO, buffer, sizeof buffer) > 0) {
  }
  std::remove(env.c_str());
  return 0;
}
