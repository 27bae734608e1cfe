/*
 * Simulates a file storage service for tests over two TLS FakeHttpServers, an API host and a
 * content host, which share one certificate. State lives in items_, a sorted map from a normalized
 * path key to Item, and in uploads_, which holds chunked uploads by id; mutex_ guards both. Each
 * request goes through Dispatch: a scripted reply first, then the bearer token check against the
 * OAuth provider, then ApiReply or ContentHostReply. Tests seed items with AddFolder and AddFile,
 * point the client at both hosts with Apply, and read the outcome with Find, Children and Uploads.
 */
#include "tests/kit/fakelantry/fake_lantry.h"

#include <stdlib.h>

#include <algorithm>
#include <ctime>

#include "tests/kit/fakehttp/test_certificates.h"
#include "tests/kit/fakeprovider/fake_oauth_provider.h"

namespace {

FakeReply Error(int status, const std::string &message) {
  Json::Value body(Json::objectValue);
  body["error"] = message;
  return JsonReply(status, body);
}

std::string Tail(const std::string &path, const std::string &prefix) {
  // Strips the route prefix and undoes %XX escapes, so "/1/files/auto/a%20b" gives "/a b".
  return UnescapeUrlPath(path.substr(prefix.size()));
}

}  // namespace

FakeLantry::FakeLantry(FakeOAuthProvider &provider)
    : provider_(provider), certificates_(std::make_unique<TestCertificates>(certFolder_.path())) {
  api_ = std::make_unique<FakeHttpServer>(certificates_->ServerTls());
  content_ = std::make_unique<FakeHttpServer>(certificates_->ServerTls());
  // Chunks are up to 25 MiB: the records keep only their start.
  content_->KeepRecordedBodies(4096);
  api_->RoutePrefix("*", "/", [this](const FakeRequest &r) { return Dispatch(r, false); });
  content_->RoutePrefix("*", "/", [this](const FakeRequest &r) { return Dispatch(r, true); });
  // The root has the empty key, as Key("/") gives "", and its item path is "/".
  Item root;
  root.path = "/";
  root.folder = true;
  items_[""] = root;
}

FakeLantry::~FakeLantry() {
  // Both servers stop before the members are destroyed, since their routes call back into this
  // object.
  api_->Stop();
  content_->Stop();
}

std::string FakeLantry::EndpointsSetting() const {
  Json::Value setting(Json::objectValue);
  setting["lantry.api"] = api_->Url();
  setting["lantry.content"] = content_->Url();
  setting["ca_file"] = certificates_->CaFile();
  return JsonText(setting);
}

// Overwrites any earlier value, so later reads of the variable see this fake's hosts and CA file.
void FakeLantry::Apply() const { setenv("QF_CLOUD_ENDPOINTS", EndpointsSetting().c_str(), 1); }

// Normalizes a path into a map key: repeated slashes collapse, a leading slash is added and
// trailing ones are dropped. So "a//b/" gives "/a/b" and "/" gives "".
std::string FakeLantry::Key(const std::string &path) {
  std::string key;
  for (char c : path) {
    if (c == '/' && !key.empty() && key.back() == '/') continue;
    key += c;
  }
  if (!key.empty() && key[0] != '/') key = "/" + key;
  while (!key.empty() && key.back() == '/') key.pop_back();
  return key;
}

// "/a/b" gives "/a", a top-level "/a" gives the root "", and "" gives "" again.
std::string FakeLantry::ParentKey(const std::string &key) {
  const size_t slash = key.rfind('/');
  return slash == std::string::npos ? std::string() : key.substr(0, slash);
}

bool FakeLantry::Exists(const std::string &key) const { return items_.count(key) != 0; }

// Each call advances counter_, so times grow by 60 seconds per call and never repeat. Upload ids
// draw on the same counter.
int64_t FakeLantry::Tick() { return 1600000000 + static_cast<int64_t>(++counter_) * 60; }

std::string FakeLantry::ModifiedText(int64_t t, int offsetSeconds) {
  // Shifting the time before gmtime_r prints the zone's local clock, and the suffix comes from the
  // same offset: -19800 seconds gives "-0530" (5 hours, and 1800 s = 30 minutes).
  const time_t local = static_cast<time_t>(t + offsetSeconds);
  struct tm parts;
  gmtime_r(&local, &parts);
  static const char *const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char *const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const int magnitude = offsetSeconds < 0 ? -offsetSeconds : offsetSeconds;
  char text[64];
  snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d %c%02d%02d", kDays[parts.tm_wday],
           parts.tm_mday, kMonths[parts.tm_mon], parts.tm_year + 1900, parts.tm_hour, parts.tm_min,
           parts.tm_sec, offsetSeconds < 0 ? '-' : '+', magnitude / 3600, magnitude % 3600 / 60);
  return text;
}

