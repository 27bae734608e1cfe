/*
 * Runs a real apache2 with WebDAV on loopback for tests. The constructor checks that the server
 * can run, builds a temporary tree with folders owned by the server's run user, writes Digest and
 * Basic password files and a TLS certificate, then makes up to three attempts, each picking three
 * free ports, writing httpd.conf and starting the server. Start forks and execs apache2 in the
 * foreground, then polls until all three ports accept connections or the child exits. Stop sends
 * SIGTERM and reaps the child, and the destructor calls it. SharedApacheDav keeps one server per
 * process, built on first use under a mutex.
 */
#include "tests/kit/apachedav/apache_dav_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <pwd.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <vector>

#include "tests/kit/fakehttp/test_certificates.h"
#include "tests/kit/temp_dir.h"

namespace {

constexpr const char kApache[] = "/usr/sbin/apache2";
constexpr const char kModules[] = "/usr/lib/apache2/modules/";
constexpr const char kRunUser[] = "www-data";
constexpr const char kRealm[] = "Quillfern DAV";
// Each attempt takes fresh ports, because a port found free can be taken by another process before
// apache2 binds it.
constexpr int kStartTries = 3;
// A server that does not answer within this many 50 ms rounds did not start.
constexpr int kReadyRounds = 400;

// Lowercase hex, two digits per byte, high nibble first: the byte 0x3f gives "3f", so 16 MD5 bytes
// become 32 characters.
std::string Hex(const unsigned char *bytes, size_t n) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < n; ++i) {
    out += digits[bytes[i] >> 4];
    out += digits[bytes[i] & 15];
  }
  return out;
}

// Returns the raw digest bytes, not hex; *length receives the digest size, 16 for MD5 and 20 for
// SHA-1, and sets the string's length.
std::string Digest(const EVP_MD *md, const std::string &text, unsigned *length) {
  unsigned char out[EVP_MAX_MD_SIZE];
  EVP_Digest(text.data(), text.size(), out, length, md, nullptr);
  return std::string(reinterpret_cast<char *>(out), *length);
}

// EVP_EncodeBlock writes 4 characters per 3 input bytes, rounded up, plus a terminating zero that
// n leaves out. A 20-byte SHA-1 gives 4 * 7 = 28 characters in a 29-byte buffer.
std::string Base64(const std::string &bytes) {
  std::vector<unsigned char> out(4 * ((bytes.size() + 2) / 3) + 1);
  const int n = EVP_EncodeBlock(out.data(), reinterpret_cast<const unsigned char *>(bytes.data()),
                                static_cast<int>(bytes.size()));
  return std::string(reinterpret_cast<char *>(out.data()), static_cast<size_t>(n));
}

// 12 random bytes become 24 hex characters after "pw-", so each server gets its own password; it
// throws when OpenSSL's generator fails.
std::string RandomPassword() {
  unsigned char bytes[12];
  if (RAND_bytes(bytes, sizeof bytes) != 1) throw std::runtime_error("no random bytes");
  return "pw-" + Hex(bytes, sizeof bytes);
}

// The temporary stream is flushed and closed at the end of its statement, so the file is complete
// before chmod sets its mode.
void WriteText(const std::string &path, const std::string &text, mode_t mode) {
  std::ofstream(path) << text;
  chmod(path.c_str(), mode);
}

// Free loopback ports, held together so they differ, then released.
std::vector<int> FreePorts(int count) {
  std::vector<int> sockets, ports;
  for (int i = 0; i < count; ++i) {
    // The value-initialised address leaves the port at zero, so bind lets the kernel choose a
    // port, and getsockname reads back which one.
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (s < 0 || bind(s, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
        getsockname(s, reinterpret_cast<sockaddr *>(&address), &length) != 0)
      throw std::runtime_error("no free port on 127.0.0.1");
    sockets.push_back(s);
    ports.push_back(ntohs(address.sin_port));
  }
  // Closed only after every port is known, so apache2 can bind them; the constructor's retry
  // covers a port taken in between.
  for (int s : sockets) close(s);
  return ports;
}

bool Accepts(int port) {
  const int s = socket(AF_INET, SOCK_STREAM, 0);
  if (s < 0) return false;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<uint16_t>(port));
  const bool ok = connect(s, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
  close(s);
  return ok;
}

}  // namespace

// An empty string means the server can be started; otherwise the reason is returned. The
// constructor and SharedApacheDav both check it first.
std::string ApacheDavServer::CannotRun() {
  if (geteuid() != 0) return "the Apache WebDAV server needs root to start (run the tests as root)";
  if (access(kApache, X_OK) != 0)
    return "apache2 is not installed (scripts/install-deps.sh installs it)";
  return std::string();
}

