/*
 * Fakes the pellmoor drive with a shared in-memory store of nodes keyed by id, served by up to
 * four HTTPS servers that all route every request to Dispatch, tagged with the server's Role.
 * Dispatch lets ReplyScripts answer first; otherwise storage requests go to StorageReply and all
 * others to ApiReply, which checks the bearer token and hands metadata and content paths to
 * MetadataAnswer and ContentAnswer. Each change to a node is appended to changes_ through Touch,
 * and Changes replays that list from a checkpoint. A content GET is answered with a 302 to the
 * storage host, whose "/blob/<id>" serves the node's bytes. All store state is guarded by mutex_,
 * and ids and timestamps both come from counter_.
 */
#include "tests/kit/fakepellmoor/fake_pellmoor.h"

#include <json/json.h>
#include <stdlib.h>

#include <ctime>

#include "tests/kit/fakehttp/reply_scripts.h"
#include "tests/kit/fakehttp/test_certificates.h"
#include "tests/kit/fakehttp/multipart_form.h"
#include "tests/kit/fakeprovider/fake_oauth_provider.h"

namespace {

// Path prefixes that the endpoint reply puts at the end of the metadata and content URLs, and that
// ApiReply strips before dispatching.
const char kMetadata[] = "/drive/v1/";
const char kContent[] = "/cdproxy/";

// Every error reply has the same JSON shape: a "message" member carrying the given status.
FakeReply Error(int status, const std::string &message) {
  Json::Value body(Json::objectValue);
  body["message"] = message;
  return JsonReply(status, body);
}

}  // namespace

FakePellmoor::FakePellmoor(FakeOAuthProvider &provider, Layout layout)
    : provider_(provider), certificates_(std::make_unique<TestCertificates>(certFolder_.path())) {
  const FakeHttpServer::Tls tls = certificates_->ServerTls();
  const bool own = layout == Layout::OwnPorts;
  api_ = std::make_unique<FakeHttpServer>(tls);
  if (own) {
    metadata_ = std::make_unique<FakeHttpServer>(tls);
    content_ = std::make_unique<FakeHttpServer>(tls);
  }
  // Storage gets a separate host under OwnPorts, so a client that reuses the API host's
  // credentials or connection sees a different origin.
  storage_ = std::make_unique<FakeHttpServer>(&tls, own ? FakeHttpServer::kOtherHost : FakeHttpServer::kLoopback);
  // Every method ("*") and every path under "/" goes to Dispatch, so routing happens entirely in
  // this class; the null check skips the servers OneHost does not create.
  const auto serve = [this](FakeHttpServer *server, Role role) {
    if (server) server->RoutePrefix("*", "/", [this, role](const FakeRequest &r) { return Dispatch(r, role); });
  };
  serve(api_.get(), own ? Role::Api : Role::All);
  serve(metadata_.get(), Role::Metadata);
  serve(content_.get(), Role::Content);
  serve(storage_.get(), Role::Storage);
  std::lock_guard<std::mutex> lock(mutex_);
  // The root takes the first id and counter value. It is never touched, so it never appears in the
  // change feed and the checkpoint starts at "c0".
  Node root;
  root.id = rootId_ = NewId();
  root.name = "";
  root.kind = "FOLDER";
  root.isRoot = true;
  root.created = root.modified = Now();
  nodes_[root.id] = root;
}

// The servers are stopped here, before the member destructors run. mutex_ and nodes_ are destroyed
// before the server members, and a handler that was still running would otherwise touch freed
// state.
FakePellmoor::~FakePellmoor() {
  for (FakeHttpServer *server : {api_.get(), metadata_.get(), content_.get(), storage_.get()})
    if (server) server->Stop();
}

// Both the drive and the profile entries name the API server; the metadata and content hosts are
// found only through the endpoint reply.
std::string FakePellmoor::EndpointsSetting() const {
  Json::Value setting(Json::objectValue);
  setting["pellmoor.drive"] = api_->Url();
  setting["pellmoor.profile"] = api_->Url();
  setting["ca_file"] = certificates_->CaFile();
  return JsonText(setting);
}

void FakePellmoor::Apply() const { setenv("QF_CLOUD_ENDPOINTS", EndpointsSetting().c_str(), 1); }

