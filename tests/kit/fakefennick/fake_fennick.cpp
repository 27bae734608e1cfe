/*
 * Fakes a file service for tests on three HTTPS servers that share one certificate set: the API
 * server, a content server and a server on another host name. Every request on any of them passes
 * through Dispatch, which may expire the provider's tokens, then returns a scripted reply if one
 * matches, then checks sign-in, and finally lets Answer route by method and path while mutex_ is
 * held. Items live in items_ keyed by id, and counter_ feeds both new ids and the times and Date
 * headers derived from it. Uploads take two steps: StartUpload records a Session and returns its
 * URL, and a PUT to that URL runs FinishUpload, which stores the body. Changes reports the ids
 * held in feed_, and the store and every edit call Touch.
 */
#include "tests/kit/fakefennick/fake_fennick.h"

#include <json/json.h>
#include <stdlib.h>

#include <algorithm>
#include <cctype>
#include <ctime>

#include "tests/kit/fakehttp/reply_scripts.h"
#include "tests/kit/fakehttp/test_certificates.h"
#include "tests/kit/fakeprovider/fake_oauth_provider.h"
#include "tests/kit/fakeprovider/provider_text.h"

namespace {

// Answer cuts item ids out of paths with sizeof these arrays, which counts the closing NUL and so
// also skips the "/" after the prefix.
const char kFiles[] = "/drive/v2/files";
const char kUpload[] = "/upload/drive/v2/files";
const char kSessions[] = "/upload/drive/v2/sessions/";

// The body is {"error":{"code":status,"message":message}}, sent with that same status.
FakeReply Error(int status, const std::string &message) {
  Json::Value body(Json::objectValue);
  body["error"]["code"] = status;
  body["error"]["message"] = message;
  return JsonReply(status, body);
}

// The one parent id a body's "parents" [{"id"}] names; "" when not exactly one.
std::string OneParent(const Json::Value &body) {
  // A missing or non-array "parents", two or more parents, or a non-string id all give "", which
  // no item has, so callers treat it as an unknown parent.
  const Json::Value &parents = body["parents"];
  if (!parents.isArray() || parents.size() != 1 || !parents[0]["id"].isString()) return "";
  return parents[0]["id"].asString();
}

}  // namespace

// http_ and content_ pass bare=false and need the current bearer, while other_ passes bare=true
// and refuses one. The root has no parents, so it is never anyone's child, and List skips it by
// id.
FakeFennick::FakeFennick(FakeOAuthProvider &provider)
    : provider_(provider), certificates_(std::make_unique<TestCertificates>(certFolder_.path())) {
  const FakeHttpServer::Tls tls = certificates_->ServerTls();
  http_ = std::make_unique<FakeHttpServer>(tls);
  content_ = std::make_unique<FakeHttpServer>(tls);
  other_ = std::make_unique<FakeHttpServer>(&tls, FakeHttpServer::kOtherHost);
  http_->RoutePrefix("*", "/", [this](const FakeRequest &r) { return Dispatch(r, false); });
  content_->RoutePrefix("*", "/", [this](const FakeRequest &r) { return Dispatch(r, false); });
  other_->RoutePrefix("*", "/", [this](const FakeRequest &r) { return Dispatch(r, true); });
  std::lock_guard<std::mutex> lock(mutex_);
  Item root;
  root.id = rootId_ = "root-" + NewId();
  root.mimeType = kFolderType;
  root.created = root.modified = Now();
  items_[root.id] = root;
}

// The servers are stopped in the body, which runs before members are destroyed, so no handler is
// still running while items_ and the servers are torn down.
FakeFennick::~FakeFennick() {
  http_->Stop();
  content_->Stop();
  other_->Stop();
}

// Only the API server's URL is given; the other servers are reached through URLs in replies
// (downloadUrl, nextLink, the session Location), chosen by SetHost.
std::string FakeFennick::EndpointsSetting() const {
  Json::Value setting(Json::objectValue);
  setting["fennick.api"] = http_->Url();
  setting["ca_file"] = certificates_->CaFile();
  return JsonText(setting);
}

// The third argument of setenv replaces any value already set.
void FakeFennick::Apply() const { setenv("QF_CLOUD_ENDPOINTS", EndpointsSetting().c_str(), 1); }

