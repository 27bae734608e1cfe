/*
 * Emulates a file service's API and upload hosts with two HTTPS servers built on test
 * certificates. Every file, folder and web link is kept in one id-keyed map whose root is item
 * "0". Each request goes first through the test's scripted replies and otherwise to Serve. Serve
 * answers the unauthenticated download path, checks the OAuth provider's current bearer and, when
 * a client id is set, the "cid" parameter, and then hands off to ApiReply or UploadReply. One
 * counter gives new items both their ids and growing timestamps. The mutex guards the map and the
 * settings, and NewItem, Now and NamedChild expect their callers to hold it already.
 */
#include "tests/kit/fakebox/fake_box.h"

#include <openssl/evp.h>
#include <stdlib.h>

#include <ctime>

#include "tests/kit/fakehttp/multipart_form.h"
#include "tests/kit/fakehttp/test_certificates.h"
#include "tests/kit/fakeprovider/fake_oauth_provider.h"

namespace {

FakeReply Error(int status, const std::string &code) {
  Json::Value body(Json::objectValue);
  body["type"] = "error";
  body["status"] = status;
  body["code"] = code;
  return JsonReply(status, body);
}

// "/2.0/files/<id>" -> id, tail ("" or "/content"...); false when the path
// is not under prefix.
bool SplitItemPath(const std::string &path, const std::string &prefix, std::string *id,
                   std::string *tail) {
  if (!StartsWith(path, prefix)) return false;
  const std::string rest = path.substr(prefix.size());
  // E.g. for "/2.0/files/123/content" and prefix "/2.0/files/", the id is "123" and the tail
  // "/content"; with no further slash, the tail is empty.
  const size_t slash = rest.find('/');
  *id = UnescapeUrlPath(rest.substr(0, slash));
  *tail = slash == std::string::npos ? std::string() : rest.substr(slash);
  // An empty id, as with the bare prefix, counts as no match.
  return !id->empty();
}

// The SHA-1 of the bytes in lower-case hex, as the service names a file's content.
std::string Sha1Hex(const std::string &bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha1(), nullptr);
  static const char hex[] = "0123456789abcdef";
  std::string text;
  for (unsigned int i = 0; i < length; ++i) {
    // Each digest byte becomes two hex digits, high nibble first, so a SHA-1 gives 40 characters.
    text += hex[digest[i] >> 4];
    text += hex[digest[i] & 0xF];
  }
  return text;
}

}  // namespace

FakeBox::FakeBox(FakeOAuthProvider &provider)
    : provider_(provider), certificates_(std::make_unique<TestCertificates>(certFolder_.path())) {
  api_ = std::make_unique<FakeHttpServer>(certificates_->ServerTls());
  upload_ = std::make_unique<FakeHttpServer>(certificates_->ServerTls());
  upload_->KeepRecordedBodies(65536);
  // Both hosts catch every method and path, so the scripts and Serve see all requests; the flag
  // tells which host was hit.
  api_->RoutePrefix("*", "/", [this](const FakeRequest &r) { return Dispatch(r, false); });
  upload_->RoutePrefix("*", "/", [this](const FakeRequest &r) { return Dispatch(r, true); });
  // While this id is non-empty, each authorised request must carry it as "cid".
  clientId_ = provider.ClientId();
  Item root;
  root.id = "0";
  root.type = "folder";
  root.name = "All Files";
  root.created = root.modified = "2012-12-12T10:53:43-08:00";
  // The root has no parent, so its JSON has no parent field, and listings skip it by its key "0".
  items_["0"] = root;
}

FakeBox::~FakeBox() {
  // Stops both servers first, since their handlers call back into this object.
  api_->Stop();
  upload_->Stop();
}

std::string FakeBox::EndpointsSetting() const {
  Json::Value setting(Json::objectValue);
  setting["box.api"] = api_->Url();
  setting["box.upload"] = upload_->Url();
  setting["ca_file"] = certificates_->CaFile();
  return JsonText(setting);
}

// Overwrites any value already set in this process's environment.
void FakeBox::Apply() const { setenv("QF_CLOUD_ENDPOINTS", EndpointsSetting().c_str(), 1); }

std::string FakeBox::Now() {
  // Distinct, growing times in the service's form, with a zone offset.
  const time_t t = 1500000000 + static_cast<time_t>(counter_) * 60 - 8 * 3600;
  struct tm parts;
  gmtime_r(&t, &parts);
  char text[40];
  strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S-08:00", &parts);
  return text;
}