// Only NewId advances counter_. Now reads it without changing it, so a node's times match the
// count at its creation.
std::string FakePellmoor::NewId() {
  return FakeItemId("n", ++counter_, '-', 8, "0123456789abcdefghijklmnopqrstuvwxyz");
}

// Distinct, growing times: one second per change from a fixed start.
std::string FakePellmoor::Now() { return FakeTimeText(counter_); }

// One entry per change, so the same id can appear many times. The feed shows the node's current
// state at every one of its entries.
void FakePellmoor::Touch(const std::string &id) { changes_.push_back(id); }

// "parents" is always written, even when empty. "isRoot" is written only when true, and
// "contentProperties.size" only for files.
std::string FakePellmoor::NodeJson(const Node &node) const {
  Json::Value v(Json::objectValue);
  v["id"] = node.id;
  v["name"] = node.name;
  v["kind"] = node.kind;
  v["createdDate"] = node.created;
  v["modifiedDate"] = node.modified;
  v["status"] = node.status;
  v["parents"] = Json::Value(Json::arrayValue);
  for (const auto &p : node.parents) v["parents"].append(p);
  if (node.isRoot) v["isRoot"] = true;
  if (node.kind == "FILE") v["contentProperties"]["size"] = Json::UInt64(node.content.size());
  return JsonText(v);
}

// This is a linear scan in id order that ignores trashed nodes, so a name freed by trashing can be
// reused. The caller must hold mutex_.
const FakePellmoor::Node *FakePellmoor::AvailableChild(const std::string &parent,
                                                       const std::string &name) const {
  for (const auto &kv : nodes_) {
    const Node &n = kv.second;
    if (n.status != "AVAILABLE" || n.name != name) continue;
    for (const auto &p : n.parents)
      if (p == parent) return &n;
  }
  return nullptr;
}

// Unlike Create, there is no name-clash check and no check that the parent exists, so a test can
// build states the HTTP API would refuse.
std::string FakePellmoor::AddFolder(const std::string &parent, const std::string &name) {
  std::lock_guard<std::mutex> lock(mutex_);
  Node n;
  n.id = NewId();
  n.name = name;
  n.kind = "FOLDER";
  n.parents = {parent};
  n.created = n.modified = Now();
  nodes_[n.id] = n;
  Touch(n.id);
  return n.id;
}

std::string FakePellmoor::AddFile(const std::string &parent, const std::string &name,
                                  const std::string &content) {
  std::lock_guard<std::mutex> lock(mutex_);
  Node n;
  n.id = NewId();
  n.name = name;
  n.kind = "FILE";
  n.parents = {parent};
  n.content = content;
  n.created = n.modified = Now();
  nodes_[n.id] = n;
  Touch(n.id);
  return n.id;
}

// This finds trashed nodes too. out may be null when only existence matters.
bool FakePellmoor::Find(const std::string &id, Node *out) const {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto found = nodes_.find(id);
  if (found == nodes_.end()) return false;
  if (out) *out = found->second;
  return true;
}

bool FakePellmoor::Child(const std::string &parent, const std::string &name, Node *out) const {
  std::lock_guard<std::mutex> lock(mutex_);
  const Node *n = AvailableChild(parent, name);
  if (n && out) *out = *n;
  return n != nullptr;
}

// Children come in the map's id order and skip trashed nodes. This is the same order the children
// listing pages through.
std::vector<FakePellmoor::Node> FakePellmoor::Children(const std::string &parent) const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<Node> out;
  for (const auto &kv : nodes_)
    for (const auto &p : kv.second.parents)
      if (p == parent && kv.second.status == "AVAILABLE") out.push_back(kv.second);
  return out;
}

FakeReply FakePellmoor::Normal() { return ReplyScripts::PassThrough(); }

void FakePellmoor::Script(const std::string &method, const std::string &prefix,
                         std::vector<FakeReply> replies) {
  scripts_.Add(method, prefix, std::move(replies));
}

void FakePellmoor::ExpireTokensAtRequest(int n) {
  std::lock_guard<std::mutex> lock(mutex_);
  expireCountdown_ = n;
}

void FakePellmoor::ClearScripts() { scripts_.Clear(); }

