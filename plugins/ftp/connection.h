#pragma once
// One signed-in connection to the server: a libcurl easy handle (a
// CURLLogger, whose trace passes the common redaction) with its own copy of
// the settings, and on SFTP the stat session beside it. Lent by the pool to
// one operation at a time.
#include <memory>
#include <string>

#include "common/http/curl_logger.h"
#include "plugins/ftp/paced_perform.h"
#include "plugins/ftp/reply_step.h"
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
  // refusal). 2 without a handle. Where an FTP reply came out of step
  // (reply_step.h) the control connection is dropped at once (the next Run
  // connects afresh) and the result is kOutOfStep, unless the refusal of a
  // command that the server read as several stands (ReplyStep::
  // RefusalStands: libcurl's result for it, its words the reason).
  CURLcode Run(long connectTimeout);
  // Whether the last Run ended out of step (its result kOutOfStep), and
  // what came out of step ("a 227 reply to RETR"; "" in step).
  bool RanOutOfStep() const { return !outOfStep_.empty(); }
  const std::string &OutOfStepText() const { return outOfStep_; }
  // Whether the last Run sent a command that changes the server or moved
  // a transfer's data (ReplyStep::Moved): running it again could do so twice.
  bool Moved() const { return moved_; }
  // Whether the last reply the control connection read was a refusal (but
  // 421) and the connection stays open: a server that did not read a line
  // as sent (reply_step.h) may still have more to say, which libcurl would
  // read as the answer to the next command.
  bool MayOweReplies() const { return step_.EndedRefused() && perform_.KeptConnection(); }
  // Drops the control connection where it MayOweReplies (the next Run
  // connects and signs in afresh): whatever more the server says is never
  // read.
  void Settle();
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
  // libcurl's DEBUGFUNCTION: the FTP dialogue to the ReplyStep, then the
  // common trace. `self` is the Connection.
  static int Trace(CURL *handle, curl_infotype type, char *data, size_t size, void *self);

  Settings settings_;
  ILogger *log_;
  std::unique_ptr<CURLLogger> request_;
  // Runs the handle's transfers and keeps its control connection between them.
  PacedPerform perform_;
  // Whether the FTP replies answer their commands.
  ReplyStep step_;
  std::string outOfStep_;  // RanOutOfStep
  bool moved_ = false;     // Moved
  std::unique_ptr<SshStatSession> stat_;
  std::string statFailure_;
  bool signInAnswered_ = true;
};

}  // namespace ftp