std::string FakeBox::NewItem(Item item) {
  // Ids start at "1001" and grow by one. Now then reads the counter after it was raised, so an
  // item's time follows its id.
  item.id = std::to_string(1000 + ++counter_);
  // A creation time set by the caller is kept, while the modification time is always fresh.
  if (item.created.empty()) item.created = Now();
  item.modified = Now();
  items_[item.id] = item;
  return item.id;
}

std::string FakeBox::AddFolder(const std::string &parent, const std::string &name) {
  std::lock_guard<std::mutex> lock(mutex_);
  Item item;
  item.type = "folder";
  item.name = name;
  item.parent = parent;
  return NewItem(item);
}

void FakeBox::SetTimes(const std::string &id, const std::string &when) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto item = items_.find(id);
  if (item != items_.end()) item->second.created = item->second.modified = when;
}

std::string FakeBox::AddFile(const std::string &parent, const std::string &name,
                             const std::string &content, Created created) {
  std::lock_guard<std::mutex> lock(mutex_);
  Item item;
  item.type = "file";
  item.name = name;
  item.parent = parent;
  item.content = content;
  item.sha1 = Sha1Hex(content);
  // createdForm decides how ItemValue writes created_at.
  item.createdForm = created;
  return NewItem(item);
}

std::string FakeBox::AddWebLink(const std::string &parent, const std::string &name) {
  std::lock_guard<std::mutex> lock(mutex_);
  Item item;
  item.type = "web_link";
  item.name = name;
  item.parent = parent;
  return NewItem(item);
}

bool FakeBox::Find(const std::string &id, Item *out) const {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto found = items_.find(id);
  if (found == items_.end()) return false;
  if (out) *out = found->second;
  return true;
}

const FakeBox::Item *FakeBox::NamedChild(const std::string &parent, const std::string &name) const {
  // A linear scan over every item; the caller must hold mutex_, as Child and ApiReply do.
  for (const auto &kv : items_)
    if (kv.first != "0" && kv.second.parent == parent && kv.second.name == name) return &kv.second;
  return nullptr;
}

bool FakeBox::Child(const std::string &parent, const std::string &name, Item *out) const {
  std::lock_guard<std::mutex> lock(mutex_);
  const Item *item = NamedChild(parent, name);
  if (item && out) *out = *item;
  return item != nullptr;
}

std::vector<FakeBox::Item> FakeBox::Children(const std::string &parent) const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<Item> out;
  for (const auto &kv : items_)
    if (kv.first != "0" && kv.second.parent == parent) out.push_back(kv.second);
  return out;
}

void FakeBox::Script(const std::string &method, const std::string &prefix, std::vector<FakeReply> replies) {
  scripts_.Add(method, prefix, std::move(replies));
}

void FakeBox::ClearScripts() { scripts_.Clear(); }

void FakeBox::SetPageSize(size_t entries) {
  std::lock_guard<std::mutex> lock(mutex_);
  // 0 is raised to 1, so a listing page always has room for an entry.
  pageSize_ = entries ? entries : 1;
}

void FakeBox::SetIgnoreRange(bool ignore) {
  std::lock_guard<std::mutex> lock(mutex_);
  ignoreRange_ = ignore;
}

void FakeBox::SetRedirectContent(bool redirect) {
  std::lock_guard<std::mutex> lock(mutex_);
  redirect_ = redirect;
}

void FakeBox::SetClientId(const std::string &cid) {
  std::lock_guard<std::mutex> lock(mutex_);
  clientId_ = cid;
}

Json::Value FakeBox::ItemValue(const Item &item) const {
  Json::Value v(Json::objectValue);
  v["type"] = item.type;
  v["id"] = item.id;
  v["etag"] = std::to_string(item.versions - 1);
  v["name"] = item.name;
  if (item.type == "file") {
    v["size"] = Json::UInt64(item.content.size());
    v["sha1"] = item.sha1;
  }
  if (item.type == "folder") v["size"] = 0;
  if (item.type == "web_link") {
    // Web links stop here, without timestamps or parent.
    v["url"] = "https://example.org/" + item.name;
    return v;
  }
  if (item.createdForm == Created::Text) v["created_at"] = item.created;
  // A Null form writes an explicit null; any form other than Text or Null leaves created_at out.
  if (item.createdForm == Created::Null) v["created_at"] = Json::Value(Json::nullValue);
  v["modified_at"] = item.modified;
  if (item.parent.size()) v["parent"]["id"] = item.parent;
  return v;
}