// Each call advances counter_, so ids never repeat; callers hold mutex_.
std::string FakeFennick::NewId() {
  return FakeItemId("f", ++counter_, '_', 10, "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ");
}

// Reads counter_ without advancing it, so a time follows the id made just before it.
std::string FakeFennick::Now() { return FakeTimeText(counter_); }

std::string FakeFennick::ItemJson(const Item &item) const {
  Json::Value v(Json::objectValue);
  v["kind"] = "drive#file";
  v["id"] = item.id;
  v["title"] = item.title;
  v["mimeType"] = item.mimeType;
  v["createdDate"] = item.created;
  v["modifiedDate"] = item.modified;
  v["alternateLink"] = http_->Url("/open?id=" + item.id);
  v["version"] = "1";
  v["shared"] = item.sharedWithMe;
  v["userPermission"]["role"] = item.role;
  v["parents"] = Json::Value(Json::arrayValue);
  for (const auto &p : item.parents) {
    Json::Value parent(Json::objectValue);
    parent["id"] = p;
    v["parents"].append(parent);
  }
  // Types with this prefix, folders excepted, have no byte content: they get neither fileSize nor
  // downloadUrl, and Content answers them with 403.
  const bool native = StartsWith(item.mimeType, "application/vnd.fennick-apps.") && item.mimeType != kFolderType;
  if (item.mimeType != kFolderType && !native) {
    v["fileSize"] = std::to_string(item.content.size());
    // The host comes from Server(Named::Download), which is the API server unless SetHost chose
    // another.
    v["downloadUrl"] = Server(Named::Download).Url(std::string(kFiles) + "/" + item.id + "?alt=media");
  }
  return JsonText(v);
}

// An empty created takes Now, and an empty modified copies created, so a test may preset either
// time or both.
std::string FakeFennick::AddItem(Item item) {
  std::lock_guard<std::mutex> lock(mutex_);
  item.id = NewId();
  if (item.created.empty()) item.created = Now();
  if (item.modified.empty()) item.modified = item.created;
  items_[item.id] = item;
  Touch(item.id);
  return item.id;
}

std::string FakeFennick::AddFolder(const std::string &parent, const std::string &title) {
  Item item;
  item.title = title;
  item.mimeType = kFolderType;
  item.parents = {parent};
  return AddItem(item);
}

std::string FakeFennick::AddFile(const std::string &parent, const std::string &title,
                                 const std::string &content) {
  Item item;
  item.title = title;
  item.mimeType = "application/octet-stream";
  item.parents = {parent};
  item.content = content;
  return AddItem(item);
}

// out may be null, which only asks whether the id exists (trashed items included).
bool FakeFennick::Find(const std::string &id, Item *out) const {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto found = items_.find(id);
  if (found == items_.end()) return false;
  if (out) *out = found->second;
  return true;
}

// Titles may repeat; the first match in items_ order wins, which is the smallest id as a string.
bool FakeFennick::Child(const std::string &parent, const std::string &title, Item *out) const {
  for (const auto &item : Children(parent))
    if (item.title == title) {
      if (out) *out = item;
      return true;
    }
  return false;
}

// Takes mutex_ itself, so Child must not hold it; trashed items are left out.
std::vector<FakeFennick::Item> FakeFennick::Children(const std::string &parent) const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<Item> out;
  for (const auto &kv : items_)
    if (!kv.second.trashed &&
        std::find(kv.second.parents.begin(), kv.second.parents.end(), parent) != kv.second.parents.end())
      out.push_back(kv.second);
  return out;
}

FakeReply FakeFennick::Normal() { return ReplyScripts::PassThrough(); }

void FakeFennick::Script(const std::string &method, const std::string &prefix,
                         std::vector<FakeReply> replies) {
  scripts_.Add(method, prefix, std::move(replies));
}

void FakeFennick::ClearScripts() { scripts_.Clear(); }

// 0 removes the cap, and List then keeps the client's maxResults.
void FakeFennick::SetPageSize(size_t items) {
  std::lock_guard<std::mutex> lock(mutex_);
  pageSize_ = items;
}

