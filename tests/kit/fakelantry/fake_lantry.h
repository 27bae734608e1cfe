#pragma once
// The lantry file service faked for tests: two HTTPS servers on 127.0.0.1.
//
// The API server answers "/1/account/info", "/1/metadata/auto<path>" (an
// item, and with "list=true" its "contents"; a folder with more children than
// "file_limit", 10000 when not given, is refused with 406) and
// the form-encoded file operations "/1/fileops/move", "/1/fileops/create_folder"
// and "/1/fileops/delete" ("root=auto"). The content server answers ranged
// GETs of "/1/files/auto<path>", PUTs of "/1/chunked_upload" (the first opens
// an upload and names its "upload_id"; later ones must carry that id and the
// "offset" the upload has reached) and POSTs of
// "/1/commit_chunked_upload/auto<path>" ("upload_id", "overwrite"): the file
// appears only then. Paths in URLs and parameters are the service paths, with
// runs of "/" read as one. Items carry "modified" in the service's form with
// a zone offset (SetZoneOffset). Every request must carry the provider's
// current bearer token, else 401.
//
//   FakeOAuthProvider provider;
//   FakeLantry service(provider);
//   service.Apply();   // QF_CLOUD_ENDPOINTS -> these hosts and their CA
//   service.Script("GET", "/1/metadata/", {FakeReply::Json(503, "{}"), FakeLantry::Normal()});
//
// Misbehaviour on demand: scripted replies per method and path prefix (see
// ReplyScripts), Range ignored, and the fake HTTP server's own (replies cut
// part-way, connections dropped mid-request-body). Thread-safe.
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "tests/kit/fakehttp/fake_http_server.h"
#include "tests/kit/fakehttp/reply_scripts.h"
#include "tests/kit/temp_dir.h"

class FakeOAuthProvider;
class TestCertificates;

class FakeLantry {
 public:
  struct Item {
    std::string path;  // "/A/b.txt" as created (the case kept)
    bool folder = false;
    std::string content;
    int64_t modified = 0;  // Unix seconds
  };
  struct Upload {
    std::string content;
    bool committed = false;
  };

  explicit FakeLantry(FakeOAuthProvider &provider);
  ~FakeLantry();
  FakeLantry(const FakeLantry &) = delete;
  FakeLantry &operator=(const FakeLantry &) = delete;

  std::string EndpointsSetting() const;
  void Apply() const;
  // Both servers, for tests that count or clear every request.
  std::vector<FakeHttpServer *> Servers() { return {api_.get(), content_.get()}; }
  FakeHttpServer &Api() { return *api_; }
  FakeHttpServer &Content() { return *content_; }

  // --- the store (paths as the service spells them, "/" the root) ---
  void AddFolder(const std::string &path);
  void AddFile(const std::string &path, const std::string &content, int64_t modified = 0);
  bool Find(const std::string &path, Item *out) const;
  // The direct children of a folder, in name order.
  std::vector<Item> Children(const std::string &folder) const;
  // Every upload opened so far, by id.
  std::map<std::string, Upload> Uploads() const;

  // --- behaviour ---
  static FakeReply Normal() { return ReplyScripts::PassThrough(); }
  void Script(const std::string &method, const std::string &prefix, std::vector<FakeReply> replies);
  void ClearScripts();
  // "modified" is written in this zone (seconds east of UTC; default +02:00).
  void SetZoneOffset(int seconds);
  void SetIgnoreRange(bool ignore);
  // The text of an upload id the next chunked upload gets (default: one with
  // "&", "+" and "=", which must be escaped in a URL).
  void SetNextUploadId(const std::string &id);
  // A "modified" text of t in the service's form at the given offset.
  static std::string ModifiedText(int64_t t, int offsetSeconds);

 private:
  FakeReply Dispatch(const FakeRequest &request, bool content);
  FakeReply ApiReply(const FakeRequest &request);
  FakeReply ContentHostReply(const FakeRequest &request);
  std::string ItemJson(const Item &item) const;                   // caller holds mutex_
  void AppendItemJson(const Item &item, std::string *out) const;  // caller holds mutex_
  // The direct children of the folder of a key, in name order.
  std::vector<const Item *> ChildrenOf(const std::string &key) const;  // caller holds mutex_
  // The key of a path: runs of "/" as one, no trailing "/", "" for the root.
  static std::string Key(const std::string &path);
  static std::string ParentKey(const std::string &key);
  bool Exists(const std::string &key) const;  // caller holds mutex_
  int64_t Tick();                              // caller holds mutex_

  FakeOAuthProvider &provider_;
  TempDir certFolder_;
  std::unique_ptr<TestCertificates> certificates_;
  std::unique_ptr<FakeHttpServer> api_;
  std::unique_ptr<FakeHttpServer> content_;
  ReplyScripts scripts_;

  mutable std::mutex mutex_;
  std::map<std::string, Item> items_;  // by Key(path); the root is ""
  std::map<std::string, Upload> uploads_;
  std::string nextUploadId_;
  uint64_t counter_ = 0;
  int zoneOffset_ = 7200;
  bool ignoreRange_ = false;
};
