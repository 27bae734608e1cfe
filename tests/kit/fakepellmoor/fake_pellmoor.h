#pragma once
// The pellmoor cloud drive faked for tests: HTTPS servers on 127.0.0.1.
//
// The API server answers the drive API ("/drive/v1/account/endpoint"), the
// profile API ("/user/profile"), the metadata URL "/drive/v1/" (nodes,
// children pages with "nextToken", trash, "//account/quota" as the client
// asks for it, the change feed "changes/" as LF-separated JSON objects) and
// the content URL "/cdproxy/" (multipart POST of a new file, multipart PUT of
// new contents, 409 with "info"/"nodeId" on a name clash, and a content GET
// answered 302 to the storage host with "Expires=<unix seconds>" in the
// query). Every API request must carry the provider's current bearer token,
// else 401. The storage host serves "/blob/<id>" with 206 ranges; it refuses
// an expired URL (403) and any request that brings an Authorization header
// (400).
//
// Laid out with Layout::OwnPorts, the endpoint reply names the metadata and
// the content URL each on a server of its own (further ports of 127.0.0.1,
// hosts of the service's choosing that take the bearer as the API does), and
// the storage host is another host (127.0.0.2).
//
//   FakeOAuthProvider provider;
//   FakePellmoor drive(provider);
//   drive.Apply();            // QF_CLOUD_ENDPOINTS -> these hosts and their CA
//   drive.Script("GET", "/drive/v1/nodes/", {FakeReply::Json(503, "{}"), FakePellmoor::Normal()});
//
// Misbehaviour on demand: scripted replies per method and path prefix (a
// status sequence, a body that is not JSON or lacks members, a 64 KiB error
// body, a reply cut part-way), the listing page size, Range ignored, chains
// of storage redirects, URLs without or with a bad "Expires=", and a
// connection dropped in the middle of a request body (DropRequestBody).
// Thread-safe; the store is shared by both servers.
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "tests/kit/fakehttp/fake_http_server.h"
#include "tests/kit/fakehttp/repeated_pages.h"
#include "tests/kit/fakehttp/reply_scripts.h"
#include "tests/kit/temp_dir.h"

class FakeOAuthProvider;
class TestCertificates;

class FakePellmoor {
 public:
  struct Node {
    std::string id;
    std::string name;
    std::string kind;  // "FILE" or "FOLDER"
    std::vector<std::string> parents;
    std::string content;
    std::string created, modified;
    std::string status = "AVAILABLE";  // or "TRASH"
    bool isRoot = false;
  };
  // How content GETs are redirected to the storage host.
  enum class Expiry { Valid, Missing, Garbled };
  // Where the service keeps its addresses (see above).
  enum class Layout { OneHost, OwnPorts };

  explicit FakePellmoor(FakeOAuthProvider &provider, Layout layout = Layout::OneHost);
  ~FakePellmoor();
  FakePellmoor(const FakePellmoor &) = delete;
  FakePellmoor &operator=(const FakePellmoor &) = delete;

  // The QF_CLOUD_ENDPOINTS text for these hosts and CA, and setting it.
  std::string EndpointsSetting() const;
  void Apply() const;

  FakeHttpServer &Api() { return *api_; }
  // The servers of the metadata and the content URL: the API server unless
  // laid out with OwnPorts.
  FakeHttpServer &Metadata() { return metadata_ ? *metadata_ : *api_; }
  FakeHttpServer &Content() { return content_ ? *content_ : *api_; }
  FakeHttpServer &Storage() { return *storage_; }
  const std::string &RootId() const { return rootId_; }

  // --- the store ---
  std::string AddFolder(const std::string &parent, const std::string &name);
  std::string AddFile(const std::string &parent, const std::string &name, const std::string &content);
  bool Find(const std::string &id, Node *out) const;
  // The available child of parent with that name; false when none.
  bool Child(const std::string &parent, const std::string &name, Node *out) const;
  std::vector<Node> Children(const std::string &parent) const;

