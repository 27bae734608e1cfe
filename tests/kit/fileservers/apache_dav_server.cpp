/*
 * Runs Apache httpd with mod_dav as a root-started child process for tests. The constructor
 * prepares a temporary tree holding the DAV folders, the lock folder, TLS files and password files
 * for a fixed user, a random password and one realm. It then tries up to kStartTries times to pick
 * three distinct free loopback ports, write httpd.conf and start the server. Start waits on the
 * Digest port and then checks the other two. Stop, the destructor and failed starts end the
 * process through ServerProcess.
 */
#include "tests/kit/fileservers/apache_dav_server.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "tests/kit/fakehttp/test_certificates.h"
#include "tests/kit/fileservers/server_process.h"
#include "tests/kit/fileservers/shared_server.h"
#include "tests/kit/fileservers/web_sign_in_files.h"
#include "tests/kit/temp_dir.h"

namespace {

constexpr const char kApache[] = "/usr/sbin/apache2";
constexpr const char kModules[] = "/usr/lib/apache2/modules/";
constexpr const char kRunUser[] = "www-data";
constexpr const char kRealm[] = "Quillfern DAV";
constexpr int kStartTries = 3;

}  // namespace

std::string ApacheDavServer::CannotRun() {
  // Root is checked first, so a non-root run reports that reason even when apache2 is also
  // missing.
  if (geteuid() != 0) return "the Apache WebDAV server needs root to start (run the tests as root)";
  if (access(kApache, X_OK) != 0)
    return "apache2 is not installed (scripts/install-deps.sh test installs it)";
  return std::string();
}

ApacheDavServer::ApacheDavServer()
    : dir(new TempDir), process(new ServerProcess), password(RandomTestPassword()) {
  const std::string why = CannotRun();
  if (!why.empty()) throw std::runtime_error(why);
  // The server's children run as www-data: they must reach the folder.
  chmod(dir->path().c_str(), 0755);
  folder = *dir / "dav";
  MakeFolderOf(folder, kRunUser);
  MakeFolderOf(folder + kNoDeletePath, kRunUser);
  MakeFolderOf(folder + kKeepAllPath, kRunUser);
  MakeFolderOf(*dir / "locks", kRunUser);
  mkdir((*dir / "tls").c_str(), 0755);
  certificates.reset(new TestCertificates(*dir / "tls"));
  // The private key is made readable to every user, in the same way the temporary folder is opened
  // above.
  chmod((*dir / "tls/server.key").c_str(), 0644);

  WriteServerFile(*dir / "digest.pw", HtdigestLine(user, kRealm, password), 0644);
  WriteServerFile(*dir / "basic.pw", HtpasswdShaLine(user, password), 0644);

  std::string last;
  for (int attempt = 0; attempt < kStartTries; ++attempt) {
    for (int &port : ports) port = FreeLoopbackPort();
    // A repeated port skips this attempt without writing a config, and the skip still uses up one
    // of the kStartTries tries.
    if (ports[0] == ports[1] || ports[1] == ports[2] || ports[0] == ports[2]) continue;
    WriteConfig();
    if (Start(&last)) return;
  }
  throw std::runtime_error("Apache did not start: " + last);
}

ApacheDavServer::~ApacheDavServer() { Stop(); }