// A page size of 0 would make every page empty with a nextToken pointing at the same start, so a
// listing client would never finish.
void FakePellmoor::SetPageSize(size_t entries) {
  std::lock_guard<std::mutex> lock(mutex_);
  pageSize_ = entries ? entries : 1;
}

void FakePellmoor::SetIgnoreRange(bool ignore) {
  std::lock_guard<std::mutex> lock(mutex_);
  ignoreRange_ = ignore;
}

void FakePellmoor::SetRedirectHops(int hops) {
  std::lock_guard<std::mutex> lock(mutex_);
  hops_ = hops;
}

void FakePellmoor::SetExpiry(Expiry expiry, int64_t seconds) {
  std::lock_guard<std::mutex> lock(mutex_);
  expiry_ = expiry;
  expirySeconds_ = seconds;
}

void FakePellmoor::SetStorageRefusesAll(bool refuse) {
  std::lock_guard<std::mutex> lock(mutex_);
  storageRefuses_ = refuse;
}

// A batch size of 0 would keep the feed loop in Changes from ever advancing, so it is raised to 1.
void FakePellmoor::SetFeedBatch(size_t nodes) {
  std::lock_guard<std::mutex> lock(mutex_);
  feedBatch_ = nodes ? nodes : 1;
}

// The checkpoint is the number of changes so far. After one AddFolder on a fresh drive it is "c1".
std::string FakePellmoor::CurrentCheckpoint() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return "c" + std::to_string(changes_.size());
}

FakeReply FakePellmoor::Dispatch(const FakeRequest &request, Role role) {
  return scripts_.Answer(request,
                         [&] { return role == Role::Storage ? StorageReply(request) : ApiReply(request, role); });
}

FakeReply FakePellmoor::ApiReply(const FakeRequest &request, Role role) {
  bool expireNow = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // The countdown is decremented under the lock, and only API requests count because storage
    // requests never reach here. With n = 1, the very next API request triggers the expiry and is
    // then refused at the bearer check.
    expireNow = expireCountdown_ > 0 && --expireCountdown_ == 0;
  }
  // The provider is called outside mutex_.
  if (expireNow) provider_.ExpireAccessTokens();
  if (!provider_.IsCurrentBearer(request.Header("Authorization"))) return Error(401, "Unauthorized");
  const std::string &path = request.path;
  const bool api = role == Role::All || role == Role::Api;
  if (api && request.method == "GET" && path == "/drive/v1/account/endpoint") {
    Json::Value v(Json::objectValue);
    v["customerExists"] = true;
    // For OneHost, Content() and Metadata() are the API server itself, so both URLs point back
    // here under their prefixes.
    v["contentUrl"] = Content().Url(kContent);
    v["metadataUrl"] = Metadata().Url(kMetadata);
    return JsonReply(200, v);
  }
  if (api && request.method == "GET" && path == "/user/profile") {
    Json::Value v(Json::objectValue);
    v["name"] = "Pat Fern";
    v["email"] = "pat@example.org";
    v["user_id"] = "amzn1.account.fake";
    return JsonReply(200, v);
  }
  const bool metadata = role == Role::All || role == Role::Metadata;
  const bool content = role == Role::All || role == Role::Content;
  // sizeof minus one is the prefix length without its terminator. For "/drive/v1/nodes", rest is
  // "nodes"; for "/drive/v1//account/quota", rest is "/account/quota".
  if (metadata && StartsWith(path, kMetadata)) return MetadataAnswer(request, path.substr(sizeof kMetadata - 1));
  if (content && StartsWith(path, kContent)) return ContentAnswer(request, path.substr(sizeof kContent - 1));
  return Error(404, "no such resource");
}