  // --- misbehaviour ---
  // A reply that means "answer as the service would".
  static FakeReply Normal();
  // "Answer as the service would" with the reply's connection dropped after
  // `bytes` of its body: the drive did the work, the answer never arrived.
  static FakeReply NormalCut(int64_t bytes = 0) { return ReplyScripts::PassThroughCut(bytes); }
  // The next requests of method ("*" any) whose path begins with prefix get
  // these replies in order (Normal() passes one through); then normal answers.
  void Script(const std::string &method, const std::string &prefix, std::vector<FakeReply> replies);
  // Every token of the provider stops being current when the n-th API request
  // from now arrives (that request is answered 401): an expiry mid-run.
  void ExpireTokensAtRequest(int n);
  // Forgets every scripted reply not yet given.
  void ClearScripts();
  void SetPageSize(size_t entries);          // children per page (default 200)
  // A listing that repeats itself (repeated_pages.h): the page asked for at
  // item `at` is answered as the page at item `with`. Until ClearRepeatedPages.
  void RepeatPage(size_t at, size_t with) { repeated_.Repeat(at, with); }
  void ClearRepeatedPages() { repeated_.Clear(); }
  void SetIgnoreRange(bool ignore);          // storage answers 200 with the whole file
  void SetRedirectHops(int hops);            // extra 302s on the storage host (default 0)
  void SetExpiry(Expiry expiry, int64_t seconds = 3600);
  void SetStorageRefusesAll(bool refuse);    // storage answers 403 to everything
  // Feed batches: nodes per object (default 100).
  void SetFeedBatch(size_t nodes);
  // The current feed checkpoint ("c<number>").
  std::string CurrentCheckpoint() const;

 private:
  // What a server answers: the API server in one host everything but the
  // storage; each server of OwnPorts its own part.
  enum class Role { All, Api, Metadata, Content, Storage };
  FakeReply Dispatch(const FakeRequest &request, Role role);
  FakeReply ApiReply(const FakeRequest &request, Role role);
  FakeReply StorageReply(const FakeRequest &request);
  FakeReply MetadataAnswer(const FakeRequest &request, const std::string &rest);
  FakeReply ContentAnswer(const FakeRequest &request, const std::string &rest);
  FakeReply Changes(const FakeRequest &request);
  // A new node under parent: 201 with it, or 409 naming the node of that
  // name already there. Caller holds mutex_.
  FakeReply Create(const std::string &parent, const std::string &name, const std::string &kind,
                   const std::string &content);
  std::string NewId();
  std::string Now();
  std::string NodeJson(const Node &node) const;
  void Touch(const std::string &id);  // a change of the node for the feed; caller holds mutex_
  const Node *AvailableChild(const std::string &parent, const std::string &name) const;

  FakeOAuthProvider &provider_;
  TempDir certFolder_;
  std::unique_ptr<TestCertificates> certificates_;
  std::unique_ptr<FakeHttpServer> api_;
  std::unique_ptr<FakeHttpServer> metadata_;  // OwnPorts only
  std::unique_ptr<FakeHttpServer> content_;   // OwnPorts only
  std::unique_ptr<FakeHttpServer> storage_;

  mutable std::mutex mutex_;
  std::map<std::string, Node> nodes_;
  std::vector<std::string> changes_;  // node id per change; checkpoint "c<n>" = first n seen
  ReplyScripts scripts_;
  std::string rootId_;
  uint64_t counter_ = 0;
  size_t pageSize_ = 200;
  RepeatedPages repeated_;
  size_t feedBatch_ = 100;
  bool ignoreRange_ = false;
  int hops_ = 0;
  Expiry expiry_ = Expiry::Valid;
  int64_t expirySeconds_ = 3600;
  bool storageRefuses_ = false;
  int expireCountdown_ = 0;  // 0 = off
};
