/*
 * Prepares and runs an sshd for the test account. Start makes the account and a home folder the
 * account owns. It then makes two user keys, whose public halves go into authorized_keys, and a
 * host key. Next it picks five free ports and calls Launch, which writes sshd_config with one
 * Match block per extra port and starts sshd through ServerProcess; the whole step is tried up to
 * three times. RestartWithNewHostKey stops the process, makes a new host key and launches again
 * with the same ports. Every file lives in dir_.
 */
#include "tests/kit/fileservers/sshd_server.h"

#include <sys/stat.h>

#include <fstream>
#include <set>
#include <sstream>

#include "tests/kit/fakehttp/test_certificates.h"

namespace {

std::string ReadAll(const std::string &path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

bool MakeKey(const std::string &file, const std::string &passphrase) {
  // ssh-keygen asks before it overwrites an existing key file; both halves are removed first, so
  // it runs without a prompt.
  std::remove(file.c_str());
  std::remove((file + ".pub").c_str());
  return RunQuietly({"ssh-keygen", "-q", "-t", "ed25519", "-N", passphrase, "-C", "quillfern-test",
                     "-f", file});
}

}  // namespace

bool SshdServer::MakeHostKey(std::string *error) {
  ++hostKeys_;
  if (!MakeKey(dir_ / "host_key", "")) {
    *error = "ssh-keygen failed for the host key";
    return false;
  }
  return true;
}

bool SshdServer::Launch(std::string *error) {
  const std::string folder = dir_.path();
  // Written again at each launch, so it always holds the current ports.
  std::ofstream conf(folder + "/sshd_config");
  conf << "Port " << port_ << "\n"
       << "Port " << brokenSftpPort_ << "\n"
       << "Port " << noRenamePort_ << "\n"
       << "Port " << noRemovePort_ << "\n"
       << "Port " << incomingPort_ << "\n"
       << "ListenAddress 127.0.0.1\n"
       << "HostKey " << folder << "/host_key\n"
       << "PidFile " << folder << "/sshd.pid\n"
       << "AuthorizedKeysFile " << folder << "/authorized_keys\n"
       << "StrictModes no\n"
       << "UsePAM no\n"
       << "PasswordAuthentication yes\n"
       << "KbdInteractiveAuthentication no\n"
       << "PubkeyAuthentication yes\n"
       << "PermitRootLogin no\n"
       << "AllowUsers " << account_.name << "\n"
       << "MaxStartups 100\n"
       << "MaxSessions 100\n"
       // INFO: each accepted sign-in is a line of the log.
       << "LogLevel INFO\n"
       << "Subsystem sftp internal-sftp -d " << home_ << "\n"
       << "ForceCommand internal-sftp -d " << home_ << "\n"
       // The second port runs a program that speaks no SFTP.
       << "Match LocalPort " << brokenSftpPort_ << "\n"
       << "  ForceCommand /bin/false\n"
       << "Match LocalPort " << noRenamePort_ << "\n"
       << "  ForceCommand internal-sftp -d " << home_ << " -P rename,posix-rename\n"
       << "Match LocalPort " << noRemovePort_ << "\n"
       << "  ForceCommand internal-sftp -d " << home_ << " -P remove,rmdir\n"
       << "Match LocalPort " << incomingPort_ << "\n"
       << "  ForceCommand internal-sftp -d " << home_ << " -P remove,rmdir,rename,posix-rename\n";
  conf.close();
  // -D keeps sshd in the foreground, so the pid ServerProcess holds is the daemon itself; -e sends
  // its log to stderr, which goes into sshd.log.
  std::vector<std::string> argv = {"/usr/sbin/sshd", "-D", "-e", "-f", folder + "/sshd_config"};
  // Example: with the entry "A=1", argv becomes "/usr/bin/env A=1 /usr/sbin/sshd -D -e -f ...",
  // because env is inserted in front after the entries.
  if (!environment.empty()) {
    argv.insert(argv.begin(), environment.begin(), environment.end());
    argv.insert(argv.begin(), "/usr/bin/env");
  }
  // This waits only on port_; Start probes the other four ports afterwards.
  return process_.Start(argv, folder + "/sshd.log", port_, error);
}

bool SshdServer::Start(std::string *error) {
  if (!EnsureTestAccount(&account_, error)) return false;
  mkdir("/run/sshd", 0755);
  // Lets the account's sessions pass through the temporary folder to home(), which lies inside it.
  chmod(dir_.path().c_str(), 0755);
  home_ = dir_ / "home";
  mkdir(home_.c_str(), 0755);
  if (!GiveToAccount(home_, account_)) {
    *error = "cannot give the home folder to the test account";
    return false;
  }
  keyFile_ = dir_ / "user_key";
  protectedKeyFile_ = dir_ / "user_key_protected";
  if (!MakeKey(keyFile_, "") || !MakeKey(protectedKeyFile_, passphrase_)) {
    *error = "ssh-keygen failed for the user keys";
    return false;
  }
  // Both public keys go into the one file, so either key signs in.
  std::ofstream(dir_ / "authorized_keys")
      << ReadAll(keyFile_ + ".pub") << ReadAll(protectedKeyFile_ + ".pub");
  if (!MakeHostKey(error)) return false;
  for (int attempt = 0; attempt < 3; ++attempt) {
    std::set<int> ports;
    // Each of the five ports is drawn separately, so two draws may return the same port.
    for (int *port : {&port_, &brokenSftpPort_, &noRenamePort_, &noRemovePort_, &incomingPort_}) {
      *port = FreeLoopbackPort();
      ports.insert(*port);
    }
    // A set of five means no two draws were equal, and a positive smallest member rules out a -1
    // from FreeLoopbackPort. If another program took one of the four extra ports, that attempt is
    // stopped and a new set is drawn.
    if (ports.size() == 5 && *ports.begin() > 0 && Launch(error) && PortAccepts(brokenSftpPort_) &&
        PortAccepts(noRenamePort_) && PortAccepts(noRemovePort_) && PortAccepts(incomingPort_))
      return true;
    process_.Stop();
  }
  return false;
}

bool SshdServer::RestartWithNewHostKey(std::string *error) {
  process_.Stop();
  // The ports stay the same, so a client that saved the old host key sees a changed key at the
  // same address.
  return MakeHostKey(error) && Launch(error);
}

std::string SshdServer::Url() const { return "sftp://127.0.0.1:" + std::to_string(port_); }