void FakeLantry::AddFolder(const std::string &path) {
  std::lock_guard<std::mutex> lock(mutex_);
  Item item;
  item.path = Key(path);
  item.folder = true;
  item.modified = Tick();
  // Replaces whatever was at the key; the parent is neither created nor checked.
  items_[Key(path)] = item;
}

void FakeLantry::AddFile(const std::string &path, const std::string &content, int64_t modified) {
  std::lock_guard<std::mutex> lock(mutex_);
  Item item;
  item.path = Key(path);
  item.content = content;
  // A time of zero takes the next value of the fake's own clock from Tick.
  item.modified = modified ? modified : Tick();
  items_[Key(path)] = item;
}

bool FakeLantry::Find(const std::string &path, Item *out) const {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto found = items_.find(Key(path));
  if (found == items_.end()) return false;
  // out may be null when the caller only tests whether the item exists.
  if (out) *out = found->second;
  return true;
}

// Walks items_ without locking, so callers must already hold mutex_.
std::vector<const FakeLantry::Item *> FakeLantry::ChildrenOf(const std::string &key) const {
  // The keys below a folder stand together in the map: only they are walked.
  const std::string prefix = key + "/";
  std::vector<const Item *> out;
  for (auto it = items_.lower_bound(prefix); it != items_.end() && StartsWith(it->first, prefix); ++it)
    if (it->first.find('/', prefix.size()) == std::string::npos) out.push_back(&it->second);
  return out;
}

std::vector<FakeLantry::Item> FakeLantry::Children(const std::string &folder) const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<Item> out;
  for (const Item *child : ChildrenOf(Key(folder))) out.push_back(*child);
  return out;
}

std::map<std::string, FakeLantry::Upload> FakeLantry::Uploads() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return uploads_;
}

// Scripted replies are consulted in Dispatch before the token check, so they also answer requests
// without a valid token.
void FakeLantry::Script(const std::string &method, const std::string &prefix,
                        std::vector<FakeReply> replies) {
  scripts_.Add(method, prefix, std::move(replies));
}

void FakeLantry::ClearScripts() { scripts_.Clear(); }

void FakeLantry::SetZoneOffset(int seconds) {
  std::lock_guard<std::mutex> lock(mutex_);
  // The handlers read this under mutex_ when they write modified times.
  zoneOffset_ = seconds;
}

void FakeLantry::SetIgnoreRange(bool ignore) {
  std::lock_guard<std::mutex> lock(mutex_);
  ignoreRange_ = ignore;
}

void FakeLantry::SetNextUploadId(const std::string &id) {
  std::lock_guard<std::mutex> lock(mutex_);
  nextUploadId_ = id;
}

std::string FakeLantry::ItemJson(const Item &item) const {
  std::string text;
  AppendItemJson(item, &text);
  return text;
}

// Written as text, not through a JSON document: a listing at the file limit
// goes out in a small fraction of the client's no-progress time, however
// busy the machine.
void FakeLantry::AppendItemJson(const Item &item, std::string *out) const {
  static const std::string kRoot = "/";
  const std::string &path = item.path.empty() ? kRoot : item.path;
  // Printable ASCII without a quote or backslash needs no escaping and is copied as is; any other
  // path goes through jsoncpp's quoting.
  const bool plain = std::all_of(path.begin(), path.end(), [](char c) {
    return static_cast<unsigned char>(c) >= 0x20 && static_cast<unsigned char>(c) < 0x80 && c != '"' && c != '\\';
  });
  const std::string bytes = std::to_string(item.content.size());
  out->append("{\"path\":");
  if (plain)
    out->append(1, '"').append(path).append(1, '"');
  else
    out->append(Json::valueToQuotedString(path.c_str()));
  out->append(item.folder ? ",\"is_dir\":true,\"bytes\":" : ",\"is_dir\":false,\"bytes\":");
  // bytes is the content length, which is 0 for folders, and "size" repeats it as text, such as
  // "12 bytes".
  out->append(bytes).append(",\"size\":\"").append(bytes).append(" bytes\",\"root\":\"app_folder\"");
  // The root carries no modified time.
  if (!item.path.empty() && item.path != "/")
    out->append(",\"modified\":\"").append(ModifiedText(item.modified, zoneOffset_)).append(1, '"');
  out->append(1, '}');
}

