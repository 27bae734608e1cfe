/*
 * A fake cloud drive served by three HTTPS test servers that share one in-memory store. Every
 * request on any of them reaches Dispatch, which ticks the token-expiry countdown and takes any
 * scripted reply, then routes by path to Discovery, Drive or Chunk; file writes from Drive and
 * Chunk both end in Store. Items, upload sessions, discovery entries and settings sit in maps
 * guarded by mutex_, which the test-side setters and the request handlers both take. Store,
 * ChildLocked, ItemJson and NewId are only called with it held. Drive opens an upload session, and
 * Chunk fills it in order until the declared total arrives.
 */
#include "tests/kit/fakeskerrow/fake_skerrow.h"

#include <json/json.h>
#include <stdlib.h>

#include <cstdio>
#include <ctime>

#include "tests/kit/conformance/contract_doubles.h"
#include "tests/kit/fakehttp/test_certificates.h"
#include "tests/kit/fakeprovider/fake_oauth_provider.h"

namespace {

// Prefixes are stripped with sizeof(...) - 1, e.g. kUploadPath is 8 characters, so "/upload/s3"
// leaves "s3".
const char kBusinessPath[] = "/biz/_api/v2.0";
const char kPersonalPath[] = "/v1.0/drive";
const char kDiscoveryPath[] = "/discovery/v2.0/me/services";
const char kUploadPath[] = "/upload/";

// Error bodies have the shape {"error":{"code":<code>}}.
FakeReply Error(int status, const std::string &code) {
  Json::Value body(Json::objectValue);
  body["error"]["code"] = code;
  return JsonReply(status, body);
}

// Percent-decoding of a path piece.
std::string Unescape(const std::string &text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    // Needs two characters after '%', e.g. "a%20b" becomes "a b"; a '%' near the end is copied as
    // is.
    if (text[i] == '%' && i + 2 < text.size()) {
      unsigned value = 0;
      if (sscanf(text.substr(i + 1, 2).c_str(), "%2x", &value) == 1) {
        out += static_cast<char>(value);
        i += 2;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

std::string ETagOf(const FakeSkerrow::Item &item) {
  // e.g. id "I1X919" at version 2 gives "{I1X919},2" in quotes, so any version bump changes the
  // eTag.
  return "\"{" + item.id + "}," + std::to_string(item.version) + "\"";
}

}  // namespace

// Members build in declaration order, so the certificate folder and certificates exist before the
// servers that share their TLS setup.
FakeSkerrow::FakeSkerrow(FakeOAuthProvider &provider)
    : provider_(provider), certificates_(std::make_unique<TestCertificates>(certFolder_.path())) {
  const FakeHttpServer::Tls tls = certificates_->ServerTls();
  http_ = std::make_unique<FakeHttpServer>(tls);
  upload_ = std::make_unique<FakeHttpServer>(tls);
  other_ = std::make_unique<FakeHttpServer>(&tls, FakeHttpServer::kOtherHost);
  // Every method and path goes to Dispatch; only the other host passes bare=true.
  http_->RoutePrefix("*", "/", [this](const FakeRequest &r) { return Dispatch(r, false); });
  upload_->RoutePrefix("*", "/", [this](const FakeRequest &r) { return Dispatch(r, false); });
  other_->RoutePrefix("*", "/", [this](const FakeRequest &r) { return Dispatch(r, true); });
  // Seeds under the lock: the default service resource, one discovery entry naming the business
  // path on the first server, and a root folder with no parent.
  std::lock_guard<std::mutex> lock(mutex_);
  serviceResource_ = Resource();
  discovery_ = {{"MyFiles", "v2.0", Resource(), http_->Url(kBusinessPath)}};
  Item root;
  root.id = kRootId;
  root.name = "root";
  root.folder = true;
  root.created = root.modified = Now();
  items_[root.id] = root;
}

// Stops the servers while the store and mutex their handlers use still exist.
FakeSkerrow::~FakeSkerrow() {
  http_->Stop();
  upload_->Stop();
  other_->Stop();
}

// Discovery and personal both name the first server's root; Dispatch tells them apart by path.
std::string FakeSkerrow::EndpointsSetting() const {
  Json::Value setting(Json::objectValue);
  setting["skerrow.discovery"] = http_->Url();
  setting["skerrow.personal"] = http_->Url();
  setting["ca_file"] = certificates_->CaFile();
  return JsonText(setting);
}

void FakeSkerrow::Apply() const { setenv("QF_CLOUD_ENDPOINTS", EndpointsSetting().c_str(), 1); }

std::string FakeSkerrow::BusinessEndpoint() const { return http_->Url(kBusinessPath); }

void FakeSkerrow::SetDiscovery(std::vector<DiscoveryEntry> entries) {
  std::lock_guard<std::mutex> lock(mutex_);
  discovery_ = std::move(entries);
}

FakeSkerrow::DiscoveryEntry FakeSkerrow::BusinessEntry(const std::string &version) const {
  return {"MyFiles", version, Resource(), BusinessEndpoint()};
}

void FakeSkerrow::SetServiceResource(const std::string &resource) {
  std::lock_guard<std::mutex> lock(mutex_);
  serviceResource_ = resource;
}

// Runs with mutex_ held. counter_ is shared with session names, so each call gets a new number,
// e.g. 1 gives "I1X919" and 2 gives "I2X838".
std::string FakeSkerrow::NewId() { return "I" + std::to_string(++counter_) + "X" + std::to_string(counter_ * 7919 % 1000); }

// UTC seconds in ISO 8601; gmtime_r avoids the shared static buffer that gmtime uses, across
// server threads.
std::string FakeSkerrow::Now() const {
  char text[32];
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  gmtime_r(&now, &tm);
  std::strftime(text, sizeof(text), "%Y-%m-%dT%H:%M:%SZ", &tm);
  return text;
}

std::string FakeSkerrow::AddFolder(const std::string &parent, const std::string &name) {
  std::lock_guard<std::mutex> lock(mutex_);
  Item item;
  item.id = NewId();
  // The parent is only resolved, not checked, and a sibling of the same name is not looked for.
  item.parent = Resolve(parent);
  item.name = name;
  item.folder = true;
  item.created = item.modified = Now();
  items_[item.id] = item;
  return item.id;
}

std::string FakeSkerrow::AddFile(const std::string &parent, const std::string &name,
                                 const std::string &content) {
  std::lock_guard<std::mutex> lock(mutex_);
  Item item;
  item.id = NewId();
  item.parent = Resolve(parent);
  item.name = name;
  item.content = content;
  item.size = content.size();
  // The digest covers the whole content, as Store's digest does for an uploaded body.
  item.digest = Fnv1a(kFnvStart, content.data(), content.size());
  item.created = item.modified = Now();
  items_[item.id] = item;
  return item.id;
}

std::string FakeSkerrow::AddGeneratedFile(const std::string &parent, const std::string &name,
                                          uint64_t size) {
  // AddFile takes and releases mutex_ itself, so it must run before this function locks the
  // non-recursive mutex.
  const std::string id = AddFile(parent, name, "");
  std::lock_guard<std::mutex> lock(mutex_);
  Item &item = items_[id];
  item.generated = true;
  item.size = size;
  // Only size and digest are set; content GETs compute each byte from its offset.
  item.digest = GeneratedDigest(size);
  return id;
}

std::string FakeSkerrow::AddRemoteFile(const std::string &parent, const std::string &name,
                                       const std::string &content) {
  const std::string id = AddFile(parent, name, content);
  std::lock_guard<std::mutex> lock(mutex_);
  items_[id].remote = true;
  return id;
}

bool FakeSkerrow::Find(const std::string &id, Item *out) const {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto found = items_.find(Resolve(id));
  if (found == items_.end()) return false;
  if (out) *out = found->second;
  return true;
}

// Linear scan, caller holding mutex_. The root is skipped so a lookup of name "root" under parent
// "" never returns it.
const FakeSkerrow::Item *FakeSkerrow::ChildLocked(const std::string &parent, const std::string &name) const {
  for (const auto &kv : items_)
    if (kv.second.parent == parent && kv.second.name == name && kv.first != kRootId) return &kv.second;
  return nullptr;
}

bool FakeSkerrow::Child(const std::string &parent, const std::string &name, Item *out) const {
  std::lock_guard<std::mutex> lock(mutex_);
  const Item *item = ChildLocked(Resolve(parent), name);
  if (item && out) *out = *item;
  return item != nullptr;
}

std::vector<FakeSkerrow::Item> FakeSkerrow::Children(const std::string &parent) const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<Item> out;
  const std::string p = Resolve(parent);
  for (const auto &kv : items_)
    if (kv.second.parent == p && kv.first != kRootId) out.push_back(kv.second);
  return out;
}

std::string FakeSkerrow::ETag(const std::string &id) const {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto found = items_.find(Resolve(id));
  // Unknown ids give "".
  return found == items_.end() ? std::string() : ETagOf(found->second);
}

void FakeSkerrow::Touch(const std::string &id) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto found = items_.find(Resolve(id));
  // Only version changes, which is enough for a stale if-match to get 412.
  if (found != items_.end()) ++found->second.version;
}

void FakeSkerrow::Script(const std::string &method, const std::string &prefix,
                         std::vector<FakeReply> replies) {
  scripts_.Add(method, prefix, std::move(replies));
}

void FakeSkerrow::ClearScripts() { scripts_.Clear(); }

void FakeSkerrow::SetPageSize(size_t entries) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Zero becomes 1 so listing pages always move forward.
  pageSize_ = entries ? entries : 1;
}

