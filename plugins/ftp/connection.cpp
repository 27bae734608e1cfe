#include "plugins/ftp/connection.h"

#include <cstdlib>

#include "common/aerror.h"
#include "common/http/failure_text.h"
#include "common/write_log.h"
#include "plugins/frame/proxy_type.h"
#include "plugins/ftp/known_hosts.h"
#include "plugins/ftp/server_word.h"

namespace ftp {
namespace {

constexpr int kSignInTries = 3;  // performs that report CURLE_FAILED_INIT

// How long a reply to a command is waited for, in seconds; tests shorten
// it with QF_FTP_REPLY_WAIT_SECONDS (1 to 600).
long ReplyWaitSeconds() {
  constexpr long kReplyWait = 60;
  const char *text = std::getenv("QF_FTP_REPLY_WAIT_SECONDS");
  if (!text) return kReplyWait;
  const long seconds = std::atol(text);
  return seconds >= 1 && seconds <= 600 ? seconds : kReplyWait;
}

}  // namespace

Connection::Connection(const Settings &settings, ILogger *log) : settings_(settings), log_(log) {}

Connection::~Connection() { Close(); }

void Connection::ApplyTrace(CURL *handle) {
  // The command dialogue goes to the log through the common trace, which
  // leaves out PASS lines and masks credentials. On FTP it is always read:
  // it tells whether the replies answer the commands.
  if (!IsSftp(settings_)) {
    curl_easy_setopt(handle, CURLOPT_VERBOSE, 1L);
    curl_easy_setopt(handle, CURLOPT_DEBUGFUNCTION, Trace);
    curl_easy_setopt(handle, CURLOPT_DEBUGDATA, static_cast<void *>(this));
  } else if (log_) {
    curl_easy_setopt(handle, CURLOPT_VERBOSE, 1L);
    curl_easy_setopt(handle, CURLOPT_DEBUGFUNCTION, CURLLogger::DebugCallback);
    curl_easy_setopt(handle, CURLOPT_DEBUGDATA, static_cast<void *>(request_.get()));
  } else {
    curl_easy_setopt(handle, CURLOPT_VERBOSE, 0L);
  }
}

int Connection::Trace(CURL *handle, curl_infotype type, char *data, size_t size, void *self) {
  Connection *connection = static_cast<Connection *>(self);
  if (!connection) return 0;
  try {
    if (type == CURLINFO_HEADER_OUT) connection->step_.Sent(data, size);
    if (type == CURLINFO_HEADER_IN) connection->step_.Read(data, size);
  } catch (...) {
  }
  return CURLLogger::DebugCallback(handle, type, data, size, connection->request_.get());
}

void Connection::ApplySignInOptions(CURL *handle) {
  curl_easy_setopt(handle, CURLOPT_URL, Setting(settings_, "url").c_str());
  const bool sftp = IsSftp(settings_);
  if (Setting(settings_, "ssl") == "true" && !sftp) {
    // TLS on the control and data connections or no sign-in at all: the
    // password never goes out in the clear after a refused AUTH TLS. The
    // certificate and the host name are verified, against the "ca_file"
    // setting or the program's own bundle.
    curl_easy_setopt(handle, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_ALL));
    // At most TLS 1.2. A TLS 1.3 server sends its session tickets after the
    // handshake of each data connection; an upload never reads them, so
    // libcurl's close of the data connection is a reset, and the server can
    // lose the last bytes it had not read yet while still answering 226.
    curl_easy_setopt(handle, CURLOPT_SSLVERSION,
                     static_cast<long>(CURL_SSLVERSION_TLSv1_2 | CURL_SSLVERSION_MAX_TLSv1_2));
    const std::string caFile = Setting(settings_, "ca_file");
    if (caFile.empty()) {
      request_->SetCABundle();
    } else {
      curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
      curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
      curl_easy_setopt(handle, CURLOPT_CAINFO, caFile.c_str());
      curl_easy_setopt(handle, CURLOPT_CAPATH, static_cast<char *>(nullptr));
    }
  }
  if (HasSetting(settings_, "user"))
    curl_easy_setopt(handle, CURLOPT_USERNAME, Setting(settings_, "user").c_str());
  const std::string keyFile = Setting(settings_, "key_file");
  if (sftp && !keyFile.empty()) {
    curl_easy_setopt(handle, CURLOPT_SSH_AUTH_TYPES, static_cast<long>(CURLSSH_AUTH_PUBLICKEY));
    curl_easy_setopt(handle, CURLOPT_SSH_PRIVATE_KEYFILE, keyFile.c_str());
    const std::string passphrase = Setting(settings_, "passphrase");
    if (!passphrase.empty()) curl_easy_setopt(handle, CURLOPT_KEYPASSWD, passphrase.c_str());
  }
  if (sftp) {
    const std::string knownHosts = KnownHostsPath(settings_);
    curl_easy_setopt(handle, CURLOPT_SSH_KNOWNHOSTS, knownHosts.c_str());
    curl_easy_setopt(handle, CURLOPT_SSH_KEYFUNCTION, CheckHostKey);
    curl_easy_setopt(handle, CURLOPT_SSH_KEYDATA, static_cast<void *>(nullptr));
  }
  const std::string password = Setting(settings_, "pwd");
  if (!password.empty()) curl_easy_setopt(handle, CURLOPT_PASSWORD, password.c_str());