void FakeFennick::SetIgnoreRange(bool ignore) {
  std::lock_guard<std::mutex> lock(mutex_);
  ignoreRange_ = ignore;
}

// Normal sends "Location", LowerCase sends "location", and any other mode sends no header, so the
// client cannot find the session.
void FakeFennick::SetLocation(Location mode) {
  std::lock_guard<std::mutex> lock(mutex_);
  location_ = mode;
}

void FakeFennick::SetHost(Named address, Host host) {
  std::lock_guard<std::mutex> lock(mutex_);
  hosts_[address] = host;
}

// Reads hosts_ without locking, so each caller already holds mutex_; unnamed entries fall back to
// the API server.
const FakeHttpServer &FakeFennick::Server(Named address) const {
  const auto found = hosts_.find(address);
  const Host host = found == hosts_.end() ? Host::Api : found->second;
  return host == Host::Content ? *content_ : host == Host::OtherHost ? *other_ : *http_;
}

// Applies to the next `times` finished uploads whose title equals `title`.
void FakeFennick::StoreAndCutReply(const std::string &title, ReplyCut how, int times) {
  std::lock_guard<std::mutex> lock(mutex_);
  cuts_.push_back({title, how, times});
}

// Once a request with index at or above requestIndex arrives, the provider's tokens are expired a
// single time; -1 turns this off.
void FakeFennick::ExpireTokensAt(int requestIndex) {
  std::lock_guard<std::mutex> lock(mutex_);
  expireAt_ = requestIndex;
}

// Every session id of a title starts with this path, so a test can script replies for one file's
// upload by prefix: "a b.txt" gives ".../sessions/s-a_b.txt-".
std::string FakeFennick::SessionPrefix(const std::string &title) {
  // Letters, digits, "." and "-" of the title; "_" for every other byte.
  std::string word;
  for (unsigned char c : title) word += std::isalnum(c) || c == '.' || c == '-' ? static_cast<char>(c) : '_';
  return std::string(kSessions) + "s-" + word + "-";
}

// The same value that startPageToken returns: the position just past every change recorded so far.
int64_t FakeFennick::FeedPosition() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return static_cast<int64_t>(feed_.size()) + 1;
}

// Expiry comes before the sign-in check, so the request that triggers it already gets 401 unless a
// script answers it. Scripts come before sign-in too, so scripted replies answer even requests
// with no bearer. mutex_ is not held while the provider or the scripts are called.
FakeReply FakeFennick::Dispatch(const FakeRequest &request, bool bare) {
  bool expire = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    expire = expireAt_ >= 0 && request.index >= expireAt_;
    if (expire) expireAt_ = -1;
  }
  if (expire) provider_.ExpireAccessTokens();
  FakeReply scripted;
  if (scripts_.Take(request, &scripted)) return scripted;
  if (bare && request.HasHeader("Authorization")) return Error(400, "this host takes no sign-in");
  if (!bare && !provider_.IsCurrentBearer(request.Header("Authorization"))) return Error(401, "Invalid Credentials");
  std::lock_guard<std::mutex> lock(mutex_);
  FakeReply reply = Answer(request);
  // The Date header comes from counter_, so it follows the fake clock and not the wall clock.
  reply.Header("Date", FakeHttpDate(counter_));
  return reply;
}