void FakeSkerrow::SetIgnoreRange(bool ignore) {
  std::lock_guard<std::mutex> lock(mutex_);
  ignoreRange_ = ignore;
}

void FakeSkerrow::SetNextLinkOrigin(const std::string &origin) {
  std::lock_guard<std::mutex> lock(mutex_);
  nextLinkOrigin_ = origin;
}

void FakeSkerrow::SetUploadHost(Host host) {
  std::lock_guard<std::mutex> lock(mutex_);
  uploadHost_ = host;
}

void FakeSkerrow::SetKeepBytes(bool keep) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    keepBytes_ = keep;
  }
  // Outside mutex_: the servers are told SIZE_MAX when bytes are kept, else 4096.
  for (FakeHttpServer *server : {http_.get(), upload_.get(), other_.get()})
    server->KeepRecordedBodies(keep ? SIZE_MAX : 4096);
}

std::vector<std::string> FakeSkerrow::ChunkRanges() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return chunkRanges_;
}

std::string FakeSkerrow::Resolve(const std::string &id) const {
  // "" and "root" map to kRootId; any other text passes through unchanged, whether or not an item
  // has it.
  return id.empty() || id == "root" ? std::string(kRootId) : id;
}

// Reads items_ to count a folder's children, so mutex_ must be held. Folders report size 0 and
// files their size.
std::string FakeSkerrow::ItemJson(const Item &item, bool asListed) const {
  Json::Value v(Json::objectValue);
  v["id"] = item.id;
  v["name"] = item.name;
  v["createdDateTime"] = item.created;
  v["lastModifiedDateTime"] = item.modified;
  if (!item.parent.empty()) v["parentReference"]["id"] = item.parent;
  if (item.folder) {
    Json::UInt children = 0;
    for (const auto &kv : items_)
      if (kv.second.parent == item.id && kv.first != kRootId) ++children;
    v["folder"]["childCount"] = children;
    v["size"] = 0;
  } else {
    v["file"] = Json::Value(Json::objectValue);
    v["size"] = static_cast<Json::UInt64>(item.size);
  }
  // A listed remote item is wrapped under a "link-" id with a fixed eTag. The description goes in
  // "remoteItem" before eTag is added, so it has no eTag of its own.
  if (asListed && item.remote) {
    Json::Value entry(Json::objectValue);
    entry["id"] = "link-" + item.id;
    entry["name"] = item.name;
    entry["eTag"] = "\"link\"";
    entry["remoteItem"] = v;
    return JsonText(entry);
  }
  v["eTag"] = ETagOf(item);
  return JsonText(v);
}

