#pragma once
// One signed-in connection to the server: a libcurl easy handle (a
// CURLLogger, whose trace passes the common redaction) with its own copy of
// the settings, and on SFTP the stat session beside it. Lent by the pool to
// one operation at a time.
#include <memory>
#include <string>

#include "common/http/curl_logger.h"
#include "plugins/ftp/paced_perform.h"
#include "plugins/ftp/settings.h"
#include "plugins/ftp/ssh_stat.h"

namespace ftp {

class Connection {
 public:
  Connection(const Settings &settings, ILogger *log);
  // Close.
  ~Connection();
  Connection(const Connection &) = delete;
  Connection &operator=(const Connection &) = delete;

  // Connects and signs in without a transfer: 0, 22 login refused (or an SSH
  // host key that changed), 18 host unreachable, 1 anything else (the handle
  // is then dropped). A perform that reports CURLE_FAILED_INIT is tried at
  // most three times.
  int SignIn();
  // Makes the handle with the sign-in options but does not sign in: libcurl
  // does at the handle's first transfer. For a connection whose work goes
  // through the SFTP session alone (it signs in on its own), until it is
  // lent for more. 0, or 1 when no handle could be made.
  int Prepare();
  // The easy handle; null when the sign-in failed.
  CURL *Handle() const { return request_ ? request_->GetHandle() : nullptr; }
  CURLLogger *Request() const { return request_.get(); }
  const Settings &Config() const { return settings_; }

  // One transfer with the options already set: connect time-out, the
  // low-speed rule, the wait for a reply, trace on. Its result as callers
  // read it (AsAnswered: a refusal that came as 421, 425 or 426 is no
  // refusal). 2 without a handle.
  CURLcode Run(long connectTimeout);
  // Drops the control connection (and SFTP session) of the handle, whose
  // options stay: the next Run connects and signs in afresh.
  void Reconnect();
  // Whether the last SignIn that failed got the server's word (a refused
  // login) rather than none (a busy greeting, a time-out, a cut).
  bool SignInAnswered() const { return signInAnswered_; }
  // Ends the connection: the stat session goes, and the handle's cleanup
  // sends QUIT on a live FTP control connection.
  void Close();

  // SFTP: the stat session, opened on first use; null when it cannot be,
  // StatSessionFailure() then saying why.
  SshStatSession *StatSession();
  const std::string &StatSessionFailure() const { return statFailure_; }

 private:
  void ApplySignInOptions(CURL *handle);
  void ApplyTrace(CURL *handle);

  Settings settings_;
  ILogger *log_;
  std::unique_ptr<CURLLogger> request_;
  // Runs the handle's transfers and keeps its control connection between them.
  PacedPerform perform_;
  std::unique_ptr<SshStatSession> stat_;
  std::string statFailure_;
  bool signInAnswered_ = true;
};

}  // namespace ftp