FakeReply FakePellmoor::MetadataAnswer(const FakeRequest &request, const std::string &rest) {
  std::lock_guard<std::mutex> lock(mutex_);
  const std::string &m = request.method;
  // The client asks for "<metadataUrl>/account/quota": the slash doubles.
  if (m == "GET" && rest == "/account/quota") {
    // Usage sums the content of every node, including trashed ones.
    uint64_t used = 0;
    for (const auto &kv : nodes_) used += kv.second.content.size();
    Json::Value v(Json::objectValue);
    v["quota"] = Json::UInt64(107374182400ULL);
    v["available"] = Json::UInt64(107374182400ULL - used);
    return JsonReply(200, v);
  }
  if (m == "POST" && rest == "changes/") {
    // Unlocked below: Changes takes the lock itself.
  } else if (m == "GET" && rest == "nodes") {
    // Only the exact filter "isRoot:true" is understood; the reply always holds the root alone.
    if (request.QueryParams()["filters"] != "isRoot:true") return Error(400, "filters");
    Json::Value v(Json::objectValue);
    v["count"] = 1;
    Json::Value root;
    ParseJsonObject(NodeJson(nodes_[rootId_]), &root);
    v["data"].append(root);
    return JsonReply(200, v);
  } else if (m == "POST" && rest == "nodes") {
    Json::Value body;
    // A folder needs exactly one parent. The parent only has to exist in nodes_, so a trashed
    // parent is accepted.
    if (!ParseJsonObject(request.body, &body) || !body.isObject() || body["kind"] != "FOLDER" ||
        !body["name"].isString() || !body["parents"].isArray() || body["parents"].size() != 1)
      return Error(400, "bad folder");
    const std::string parent = body["parents"][0].asString();
    if (!nodes_.count(parent)) return Error(404, "no parent");
    return Create(parent, body["name"].asString(), "FOLDER", std::string());
  } else if (StartsWith(rest, "nodes/")) {
    // The id ends at the next "/". For "nodes/x/children", id is "x" and tail is "/children", with
    // the slash kept.
    std::string id = rest.substr(6);
    std::string tail;
    const size_t slash = id.find('/');
    if (slash != std::string::npos) {
      tail = id.substr(slash);
      id = id.substr(0, slash);
    }
    auto found = nodes_.find(id);
    if (found == nodes_.end()) return Error(404, "no such node");
    Node &node = found->second;
    if (m == "GET" && tail.empty()) return FakeReply::Json(200, NodeJson(node));
    if (m == "PATCH" && tail.empty()) {
      Json::Value body;
      // A rename does not check for clashing names.
      if (!ParseJsonObject(request.body, &body) || !body["name"].isString()) return Error(400, "bad rename");
      node.name = body["name"].asString();
      node.modified = Now();
      Touch(id);
      return FakeReply::Json(200, NodeJson(node));
    }
    if (m == "GET" && tail == "/children") {
      std::vector<const Node *> children;
      for (const auto &kv : nodes_)
        for (const auto &p : kv.second.parents)
          if (p == id && kv.second.status == "AVAILABLE") children.push_back(&kv.second);
      size_t start = 0;
      const auto query = request.QueryParams();
      if (query.count("startToken")) {
        const std::string token = query.at("startToken");
        if (!StartsWith(token, "page-")) return Error(400, "bad token");
        // The token carries the index of the page's first child: "page-200" starts at child 200.
        start = std::strtoul(token.c_str() + 5, nullptr, 10);
      }
      // RepeatPage may map this start to another one, which produces a listing that repeats
      // itself.
      start = repeated_.Start(start);
      Json::Value v(Json::objectValue);
      v["data"] = Json::Value(Json::arrayValue);
      for (size_t i = start; i < children.size() && i < start + pageSize_; ++i) {
        Json::Value child;
        ParseJsonObject(NodeJson(*children[i]), &child);
        v["data"].append(child);
      }
      // With a page size of 200 and 450 children, page-0 returns 0..199 with nextToken "page-200",
      // and page-400 returns 400..449 with no token. "count" is always the total, not the page
      // length.
      if (start + pageSize_ < children.size()) v["nextToken"] = "page-" + std::to_string(start + pageSize_);
      v["count"] = Json::UInt64(children.size());
      return JsonReply(200, v);
    }
    if (m == "POST" && tail == "/children") {
      Json::Value body;
      if (!ParseJsonObject(request.body, &body) || !body["childId"].isString() || !body["fromParent"].isString())
        return Error(400, "bad move");
      auto child = nodes_.find(body["childId"].asString());
      if (child == nodes_.end()) return Error(404, "no such child");
      // Every parent entry equal to fromParent is replaced by the target id. If fromParent is not
      // a parent, nothing moves, yet the change is still recorded and 200 returned.
      for (auto &p : child->second.parents)
        if (p == body["fromParent"].asString()) p = id;
      Touch(child->first);
      return FakeReply::Json(200, NodeJson(child->second));
    }
    return Error(405, "not here");
  } else if (m == "PUT" && StartsWith(rest, "trash/")) {
    auto found = nodes_.find(rest.substr(6));
    if (found == nodes_.end()) return Error(404, "no such node");
    // A trashed node stays in nodes_: Find and the storage host still see it, while listings and
    // name lookups do not.
    found->second.status = "TRASH";
    Touch(found->first);
    return FakeReply::Json(200, NodeJson(found->second));
  } else {
    return Error(404, "no such resource");
  }
  // Only the POST of "changes/" gets here. The lock_guard from the top is still in scope for the
  // call.
  return Changes(request);
}