void FakeSkerrow::ExpireTokensAfter(size_t count) {
  std::lock_guard<std::mutex> lock(mutex_);
  expireCountdown_ = count;
}

FakeReply FakeSkerrow::Dispatch(const FakeRequest &request, bool bare) {
  bool expire = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // e.g. ExpireTokensAfter(3): two requests count down to 1, and the third reaches 0 and expires
    // the tokens before it is answered; later requests leave the count at 0.
    if (expireCountdown_ > 0 && --expireCountdown_ == 0) expire = true;
  }
  if (expire) provider_.ExpireAccessTokens();
  FakeReply scripted;
  // A scripted reply wins over every later check, including the bare-host and bearer checks.
  if (scripts_.Take(request, &scripted)) return scripted;
  if (bare && request.HasHeader("Authorization")) return Error(400, "thisHostTakesNoSignIn");
  const std::string &path = request.path;
  // Discovery and upload paths are matched before the bases; chunk PUTs reach Chunk with no bearer
  // check on any host.
  if (path == kDiscoveryPath) return Discovery(request);
  if (StartsWith(path, kUploadPath)) return Chunk(request, path.substr(sizeof(kUploadPath) - 1));
  if (StartsWith(path, kBusinessPath)) {
    std::string resource;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      resource = serviceResource_;
    }
    // The business token must be current and issued for serviceResource_, read under the lock;
    // bare requests skip this check.
    if (!bare && !provider_.IsCurrentBearer(request.Header("Authorization"), resource))
      return Error(401, "InvalidAuthenticationToken");
    const std::string rest = path.substr(sizeof(kBusinessPath) - 1);
    if (rest == "/drive") return Drive(request, kBusinessPath, "", true);
    if (!StartsWith(rest, "/drive/")) return Error(404, "itemNotFound");
    // substr(6) drops "/drive", e.g. "/drive/items/I1X919/content" becomes
    // "/items/I1X919/content".
    return Drive(request, kBusinessPath, rest.substr(6), true);
  }
  if (StartsWith(path, kPersonalPath)) {
    // The personal base takes tokens with no resource argument.
    if (!bare && !provider_.IsCurrentBearer(request.Header("Authorization")))
      return Error(401, "InvalidAuthenticationToken");
    return Drive(request, kPersonalPath, path.substr(sizeof(kPersonalPath) - 1), false);
  }
  return Error(404, "no route");
}