  // A proxy only for one of the four type names; anything else (also "None"
  // with a host) means no proxy, not even one from the environment.
  CURLProxy proxy;
  proxy.type = ProxyTypeFromName(Setting(settings_, "proxy_type").c_str());
  proxy.host = Setting(settings_, "proxy_host");
  proxy.port = std::atoi(Setting(settings_, "proxy_port").c_str());
  proxy.user = Setting(settings_, "proxy_user");
  proxy.password = Setting(settings_, "proxy_pwd");
  request_->SetProxy(proxy);

  if (Setting(settings_, "active") == "true") curl_easy_setopt(handle, CURLOPT_FTPPORT, "-");
  // Transfers name the item's whole path, as the commands do, instead of
  // changing folders along it: the commands run from the login folder, so a
  // CWD per path component would come back before every transfer.
  curl_easy_setopt(handle, CURLOPT_FTP_FILEMETHOD, static_cast<long>(CURLFTPMETHOD_NOCWD));
}

int Connection::Prepare() {
  step_.Restart();
  request_ = std::make_unique<CURLLogger>(log_);
  CURL *handle = request_->GetHandle();
  if (!handle) {
    request_.reset();
    return FAILED;
  }
  ApplySignInOptions(handle);
  ApplyTrace(handle);
  return SUCCESS;
}

int Connection::SignIn() {
  if (Prepare() != SUCCESS) return FAILED;
  CURL *handle = request_->GetHandle();
  curl_easy_setopt(handle, CURLOPT_NOBODY, 1L);
  CURLcode code = CURLE_FAILED_INIT;
  for (int attempt = 0; attempt < kSignInTries && code == CURLE_FAILED_INIT; ++attempt) {
    curl_easy_setopt(handle, CURLOPT_SERVER_RESPONSE_TIMEOUT, ReplyWaitSeconds());
    code = perform_.Run(handle);
  }
  curl_easy_setopt(handle, CURLOPT_NOBODY, 0L);
  long reply = 0;
  curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &reply);
  code = AsAnswered(code, reply);
  if (step_.OutOfStep()) {
    WriteLog(log_, LOG_WARNING, "[PROTOCOL  ] %s the server's replies are out of step (%s)",
             "Protocol::SignIn", step_.Misfit().c_str());
    code = kOutOfStep;
  }
  signInAnswered_ = IsServersWord(code);
  if (code == CURLE_OK) return SUCCESS;
  NoteFailureText(CurlFailureText(code, request_->FailureDetail()));  // Connect's reason
  perform_.Reset();
  request_.reset();
  if (code == CURLE_LOGIN_DENIED) return ACCESS_DENIED;
  // A refused SSH host key (it changed since it was recorded).
  if (code == CURLE_PEER_FAILED_VERIFICATION && IsSftp(settings_)) {
    NoteFailureText("host key changed");
    return ACCESS_DENIED;
  }
  if (code == CURLE_COULDNT_CONNECT) return PATH_NOT_FOUND;
  return FAILED;
}

CURLcode Connection::Run(long connectTimeout) {
  CURL *handle = Handle();
  if (!handle) return CURLE_FAILED_INIT;
  request_->ClearRefusal();  // a refused command before is no reason for this one
  if (Setting(settings_, "active") == "true") curl_easy_setopt(handle, CURLOPT_FTPPORT, "-");
  curl_easy_setopt(handle, CURLOPT_TIMEOUT, 0L);
  curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, connectTimeout);
  curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, 20L);
  curl_easy_setopt(handle, CURLOPT_SERVER_RESPONSE_TIMEOUT, ReplyWaitSeconds());
  ApplyTrace(handle);
  outOfStep_.clear();
  step_.Begin();
  const CURLcode performed = perform_.Run(handle);
  long reply = 0;
  curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &reply);
  CURLcode code = AsAnswered(performed, reply);
  moved_ = step_.Moved();
  if (!step_.OutOfStep()) return code;
  // Nothing this control connection reads is an answer any more.
  const std::string misfit = step_.Misfit();
  const bool refusalStands = code != CURLE_OK && IsServersWord(code) && step_.RefusalStands();
  WriteLog(log_, LOG_WARNING, "[PROTOCOL  ] %s the server's replies are out of step (%s): %s",
           "Protocol::Run", misfit.c_str(),
           refusalStands ? "its refusal before stands, the connection goes"
                         : "no answer, the connection goes");
  Reconnect();
  if (refusalStands) return code;
  outOfStep_ = misfit;
  return kOutOfStep;
}

void Connection::Settle() {
  if (MayOweReplies()) Reconnect();
}

void Connection::Reconnect() {
  stat_.reset();
  perform_.Reset();
  step_.Restart();
}

void Connection::Close() {
  // libcurl's cleanup of the connection cache sends QUIT on a live FTP
  // control connection (and never reconnects just to say goodbye).
  stat_.reset();
  perform_.Reset();
  request_.reset();
  step_.Restart();
}

SshStatSession *Connection::StatSession() {
  if (!stat_ && Handle()) {
    std::string error;
    stat_ = SshStatSession::Open(settings_, &error);
    statFailure_ = error;
    if (!stat_)
      WriteLog(log_, LOG_ERROR, "[PROTOCOL  ] %s stat session: %s", "Protocol::sftp_stat",
               error.c_str());
  }
  return stat_.get();
}

}  // namespace ftp
