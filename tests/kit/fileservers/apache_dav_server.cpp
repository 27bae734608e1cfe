#include "tests/kit/fileservers/apache_dav_server.h"

#include <openssl/evp.h>
#include <openssl/rand.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <mutex>
#include <stdexcept>
#include <vector>

#include "tests/kit/fakehttp/test_certificates.h"
#include "tests/kit/fileservers/server_process.h"
#include "tests/kit/temp_dir.h"

namespace {

constexpr const char kApache[] = "/usr/sbin/apache2";
constexpr const char kModules[] = "/usr/lib/apache2/modules/";
constexpr const char kRunUser[] = "www-data";
constexpr const char kRealm[] = "Quillfern DAV";
constexpr int kStartTries = 3;

std::string Hex(const unsigned char *bytes, size_t n) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < n; ++i) {
    out += digits[bytes[i] >> 4];
    out += digits[bytes[i] & 15];
  }
  return out;
}

std::string Digest(const EVP_MD *md, const std::string &text, unsigned *length) {
  unsigned char out[EVP_MAX_MD_SIZE];
  EVP_Digest(text.data(), text.size(), out, length, md, nullptr);
  return std::string(reinterpret_cast<char *>(out), *length);
}

std::string Base64(const std::string &bytes) {
  std::vector<unsigned char> out(4 * ((bytes.size() + 2) / 3) + 1);
  const int n = EVP_EncodeBlock(out.data(), reinterpret_cast<const unsigned char *>(bytes.data()),
                                static_cast<int>(bytes.size()));
  return std::string(reinterpret_cast<char *>(out.data()), static_cast<size_t>(n));
}

std::string RandomPassword() {
  unsigned char bytes[12];
  if (RAND_bytes(bytes, sizeof bytes) != 1) throw std::runtime_error("no random bytes");
  return "pw-" + Hex(bytes, sizeof bytes);
}

void WriteText(const std::string &path, const std::string &text, mode_t mode) {
  std::ofstream(path) << text;
  chmod(path.c_str(), mode);
}

}  // namespace

std::string ApacheDavServer::CannotRun() {
  if (geteuid() != 0) return "the Apache WebDAV server needs root to start (run the tests as root)";
  if (access(kApache, X_OK) != 0)
    return "apache2 is not installed (scripts/install-deps.sh test installs it)";
  return std::string();
}

ApacheDavServer::ApacheDavServer()
    : dir(new TempDir), process(new ServerProcess), password(RandomPassword()) {
  const std::string why = CannotRun();
  if (!why.empty()) throw std::runtime_error(why);
  passwd *run = getpwnam(kRunUser);
  if (!run) throw std::runtime_error("the server's user www-data does not exist");
  // The server's children run as www-data: they must reach the folder.
  chmod(dir->path().c_str(), 0755);
  folder = *dir / "dav";
  const std::string locks = *dir / "locks";
  for (const std::string &path : {folder, locks}) {
    mkdir(path.c_str(), 0755);
    if (chown(path.c_str(), run->pw_uid, run->pw_gid) != 0)
      throw std::runtime_error("cannot give " + path + " to www-data");
  }
  mkdir((*dir / "tls").c_str(), 0755);
  certificates.reset(new TestCertificates(*dir / "tls"));
  chmod((*dir / "tls/server.key").c_str(), 0644);

  unsigned n = 0;
  const std::string md5 = Digest(EVP_md5(), user + ":" + kRealm + ":" + password, &n);
  const std::string ha1 = Hex(reinterpret_cast<const unsigned char *>(md5.data()), md5.size());
  WriteText(*dir / "digest.pw", user + ":" + kRealm + ":" + ha1 + "\n", 0644);
  const std::string sha1 = Digest(EVP_sha1(), password, &n);
  WriteText(*dir / "basic.pw", user + ":{SHA}" + Base64(sha1) + "\n", 0644);

  std::string last;
  for (int attempt = 0; attempt < kStartTries; ++attempt) {
    for (int &port : ports) port = FreeLoopbackPort();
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
    c << "    AuthName \"" << kRealm << "\"\n"
      << "    AuthUserFile " << d << (host == kDigest ? "/digest.pw" : "/basic.pw") << "\n"
      << "    Require valid-user\n"

      << "  </Location>\n</VirtualHost>\n";
  }
  WriteText(d + "/httpd.conf", c.str(), 0644);
}

bool ApacheDavServer::Start(std::string *why) {
  const std::string d = dir->path();
  if (!process->Start({kApache, "-D", "FOREGROUND", "-f", d + "/httpd.conf", "-k", "start"},
                      d + "/apache2.out", ports[kDigest], why)) {
    *why += ErrorLog();
    return false;
  }
  // The other hosts listen once the first does: same process, same start.
  if (PortAccepts(ports[kBasic]) && PortAccepts(ports[kHttps])) return true;
  *why = "apache2 does not listen on every port: " + ErrorLog();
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
  return FileTail(dir->path() + "/error.log", 4000);
}

ApacheDavServer *SharedApacheDav(std::string *why) {
  static std::mutex mutex;
  static std::unique_ptr<ApacheDavServer> server;
  std::lock_guard<std::mutex> lock(mutex);
  if (server) return server.get();
  *why = ApacheDavServer::CannotRun();
  if (!why->empty()) return nullptr;
  server.reset(new ApacheDavServer);
  return server.get();
}