FakeReply FakePellmoor::Create(const std::string &parent, const std::string &name,
                               const std::string &kind, const std::string &content) {
  // The 409 reply names the existing node in "info"/"nodeId" so a client can go on with that node.
  if (const Node *clash = AvailableChild(parent, name)) {
    Json::Value v(Json::objectValue);
    v["message"] = "Node with the name exists";
    v["info"]["nodeId"] = clash->id;
    return JsonReply(409, v);
  }
  Node n;
  n.id = NewId();
  n.name = name;
  n.kind = kind;
  n.parents = {parent};
  n.content = content;
  n.created = n.modified = Now();
  nodes_[n.id] = n;
  Touch(n.id);
  return FakeReply::Json(201, NodeJson(n));
}

FakeReply FakePellmoor::Changes(const FakeRequest &request) {
  // Called with mutex_ held (from Metadata).
  Json::Value body;
  if (!ParseJsonObject(request.body, &body) || !body.isObject()) return Error(400, "bad feed request");
  const std::string from = body["checkpoint"].asString();
  size_t start = 0;
  // A missing checkpoint, or one not starting with "c", replays the whole feed. A number beyond
  // the end is clamped so that the reply holds only the end marker.
  if (StartsWith(from, "c")) start = std::strtoul(from.c_str() + 1, nullptr, 10);
  if (start > changes_.size()) start = changes_.size();
  std::string text;
  // With 250 changes from "c0" and batches of 100, the lines carry checkpoints c100, c200 and
  // c250, followed by the {"end":true} line.
  for (size_t i = start; i < changes_.size(); i += feedBatch_) {
    Json::Value batch(Json::objectValue);
    const size_t end = std::min(changes_.size(), i + feedBatch_);
    batch["checkpoint"] = "c" + std::to_string(end);
    batch["nodes"] = Json::Value(Json::arrayValue);
    for (size_t k = i; k < end; ++k) {
      Json::Value node;
      ParseJsonObject(NodeJson(nodes_[changes_[k]]), &node);
      batch["nodes"].append(node);
    }
    text += JsonText(batch) + "\n";
  }
  text += "{\"end\":true}\n";
  return FakeReply::Text(200, text, "application/vnd.pellmoor.changes+json");
}

