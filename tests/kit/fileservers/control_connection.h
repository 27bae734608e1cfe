#pragma once
// A plain FTP control connection of the test kit's own, to check that a
// real server it started signs the test account in.
#include <string>

#include "tests/kit/fileservers/test_account.h"

// A control connection to 127.0.0.1:port, read one reply at a time.
class ControlConnection {
 public:
  explicit ControlConnection(int port);
  ~ControlConnection();
  ControlConnection(const ControlConnection &) = delete;
  ControlConnection &operator=(const ControlConnection &) = delete;

  bool Send(const std::string &command);
  // The whole reply (every line of a multi-line one); "" on a timeout or end.
  std::string Reply();

 private:
  std::string Line();

  int fd_;
};

// True when the server on 127.0.0.1:port signs `account` in (USER, PASS,
// 230); else false with *error naming `server` and what to look at
// (`checks`, e.g. "PAM service \"ftp\"") and the server's answer.
bool SignsInTestAccount(int port, const TestAccount &account, const std::string &server,
                        const std::string &checks, std::string *error);