// Runs with mutex_ held by Dispatch.
FakeReply FakeFennick::Answer(const FakeRequest &request) {
  const std::string &m = request.method;
  const std::string &path = request.path;
  const auto query = request.QueryParams();
  if (m == "GET" && path == "/drive/v2/about") {
    uint64_t used = 0;
    // The used quota adds the content of every item, trashed ones included.
    for (const auto &kv : items_) used += kv.second.content.size();
    Json::Value v(Json::objectValue);
    v["name"] = "Pat Fennick";
    v["quotaBytesTotal"] = "16106127360";
    v["quotaBytesUsedAggregate"] = std::to_string(used);
    v["rootFolderId"] = rootId_;
    v["user"]["displayName"] = "Pat Fennick";
    v["user"]["emailAddress"] = "pat@fennick.example";
    return JsonReply(200, v);
  }
  if (m == "GET" && path == kFiles) return List(request);
  if (m == "POST" && path == kFiles) return CreateFolder(request);
  if (StartsWith(path, std::string(kFiles) + "/")) {
    // For "/drive/v2/files/f_1", sizeof kFiles is 16, so this gives "f_1".
    const std::string id = path.substr(sizeof kFiles);
    auto found = items_.find(id);
    // A trashed item answers 404 just as a missing one does.
    if (found == items_.end() || found->second.trashed) return Error(404, "File not found: " + id);
    Item &item = found->second;
    if (m == "GET" && query.count("alt") && query.at("alt") == "media") return Content(item, request);
    if (m == "GET") return FakeReply::Json(200, ItemJson(item));
    if (m == "PATCH") return Patch(item, request);
    // Only this entry is erased; Touch is not called.
    if (m == "DELETE") {
      items_.erase(found);
      return FakeReply::Text(204, "");
    }
    return Error(405, "method");
  }
  if (StartsWith(path, kSessions)) {
    // Both the path and upload_id must name the same session, as the URL from StartUpload does.
    if (m != "PUT" || !query.count("upload_id") || path != kSessions + query.at("upload_id"))
      return Error(400, "session");
    return FinishUpload(request, query.at("upload_id"));
  }
  if (StartsWith(path, kUpload)) {
    // Only resumable uploads exist here: a POST to the bare path makes a new file, and a PUT to
    // "/<id>" replaces that file's content.
    if (query.count("uploadType") == 0 || query.at("uploadType") != "resumable") return Error(400, "uploadType");
    if (m == "POST" && path == kUpload) return StartUpload(request, "");
    if (m == "PUT" && StartsWith(path, std::string(kUpload) + "/"))
      return StartUpload(request, path.substr(sizeof kUpload));
    return Error(405, "method");
  }
  if (StartsWith(path, "/drive/v3/changes")) return Changes(request);
  return Error(404, "no such resource");
}

// q must be "\"<folder>\" in parents and trashed = false", with " or sharedWithMe" allowed at the
// end, and maxResults and fields are required.
FakeReply FakeFennick::List(const FakeRequest &request) {
  const auto query = request.QueryParams();
  if (!query.count("q") || !query.count("maxResults") || !query.count("fields")) return Error(400, "parameters");
  const std::string q = query.at("q");
  const std::string tail = "\" in parents and trashed = false";
  const std::string orShared = " or sharedWithMe";
  const bool shared = q.size() > orShared.size() &&
                      q.compare(q.size() - orShared.size(), orShared.size(), orShared) == 0;
  const std::string head = shared ? q.substr(0, q.size() - orShared.size()) : q;
  // The +2 makes room for the opening quote and a folder id of at least one character (tail
  // supplies the closing quote).
  if (head.size() < tail.size() + 2 || head[0] != '"' ||
      head.compare(head.size() - tail.size(), tail.size(), tail) != 0)
    return Error(400, "Invalid query");
  // For q "\"f_1\" in parents and trashed = false" this gives "f_1".
  const std::string folder = head.substr(1, head.size() - tail.size() - 1);
  if (!items_.count(folder)) return Error(404, "File not found: " + folder);
  std::vector<const Item *> found;
  for (const auto &kv : items_) {
    const Item &item = kv.second;
    if (item.trashed || item.id == rootId_) continue;
    const bool inFolder = std::find(item.parents.begin(), item.parents.end(), folder) != item.parents.end();
    // Shared items from anywhere join the folder's items, in items_ order, and an item that is
    // both is listed once.
    if (inFolder || (shared && item.sharedWithMe)) found.push_back(&item);
  }
  size_t size = std::strtoul(query.at("maxResults").c_str(), nullptr, 10);
  if (size == 0) return Error(400, "maxResults");
  // maxResults=1000 with the default page size of 100 gives pages of 100.
  if (pageSize_ && pageSize_ < size) size = pageSize_;
  size_t start = 0;
  if (query.count("pageToken")) {
    const std::string token = query.at("pageToken");
    if (!StartsWith(token, "page ")) return Error(400, "Invalid pageToken");
    // "page 200" starts at 200; anything that is not a number after "page " reads as 0.
    start = std::strtoul(token.c_str() + 5, nullptr, 10);
  }
  // RepeatPage may send the page at one offset to the items of another.
  start = repeated_.Start(start);
  Json::Value v(Json::objectValue);
  v["items"] = Json::Value(Json::arrayValue);
  for (size_t i = start; i < found.size() && i < start + size; ++i) {
    Json::Value item;
    ParseJsonObject(ItemJson(*found[i]), &item);
    v["items"].append(item);
  }
  // With 250 items and size 100, start 100 links to "page 200", and start 200 gives no nextLink,
  // which ends the listing.
  if (start + size < found.size()) {
    // Escaped as the service does; the token holds a blank (as "%20").
    v["nextLink"] = Server(Named::NextLink).Url(std::string(kFiles) + "?maxResults=" + std::to_string(size) +
                               "&pageToken=" + PercentEncode("page " + std::to_string(start + size)) +
                               "&q=" + PercentEncode(q));
  }
  return JsonReply(200, v);
}