void ApacheDavServer::WriteConfig() {
  std::ostringstream c;
  const std::string d = dir->path();
  for (const char *module :
       {"mpm_event", "authn_core", "authn_file", "authz_core", "authz_user", "auth_basic",
        "auth_digest", "alias", "mime", "filter", "deflate", "dav", "dav_fs", "ssl",
        "socache_shmcb"})
    c << "LoadModule " << module << "_module " << kModules << "mod_" << module << ".so\n";
  // The event MPM with a limit of 64 workers allows parallel requests. MaxKeepAliveRequests 0
  // means Apache puts no limit on requests per connection. PROPFIND answers are always deflated,
  // and other XML answers are deflated by type.
  c << "ServerRoot " << d << "\n"
    << "ServerName 127.0.0.1\n"
    << "PidFile " << d << "/httpd.pid\n"
    << "ErrorLog " << d << "/error.log\n"
    << "LogLevel warn\n"
    << "DefaultRuntimeDir " << d << "\n"
    << "Mutex file:" << d << " default\n"
    << "User " << kRunUser << "\nGroup " << kRunUser << "\n"
    << "TypesConfig /etc/mime.types\n"
    << "StartServers 1\nServerLimit 4\nThreadsPerChild 16\nMaxRequestWorkers 64\n"
    << "KeepAlive On\nMaxKeepAliveRequests 0\n"
    << "DAVLockDB " << d << "/locks/davlock\n"
    << "SSLSessionCache shmcb:" << d << "/ssl_cache(512000)\n"
    << "Alias /dav/files " << folder << "\n"
    << "<Directory " << folder << ">\n  Dav On\n"
    << "  AddOutputFilterByType DEFLATE text/xml application/xml\n"
    << "  <If \"%{REQUEST_METHOD} == 'PROPFIND'\">\n    SetOutputFilter DEFLATE\n  </If>\n"
    << "  Options None\n  AllowOverride None\n</Directory>\n";
  // The loop relies on the enum order kDigest, kBasic, kHttps matching the indices 0 to 2 of
  // ports.
  for (int host = kDigest; host <= kHttps; ++host) {
    c << "Listen 127.0.0.1:" << ports[host] << "\n"
      << "<VirtualHost 127.0.0.1:" << ports[host] << ">\n";
    if (host == kHttps)
      c << "  SSLEngine on\n  SSLCertificateFile " << d << "/tls/server.pem\n"
        << "  SSLCertificateKeyFile " << d << "/tls/server.key\n";
    c << "  <Location /dav/files>\n";
    if (host == kDigest)
      c << "    AuthType Digest\n    AuthDigestProvider file\n    AuthDigestDomain /dav/files/\n";
    else
      c << "    AuthType Basic\n    AuthBasicProvider file\n";
    // AuthMerging And combines each inner Location with the outer one, so sign-in stays required
    // there and the Limit adds the refusal on top of it.
    c << "    AuthName \"" << kRealm << "\"\n"
      << "    AuthUserFile " << d << (host == kDigest ? "/digest.pw" : "/basic.pw") << "\n"
      << "    Require valid-user\n"
      << "  </Location>\n"
      // Signed in as above, and DELETE refused to all.
      << "  <Location /dav/files" << kNoDeletePath << ">\n"
      << "    AuthMerging And\n"
      << "    <Limit DELETE>\n      Require all denied\n    </Limit>\n"
      << "  </Location>\n"
      // Signed in as above, and MOVE and DELETE refused to all.
      << "  <Location /dav/files" << kKeepAllPath << ">\n"
      << "    AuthMerging And\n"
      << "    <Limit MOVE DELETE>\n      Require all denied\n    </Limit>\n"
      << "  </Location>\n</VirtualHost>\n";
  }
  WriteServerFile(d + "/httpd.conf", c.str(), 0644);
}

bool ApacheDavServer::Start(std::string *why) {
  const std::string d = dir->path();
  // The process start is given only the Digest host's port, and its failure message is extended
  // with the error log.
  if (!process->Start({kApache, "-D", "FOREGROUND", "-f", d + "/httpd.conf", "-k", "start"},
                      d + "/apache2.out", ports[kDigest], why)) {
    *why += ErrorLog();
    return false;
  }
  // The other hosts listen once the first does: same process, same start.
  if (PortAccepts(ports[kBasic]) && PortAccepts(ports[kHttps])) return true;
  *why = "apache2 does not listen on every port: " + ErrorLog();
  // Stopping here means that a half-started server does not hold ports or the pid file when the
  // next attempt begins.
  Stop();
  return false;
}

void ApacheDavServer::Stop() { process->Stop(); }

std::string ApacheDavServer::Url(Host host, const std::string &path) const {
  return std::string(host == kHttps ? "https" : "http") + "://127.0.0.1:" +
         std::to_string(ports[host]) + "/dav/files" + path;
}

int ApacheDavServer::Port(Host host) const { return ports[host]; }

std::string ApacheDavServer::CaFile() const { return certificates->CaFile(); }

std::string ApacheDavServer::ErrorLog() const {
  // Only the tail of error.log is returned, capped at 4000 by FileTail, which keeps failure
  // messages short.
  return FileTail(dir->path() + "/error.log", 4000);
}

// The one instance per program comes from SharedServer, which reports when the server cannot run
// here.
ApacheDavServer *SharedApacheDav(std::string *why) { return SharedServer<ApacheDavServer>(why); }
