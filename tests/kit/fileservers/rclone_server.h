#pragma once
// rclone's own servers of a local folder, started by a test as servers
// people run for their files: `rclone serve webdav` and `rclone serve sftp`
// with links followed (-L), so that a link to a folder is shown as the
// folder it leads to, with nothing to tell the two apart (SFTP realpath
// answers the path through the links). Each serves a folder of a temporary
// folder on a free port of 127.0.0.1, signs in one user with a random
// password, keeps its cache, host keys and log there, and lists what is on
// the disk at each request (no directory cache), unless made to keep its
// listings as it does when run as it ships. The server is a ServerProcess:
// its own process group, ended with the test program, stopped by pid when
// the object goes.
#include <string>
#include <vector>

#include "tests/kit/fileservers/server_process.h"
#include "tests/kit/fileservers/shared_server.h"
#include "tests/kit/temp_dir.h"

class RcloneServer {
 public:
  virtual ~RcloneServer();
  RcloneServer(const RcloneServer &) = delete;
  RcloneServer &operator=(const RcloneServer &) = delete;

  // Empty when rclone can run here; else why not.
  static std::string CannotRun();
  // "webdav", "sftp".
  const std::string &Kind() const { return kind_; }
  // "http://127.0.0.1:<port>" or "sftp://127.0.0.1:<port>".
  std::string Url() const;
  int Port() const { return port_; }
  const std::string &User() const { return user_; }
  const std::string &Password() const { return password_; }
  // The served folder on disk: a path below it is that path on the server.
  const std::string &Folder() const { return folder_; }
  // The end of rclone's log, for failure messages.
  std::string Log() const;
  void Stop();

 protected:
  // Starts `rclone serve <kind>` (three tries on free ports); throws
  // std::runtime_error with the log when it does not serve. `keepListings`:
  // rclone's own directory cache (five minutes), in which a file changed on
  // the disk keeps the size it was listed with.
  explicit RcloneServer(std::string kind, bool keepListings = false);

 private:
  std::vector<std::string> CommandLine(int port) const;

  const std::string kind_;
  const bool keepListings_;
  TempDir dir_;
  std::string folder_;
  const std::string user_ = "qfrclone";
  const std::string password_;
  ServerProcess process_;
  int port_ = 0;
};

// `rclone serve webdav -L`.
class RcloneDavServer : public RcloneServer {
 public:
  RcloneDavServer() : RcloneServer("webdav") {}
};

// `rclone serve sftp -L`, with host keys of its own made at its start.
class RcloneSftpServer : public RcloneServer {
 public:
  RcloneSftpServer() : RcloneServer("sftp") {}
};

// The same with its listings kept as rclone keeps them unless told not to:
// for minutes, a file it listed is stated (SFTP stat) with the size it had.
class RcloneListingsKeptSftpServer : public RcloneServer {
 public:
  RcloneListingsKeptSftpServer() : RcloneServer("sftp", true) {}
};

// `rclone serve webdav -L` as it ships, its listings kept for minutes.
class RcloneListingsKeptDavServer : public RcloneServer {
 public:
  RcloneListingsKeptDavServer() : RcloneServer("webdav", true) {}
};
