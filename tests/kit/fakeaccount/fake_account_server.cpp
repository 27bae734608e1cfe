/*
 * Serves the fake account REST interface from memory. Every request under /api/v1/ goes to Answer.
 * Answer turns the method and path into a Call, uses up any failure armed for that call, then
 * checks the product header, the optional device and locale headers, the token and the JSON
 * content type. Serve then builds the reply. Setters, state readers and handlers all share one
 * mutex, and a held call waits on a condition variable tied to that same mutex.
 */
#include "tests/kit/fakeaccount/fake_account_server.h"

#include <json/json.h>

#include <algorithm>
#include <chrono>
#include <sstream>

namespace {

// Every route of this server is registered under this prefix, and "next" links are built from it.
const char kApi[] = "/api/v1/";

// No indentation, so every answer and every stored status document is one line of JSON.
std::string Compact(const Json::Value &value) {
  Json::StreamWriterBuilder writer;
  writer["indentation"] = "";
  return Json::writeString(writer, value);
}

// The reader's error text is thrown away, so callers learn only whether parsing succeeded.
bool ParseJson(const std::string &text, Json::Value &out) {
  Json::CharReaderBuilder builder;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  std::string errors;
  return reader->parse(text.data(), text.data() + text.size(), &out, &errors);
}

// The settings stay a JSON string rather than nested JSON, and the id is a JSON integer.
Json::Value ItemJson(const FakeAccountServer::Item &item) {
  Json::Value json(Json::objectValue);
  json["id"] = Json::Int64(item.id);
  json["guid"] = item.guid;
  json["settings"] = item.settings;
  return json;
}

// Allowing at most 18 digits keeps the value below 10^18, which fits int64_t, so the stoll in
// Serve cannot overflow. For example, "0001" passes, while "12a" and "" fail.
bool AllDigits(const std::string &text) {
  return !text.empty() && text.size() <= 18 &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The path pieces between "/", without empty ones at the ends.
std::vector<std::string> Pieces(const std::string &path) {
  // Empty pieces in the middle are dropped too, so "/api//v1/guid/" gives api, v1, guid. A
  // trailing slash is lost here, so Classify reads it from the raw path.
  std::vector<std::string> pieces;
  std::stringstream in(path);
  std::string piece;
  while (std::getline(in, piece, '/'))
    if (!piece.empty()) pieces.push_back(piece);
  return pieces;
}

}  // namespace

FakeAccountServer::FakeAccountServer(const std::string &product)
    : product_(product), http_(std::make_unique<FakeHttpServer>()) {
  // Every method on any path that starts with the API prefix goes to Answer.
  http_->RoutePrefix("*", kApi, [this](const FakeRequest &request) { return Answer(request); });
}

FakeAccountServer::~FakeAccountServer() {
  // A held call is released first, so the server thread is not left stuck in its wait while Stop
  // shuts the HTTP server down.
  ReleaseHeld();
  http_->Stop();
}

std::string FakeAccountServer::BaseUrl() const { return http_->Url(); }
int FakeAccountServer::Port() const { return http_->Port(); }

void FakeAccountServer::AddToken(const std::string &token) {
  std::lock_guard<std::mutex> lock(mutex_);
  tokens_.push_back(token);
}

void FakeAccountServer::AcceptAnyToken(bool any) {
  std::lock_guard<std::mutex> lock(mutex_);
  anyToken_ = any;
}

void FakeAccountServer::SetUser(const User &user) {
  std::lock_guard<std::mutex> lock(mutex_);
  user_ = user;
  hasUser_ = true;
}

void FakeAccountServer::SetNoUser() {
  std::lock_guard<std::mutex> lock(mutex_);
  hasUser_ = false;
}

void FakeAccountServer::SetGuid(const std::string &guid) {
  std::lock_guard<std::mutex> lock(mutex_);
  guid_ = guid;
}

void FakeAccountServer::RequireDeviceId(bool required) {
  std::lock_guard<std::mutex> lock(mutex_);
  requireDevice_ = required;
}

void FakeAccountServer::RequireLocale(bool required) {
  std::lock_guard<std::mutex> lock(mutex_);
  requireLocale_ = required;
}

void FakeAccountServer::SetPageSize(size_t size) {
  std::lock_guard<std::mutex> lock(mutex_);
  // The size is clamped to 1. With 0, every page would be empty while "next" kept pointing at page
  // 2.
  pageSize_ = std::max<size_t>(size, 1);
}

void FakeAccountServer::SetNextBase(const std::string &base) {
  std::lock_guard<std::mutex> lock(mutex_);
  nextBase_ = base;
}

void FakeAccountServer::SetVersionAnswer(const std::string &json) {
  std::lock_guard<std::mutex> lock(mutex_);
  versionAnswer_ = json;
}

void FakeAccountServer::SetLatestAnswer(const std::string &json) {
  std::lock_guard<std::mutex> lock(mutex_);
  latestAnswer_ = json;
}

void FakeAccountServer::SetErrorHeaders(const std::string &code, const std::string &description) {
  std::lock_guard<std::mutex> lock(mutex_);
  errorCode_ = code;
  errorDescription_ = description;
}

void FakeAccountServer::RotateListings(bool on) {
  std::lock_guard<std::mutex> lock(mutex_);
  rotateListings_ = on;
  // The first-page count restarts, so the first listing after rotation is turned on starts at the
  // first item.
  listings_ = 0;
}

void FakeAccountServer::Fail(Call call, const Failure &failure, int times, int skip) {
  std::lock_guard<std::mutex> lock(mutex_);
  // This replaces any failure already armed for this call. A times of 0 or less is never counted
  // down by TakeFailure, so that failure lasts until Heal.
  failures_[call] = Armed{failure, times, skip};
}

void FakeAccountServer::Heal(Call call) {
  std::lock_guard<std::mutex> lock(mutex_);
  failures_.erase(call);
}

void FakeAccountServer::ReleaseHeld() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    holding_ = false;
  }
  // Notifying after the lock is released lets the woken handler take the mutex at once. holding_
  // false is the predicate its wait checks.
  heldCv_.notify_all();
}