FakeReply FakeLantry::Dispatch(const FakeRequest &request, bool content) {
  FakeReply scripted;
  if (scripts_.Take(request, &scripted)) return scripted;
  // A token the provider does not accept as current gets 401 on both hosts.
  if (!provider_.IsCurrentBearer(request.Header("Authorization"))) return Error(401, "invalid token");
  return content ? ContentHostReply(request) : ApiReply(request);
}

FakeReply FakeLantry::ApiReply(const FakeRequest &request) {
  std::lock_guard<std::mutex> lock(mutex_);
  const std::string &m = request.method;
  const std::string &path = request.path;
  if (m == "GET" && path == "/1/account/info") {
    uint64_t used = 0;
    // The used quota is the sum of content sizes over every item.
    for (const auto &kv : items_) used += kv.second.content.size();
    Json::Value v(Json::objectValue);
    v["uid"] = Json::Int64(4815162342LL);
    v["display_name"] = "Ann Lantry";
    v["email"] = "ann@lantry.example";
    v["quota_info"]["quota"] = Json::UInt64(2147483648ULL);
    v["quota_info"]["normal"] = Json::UInt64(used);
    v["quota_info"]["shared"] = 0;
    return JsonReply(200, v);
  }
  if (m == "GET" && StartsWith(path, "/1/metadata/auto")) {
    const std::string key = Key(Tail(path, "/1/metadata/auto"));
    const auto found = items_.find(key);
    if (found == items_.end()) return Error(404, "Path not found");
    const auto query = request.QueryParams();
    std::string body = ItemJson(found->second);
    if (found->second.folder && query.count("list") && query.at("list") == "true") {
      // file_limit defaults to 10000. A value strtoul cannot read gives 0, which refuses any
      // folder that has children.
      const size_t limit = query.count("file_limit") ? std::strtoul(query.at("file_limit").c_str(), nullptr, 10)
                                                     : 10000;
      const std::vector<const Item *> children = ChildrenOf(key);
      // The service never cuts a listing: too many entries are refused.
      if (children.size() > limit) return Error(406, "Too many entries");
      // Drops the item's closing brace so the contents array goes into the same object; "]}"
      // closes it again.
      body.pop_back();
      // The reservation of about 160 bytes per entry is only a size estimate.
      body.reserve(body.size() + children.size() * 160);
      body += ",\"contents\":[";
      for (size_t i = 0; i < children.size(); ++i) {
        if (i) body += ',';
        AppendItemJson(*children[i], &body);
      }
      body += "]}";
    }
    return FakeReply::Json(200, std::move(body));
  }
  if (m != "POST" || !StartsWith(path, "/1/fileops/")) return Error(404, "no such resource");
  const auto form = FakeRequest::ParseForm(request.body);
  if (!form.count("root") || form.at("root") != "auto") return Error(400, "root");
  // The operation name follows the 11 characters of "/1/fileops/".
  const std::string op = path.substr(11);
  if (op == "create_folder") {
    const std::string key = Key(form.count("path") ? form.at("path") : "");
    if (key.empty()) return Error(400, "path");
    if (Exists(key)) return Error(403, "a file or folder already exists at that path");
    // items_[...] is reached only after Exists has found the key, so it does not insert.
    if (!Exists(ParentKey(key)) || !items_[ParentKey(key)].folder) return Error(404, "parent not found");
    Item item;
    item.path = key;
    item.folder = true;
    item.modified = Tick();
    items_[key] = item;
    return FakeReply::Json(200, ItemJson(item));
  }
  if (op == "delete") {
    const std::string key = Key(form.count("path") ? form.at("path") : "");
    if (key.empty() || !Exists(key)) return Error(404, "Path not found");
    // The item is copied before the erase so the reply can still show it.
    Item gone = items_[key];
    for (auto it = items_.begin(); it != items_.end();)
      it = it->first == key || StartsWith(it->first, key + "/") ? items_.erase(it) : std::next(it);
    return FakeReply::Json(200, ItemJson(gone));
  }
  if (op == "move") {
    const std::string from = Key(form.count("from_path") ? form.at("from_path") : "");
    const std::string to = Key(form.count("to_path") ? form.at("to_path") : "");
    if (from.empty() || !Exists(from)) return Error(404, "Path not found");
    if (to.empty() || Exists(to)) return Error(403, "a file or folder already exists at that path");
    if (!Exists(ParentKey(to))) return Error(404, "parent not found");
    // Renamed items are gathered apart and inserted after the walk, so the loop never meets keys
    // it has just written. Moving "/a" to "/b" turns "/a/x" into "/b/x".
    std::map<std::string, Item> moved;
    for (auto it = items_.begin(); it != items_.end();) {
      if (it->first == from || StartsWith(it->first, from + "/")) {
        Item item = it->second;
        item.path = to + it->first.substr(from.size());
        moved[item.path] = item;
        it = items_.erase(it);
      } else {
        ++it;
      }
    }
    items_.insert(moved.begin(), moved.end());
    return FakeReply::Json(200, ItemJson(items_[to]));
  }
  return Error(404, "no such operation");
}

