// The profile items, the status reports, the installation guid and the user.
#include <chrono>
#include <thread>

#include "account/answer_readers.h"
#include "account/kv_core.h"
#include "account/kv_curl.h"
#include "account/server_error_report.h"
#include "common/aerror.h"
#include "common/write_log.h"

namespace {

// A page whose transfer fails is asked for this often, a second apart.
const int kPageTries = 3;

// Item ids are the decimal keys the server gave; anything else must not reach
// the request path.
const std::string &CheckedId(const std::string &id) {
  if (id.empty() || id.size() > 20) throw INVALID_PARAMETER;
  for (char c : id)
    if (c < '0' || c > '9') throw INVALID_PARAMETER;
  return id;
}

}  // namespace

std::deque<std::string> KvCore::GetItems() {
  std::deque<std::string> items;
  std::string url = ApiPath("items/");
  while (!url.empty()) {
    JsonObject page(static_cast<const char *>(nullptr));
    bool answered = false;
    for (int attempt = 1; attempt <= kPageTries && !answered; ++attempt) {
      if (attempt > 1) std::this_thread::sleep_for(std::chrono::seconds(1));
      answered = FetchJson(url, page);
    }
    if (!answered) throw SOCK_NETWORK_ERROR;
    const std::string next = ReadItemsPage(page, &items);
    // The next page carries the token: it may only be asked of our own server.
    if (!next.empty() && !IsOnBaseServer(next)) {
      WriteLog(log_.load(), LOG_ERROR, "[QUILLFERN ] Refused the next item page on another server : %s",
               next.c_str());
      throw ACCESS_DENIED;
    }
    url = next;
  }
  return items;
}

std::string KvCore::GetItem(std::string id) {
  JsonObject item = GetJson(ApiPath("items/" + CheckedId(id)));
  if (!item.Node().isObject()) return std::string();
  return item.ToString();
}

std::string KvCore::CreateItem(std::string guid, std::string settings) {
  JsonObject body;
  body.Set("guid", guid);
  body.Set("settings", settings);
  std::string answer;
  SendJson(ApiPath("items/"), nullptr, body, &answer);
  return answer;
}

bool KvCore::UpdateItem(std::string id, std::string guid, std::string settings) {
  JsonObject body;
  body.Set("guid", guid);
  body.Set("settings", settings);
  return SendJson(ApiPath("items/" + CheckedId(id) + "/"), "PATCH", body, nullptr);
}

bool KvCore::DeleteItem(std::string id) {
  const std::string url = ApiPath("items/" + CheckedId(id) + "/");
  KvCurl request;
  Prepare(request, url, false);
  request.SetMethod("DELETE");
  CURLResponse response = request.Perform(nullptr, nullptr);
  LogFailure("DELETE", response, url);
  return Accepted(response);
}

bool KvCore::UpdateStatus(std::string id, JsonObject &status) {
  JsonObject body;
  body.Set("device_guid", DeviceIdMember());
  body.Set("status", status);
  return SendJson(ApiPath("items/" + CheckedId(id) + "/update_status/"), nullptr, body, nullptr);
}

std::string KvCore::FetchGuid() {
  return ReadGuidAnswer(GetJson(GetBaseUrl() + "/api/v1/guid/"));
}

bool KvCore::FetchUser() {
  JsonObject answer = GetJson(GetBaseUrl() + "/api/v1/users/");
  if (!answer.IsValid() || !answer.Node().isObject()) return false;
  return StoreUser(answer);
}

KvCore::UserAnswer KvCore::CheckUser(bool report, const std::string &token) {
  try {
    const std::string url = GetBaseUrl() + "/api/v1/users/";
    KvCurl request;
    Prepare(request, url, false, token);
    CURLResponse response = request.Perform(nullptr, nullptr);
    LogFailure("GET", response, url);
    if (response.code != CURLE_OK) return UserAnswer::Unavailable;
    if (response.status < 200 || response.status > 299) {
      if (report) ShowServerError(response);
      const std::string code = ParseServerErrorHeaders(response.header.get()).code;
      const bool refused = response.status == 401 || response.status == 403 || code == "7003";
      WriteLog(log_.load(), LOG_WARNING, "[QUILLFERN ] The account query was answered %d : %s",
               static_cast<int>(response.status), refused ? "token refused" : "server unavailable");
      return refused ? UserAnswer::Refused : UserAnswer::Unavailable;
    }
    if (response.bodyLength > static_cast<uint64_t>(INT32_MAX)) return UserAnswer::Unavailable;
    const JsonObject answer(response.body ? response.body.get() : "",
                            static_cast<int>(response.bodyLength));
    if (!answer.IsValid() || !answer.Node().isObject()) return UserAnswer::Unavailable;
    if (StoreUser(answer)) return UserAnswer::Known;
    // Only an account list that names nobody speaks against the token; any
    // other 2xx body ("{}", a list of something else) is the server's trouble.
    return NamesNoAccount(answer) ? UserAnswer::Refused : UserAnswer::Unavailable;
  } catch (...) {
    // A reply that is no account list is the server's fault, not the token's.
    return UserAnswer::Unavailable;
  }
}

bool KvCore::StoreUser(const JsonObject &answer) {
  AccountInfo account;
  if (!ReadUserAnswer(answer, &account)) return false;
  std::lock_guard<std::mutex> lock(mutex_);
  account_ = account;
  return true;
}