FakeReply FakeBox::Dispatch(const FakeRequest &request, bool upload) {
  // Scripted replies for the method and path prefix come first; Serve runs only when none applies.
  return scripts_.Answer(request, [&] { return Serve(request, upload); });
}

FakeReply FakeBox::Serve(const FakeRequest &request, bool upload) {
  // Only the upload host serves "/dl/<id>", the target of the content redirect, and it checks no
  // token.
  if (upload && StartsWith(request.path, "/dl/")) {
    // The download host: the link itself is the permission; a bearer is refused.
    if (request.HasHeader("Authorization")) return Error(400, "bearer_sent_to_download_host");
    std::lock_guard<std::mutex> lock(mutex_);
    const auto found = items_.find(request.path.substr(4));
    if (found == items_.end() || found->second.type != "file") return Error(404, "not_found");
    return ContentReply(found->second.content, request, ignoreRange_);
  }
  if (!provider_.IsCurrentBearer(request.Header("Authorization"))) return Error(401, "unauthorized");
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!clientId_.empty()) {
      // A DELETE carries cid in a form body; other methods carry it in the query string.
      const auto where = request.method == "DELETE" ? FakeRequest::ParseForm(request.body)
                                                    : request.QueryParams();
      if (!where.count("cid") || where.at("cid") != clientId_) return Error(400, "cid");
    }
  }
  return upload ? UploadReply(request) : ApiReply(request);
}

FakeReply FakeBox::ApiReply(const FakeRequest &request) {
  std::lock_guard<std::mutex> lock(mutex_);
  const std::string &m = request.method;
  const std::string &path = request.path;
  std::string id, tail;
  if (m == "GET" && path == "/2.0/users/me") {
    uint64_t used = 0;
    // Usage is the sum of the content sizes of every item.
    for (const auto &kv : items_) used += kv.second.content.size();
    Json::Value v(Json::objectValue);
    v["type"] = "user";
    v["id"] = "17738362";
    v["name"] = "Ann Box";
    v["login"] = "ann@box.example";
    v["space_amount"] = Json::UInt64(5368709120ULL);
    v["space_used"] = Json::UInt64(used);
    v["max_upload_size"] = Json::UInt64(2147483648ULL);
    return JsonReply(200, v);
  }
  if (m == "POST" && path == "/2.0/folders") {
    Json::Value body;
    if (!ParseJsonObject(request.body, &body) || !body["name"].isString() || !body["parent"]["id"].isString())
      return Error(400, "bad_request");
    const std::string parent = body["parent"]["id"].asString();
    const auto found = items_.find(parent);
    if (found == items_.end() || found->second.type != "folder") return Error(404, "not_found");
    // Names are unique within a folder, compared exactly.
    if (NamedChild(parent, body["name"].asString())) return Error(409, "item_name_in_use");
    Item item;
    item.type = "folder";
    item.name = body["name"].asString();
    item.parent = parent;
    // NewItem stores the item and returns its id, which is looked up again to answer with the
    // stored copy.
    return JsonReply(201, ItemValue(items_[NewItem(item)]));
  }
  const bool folder = SplitItemPath(path, "/2.0/folders/", &id, &tail);
  if (!folder && !SplitItemPath(path, "/2.0/files/", &id, &tail)) return Error(404, "not_found");
  const auto found = items_.find(id);
  // The id must name an item of the kind the path says, so a file's id under "/2.0/folders/" gets
  // a 404.
  if (found == items_.end() || found->second.type != (folder ? "folder" : "file"))
    return Error(404, "not_found");
  Item &item = found->second;
  if (m == "GET" && folder && tail == "/items") {
    const auto query = request.QueryParams();
    // Values that are not numbers parse as 0. A limit of 0 means 100, and the page is capped at
    // pageSize_, e.g. limit 1000 with a page size of 50 gives 50.
    size_t offset = query.count("offset") ? std::strtoul(query.at("offset").c_str(), nullptr, 10) : 0;
    size_t limit = query.count("limit") ? std::strtoul(query.at("limit").c_str(), nullptr, 10) : 100;
    limit = std::min(limit ? limit : 100, pageSize_);
    // repeated_.Start may replace the offset the client asked for before the page is cut.
    offset = repeated_.Start(offset);
    std::vector<const Item *> children;
    // Children come in the map's id-string order, and total_count counts all of them, not only
    // this page.
    for (const auto &kv : items_)
      if (kv.first != "0" && kv.second.parent == id) children.push_back(&kv.second);
    Json::Value v(Json::objectValue);
    v["total_count"] = Json::UInt64(children.size());
    v["offset"] = Json::UInt64(offset);
    v["limit"] = Json::UInt64(limit);
    v["entries"] = Json::Value(Json::arrayValue);
    for (size_t i = offset; i < children.size() && i < offset + limit; ++i)
      v["entries"].append(ItemValue(*children[i]));
    return JsonReply(200, v);
  }
  if (m == "GET" && tail.empty()) return JsonReply(200, ItemValue(item));
  if (m == "GET" && !folder && tail == "/content") {
    // The redirect points at the upload host's download path, which answers without a bearer.
    if (redirect_) return FakeReply::Redirect(302, upload_->Url("/dl/" + id));
    return ContentReply(item.content, request, ignoreRange_);
  }
  if (m == "PUT" && tail.empty()) {
    Json::Value body;
    if (!ParseJsonObject(request.body, &body) || !body["name"].isString()) return Error(400, "bad_request");
    std::string parent = item.parent;
    // Without a parent in the body, the item stays in its folder and only its name changes.
    if (body.isMember("parent")) {
      parent = body["parent"]["id"].asString();
      const auto target = items_.find(parent);
      if (target == items_.end() || target->second.type != "folder") return Error(404, "not_found");
    }
    const Item *clash = NamedChild(parent, body["name"].asString());
    // Keeping its own name is no clash; another item with that name in the target folder is.
    if (clash && clash->id != id) return Error(409, "item_name_in_use");
    item.name = body["name"].asString();
    item.parent = parent;
    item.modified = Now();
    return JsonReply(200, ItemValue(item));
  }
  if (m == "DELETE" && tail.empty()) {
    if (id == "0") return Error(403, "access_denied");
    // Any item whose parent is this one blocks deletion, so only items without children are
    // removed.
    for (const auto &kv : items_)
      if (kv.second.parent == id && kv.first != "0") return Error(400, "folder_not_empty");
    items_.erase(found);
    return FakeReply::Text(204, "");
  }
  return Error(405, "method_not_allowed");
}