bool FakeAccountServer::Holding() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return holding_;
}

int FakeAccountServer::HeldCalls() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return heldCalls_;
}

int64_t FakeAccountServer::AddItem(const std::string &guid, const std::string &settings) {
  std::lock_guard<std::mutex> lock(mutex_);
  Item item;
  // Ids count up from 101 and are never reused, even after a delete, so a deleted id keeps
  // answering 404.
  item.id = nextId_++;
  item.guid = guid;
  item.settings = settings;
  items_.push_back(item);
  return item.id;
}

std::vector<FakeAccountServer::Item> FakeAccountServer::Items() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return items_;
}

bool FakeAccountServer::HasItem(int64_t id) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return std::any_of(items_.begin(), items_.end(), [id](const Item &i) { return i.id == id; });
}

std::vector<FakeAccountServer::StatusReport> FakeAccountServer::StatusReports() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return statuses_;
}

std::vector<FakeRequest> FakeAccountServer::Requests(Call call) const {
  std::vector<FakeRequest> chosen;
  // Recorded requests are classified again, so a request that Classify rejects appears under no
  // call.
  for (const FakeRequest &request : http_->Requests()) {
    Call kind;
    std::string id;
    if (Classify(request.method, request.path, kind, id) && kind == call) chosen.push_back(request);
  }
  return chosen;
}

