/*
 * Serves the three account calls on the fake account server, each routed to Answer with its Call.
 * Answer tries, in order, a scripted whole reply, a scripted failure, the bearer check, a fixed
 * body, and finally the document built from the fields the setters fill. The mutex guards all of
 * these, since requests are answered on the server's thread while the test calls the setters.
 */
#include "tests/kit/fakeaccount/vessora_account.h"

#include <json/json.h>

namespace {

const char *PathOf(FakeVessoraAccount::Call call) {
  switch (call) {
    case FakeVessoraAccount::Call::Credentials: return "/1.0/account/credentials";
    case FakeVessoraAccount::Call::Account: return "/1.0/account";
    case FakeVessoraAccount::Call::Usage: return "/1.0/account/usage";
  }
  // Reached only for a value outside the enum.
  return "";
}

std::string Compact(const Json::Value &value) {
  Json::StreamWriterBuilder writer;
  // An empty indentation writes the JSON on a single line.
  writer["indentation"] = "";
  return Json::writeString(writer, value);
}

}  // namespace

FakeVessoraAccount::FakeVessoraAccount(FakeAccountServer &server) : server_(server) {
  for (Call call : {Call::Credentials, Call::Account, Call::Usage})
    server_.Http().Route("GET", PathOf(call),
                         [this, call](const FakeRequest &request) { return Answer(call, request); });
}

void FakeVessoraAccount::SetAccessToken(const std::string &token) {
  std::lock_guard<std::mutex> lock(mutex_);
  accessToken_ = token;
}

void FakeVessoraAccount::SetEndpoint(const std::string &storageUrl, const std::string &storeToken) {
  std::lock_guard<std::mutex> lock(mutex_);
  endpoint_ = storageUrl;
  storeToken_ = storeToken;
}

void FakeVessoraAccount::SetOwner(const std::string &first, const std::string &last,
                                  const std::string &email) {
  std::lock_guard<std::mutex> lock(mutex_);
  first_ = first;
  last_ = last;
  email_ = email;
}

void FakeVessoraAccount::SetUsage(int64_t quota, int64_t used) {
  std::lock_guard<std::mutex> lock(mutex_);
  quota_ = quota;
  used_ = used;
}

void FakeVessoraAccount::SetBody(Call call, const std::string &body) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (body.empty())
    bodies_.erase(call);
  else
    bodies_[call] = body;
}

void FakeVessoraAccount::Fail(Call call, const FakeAccountServer::Failure &failure, int times) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Replaces any failure already scripted for the same call; Reply does the same for replies.
  failures_[call] = {failure, times};
}

void FakeVessoraAccount::Reply(Call call, const FakeReply &reply, int times) {
  std::lock_guard<std::mutex> lock(mutex_);
  replies_[call] = {reply, times};
}

std::vector<FakeRequest> FakeVessoraAccount::Requests(Call call) const {
  return server_.Http().Requests("GET", PathOf(call));
}

std::string FakeVessoraAccount::Document(Call call) const {
  std::lock_guard<std::mutex> lock(mutex_);
  Json::Value document(Json::objectValue);
  switch (call) {
    case Call::Credentials:
      document["endpoint"] = endpoint_;
      document["token"] = storeToken_;
      document["expires"] = "2099-01-01T00:00:00Z";
      break;
    case Call::Account:
      document["firstname"] = first_;
      document["lastname"] = last_;
      document["email"] = email_;
      break;
    case Call::Usage:
      // Json::Int64 keeps quotas beyond the 32-bit range exact.
      document["quota"] = Json::Int64(quota_);
      document["used"] = Json::Int64(used_);
      break;
  }
  return Compact(document);
}

FakeReply FakeVessoraAccount::Answer(Call call, const FakeRequest &request) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto scripted = replies_.find(call);
    if (scripted != replies_.end()) {
      const FakeReply reply = scripted->second.first;
      // Counts down the uses left. With times 2, the first call leaves 1 and the second removes
      // the entry; a times of 0 or less still answers once.
      if (--scripted->second.second <= 0) replies_.erase(scripted);
      return reply;
    }
    auto armed = failures_.find(call);
    if (armed != failures_.end()) {
      const FakeAccountServer::Failure failure = armed->second.first;
      if (--armed->second.second <= 0) failures_.erase(armed);
      switch (failure.kind) {
        case FakeAccountServer::Failure::Drop: {
          FakeReply reply;
          reply.drop = true;
          return reply;
        }
        case FakeAccountServer::Failure::BadJson:
          return FakeReply::Json(200, "{\"endpoint\": [ not json");
        case FakeAccountServer::Failure::RefuseToken:
          return FakeReply::Json(401, "{\"error\":\"invalid_token\"}");
        case FakeAccountServer::Failure::Status:
          return FakeReply::Json(failure.status, "{\"error\":\"scripted\"}");
        case FakeAccountServer::Failure::Hold:
          // Hold falls through to the token check and the usual answer.
          break;  // not held by this service: answered as usual
      }
    }
    // The header must match exactly, scheme included.
    if (request.Header("Authorization") != "Bearer " + accessToken_)
      return FakeReply::Json(401, "{\"error\":\"invalid_token\"}");
    auto body = bodies_.find(call);
    if (body != bodies_.end()) return FakeReply::Json(200, body->second);
  }
  return FakeReply::Json(200, Document(call));
}
