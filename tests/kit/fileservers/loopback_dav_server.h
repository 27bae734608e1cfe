#pragma once
// A web server with WebDAV started by a test: one DAV folder at
//   http://127.0.0.1:<free port>/dav/files
// with one account (user "qfdav", a random password), its configuration,
// logs and folder in a temporary folder, run as root so that it can drop to
// the www-data user. The server is a ServerProcess (its own process group,
// ended with the test program, stopped by pid by Stop and the destructor).
// NginxDavServer and LighttpdDavServer say how each server is configured.
#include <memory>
#include <string>
#include <vector>

#include "tests/kit/fileservers/server_process.h"
#include "tests/kit/fileservers/shared_server.h"
#include "tests/kit/temp_dir.h"

class LoopbackDavServer {
 public:
  virtual ~LoopbackDavServer();
  LoopbackDavServer(const LoopbackDavServer &) = delete;
  LoopbackDavServer &operator=(const LoopbackDavServer &) = delete;

  // "nginx", "lighttpd": for test names and messages.
  const std::string &Kind() const { return kind; }
  // "http://127.0.0.1:<port>/dav/files" + path.
  std::string Url(const std::string &path = "") const;
  int Port() const { return port; }
  const std::string &User() const { return user; }
  const std::string &Password() const { return password; }
  // The DAV folder on disk (what Url() serves).
  const std::string &Folder() const { return folder; }
  // The end of the server's error log, for failure messages.
  std::string ErrorLog() const;
  void Stop();

 protected:
  // Checks that the server can run here (throws std::runtime_error with
  // CannotRun's reason when not).
  LoopbackDavServer(std::string kind, const std::string &program);
  // Empty when this process may start `program` with its `module` (from the
  // Debian package `package`); else why not.
  static std::string CannotRun(const std::string &kind, const std::string &program,
                               const std::string &module, const std::string &package);
  // Writes the configuration for `port` and answers the command line.
  virtual std::vector<std::string> Configure(int port) = 0;
  // Lays out, configures and starts the server on a free port (three tries);
  // throws std::runtime_error with the error log when it does not serve.
  void Launch();

  const std::string kind;
  TempDir dir;
  std::string folder;       // the served folder, owned by www-data
  std::string errorLog;     // where Configure tells the server to log
  const std::string user = "qfdav";
  const std::string password;

 private:
  ServerProcess process;
  int port = 0;
};

// nginx with its DAV methods and the dav-ext module (PROPFIND, OPTIONS),
// Basic sign-in: master and one worker process.
class NginxDavServer : public LoopbackDavServer {
 public:
  NginxDavServer();
  static std::string CannotRun();
  // Where the worker writes a request body as it arrives, before it puts it
  // under its name whole (a body cut short never reaches the DAV folder).
  std::string BodyFolder() const { return dir / "temp/client_body"; }

 protected:
  // With only these of nginx's DAV methods ("PUT DELETE MKCOL ...").
  explicit NginxDavServer(std::string methods);

 private:
  std::vector<std::string> Configure(int port) override;
  const std::string methods;
};

// nginx set up as some installations are: PUT, DELETE and MKCOL, no MOVE or
// COPY (405).
class NginxNoMoveDavServer : public NginxDavServer {
 public:
  NginxNoMoveDavServer() : NginxDavServer("PUT DELETE MKCOL") {}
};

// nginx as an upload-only place is set up: PUT and MKCOL, no DELETE, MOVE
// or COPY (405, whether the item is there or not).
class NginxUploadOnlyDavServer : public NginxDavServer {
 public:
  NginxUploadOnlyDavServer() : NginxDavServer("PUT MKCOL") {}
};

// lighttpd with mod_webdav (properties in its SQLite file), Digest sign-in.
class LighttpdDavServer : public LoopbackDavServer {
 public:
  LighttpdDavServer();
  static std::string CannotRun();

 private:
  std::vector<std::string> Configure(int port) override;
};