bool FakeAccountServer::Classify(const std::string &method, const std::string &path, Call &call,
                                 std::string &itemId) const {
  // The pieces and the trailing slash must match exactly. ".../items/" is list or create.
  // ".../items/42" with no slash is a GET. ".../items/42/" is a PATCH or DELETE.
  // ".../items/42/update_status/" is a POST.
  const std::vector<std::string> p = Pieces(path);
  const bool slash = !path.empty() && path.back() == '/';
  if (p.size() < 3 || p[0] != "api" || p[1] != "v1") return false;
  // The comma operator sets call and yields true in one return.
  if (p.size() == 3 && p[2] == "guid" && slash && method == "GET") return call = Call::Guid, true;
  if (p.size() == 3 && p[2] == "users" && slash && method == "GET") return call = Call::User, true;
  if (p.size() == 5 && p[2] == "version" && p[3] == product_ && slash && method == "GET") {
    // Any fifth piece other than "latest" is taken as a version string, e.g.
    // ".../version/<product>/2.3.1/".
    call = p[4] == "latest" ? Call::LatestVersion : Call::Version;
    return true;
  }
  if (p.size() < 4 || p[2] != product_ || p[3] != "items") return false;
  if (p.size() == 4 && slash) {
    if (method == "GET") return call = Call::ListItems, true;
    if (method == "POST") return call = Call::CreateItem, true;
    return false;
  }
  if (!AllDigits(p[4])) return false;
  // itemId is set as soon as the piece is all digits, even when no call then matches.
  itemId = p[4];
  if (p.size() == 5 && !slash && method == "GET") return call = Call::GetItem, true;
  if (p.size() == 5 && slash && method == "PATCH") return call = Call::UpdateItem, true;
  if (p.size() == 5 && slash && method == "DELETE") return call = Call::DeleteItem, true;
  if (p.size() == 6 && p[5] == "update_status" && slash && method == "POST")
    return call = Call::UpdateStatus, true;
  return false;
}

bool FakeAccountServer::TakeFailure(Call call, Failure &failure) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto armed = failures_.find(call);
  if (armed == failures_.end()) return false;
  // Skips are used up before any failure fires. With skip 2 and times 1, calls one and two are
  // served, the third fails, and the entry is erased.
  if (armed->second.skip > 0) {
    --armed->second.skip;
    return false;
  }
  failure = armed->second.failure;
  if (armed->second.times > 0 && --armed->second.times == 0) failures_.erase(armed);
  return true;
}

bool FakeAccountServer::TokenAccepted(const FakeRequest &request) const {
  const std::string header = request.Header("Authorization");
  // The exact prefix "Token " must be followed by something, so "Token " alone or "Bearer x" is
  // refused.
  if (header.compare(0, 6, "Token ") != 0 || header.size() == 6) return false;
  return AcceptsToken(header.substr(6));
}

bool FakeAccountServer::AcceptsToken(const std::string &token) const {
  // An empty token is refused even while any token is accepted.
  if (token.empty()) return false;
  std::lock_guard<std::mutex> lock(mutex_);
  return anyToken_ || std::find(tokens_.begin(), tokens_.end(), token) != tokens_.end();
}

FakeReply FakeAccountServer::Error(int status, const std::string &detail) const {
  // The mutex is not recursive, so callers that already hold it must call ErrorLocked directly or
  // they would deadlock.
  std::lock_guard<std::mutex> lock(mutex_);
  return ErrorLocked(status, detail);
}

FakeReply FakeAccountServer::ErrorLocked(int status, const std::string &detail) const {
  Json::Value body(Json::objectValue);
  body["detail"] = detail;
  FakeReply reply = FakeReply::Json(status, Compact(body));
  // Each header is added only when its text is non-empty, so the two can be set independently.
  if (!errorCode_.empty()) reply.Header("X-Tarvok-Error-Code", errorCode_);
  if (!errorDescription_.empty()) reply.Header("X-Tarvok-Description", errorDescription_);
  return reply;
}

