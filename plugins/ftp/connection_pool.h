#pragma once
// The signed-in connections of one protocol object: a first-in first-out list
// of idle connections (as many as ever ran at once, until the pool goes),
// each lent to one operation at a time.
// A new connection signs in while the pool's mutex is held, so concurrent
// acquisitions wait for one sign-in at a time.
#include <atomic>
#include <deque>
#include <memory>
#include <mutex>

#include "plugins/ftp/connection.h"

namespace ftp {

class ConnectionPool {
 public:
  ConnectionPool(const Settings &settings, ILogger *log);
  ~ConnectionPool();

  // The oldest idle connection, or a new one signed in now (without a handle
  // when its sign-in failed); its URL set to the settings url. With
  // `sessionOnly` (work through the SFTP session alone) a new one is only
  // prepared: its handle signs in at its first transfer, if it ever has one.
  std::shared_ptr<Connection> Acquire(bool sessionOnly = false);
  // Takes a connection back after a successful operation (or one the
  // server refused); it stays idle, settled first (Connection::Settle: its
  // control connection dropped after a refusal).
  void Release(std::shared_ptr<Connection> connection);
  // Signs in one connection and, on FTP, sends the login commands "OPTS UTF8
  // ON" (unless the charset is "local") and "OPTS MLST type;unique;size;modify;".
  // 0, or the sign-in's result.
  int Login();

  // Whether the FTP server speaks UTF-8: it took "OPTS UTF8 ON" at login,
  // or (NoteUtf8) its FEAT answer lists UTF8. Its names never decide it.
  bool Utf8() const { return utf8_.load(); }
  void NoteUtf8() { utf8_ = true; }
  bool Mlst() const { return mlst_.load(); }
  const Settings &Config() const { return settings_; }

 private:
  // One login command: 0 when the server accepted it, else libcurl's code.
  int LoginCommand(const char *command);

  const Settings settings_;
  ILogger *log_;
  std::mutex mutex_;
  std::deque<std::shared_ptr<Connection>> idle_;
  std::atomic<bool> utf8_{false};
  std::atomic<bool> mlst_{false};
};

}  // namespace ftp
