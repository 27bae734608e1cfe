#pragma once
// The box file service faked for tests: two HTTPS servers on 127.0.0.1.
//
// The API server answers "/2.0/users/me", "/2.0/folders/<id>/items" (pages of
// at most 100 entries with "total_count", "offset" and "limit"), GET and PUT
// (rename, move) of "/2.0/folders/<id>" and "/2.0/files/<id>", POST
// "/2.0/folders", DELETE of both (a folder only when empty), and ranged GETs of
// "/2.0/files/<id>/content" (or, with SetRedirectContent, a 302 to the upload
// server's "/dl/<id>", which refuses any request that brings a bearer). The
// upload server takes the multipart POSTs "/api/2.0/files/content" (a new
// file: 409 when the name exists) and "/api/2.0/files/<id>/content" (a new
// version), "attributes" before "file"; the 409 of a taken name names the
// item in the way under "context_info"/"conflicts". Files carry the SHA-1 of
// their content as "sha1", and every item its times with zone offsets;
// web links and items with a null or missing "created_at" can be added. Every
// request must carry the provider's current bearer token (else 401) and the
// client id as "cid" (query, or the form body of a DELETE; else 400).
//
//   FakeOAuthProvider provider;
//   FakeBox service(provider);
//   service.Apply();
//
// Misbehaviour on demand: scripted replies per method and path prefix (see
// ReplyScripts; PassThroughCut: the request is served and its reply cut),
// Range ignored, and the fake HTTP server's own. Thread-safe.
#include <json/json.h>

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

class FakeBox {
 public:
  enum class Created { Text, Null, Missing };
  struct Item {
    std::string id;
    std::string type;  // "folder", "file" or "web_link"
    std::string name;
    std::string parent;
    std::string content;
    std::string sha1;  // of content, lower-case hex ("sha1" of a file item)
    std::string created, modified;
    Created createdForm = Created::Text;
    int versions = 1;
  };

  explicit FakeBox(FakeOAuthProvider &provider);
  ~FakeBox();
  FakeBox(const FakeBox &) = delete;
  FakeBox &operator=(const FakeBox &) = delete;

  std::string EndpointsSetting() const;
  void Apply() const;
  // Both servers, for tests that count or clear every request.
  std::vector<FakeHttpServer *> Servers() { return {api_.get(), upload_.get()}; }
  FakeHttpServer &Api() { return *api_; }
  FakeHttpServer &Upload() { return *upload_; }

  // --- the store (the root folder is "0") ---
  std::string AddFolder(const std::string &parent, const std::string &name);
  std::string AddFile(const std::string &parent, const std::string &name, const std::string &content,
                      Created created = Created::Text);
  std::string AddWebLink(const std::string &parent, const std::string &name);
  // Dates an item, created and modified at `when` (the service's form).
  void SetTimes(const std::string &id, const std::string &when);
  bool Find(const std::string &id, Item *out) const;
  bool Child(const std::string &parent, const std::string &name, Item *out) const;
  std::vector<Item> Children(const std::string &parent) const;

  // --- behaviour ---
  static FakeReply Normal() { return ReplyScripts::PassThrough(); }
  void Script(const std::string &method, const std::string &prefix, std::vector<FakeReply> replies);
  void ClearScripts();
  void SetPageSize(size_t entries);  // default 100
  // A listing that repeats itself (repeated_pages.h): the page asked for at
  // item `at` is answered as the page at item `with`. Until ClearRepeatedPages.
  void RepeatPage(size_t at, size_t with) { repeated_.Repeat(at, with); }
  void ClearRepeatedPages() { repeated_.Clear(); }
  void SetIgnoreRange(bool ignore);
  void SetRedirectContent(bool redirect);
  // The client id every request must carry as "cid"; "" = not checked.
  void SetClientId(const std::string &cid);

 private:
  FakeReply Dispatch(const FakeRequest &request, bool upload);  // scripts first
  FakeReply Serve(const FakeRequest &request, bool upload);     // as the service answers
  FakeReply ApiReply(const FakeRequest &request);
  FakeReply UploadReply(const FakeRequest &request);
  Json::Value ItemValue(const Item &item) const;  // caller holds mutex_
  const Item *NamedChild(const std::string &parent, const std::string &name) const;
  std::string NewItem(Item item);  // caller holds mutex_
  std::string Now();               // caller holds mutex_

  FakeOAuthProvider &provider_;
  TempDir certFolder_;
  std::unique_ptr<TestCertificates> certificates_;
  std::unique_ptr<FakeHttpServer> api_;
  std::unique_ptr<FakeHttpServer> upload_;
  ReplyScripts scripts_;

  mutable std::mutex mutex_;
  std::map<std::string, Item> items_;
  uint64_t counter_ = 0;
  size_t pageSize_ = 100;
  RepeatedPages repeated_;
  bool ignoreRange_ = false;
  bool redirect_ = false;
  std::string clientId_;
};