FakeReply FakePellmoor::ContentAnswer(const FakeRequest &request, const std::string &rest) {
  const std::string &m = request.method;
  std::lock_guard<std::mutex> lock(mutex_);
  // Requiring more than 14 characters ("nodes/" plus "/content") ensures the id between them is
  // not empty.
  if (m == "GET" && StartsWith(rest, "nodes/") && rest.size() > 14 &&
      rest.compare(rest.size() - 8, 8, "/content") == 0) {
    const std::string id = rest.substr(6, rest.size() - 14);
    const auto found = nodes_.find(id);
    if (found == nodes_.end() || found->second.kind != "FILE") return Error(404, "no such file");
    if (request.QueryParams()["alt"] != "media") return Error(400, "alt=media");
    std::string query = "Signature=sig-" + id;
    // Missing leaves out "Expires" entirely. Garbled gives a non-numeric value, which StorageReply
    // does not check.
    if (expiry_ == Expiry::Valid)
      query = "Expires=" + std::to_string(static_cast<int64_t>(time(nullptr)) + expirySeconds_) + "&" + query;
    else if (expiry_ == Expiry::Garbled)
      query = "Expires=soon&" + query;
    // With hops set, the chain starts at "/hop/<hops>/<id>"; each storage hop lowers the count
    // until "/blob/<id>".
    const std::string target = hops_ > 0 ? "/hop/" + std::to_string(hops_) + "/" + id : "/blob/" + id;
    return FakeReply::Redirect(302, storage_->Url(target + "?" + query));
  }
  const bool overwrite = m == "PUT" && StartsWith(rest, "nodes/") && rest.size() > 14 &&
                         rest.compare(rest.size() - 8, 8, "/content") == 0;
  // The multipart form is parsed before the "suppress" check, so a non-multipart POST is refused
  // as "not a multipart form".
  if (!(m == "POST" && rest == "nodes") && !overwrite) return Error(404, "no such resource");
  MultipartForm form;
  if (!ParseMultipart(request.Header("Content-Type"), request.body, &form))
    return Error(400, "not a multipart form");
  const MultipartPart *content = form.Find("content");
  // The content part must carry a filename, not only data.
  if (!content || content->filename.empty()) return Error(400, "no content part");
  if (overwrite) {
    const std::string id = rest.substr(6, rest.size() - 14);
    auto found = nodes_.find(id);
    if (found == nodes_.end() || found->second.kind != "FILE") return Error(404, "no such file");
    // Overwriting replaces the bytes in place and keeps the id. It answers 200 rather than the 201
    // of a new file.
    found->second.content = content->data;
    found->second.modified = Now();
    Touch(id);
    return FakeReply::Json(200, NodeJson(found->second));
  }
  if (request.QueryParams()["suppress"] != "deduplication") return Error(400, "suppress");
  const MultipartPart *metadata = form.Find("metadata");
  Json::Value meta;
  if (!metadata || !ParseJsonObject(metadata->data, &meta) || meta["kind"] != "FILE" || !meta["name"].isString() ||
      !meta["parents"].isArray() || meta["parents"].size() != 1)
    return Error(400, "bad metadata");
  const std::string parent = meta["parents"][0].asString();
  if (!nodes_.count(parent)) return Error(404, "no parent");
  return Create(parent, meta["name"].asString(), "FILE", content->data);
}

FakeReply FakePellmoor::StorageReply(const FakeRequest &request) {
  std::lock_guard<std::mutex> lock(mutex_);
  // The header check comes before the refuse-all switch and the method check, so a request
  // carrying Authorization always gets this 400.
  if (request.HasHeader("Authorization")) return Error(400, "only one authentication mechanism allowed");
  if (storageRefuses_) return Error(403, "Request has expired");
  if (request.method != "GET") return Error(405, "read only");
  const auto query = request.QueryParams();
  // The raw query is kept so that "Expires" and "Signature" travel unchanged along every hop.
  const std::string keep = request.query;
  if (StartsWith(request.path, "/hop/")) {
    // /hop/<n>/<id>: one more redirect until n reaches 1.
    const std::string rest = request.path.substr(5);
    const size_t slash = rest.find('/');
    const int n = std::atoi(rest.substr(0, slash).c_str());
    const std::string id = rest.substr(slash + 1);
    // With hops at 2, the path runs "/hop/2/x" to "/hop/1/x" to "/blob/x".
    const std::string next = n > 1 ? "/hop/" + std::to_string(n - 1) + "/" + id : "/blob/" + id;
    return FakeReply::Redirect(302, storage_->Url(next + "?" + keep));
  }
  if (!StartsWith(request.path, "/blob/")) return Error(404, "no such blob");
  const std::string expires = query.count("Expires") ? query.at("Expires") : std::string();
  // Only an all-digit "Expires" is compared with the clock, so a garbled or missing value is
  // served. "Signature" is never checked.
  if (!expires.empty() && expires.find_first_not_of("0123456789") == std::string::npos &&
      std::atoll(expires.c_str()) < time(nullptr))
    return Error(403, "Request has expired");
  const auto found = nodes_.find(request.path.substr(6));
  if (found == nodes_.end()) return Error(404, "no such blob");
  return ContentReply(found->second.content, request, ignoreRange_);
}