// Folders get 400 and the service's own types 403; other files honour Range unless SetIgnoreRange
// is on.
FakeReply FakeFennick::Content(const Item &item, const FakeRequest &request) {
  if (item.mimeType == kFolderType) return Error(400, "a folder has no content");
  if (StartsWith(item.mimeType, "application/vnd.fennick-apps.")) return Error(403, "export only");
  return ContentReply(item.content, request, ignoreRange_);
}

// Each field present is applied. modifiedDate counts only with setModifiedDate=true, while
// createdDate is always taken.
FakeReply FakeFennick::Patch(Item &item, const FakeRequest &request) {
  Json::Value body;
  if (!ParseJsonObject(request.body, &body)) return Error(400, "Parse Error");
  const auto query = request.QueryParams();
  if (body.isMember("title")) item.title = body["title"].asString();
  if (body.isMember("parents")) {
    const std::string parent = OneParent(body);
    if (parent.empty() || !items_.count(parent)) return Error(400, "parents");
    item.parents = {parent};
  }
  if (body.isMember("createdDate")) item.created = body["createdDate"].asString();
  if (body.isMember("modifiedDate") && query.count("setModifiedDate") && query.at("setModifiedDate") == "true")
    item.modified = body["modifiedDate"].asString();
  Touch(item.id);
  return FakeReply::Json(200, ItemJson(item));
}

// A missing or ambiguous parent gives "", which yields 404. A title that is already taken is still
// accepted.
FakeReply FakeFennick::CreateFolder(const FakeRequest &request) {
  Json::Value body;
  if (!ParseJsonObject(request.body, &body) || body["mimeType"] != kFolderType || !body["title"].isString())
    return Error(400, "folder");
  const std::string parent = OneParent(body);
  if (!items_.count(parent)) return Error(404, "File not found: " + parent);
  Item item;
  item.id = NewId();
  item.title = body["title"].asString();
  item.mimeType = kFolderType;
  item.parents = {parent};
  item.created = item.modified = Now();
  items_[item.id] = item;
  Touch(item.id);
  return FakeReply::Json(200, ItemJson(item));
}

// A parent is needed even when a file is replaced. X-Upload-Content-Length must be non-empty
// digits, and FinishUpload holds the body to it. The body and the header are checked before the
// parent and the file are looked up.
FakeReply FakeFennick::StartUpload(const FakeRequest &request, const std::string &replaceId) {
  Json::Value body;
  if (!ParseJsonObject(request.body, &body) || !body["title"].isString()) return Error(400, "Parse Error");
  Session session;
  session.replaceId = replaceId;
  session.parent = OneParent(body);
  session.title = body["title"].asString();
  session.mimeType = body.isMember("mimeType") ? body["mimeType"].asString() : "application/octet-stream";
  const std::string length = request.Header("X-Upload-Content-Length");
  if (length.empty() || length.find_first_not_of("0123456789") != std::string::npos)
    return Error(400, "X-Upload-Content-Length");
  session.length = std::strtoull(length.c_str(), nullptr, 10);
  if (!items_.count(session.parent)) return Error(404, "File not found: " + session.parent);
  if (!replaceId.empty() && !items_.count(replaceId)) return Error(404, "File not found: " + replaceId);
  // sizeof kSessions - 1 is the prefix's length, so the id is "s-<title>-" followed by a new item
  // id, and the URL carries it both in the path and in upload_id.
  const std::string id = SessionPrefix(session.title).substr(sizeof kSessions - 1) + NewId();
  sessions_[id] = session;
  FakeReply reply = FakeReply::Text(200, "");
  const std::string url = Server(Named::Session).Url(std::string(kSessions) + id + "?upload_id=" + id);
  if (location_ == Location::Normal) reply.Header("Location", url);
  if (location_ == Location::LowerCase) reply.Header("location", url);
  return reply;
}