FakeReply FakeAccountServer::Answer(const FakeRequest &request) {
  Call call;
  std::string itemId;
  // Unknown paths get 404 before any armed failure is used up, so a scripted failure only ever
  // hits calls of its own kind.
  if (!Classify(request.method, request.path, call, itemId)) return Error(404, "Not found.");

  Failure failure;
  // The failure is taken before the header and token checks, so it fires even for a request that
  // would be refused anyway.
  if (TakeFailure(call, failure)) {
    switch (failure.kind) {
      case Failure::Drop: {
        FakeReply reply;
        reply.drop = true;
        return reply;
      }
      case Failure::BadJson:
        // Status 200 with a cut-off body, so the client has to notice the parse failure itself.
        return FakeReply::Json(200, "{\"results\": [ not json");
      case Failure::RefuseToken:
        return Error(401, "Invalid token.");
      case Failure::Status:
        return Error(failure.status, "Scripted failure.");
      case Failure::Hold: {
        std::unique_lock<std::mutex> lock(mutex_);
        holding_ = true;
        ++heldCalls_;
        // wait_for releases the mutex for up to failure.status milliseconds. The answer is made on
        // the server's thread, so no other request is answered meanwhile. holding_ is cleared
        // again in case the wait timed out.
        heldCv_.wait_for(lock, std::chrono::milliseconds(failure.status), [this] { return !holding_; });
        holding_ = false;
        break;  // then served as usual
      }
    }
  }

  // The product header is checked on every call, including those that need no token.
  if (request.Header("Tarvok-Product") != product_) return Error(400, "Unknown product.");
  bool device, locale;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    device = requireDevice_;
    locale = requireLocale_;
  }
  if (device && request.Header("Tarvok-Device-ID").empty()) return Error(400, "No device.");
  if (locale && request.Header("Tarvok-Locale").empty()) return Error(400, "No locale.");
  // The guid and both version look-ups are served without a token.
  const bool needsToken = call != Call::Guid && call != Call::Version && call != Call::LatestVersion;
  if (needsToken && !TokenAccepted(request)) return Error(401, "Invalid token.");
  const bool hasBody = call == Call::CreateItem || call == Call::UpdateItem ||
                       call == Call::UpdateStatus;
  // This is a prefix match, so "application/json; charset=utf-8" is accepted.
  if (hasBody && request.Header("Content-Type").compare(0, 16, "application/json") != 0)
    return Error(415, "Unsupported media type.");
  return Serve(call, itemId, request);
}

FakeReply FakeAccountServer::ListItems(const FakeRequest &request) const {
  const std::map<std::string, std::string> query = request.QueryParams();
  // Pages count from 1. With 100 per page and 250 items, page 3 holds items 200 to 249 with a null
  // "next", and page 4 is 404. Page 1 is served even when there are no items.
  size_t page = 1;
  if (query.count("page")) {
    if (!AllDigits(query.at("page")) || std::stoul(query.at("page")) == 0)
      return Error(404, "Invalid page.");
    page = std::stoul(query.at("page"));
  }
  std::lock_guard<std::mutex> lock(mutex_);
  const size_t first = (page - 1) * pageSize_;
  // With the mutex now held, only ErrorLocked may be used below.
  if (first > 0 && first >= items_.size()) return ErrorLocked(404, "Invalid page.");
  Json::Value body(Json::objectValue);
  body["count"] = Json::UInt64(items_.size());
  body["results"] = Json::Value(Json::arrayValue);
  size_t start = 0;
  if (rotateListings_ && !items_.empty()) {
    // Only a first page advances the rotation, so later pages continue from the same start. With
    // items a, b, c, the second listing's page 1 gives b, c, a.
    if (page == 1) ++listings_;
    start = (listings_ - 1) % items_.size();
  }
  for (size_t i = first; i < items_.size() && i < first + pageSize_; ++i)
    body["results"].append(ItemJson(items_[(start + i) % items_.size()]));
  // A configured next base replaces only the base; the path and page numbers stay this server's.
  const std::string base = nextBase_.empty() ? http_->Url() : nextBase_;
  const std::string list = base + kApi + product_ + "/items/";
  body["next"] = first + pageSize_ < items_.size()
                     ? Json::Value(list + "?page=" + std::to_string(page + 1))
                     : Json::Value(Json::nullValue);
  body["previous"] = page > 1 ? Json::Value(list + "?page=" + std::to_string(page - 1))
                              : Json::Value(Json::nullValue);
  return FakeReply::Json(200, Compact(body));
}

