/*
 * Writes proftpd's account files and configuration into the temporary folder, then starts it.
 * Start prepares the special folders. For the unjailed server it also puts items beside the home
 * folder. Then, on each port try, it picks a second free port for implicit TLS, rewrites the
 * configuration through WriteConfig with both ports, and starts proftpd. A try counts as started
 * only when both ports accept.
 */
#include "tests/kit/fileservers/proftpd_server.h"

#include <cstdio>
#include <sys/stat.h>

#include <fstream>

bool ProftpdServer::WriteConfig(std::string *error) {
  const std::string folder = dir_.path();
  // The password's SHA-512 crypt hash, made by openssl (no libcrypt: its
  // interceptor is missing under the address sanitizer).
  std::string hash;
  // The password reaches openssl through a file instead of the command line. The file is removed
  // once the output is read, whether or not openssl succeeded.
  const std::string secret = folder + "/password.txt";
  std::ofstream(secret) << account_.password << "\n";
  chmod(secret.c_str(), 0600);
  // A fixed salt gives the same hash for a given password on every run.
  if (FILE *pipe = popen(("openssl passwd -6 -salt quillfern -in " + secret).c_str(), "r")) {
    char line[256] = {};
    if (std::fgets(line, sizeof line, pipe)) hash = line;
    pclose(pipe);
  }
  std::remove(secret.c_str());
  while (!hash.empty() && (hash.back() == '\n' || hash.back() == '\r')) hash.pop_back();
  // Output not starting with '$', or no output at all, fails the start before any configuration is
  // written.
  if (hash.empty() || hash[0] != '$') {
    *error = "openssl passwd failed";
    return false;
  }
  // Fields are name, hash, uid, gid, an empty comment field, home and shell; /bin/false passes
  // only because the configuration sets RequireValidShell off.
  std::ofstream(folder + "/passwd") << account_.name << ":" << hash << ":" << account_.uid << ":"
                                    << account_.gid << "::" << home_ << ":/bin/false\n";
  // The group line lists the account as a member of a group whose gid matches the passwd line.
  std::ofstream(folder + "/group") << "qffiletest:x:" << account_.gid << ":" << account_.name
                                   << "\n";
  // proftpd refuses password files that others can read.
  chmod((folder + "/passwd").c_str(), 0600);
  chmod((folder + "/group").c_str(), 0600);
  const TestCertificates &c = *certificates_;
  const FakeHttpServer::Tls tls = c.ServerTls();
  std::ofstream conf(folder + "/proftpd.conf");
  // Port_ offers TLS without requiring it, while the VirtualHost on implicitPort_ requires it with
  // UseImplicitSSL and repeats the sign-in settings. The removalsRefused block covers all of
  // home_. Each later Directory block joins home_ with one folder id, so its limits hold only
  // below that folder.
  conf << "ServerType standalone\n"
          "ServerName \"Quillfern test\"\n"
          "DefaultServer on\n"
          "DefaultAddress 127.0.0.1\n"
          "SocketBindTight on\n"
          "UseIPv6 off\n"
          "Port " << port_ << "\n"
          "User " << account_.name << "\n"
          "Group " << account_.name << "\n"
          "PidFile " << folder << "/proftpd.pid\n"
          "ScoreboardFile " << folder << "/proftpd.scoreboard\n"
          "DelayTable none\n"
          "WtmpLog off\n"
          "UseReverseDNS off\n"
          "SystemLog " << folder << "/system.log\n"
          "TransferLog none\n"
          // One line per command of the sign-in class: accepted passwords
          // are "PASS 230".
          "LogFormat signin \"%m %s\"\n"
          "ExtendedLog " << folder << "/signin.log AUTH signin\n"
          "AuthOrder mod_auth_file.c\n"
          "AuthUserFile " << folder << "/passwd\n"
          "AuthGroupFile " << folder << "/group\n"
          "RequireValidShell off\n"
          << (jailed_ ? "DefaultRoot ~\n" : "")
          << (removalsRefused_ ? "<Directory " + home_ + ">\n" +
                                     (overwritesRefused_ ? "  AllowOverwrite off\n" : "") +
                                     "  <Limit DELE RMD XRMD>\n    DenyAll\n  </Limit>\n"
                                     "</Directory>\n"
                               : std::string()) <<
          "AllowOverwrite on\n"
          "Umask 022\n"
          "MaxInstances 64\n"
          "TimeoutIdle 600\n"
          "ModulePath /usr/lib/proftpd\n"
          "<IfModule !mod_tls.c>\n  LoadModule mod_tls.c\n</IfModule>\n"
          "TLSEngine on\n"
          "TLSRequired off\n"
          "TLSProtocol TLSv1.2 TLSv1.3\n"
          "TLSECCertificateFile " << tls.certificateFile << "\n"
          "TLSECCertificateKeyFile " << tls.keyFile << "\n"
          "TLSOptions NoSessionReuseRequired\n"
          "TLSLog " << folder << "/tls.log\n"
          "<Directory " << home_ << noRenameFolder() << ">\n"
          "  <Limit RNFR RNTO>\n    DenyAll\n  </Limit>\n"
          "</Directory>\n"
          "<Directory " << home_ << noRemoveFolder() << ">\n"
          "  <Limit RMD XRMD DELE>\n    DenyAll\n  </Limit>\n"
          "</Directory>\n"
          "<Directory " << home_ << incomingFolder() << ">\n"
          "  <Limit DELE RMD XRMD RNFR RNTO>\n    DenyAll\n  </Limit>\n"
          "</Directory>\n"
          "<Directory " << home_ << refusedNamesFolder() << ">\n"
          "  PathDenyFilter \"\\\\\\\\\"\n"
          "</Directory>\n"
          "<VirtualHost 127.0.0.1>\n"
          "  Port " << implicitPort_ << "\n"
          "  AuthOrder mod_auth_file.c\n"
          "  AuthUserFile " << folder << "/passwd\n"
          "  AuthGroupFile " << folder << "/group\n"
          "  RequireValidShell off\n"
          << (jailed_ ? "  DefaultRoot ~\n" : "") <<
          "  AllowOverwrite on\n"
          "  ExtendedLog " << folder << "/signin.log AUTH signin\n"
          "  TLSEngine on\n"
          "  TLSRequired on\n"
          "  TLSProtocol TLSv1.2 TLSv1.3\n"
          "  TLSECCertificateFile " << tls.certificateFile << "\n"
          "  TLSECCertificateKeyFile " << tls.keyFile << "\n"
          "  TLSOptions UseImplicitSSL NoSessionReuseRequired\n"
          // A client that waits for a greeting in the clear (the explicit
          // attempt before the implicit one) is closed after 3 s, not 300.
          "  TLSTimeoutHandshake 3\n"
          "</VirtualHost>\n";
  // The result is the stream's state after every write.
  return static_cast<bool>(conf);
}