FakeReply FakeBox::UploadReply(const FakeRequest &request) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (request.method != "POST") return Error(405, "method_not_allowed");
  std::string id, tail;
  // The fixed path creates a file; "/api/2.0/files/<id>/content" replaces an existing file's
  // content.
  const bool newFile = request.path == "/api/2.0/files/content";
  if (!newFile && !(SplitItemPath(request.path, "/api/2.0/files/", &id, &tail) && tail == "/content"))
    return Error(404, "not_found");
  MultipartForm form;
  if (!ParseMultipart(request.Header("Content-Type"), request.body, &form)) return Error(400, "bad_form");
  // The form must hold exactly two parts, attributes first and the file second.
  if (form.parts.size() != 2 || form.parts[0].name != "attributes" || form.parts[1].name != "file")
    return Error(400, "attributes_then_file");
  Json::Value attributes;
  if (!ParseJsonObject(form.parts[0].data, &attributes) || !attributes["name"].isString() ||
      !attributes["parent"]["id"].isString())
    return Error(400, "bad_attributes");
  const std::string name = attributes["name"].asString();
  const std::string parent = attributes["parent"]["id"].asString();
  const auto folder = items_.find(parent);
  // The parent is checked for new versions too, though only a new file uses it.
  if (folder == items_.end() || folder->second.type != "folder") return Error(404, "not_found");
  std::string stored;
  if (newFile) {
    if (const Item *clash = NamedChild(parent, name)) {
      Json::Value v(Json::objectValue);
      v["type"] = "error";
      v["status"] = 409;
      v["code"] = "item_name_in_use";
      // The 409 names the item already there under context_info.conflicts.
      v["context_info"]["conflicts"] = ItemValue(*clash);
      return JsonReply(409, v);
    }
    Item item;
    item.type = "file";
    item.name = name;
    item.parent = parent;
    item.content = form.parts[1].data;
    item.sha1 = Sha1Hex(item.content);
    stored = NewItem(item);
  } else {
    const auto found = items_.find(id);
    if (found == items_.end() || found->second.type != "file") return Error(404, "not_found");
    found->second.content = form.parts[1].data;
    found->second.sha1 = Sha1Hex(found->second.content);
    // Bumping versions also moves the etag that ItemValue derives from it.
    found->second.versions++;
    found->second.modified = Now();
    stored = id;
  }
  Json::Value v(Json::objectValue);
  v["total_count"] = 1;
  // Both paths answer with a one-entry list holding the stored item.
  v["entries"].append(ItemValue(items_[stored]));
  return JsonReply(201, v);
}