FakeReply FakeAccountServer::Serve(Call call, const std::string &itemId, const FakeRequest &request) {
  Json::Value body;
  const bool hasBody = call == Call::CreateItem || call == Call::UpdateItem ||
                       call == Call::UpdateStatus;
  // The body is parsed only for calls that carry one. A parse error or a non-object body gives
  // 400.
  if (hasBody && (!ParseJson(request.body, body) || !body.isObject()))
    return Error(400, "JSON parse error.");
  // The id is 0 for calls without one. AllDigits has already limited its length.
  const int64_t id = itemId.empty() ? 0 : std::stoll(itemId);

  switch (call) {
    case Call::ListItems:
      return ListItems(request);
    case Call::GetItem:
    case Call::UpdateItem:
    case Call::DeleteItem: {
      std::lock_guard<std::mutex> lock(mutex_);
      auto found = std::find_if(items_.begin(), items_.end(), [id](const Item &i) { return i.id == id; });
      if (found == items_.end()) return ErrorLocked(404, "Not found.");
      if (call == Call::GetItem) return FakeReply::Json(200, Compact(ItemJson(*found)));
      if (call == Call::DeleteItem) {
        items_.erase(found);
        return FakeReply::Text(204, "");
      }
      // A partial update: members that are missing or not strings leave the field as it was, and
      // other members are ignored.
      if (body.isMember("guid") && body["guid"].isString()) found->guid = body["guid"].asString();
      if (body.isMember("settings") && body["settings"].isString())
        found->settings = body["settings"].asString();
      return FakeReply::Json(200, Compact(ItemJson(*found)));
    }
    case Call::CreateItem: {
      if (!body["guid"].isString() || !body["settings"].isString())
        return Error(400, "guid and settings are required texts.");
      const int64_t created = AddItem(body["guid"].asString(), body["settings"].asString());
      // The reply is built from the request values and the new id, without looking the item up
      // again.
      Item item{created, body["guid"].asString(), body["settings"].asString()};
      return FakeReply::Json(201, Compact(ItemJson(item)));
    }
    case Call::UpdateStatus: {
      const Json::Value &status = body["status"];
      // The status must be an object with a string "status". It is stored as compact text, and
      // only for an existing item.
      if (!body["device_guid"].isString() || !status.isObject() || !status["status"].isString())
        return Error(400, "device_guid and status are required.");
      std::lock_guard<std::mutex> lock(mutex_);
      if (std::none_of(items_.begin(), items_.end(), [id](const Item &i) { return i.id == id; }))
        return ErrorLocked(404, "Not found.");
      statuses_.push_back(StatusReport{id, body["device_guid"].asString(), Compact(status)});
      return FakeReply::Json(200, "{\"ok\":true}");
    }
    case Call::Guid: {
      Json::Value answer(Json::objectValue);
      std::lock_guard<std::mutex> lock(mutex_);
      answer["guid"] = guid_;
      return FakeReply::Json(200, Compact(answer));
    }
    case Call::User: {
      Json::Value answer(Json::objectValue);
      answer["results"] = Json::Value(Json::arrayValue);
      std::lock_guard<std::mutex> lock(mutex_);
      if (hasUser_) {
        Json::Value user(Json::objectValue);
        user["id"] = Json::Int64(user_.id);
        user["email"] = user_.email;
        user["is_active"] = user_.is_active;
        user["date_joined"] = user_.date_joined;
        answer["results"].append(user);
      }
      // count follows hasUser_, so it is 1 or 0.
      answer["count"] = answer["results"].size();
      return FakeReply::Json(200, Compact(answer));
    }
    case Call::Version:
    case Call::LatestVersion: {
      std::lock_guard<std::mutex> lock(mutex_);
      const std::string &scripted = call == Call::Version ? versionAnswer_ : latestAnswer_;
      // A scripted body is sent as is, without checking that it is JSON.
      if (!scripted.empty()) return FakeReply::Json(200, scripted);
      const std::vector<std::string> p = Pieces(request.path);
      Json::Value answer(Json::objectValue);
      // Version echoes the version from the path. Latest defaults to 1.0.0, build 0.
      answer["version"] = call == Call::Version ? p[4] : std::string("1.0.0");
      if (call == Call::LatestVersion) answer["build"] = 0;
      answer["release_note_url"] = http_->Url("/release-notes/");
      answer["download_url"] = http_->Url("/download/");
      answer["is_beta"] = false;
      answer["force_update"] = false;
      return FakeReply::Json(200, Compact(answer));
    }
  }
  // Every listed case returns, so this is reached only for a Call value outside them.
  return Error(404, "Not found.");
}
