#include "plugins/ftp/connection_pool.h"

#include "common/aerror.h"

namespace ftp {

ConnectionPool::ConnectionPool(const Settings &settings, ILogger *log)
    : settings_(settings), log_(log) {}

ConnectionPool::~ConnectionPool() {
  std::lock_guard<std::mutex> lock(mutex_);
  idle_.clear();
}

std::shared_ptr<Connection> ConnectionPool::Acquire(bool sessionOnly) {
  std::lock_guard<std::mutex> lock(mutex_);
  std::shared_ptr<Connection> connection;
  if (idle_.empty()) {
    connection = std::make_shared<Connection>(settings_, log_);
    if (sessionOnly)
      connection->Prepare();
    else
      connection->SignIn();
  } else {
    connection = idle_.front();
    idle_.pop_front();
  }
  if (CURL *handle = connection->Handle())
    curl_easy_setopt(handle, CURLOPT_URL, Setting(connection->Config(), "url").c_str());
  return connection;
}

void ConnectionPool::Release(std::shared_ptr<Connection> connection) {
  if (!connection) return;
  // One whose server may still have more to say signs in afresh when next
  // used.
  connection->Settle();
  // Every connection handed back stays: the idle ones never outnumber the
  // operations that once ran at the same time, and closing one only to sign
  // in again when as many run once more would cost a sign-in per burst.
  std::lock_guard<std::mutex> lock(mutex_);
  idle_.push_back(std::move(connection));
}

int ConnectionPool::LoginCommand(const char *command) {
  std::shared_ptr<Connection> connection = Acquire();
  CURL *handle = connection->Handle();
  if (!handle) return CURLE_FAILED_INIT;
  curl_slist *list = curl_slist_append(nullptr, command);
  curl_easy_setopt(handle, CURLOPT_QUOTE, list);
  curl_easy_setopt(handle, CURLOPT_NOBODY, 1L);
  const CURLcode code = connection->Run(10);
  curl_easy_setopt(handle, CURLOPT_QUOTE, static_cast<curl_slist *>(nullptr));
  curl_easy_setopt(handle, CURLOPT_NOBODY, 0L);
  curl_slist_free_all(list);
  // A refused command leaves the connection usable (Release settles it).
  if (code == CURLE_OK || code == CURLE_QUOTE_ERROR) Release(connection);
  return code;
}

int ConnectionPool::Login() {
  {
    auto connection = std::make_shared<Connection>(settings_, log_);
    const int signedIn = connection->SignIn();
    if (signedIn != SUCCESS) return signedIn;
    Release(connection);
  }
  if (Setting(settings_, "type") != "ftp") return SUCCESS;
  // "Local charset" asks for nothing; "Force UTF-8" sends the command and
  // takes UTF-8 whatever the answer (the protocol object reads the choice).
  if (Setting(settings_, "charset") != "local") {
    const int code = LoginCommand("OPTS UTF8 ON");
    if (code == CURLE_FAILED_INIT) return FAILED;
    if (code == CURLE_OK) utf8_ = true;
  }
  if (LoginCommand("OPTS MLST type;unique;size;modify;") == CURLE_OK) mlst_ = true;
  return SUCCESS;
}

}  // namespace ftp
