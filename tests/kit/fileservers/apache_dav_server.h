#pragma once
// Apache httpd with mod_dav serving one DAV folder, for the webdav tests and
// the benchmark: started as root on free 127.0.0.1 ports with a config in a
// temporary folder (own PidFile, ErrorLog, DAVLockDB), three virtual hosts on
// the same folder, owned by the server's user:
//   Digest  http://127.0.0.1:<p1>/dav/files   Digest sign-in
//   Basic   http://127.0.0.1:<p2>/dav/files   Basic sign-in
//   Https   https://127.0.0.1:<p3>/dav/files  Basic sign-in, certificate from
//                                             TestCertificates (CaFile())
// Below every host's folder, kNoDeletePath ("/no-delete") refuses DELETE
// to everyone (403, whether the item is there or not), as a folder is
// locked down with "<Limit DELETE> Require all denied"; kKeepAllPath
// ("/keep-all") refuses MOVE and DELETE alike (403), as a folder is locked
// down with "<Limit MOVE DELETE> Require all denied": files can be put
// there, never renamed or removed.
// XML answers are gzip-compressed for clients that accept it (mod_deflate).
// The server runs as a child of the test program ("-D FOREGROUND -k start",
// a ServerProcess) and dies with it; Stop (and the destructor) end it by its
// pid.
#include <memory>
#include <string>

class ServerProcess;
class TempDir;
class TestCertificates;

class ApacheDavServer {
 public:
  enum Host { kDigest, kBasic, kHttps };
  static constexpr const char *kNoDeletePath = "/no-delete";
  static constexpr const char *kKeepAllPath = "/keep-all";

  // Writes the config and password files and starts the server; throws
  // std::runtime_error (with the end of the error log) when it does not
  // serve within the start limit.
  ApacheDavServer();
  ~ApacheDavServer();
  ApacheDavServer(const ApacheDavServer &) = delete;
  ApacheDavServer &operator=(const ApacheDavServer &) = delete;

  // Empty when this process may start the server; else why not (not root,
  // apache2 missing).
  static std::string CannotRun();

  // "http://127.0.0.1:<port>/dav/files" + path for the host.
  std::string Url(Host host, const std::string &path = "") const;
  int Port(Host host) const;
  const std::string &User() const { return user; }
  const std::string &Password() const { return password; }
  // The test CA that signed the HTTPS host's certificate (PEM).
  std::string CaFile() const;
  // The DAV folder on disk (what the URLs serve).
  const std::string &Folder() const { return folder; }
  // The error log so far, for failure messages.
  std::string ErrorLog() const;

  void Stop();

 private:
  void WriteConfig();
  bool Start(std::string *why);

  std::unique_ptr<TempDir> dir;
  std::unique_ptr<ServerProcess> process;
  std::unique_ptr<TestCertificates> certificates;
  std::string folder;
  std::string user = "qfdav";
  std::string password;
  int ports[3] = {0, 0, 0};
};

// The one server of a test program, started at first use and stopped when
// the program ends. Null with the reason in *why when it cannot run here (not
// root); throws when it should run but does not start.
ApacheDavServer *SharedApacheDav(std::string *why);