ApacheDavServer::ApacheDavServer() : dir(new TempDir), password(RandomPassword()) {
  const std::string why = CannotRun();
  if (!why.empty()) throw std::runtime_error(why);
  // The run user's ids are needed to chown the served folder and the lock folder, because Apache's
  // children run as that user and write into both.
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

  // The digest file line is user:realm:hex(MD5("user:realm:password")), the form Apache's file
  // provider reads for Digest. Digest overwrites n on each call, so the same variable serves both
  // hashes.
  unsigned n = 0;
  const std::string md5 = Digest(EVP_md5(), user + ":" + kRealm + ":" + password, &n);
  const std::string ha1 = Hex(reinterpret_cast<const unsigned char *>(md5.data()), md5.size());
  WriteText(*dir / "digest.pw", user + ":" + kRealm + ":" + ha1 + "\n", 0644);
  // The Basic file stores "{SHA}" followed by the Base64 of the password's raw SHA-1, a form
  // Apache's file provider accepts.
  const std::string sha1 = Digest(EVP_sha1(), password, &n);
  WriteText(*dir / "basic.pw", user + ":{SHA}" + Base64(sha1) + "\n", 0644);

  std::string last;
  // Only the last attempt's failure reason is kept, and it goes into the exception thrown after
  // the third failure.
  for (int attempt = 0; attempt < kStartTries; ++attempt) {
    const std::vector<int> free = FreePorts(3);
    for (int i = 0; i < 3; ++i) ports[i] = free[i];
    WriteConfig();
    if (Start(&last)) return;
  }
  throw std::runtime_error("Apache did not start: " + last);
}

ApacheDavServer::~ApacheDavServer() { Stop(); }

// Every module is loaded by name from kModules. The pid file, logs, runtime dir, mutex, DAV lock
// database and TLS session cache all point into the temporary tree.
void ApacheDavServer::WriteConfig() {
  std::ostringstream c;
  const std::string d = dir->path();
  for (const char *module :
       {"mpm_event", "authn_core", "authn_file", "authz_core", "authz_user", "auth_basic",
        "auth_digest", "alias", "mime", "filter", "deflate", "dav", "dav_fs", "ssl",
        "socache_shmcb"})
    c << "LoadModule " << module << "_module " << kModules << "mod_" << module << ".so\n";
  // MaxKeepAliveRequests 0 allows unlimited requests per connection. The <If> block puts DEFLATE
  // on every PROPFIND reply, whatever its content type.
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
  // One Listen and VirtualHost per port. Only kHttps turns TLS on, and only kDigest uses Digest
  // with digest.pw; the other hosts use Basic with basic.pw.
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

// Returns true once all three ports accept. On false, *why holds the reason and no child of this
// attempt is left running: a fork failure creates none, an exited child is reaped, and a timed-out
// one is stopped.
bool ApacheDavServer::Start(std::string *why) {
  const std::string conf = dir->path() + "/httpd.conf";
  // Read before fork: if getppid in the child differs, the parent died before prctl took effect,
  // and the child gives up.
  const pid_t parent = getpid();
  const pid_t child = fork();
  if (child < 0) {
    *why = "fork failed";
    return false;
  }
  if (child == 0) {
    // Ends with the test program, even when that one crashes.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (getppid() != parent) _exit(1);
    // stdin and stdout go to /dev/null, while stderr stays the test program's.
    const int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    // "-D FOREGROUND" keeps httpd from detaching, so the forked pid stays the server's main
    // process, which kill and waitpid reach.
    execl(kApache, kApache, "-D", "FOREGROUND", "-f", conf.c_str(), "-k", "start",
          static_cast<char *>(nullptr));
    // Reached only when execl failed; _exit skips the parent's exit handlers in the child.
    _exit(127);
  }
  pid = child;
  // 400 rounds of 50 ms give the server about 20 seconds.
  for (int round = 0; round < kReadyRounds; ++round) {
    int status = 0;
    // With WNOHANG this returns pid only when the child has already exited, and reaps it; pid is
    // cleared so that Stop does nothing.
    if (waitpid(pid, &status, WNOHANG) == pid) {
      pid = -1;
      *why = "apache2 exited: " + ErrorLog();
      return false;
    }
    if (Accepts(ports[kDigest]) && Accepts(ports[kBasic]) && Accepts(ports[kHttps])) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  *why = "apache2 did not answer: " + ErrorLog();
  // Stop kills and reaps the child that never answered before the next attempt starts.
  Stop();
  return false;
}

// Does nothing when no child runs, so it can follow a failed Start and still be called by the
// destructor.
void ApacheDavServer::Stop() {
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  int status = 0;
  // waitpid is retried only when a signal interrupted it; any other error ends the loop.
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  pid = -1;
}

std::string ApacheDavServer::Url(Host host, const std::string &path) const {
  return std::string(host == kHttps ? "https" : "http") + "://127.0.0.1:" +
         std::to_string(ports[host]) + "/dav/files" + path;
}

int ApacheDavServer::Port(Host host) const { return ports[host]; }

std::string ApacheDavServer::CaFile() const { return certificates->CaFile(); }

// Keeps only the log's last 4000 bytes for failure messages; a missing log gives an empty string.
std::string ApacheDavServer::ErrorLog() const {
  std::ifstream in(dir->path() + "/error.log");
  std::stringstream text;
  text << in.rdbuf();
  const std::string all = text.str();
  return all.size() > 4000 ? all.substr(all.size() - 4000) : all;
}

// Later calls return the server built on the first successful call and leave *why untouched. If
// the constructor throws, the exception propagates, server stays empty, and the next call tries
// again.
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