FakeReply FakeLantry::ContentHostReply(const FakeRequest &request) {
  std::lock_guard<std::mutex> lock(mutex_);
  const std::string &m = request.method;
  const std::string &path = request.path;
  if (m == "GET" && StartsWith(path, "/1/files/auto")) {
    const auto found = items_.find(Key(Tail(path, "/1/files/auto")));
    // A folder gets the same 404 as a missing file, and ranges are answered or ignored according
    // to ignoreRange_.
    if (found == items_.end() || found->second.folder) return Error(404, "File not found");
    return ::ContentReply(found->second.content, request, ignoreRange_);
  }
  if (m == "PUT" && path == "/1/chunked_upload") {
    const auto query = request.QueryParams();
    std::string id;
    // An empty query starts a new upload; any query continues an existing one.
    if (request.query.empty()) {
      // A preset id is used once and then cleared. Otherwise the id is built from counter_ and
      // contains '&', '+' and '=', characters that have meaning in a query string.
      id = nextUploadId_.empty() ? "up&" + std::to_string(++counter_) + "+k=v" : nextUploadId_;
      nextUploadId_.clear();
      uploads_[id] = Upload();
    } else {
      // Exactly upload_id and offset are accepted, with no other parameter.
      if (!query.count("upload_id") || !query.count("offset") || query.size() != 2)
        return Error(400, "upload_id and offset");
      id = query.at("upload_id");
      const auto found = uploads_.find(id);
      if (found == uploads_.end() || found->second.committed) return Error(404, "no such upload");
      // The offset must equal, as decimal text, the bytes held so far. With 10 bytes held,
      // offset=8 gets 400 carrying offset 10, so the client can resume from there.
      if (query.at("offset") != std::to_string(found->second.content.size())) {
        Json::Value v(Json::objectValue);
        v["upload_id"] = id;
        v["offset"] = Json::UInt64(found->second.content.size());
        return JsonReply(400, v);
      }
    }
    // For a new upload this is the entry created just above.
    Upload &upload = uploads_[id];
    upload.content += request.body;
    Json::Value v(Json::objectValue);
    v["upload_id"] = id;
    v["offset"] = Json::UInt64(upload.content.size());
    v["expires"] = "Tue, 19 Jul 2011 21:55:38 +0000";
    return JsonReply(200, v);
  }
  if (m == "POST" && StartsWith(path, "/1/commit_chunked_upload/auto")) {
    const std::string key = Key(Tail(path, "/1/commit_chunked_upload/auto"));
    const auto form = FakeRequest::ParseForm(request.body);
    if (!form.count("upload_id")) return Error(400, "upload_id");
    const auto found = uploads_.find(form.at("upload_id"));
    if (found == uploads_.end() || found->second.committed) return Error(400, "no such upload");
    // The root key cannot be a commit target, and the parent must be an existing folder.
    if (key.empty() || !Exists(ParentKey(key)) || !items_[ParentKey(key)].folder)
      return Error(404, "parent not found");
    const bool overwrite = form.count("overwrite") && form.at("overwrite") == "true";
    // Overwrite may replace a file only; a folder at the key always gives 409.
    if (Exists(key) && (!overwrite || items_[key].folder)) return Error(409, "conflict");
    // Marking the upload committed stops the same id from being resumed or committed again, while
    // its bytes stay in uploads_ for tests to read.
    found->second.committed = true;
    Item item;
    item.path = key;
    item.content = found->second.content;
    item.modified = Tick();
    items_[key] = item;
    return FakeReply::Json(200, ItemJson(item));
  }
  return Error(404, "no such resource");
}