FakeReply FakeSkerrow::Discovery(const FakeRequest &request) {
  if (request.method != "POST") return Error(405, "method");
  // Checked even on the bare host; entries are answered in the order SetDiscovery gave them.
  if (!provider_.IsCurrentBearer(request.Header("Authorization")))
    return Error(401, "InvalidAuthenticationToken");
  std::lock_guard<std::mutex> lock(mutex_);
  Json::Value v(Json::objectValue);
  v["value"] = Json::Value(Json::arrayValue);
  for (const auto &e : discovery_) {
    Json::Value entry(Json::objectValue);
    entry["capability"] = e.capability;
    entry["serviceApiVersion"] = e.version;
    entry["serviceResourceId"] = e.resource;
    entry["serviceEndpointUri"] = e.endpoint;
    v["value"].append(entry);
  }
  return JsonReply(200, v);
}

// rest: "" (the drive), "/root..." or "/items/<id>..." followed by "",
// "/children", "/content", ":/<name>:/content" or ":/<name>:/upload.createSession".
FakeReply FakeSkerrow::Drive(const FakeRequest &request, const std::string &base,
                             const std::string &rest, bool business) {
  // The whole handler runs under mutex_, so the Item reference stays valid and the helpers that
  // need the lock can be called.
  std::lock_guard<std::mutex> lock(mutex_);
  const std::string &method = request.method;
  if (rest.empty()) {
    if (method != "GET") return Error(405, "method");
    Json::Value v(Json::objectValue);
    v["id"] = business ? "drive-business" : "drive-personal";
    v["owner"]["user"]["displayName"] = business ? "Fake Business User" : "Fake Personal User";
    v["quota"]["total"] = static_cast<Json::UInt64>(1000000000000ULL);
    // Business quota reports "remaining", personal reports "used".
    if (business)
      v["quota"]["remaining"] = static_cast<Json::UInt64>(400000000000ULL);
    else
      v["quota"]["used"] = static_cast<Json::UInt64>(600000000000ULL);
    return JsonReply(200, v);
  }
  std::string id, tail;
  if (StartsWith(rest, "/root")) {
    id = kRootId;
    tail = rest.substr(5);
  } else if (StartsWith(rest, "/items/")) {
    // The id runs to the next '/' or ':' and is decoded, e.g. "/items/I2X838:/a.txt:/content"
    // gives id "I2X838" and tail ":/a.txt:/content".
    const size_t end = rest.find_first_of("/:", 7);
    id = Resolve(Unescape(rest.substr(7, end == std::string::npos ? std::string::npos : end - 7)));
    tail = end == std::string::npos ? "" : rest.substr(end);
  } else {
    return Error(404, "itemNotFound");
  }
  auto found = items_.find(id);
  if (found == items_.end()) return Error(404, "itemNotFound");
  Item &item = found->second;

  if (StartsWith(tail, ":/")) {
    const size_t close = tail.find(":/", 2);
    if (close == std::string::npos) return Error(400, "invalidRequest");
    // e.g. tail ":/a%20b:/content" gives name "a b" and action "content".
    const std::string name = Unescape(tail.substr(2, close - 2));
    const std::string action = tail.substr(close + 2);
    if (!item.folder) return Error(400, "notAFolder");
    if (name.empty() || name.find('/') != std::string::npos) return Error(400, "invalidName");
    // Whole-file PUT by name: Store replaces a file of that name or creates one.
    if (action == "content" && method == "PUT")
      return Store(id, name, request.body, request.body.size(),
                   Fnv1a(kFnvStart, request.body.data(), request.body.size()));
    if (action == "upload.createSession" && method == "POST") {
      // Session names use the same counter as item ids.
      const std::string session = "s" + std::to_string(++counter_);
      sessions_[session] = Session{id, name};
      Json::Value v(Json::objectValue);
      // The query is the session's credential, under a name no generic mask knows.
      const FakeHttpServer &host =
          uploadHost_ == Host::UploadPort ? *upload_ : uploadHost_ == Host::OtherHost ? *other_ : *http_;
      // Which server the URL names comes from SetUploadHost; every server routes "/upload/" to
      // Chunk.
      v["uploadUrl"] = host.Url(kUploadPath + session + "?tempauth=session-secret-" + session);
      v["expirationDateTime"] = "2099-01-01T00:00:00Z";
      return JsonReply(200, v);
    }
    return Error(405, "method");
  }
  if (tail == "/children" && method == "GET") {
    if (!item.folder) return Error(400, "notAFolder");
    std::vector<const Item *> children;
    for (const auto &kv : items_)
      if (kv.second.parent == id && kv.first != kRootId) children.push_back(&kv.second);
    // skip comes from "?skip=" (text that is not a number gives 0) and is passed through
    // repeated_. e.g. 5 children at page size 2 with skip 0: items 0-1 and a link with skip=2;
    // skip 4 gives item 4 only and no link. Order is the map's order of ids.
    size_t skip = 0;
    const auto params = request.QueryParams();
    if (params.count("skip")) skip = std::strtoul(params.at("skip").c_str(), nullptr, 10);
    skip = repeated_.Start(skip);
    std::string page = "{\"value\":[";
    for (size_t i = skip; i < children.size() && i < skip + pageSize_; ++i) {
      if (i > skip) page += ",";
      page += ItemJson(*children[i], true);
    }
    page += "]";
    if (skip + pageSize_ < children.size()) {
      // SetNextLinkOrigin can point the link at a foreign origin; the path is kept.
      const std::string origin = nextLinkOrigin_.empty() ? http_->Url() : nextLinkOrigin_;
      Json::Value link(origin + request.path + "?skip=" + std::to_string(skip + pageSize_));
      page += ",\"@odata.nextLink\":" + JsonText(link);
    }
    page += "}";
    return FakeReply::Json(200, page);
  }
  if (tail == "/children" && method == "POST") {
    Json::Value body;
    if (!item.folder) return Error(400, "notAFolder");
    if (!ParseJsonObject(request.body, &body) || !body["name"].isString() || !body.isMember("folder"))
      return Error(400, "invalidRequest");
    const std::string name = body["name"].asString();
    if (name.empty() || name.find('/') != std::string::npos) return Error(400, "invalidName");
    // Any existing child of that name, file or folder, gives 409.
    if (ChildLocked(id, name)) return Error(409, "nameAlreadyExists");
    Item folder;
    folder.id = NewId();
    folder.parent = id;
    folder.name = name;
    folder.folder = true;
    folder.created = folder.modified = Now();
    items_[folder.id] = folder;
    return FakeReply::Json(201, ItemJson(folder, false));
  }
  if (tail == "/content" && method == "GET") {
    if (item.folder) return Error(400, "notAFile");
    // Default range is the whole file; an empty file yields no bytes.
    uint64_t first = 0, last = item.size ? item.size - 1 : 0;
    bool ranged = false;
    const std::string range = request.Header("Range");
    if (!range.empty() && !ignoreRange_) {
      uint64_t a = 0, b = 0;
      // Any Range on an empty file gives 416. The end is clipped, e.g. size 10 with bytes 5 to 99
      // answers 5-9 and "bytes 5-9/10".
      if (!ParseByteRange(range, &a, &b) || a >= item.size) return Error(416, "invalidRange");
      first = a;
      last = std::min<uint64_t>(b, item.size - 1);
      ranged = true;
    }
    std::string bytes;
    if (item.size) {
      // Generated bytes come from their offsets. Stored bytes are used only when content is the
      // full size, so a file stored without kept bytes gives 500.
      if (item.generated) {
        bytes.resize(last - first + 1);
        for (uint64_t i = first; i <= last; ++i) bytes[i - first] = static_cast<char>(GeneratedByte(i));
      } else if (item.content.size() == item.size) {
        bytes = item.content.substr(first, last - first + 1);
      } else {
        return Error(500, "bytesNotKept");
      }
    }
    FakeReply reply = FakeReply::Text(ranged ? 206 : 200, bytes, "application/octet-stream");
    if (ranged)
      reply.Header("Content-Range", "bytes " + std::to_string(first) + "-" + std::to_string(last) + "/" +
                                        std::to_string(item.size));
    return reply;
  }
  if (tail.empty() && method == "GET") return FakeReply::Json(200, ItemJson(item, false));
  if (tail.empty() && (method == "PATCH" || method == "DELETE")) {
    if (id == kRootId) return Error(403, "accessDenied");
    const std::string ifMatch = request.Header("if-match");
    // if-match is checked only when sent.
    if (!ifMatch.empty() && ifMatch != ETagOf(item)) return Error(412, "preconditionFailed");
    if (method == "DELETE") {
      // doomed grows while it is scanned, so descendants at every depth are collected before
      // anything is erased.
      std::vector<std::string> doomed{id};
      for (size_t i = 0; i < doomed.size(); ++i)
        for (const auto &kv : items_)
          if (kv.second.parent == doomed[i]) doomed.push_back(kv.first);
      for (const auto &d : doomed) items_.erase(d);
      return FakeReply::Text(204, "");
    }
    Json::Value body;
    if (!ParseJsonObject(request.body, &body)) return Error(400, "invalidRequest");
    std::string parent = item.parent;
    // The new parent comes from parentReference's id (resolved) or the "/drive/root:/" path;
    // otherwise it stays. It must exist and be a folder.
    if (body["parentReference"].isObject()) {
      if (body["parentReference"]["id"].isString())
        parent = Resolve(body["parentReference"]["id"].asString());
      else if (body["parentReference"]["path"].asString() == "/drive/root:/")
        parent = kRootId;
      if (!items_.count(parent) || !items_[parent].folder) return Error(400, "invalidParent");
    }
    const std::string name = body["name"].isString() ? body["name"].asString() : item.name;
    const Item *clash = ChildLocked(parent, name);
    // A clash with the item itself is allowed, so a PATCH that keeps the name still succeeds and
    // bumps the version.
    if (clash && clash->id != id) return Error(409, "nameAlreadyExists");
    item.parent = parent;
    item.name = name;
    ++item.version;
    item.modified = Now();
    return FakeReply::Json(200, ItemJson(item, false));
  }
  (void)base;
  return Error(405, "method");
}

