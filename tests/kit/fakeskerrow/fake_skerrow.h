#pragma once
// The skerrow cloud drive faked for tests: an HTTPS server on 127.0.0.1
// serving both editions over one store, with two more that its answers may
// name (all three serve the same paths):
//   UploadPort()  another port of 127.0.0.1, one of the service's own hosts
//                 (the bearer checked as on the first);
//   OtherHost()   127.0.0.2, another host: answers a request without any
//                 "Authorization" header as if signed in, and 400 to one
//                 with it (a session address carries its own permission).
// Upload sessions are named on the first server unless SetUploadHost says
// otherwise.
//
//   POST /discovery/v2.0/me/services   the business discovery (account token:
//                                      one the provider issued for no resource),
//                                      answering "/value" entries in the scripted order
//   <BusinessEndpoint()>/drive...      the business service: only tokens issued
//                                      for Resource()
//   /v1.0/drive...                     the personal base: account tokens
//   /upload/<session>                  chunk PUTs of upload sessions
//
// Under a base: "/drive" (account: owner and quota), "/drive/root",
// "/drive/items/<id>" (the personal base drops "/drive": "/root", "/items/<id>"),
// each with "/children" (pages with "@odata.nextLink"; POST makes a folder),
// "/content" (GET with Range: 206), PATCH (rename/move, "if-match" honoured:
// 412 when stale), DELETE (if-match too), ":/<name>:/content" (PUT: the
// whole file by name) and ":/<name>:/upload.createSession" (POST). Chunk PUTs
// are checked against "Content-Range" (416 when not the next bytes): 202 with
// "nextExpectedRanges" until the last, then 201 with the item, which only
// then is listed. "root" is the root folder's id too.
//
//   FakeOAuthProvider provider;
//   FakeSkerrow drive(provider);
//   drive.Apply();        // QF_CLOUD_ENDPOINTS -> this server and its CA
//   drive.Script("PUT", "/upload/", {Normal(), FakeReply::Json(503, "{}")});
//
// Misbehaviour on demand: scripted replies per method and path prefix (401,
// 403, 5xx, bodies that are not JSON or lack members, 202 to the last chunk,
// a session answer without "uploadUrl", replies cut part-way), page size,
// Range ignored, a next-page link to another origin, remote items, and the
// fake HTTP server's drop mid-request-body. With SetKeepBytes(false) stored
// files keep only their size and FNV-1a digest (for files of 100 MiB and more).
// Thread-safe.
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

class FakeSkerrow {
 public:
  struct Item {
    std::string id;
    std::string parent;  // "" for the root
    std::string name;
    bool folder = false;
    std::string content;     // kept bytes (unless generated or digest only)
    uint64_t size = 0;
    uint64_t digest = 0;     // FNV-1a 64 of the bytes
    bool generated = false;  // bytes are GeneratedByte(offset), never stored
    bool remote = false;     // listed as an entry whose "remoteItem" describes it
    uint64_t version = 1;    // part of the eTag
    std::string created, modified;
  };
  struct DiscoveryEntry {
    std::string capability;
    std::string version;
    std::string resource;
    std::string endpoint;
  };

  // The server an address the service names is on (see above).
  enum class Host { Api, UploadPort, OtherHost };

  explicit FakeSkerrow(FakeOAuthProvider &provider);
  ~FakeSkerrow();
  FakeSkerrow(const FakeSkerrow &) = delete;
  FakeSkerrow &operator=(const FakeSkerrow &) = delete;

  // The QF_CLOUD_ENDPOINTS text for this server and its CA, and setting it.
  std::string EndpointsSetting() const;
  void Apply() const;

  FakeHttpServer &Http() { return *http_; }
  FakeHttpServer &UploadPort() { return *upload_; }
  FakeHttpServer &OtherHost() { return *other_; }
  // The business endpoint and resource that the default discovery names.
  std::string BusinessEndpoint() const;
  static std::string Resource() { return "https://skerrow-fake.test/"; }
  std::string RootId() const { return kRootId; }
  static constexpr const char *kRootId = "R00T";

  // --- discovery ---
  // The "/value" entries of the next discovery answers (default: one
  // "MyFiles"/"v2.0" entry naming BusinessEndpoint() and Resource()).
  void SetDiscovery(std::vector<DiscoveryEntry> entries);
  DiscoveryEntry BusinessEntry(const std::string &version = "v2.0") const;
  // The resource whose tokens the business service takes.
  void SetServiceResource(const std::string &resource);