// A body of the wrong length leaves the session in place; any other outcome ends it, even the 404
// of a file that is gone.
FakeReply FakeFennick::FinishUpload(const FakeRequest &request, const std::string &sessionId) {
  const auto found = sessions_.find(sessionId);
  if (found == sessions_.end()) return Error(404, "no such upload session");
  const Session session = found->second;
  if (request.body.size() != session.length) return Error(400, "length differs from the announced one");
  sessions_.erase(found);
  Item *item = nullptr;
  // A replaced file keeps its id, title, parents and created time, and takes the session's type
  // and the new content.
  if (!session.replaceId.empty()) {
    auto existing = items_.find(session.replaceId);
    if (existing == items_.end()) return Error(404, "File not found: " + session.replaceId);
    item = &existing->second;
  } else {
    Item fresh;
    fresh.id = NewId();
    fresh.title = session.title;
    fresh.parents = {session.parent};
    fresh.created = Now();
    item = &(items_[fresh.id] = fresh);
  }
  item->mimeType = session.mimeType;
  item->content = request.body;
  item->modified = Now();
  Touch(item->id);
  FakeReply reply = FakeReply::Json(200, ItemJson(*item));
  // Only the first live rule for this title acts: the reply is cut after half its body, with no
  // length header when WithoutLength is set. The loop breaks right after erase, so the erased
  // iterator is never used again; times=2 cuts two uploads.
  for (auto rule = cuts_.begin(); rule != cuts_.end(); ++rule) {
    if (rule->title != session.title || rule->times <= 0) continue;
    // Stored, but the client never sees the whole reply.
    reply.cutAfter = static_cast<int64_t>(reply.body.size() / 2);
    reply.closeDelimited = rule->how == ReplyCut::WithoutLength;
    if (--rule->times == 0) cuts_.erase(rule);
    break;
  }
  return reply;
}

// Tokens are 1-based positions in feed_, and each page holds at most 100 entries. With 150
// entries, token 1 gives entries 0 to 99 and newStartPageToken 101, while 101 gives 100 to 149 and
// 151. A token past the end gives an empty page, and 0 or a non-number gives 400.
FakeReply FakeFennick::Changes(const FakeRequest &request) {
  if (request.path == "/drive/v3/changes/startPageToken") {
    Json::Value v(Json::objectValue);
    v["startPageToken"] = std::to_string(feed_.size() + 1);
    return JsonReply(200, v);
  }
  if (request.path != "/drive/v3/changes") return Error(404, "no such resource");
  const auto query = request.QueryParams();
  if (!query.count("pageToken")) return Error(400, "pageToken");
  size_t from = std::strtoul(query.at("pageToken").c_str(), nullptr, 10);
  if (from == 0) return Error(400, "pageToken");
  from = std::min(from - 1, feed_.size());
  const size_t end = std::min(feed_.size(), from + 100);
  Json::Value v(Json::objectValue);
  v["changes"] = Json::Value(Json::arrayValue);
  for (size_t i = from; i < end; ++i) {
    Json::Value change(Json::objectValue);
    const auto item = items_.find(feed_[i]);
    change["file"]["id"] = feed_[i];
    // Ids no longer in items_ are reported as removed; trashed items are still stored, so they
    // appear with their parents.
    if (item != items_.end()) {
      change["file"]["mimeType"] = item->second.mimeType;
      change["file"]["parents"] = Json::Value(Json::arrayValue);
      for (const auto &p : item->second.parents) change["file"]["parents"].append(p);
    } else {
      change["removed"] = true;
      change["file"]["mimeType"] = "application/octet-stream";
    }
    v["changes"].append(change);
  }
  v["newStartPageToken"] = std::to_string(end + 1);
  return JsonReply(200, v);
}