bool ProftpdServer::Start(std::string *error) {
  // Prepare is given the four folder ids that the configuration's Directory blocks name.
  if (!Prepare({noRenameFolder(), refusedNamesFolder(), noRemoveFolder(), incomingFolder()}, error))
    return false;
  // Only without DefaultRoot can the account reach the folder above home, so only then are these
  // items needed.
  if (!jailed_) {
    // What a path from the machine's "/" could reach instead of the
    // account's own items: a "docs" folder and a file beside home().
    const std::string docs = dir_ / "docs";
    mkdir(docs.c_str(), 0755);
    std::ofstream(docs + "/beside.txt") << "beside the home folder\n";
    std::ofstream(dir_ / "above.txt") << "above the home folder\n";
    if (!GiveToAccount(docs, account_)) {
      *error = "cannot give " + docs + " to the test account";
      return false;
    }
  }
  // The key must be readable by the server's own user after it drops root.
  GiveToAccount(certificates_->ServerTls().keyFile, account_);
  return StartOnFreePorts(
      [&](std::string *why) {
        // No port at all (0 or below), or a port equal to port_, asks for another try instead of
        // failing.
        implicitPort_ = FreeLoopbackPort();
        if (implicitPort_ <= 0 || port_ == implicitPort_) return kTryAgain;
        // A configuration that cannot be written is kBroken, not kTryAgain, since a fresh port
        // would not change it.
        if (!WriteConfig(why)) return kBroken;
        // process_.Start waits on port_ only, so PortAccepts checks the implicit port as well,
        // because the virtual host can fail to listen on its own.
        return process_.Start({"/usr/sbin/proftpd", "-n", "-q", "-c", dir_ / "proftpd.conf"},
                              dir_ / "proftpd.out", port_, why) &&
                       PortAccepts(implicitPort_)
                   ? kStarted
                   : kTryAgain;
      },
      "proftpd", dir_ / "system.log", error);
}

// Before Start sets implicitPort_, this URL carries port -1.
std::string ProftpdServer::ImplicitUrl() const {
  return "ftps://127.0.0.1:" + std::to_string(implicitPort_);
}