  // --- the store ---
  std::string AddFolder(const std::string &parent, const std::string &name);
  // Names are taken as given (also ones a local folder cannot hold, such as "a/b").
  std::string AddFile(const std::string &parent, const std::string &name, const std::string &content);
  // A file of `size` generated bytes, never stored.
  std::string AddGeneratedFile(const std::string &parent, const std::string &name, uint64_t size);
  // A file shown as a shared item ("remoteItem").
  std::string AddRemoteFile(const std::string &parent, const std::string &name, const std::string &content);
  bool Find(const std::string &id, Item *out) const;
  bool Child(const std::string &parent, const std::string &name, Item *out) const;
  std::vector<Item> Children(const std::string &parent) const;
  // The eTag the service gives the item now.
  std::string ETag(const std::string &id) const;
  // Changes the item as another client would (its eTag changes).
  void Touch(const std::string &id);

  // --- misbehaviour ---
  static FakeReply Normal() { return ReplyScripts::PassThrough(); }
  void Script(const std::string &method, const std::string &prefix, std::vector<FakeReply> replies);
  void ClearScripts();
  void SetPageSize(size_t entries);      // children per page (default 200)
  // A listing that repeats itself (repeated_pages.h): the page asked for at
  // item `at` is answered as the page at item `with`. Until ClearRepeatedPages.
  void RepeatPage(size_t at, size_t with) { repeated_.Repeat(at, with); }
  void ClearRepeatedPages() { repeated_.Clear(); }
  void SetIgnoreRange(bool ignore);      // content GETs answer 200 with the whole file
  // Next-page links name this origin ("https://host:port") instead of the server's.
  void SetNextLinkOrigin(const std::string &origin);
  // Where session answers put "uploadUrl".
  void SetUploadHost(Host host);
  // Stored files keep their bytes (default) or only size and digest.
  void SetKeepBytes(bool keep);

  // Every access token the provider issued stops being current when the
  // fake receives its `count`-th request from now on (a token expiring
  // mid-run, at a point a test can name).
  void ExpireTokensAfter(size_t count);

  // Content-Range values of every chunk PUT received, in order.
  std::vector<std::string> ChunkRanges() const;

 private:
  struct Session {
    std::string parent, name;
    uint64_t size = 0;
    uint64_t received = 0;
    uint64_t digest = 0;
    std::string content;
    bool done = false;
  };
  // `bare`: the other host's request (no sign-in wanted).
  FakeReply Dispatch(const FakeRequest &request, bool bare);
  FakeReply Discovery(const FakeRequest &request);
  FakeReply Drive(const FakeRequest &request, const std::string &base, const std::string &rest,
                  bool business);
  FakeReply Chunk(const FakeRequest &request, const std::string &session);
  FakeReply Store(const std::string &parent, const std::string &name, const std::string &bytes,
                  uint64_t size, uint64_t digest);  // caller holds mutex_
  std::string ItemJson(const Item &item, bool asListed) const;
  std::string NewId();
  std::string Now() const;
  const Item *ChildLocked(const std::string &parent, const std::string &name) const;
  std::string Resolve(const std::string &id) const;  // "root" -> the root id

  FakeOAuthProvider &provider_;
  TempDir certFolder_;
  std::unique_ptr<TestCertificates> certificates_;
  std::unique_ptr<FakeHttpServer> http_;
  std::unique_ptr<FakeHttpServer> upload_;
  std::unique_ptr<FakeHttpServer> other_;
  ReplyScripts scripts_;

  mutable std::mutex mutex_;
  std::map<std::string, Item> items_;
  std::map<std::string, Session> sessions_;
  std::vector<DiscoveryEntry> discovery_;
  std::vector<std::string> chunkRanges_;
  std::string serviceResource_;
  std::string nextLinkOrigin_;
  Host uploadHost_ = Host::Api;
  uint64_t counter_ = 0;
  size_t pageSize_ = 200;
  RepeatedPages repeated_;
  bool ignoreRange_ = false;
  bool keepBytes_ = true;
  size_t expireCountdown_ = 0;  // 0 = off
};