FakeReply FakeSkerrow::Store(const std::string &parent, const std::string &name,
                             const std::string &bytes, uint64_t size, uint64_t digest) {
  // Caller holds mutex_. A folder with that name blocks the write.
  const Item *existing = ChildLocked(parent, name);
  if (existing && existing->folder) return Error(409, "nameAlreadyExists");
  Item item;
  if (existing) {
    // Overwriting keeps id and created time and bumps version, so the eTag changes.
    item = *existing;
    ++item.version;
  } else {
    item.id = NewId();
    item.parent = parent;
    item.name = name;
    item.created = Now();
  }
  item.generated = false;
  // Without keepBytes_ only size and digest survive.
  item.content = keepBytes_ ? bytes : std::string();
  item.size = size;
  item.digest = digest;
  item.modified = Now();
  items_[item.id] = item;
  return FakeReply::Json(existing ? 200 : 201, ItemJson(item, false));
}

FakeReply FakeSkerrow::Chunk(const FakeRequest &request, const std::string &session) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Recorded before any check, so rejected and non-PUT chunks appear in ChunkRanges too.
  const std::string range = request.Header("Content-Range");
  chunkRanges_.push_back(range);
  if (request.method != "PUT") return Error(405, "method");
  auto found = sessions_.find(session);
  if (found == sessions_.end() || found->second.done) return Error(404, "itemNotFound");
  Session &s = found->second;
  unsigned long long first = 0, last = 0, total = 0;
  char extra = 0;
  // Only the exact form "bytes first-last/total" passes: trailing text makes sscanf return 4. Each
  // chunk must start at s.received, match the body length and, after the first, keep the total,
  // e.g. total 10: "bytes 0-3/10" with 4 bytes gets 202 and "4-", and "bytes 4-9/10" completes.
  if (sscanf(range.c_str(), "bytes %llu-%llu/%llu%c", &first, &last, &total, &extra) != 3 ||
      last < first || last >= total || first != s.received || last - first + 1 != request.body.size() ||
      (s.received > 0 && total != s.size))
    return Error(416, "invalidRange");
  // The first chunk fixes the size and starts the digest.
  if (s.received == 0) {
    s.size = total;
    s.digest = kFnvStart;
  }
  // Each chunk is fed to Fnv1a with the running digest as its start.
  s.digest = Fnv1a(s.digest, request.body.data(), request.body.size());
  if (keepBytes_) s.content += request.body;
  s.received = last + 1;
  if (s.received < s.size) {
    Json::Value v(Json::objectValue);
    v["expirationDateTime"] = "2099-01-01T00:00:00Z";
    v["nextExpectedRanges"].append(std::to_string(s.received) + "-");
    return JsonReply(202, v);
  }
  // done makes later chunks to this session 404; the item exists only once Store runs.
  s.done = true;
  FakeReply stored = Store(s.parent, s.name, s.content, s.size, s.digest);
  s.content.clear();
  return stored;
}
