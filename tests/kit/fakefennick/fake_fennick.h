#pragma once
// The fennick cloud drive faked for tests: an HTTPS server on 127.0.0.1, the
// API, with two more that its replies may name:
//   Content()    another port of 127.0.0.1, one of the service's own hosts:
//                answers as the API does (the bearer token needed);
//   OtherHost()  127.0.0.2, another host: answers as the API does to a
//                request without any "Authorization" header, and 400 to one
//                with it (a signed address takes no sign-in).
// Where downloads, upload sessions and next pages are named is chosen with
// SetHost (default: the API).
//
// It answers the file API in version 2 and the change API in version 3:
//   GET    /drive/v2/about                       account, quota, root folder id
//   GET    /drive/v2/files?q=&maxResults=&fields=  a folder's items, paged with an
//          escaped "nextLink" ("q" must read "\"<id>\" in parents and trashed =
//          false", with " or sharedWithMe" adding the items shared with the
//          account; repeated parameters are accepted)
//   GET    /drive/v2/files/<id>                  the item; with "alt=media" its
//          content ("Range: bytes=a-b" answered 206)
//   PATCH  /drive/v2/files/<id>                  title, parents, createdDate, and
//          modifiedDate when "setModifiedDate=true"
//   POST   /drive/v2/files                       a new folder
//   DELETE /drive/v2/files/<id>
//   POST   /upload/drive/v2/files?uploadType=resumable   start of a new file,
//   PUT    /upload/drive/v2/files/<id>?uploadType=resumable  of new content:
//          200 with "Location" naming the session
//          "/upload/drive/v2/sessions/s-<title word>-<n>?upload_id=..."
//          (so that tests can aim at one file's data request); then
//   PUT    <session URL>                         the whole content (its length
//          must be the announced one), answered with the item
//   GET    /drive/v3/changes/startPageToken, /drive/v3/changes?pageToken=
// Every request must carry the provider's current bearer token, else 401.
// The service's own answers carry a "Date" header on its clock (the clock of
// its item times).
// Items may be native documents (no content, an "alternateLink"), read-only
// (role "reader") or in several folders.
//
//   FakeOAuthProvider provider;
//   FakeFennick drive(provider);
//   drive.Apply();   // QF_CLOUD_ENDPOINTS -> this host and its CA
//   drive.Script("GET", "/drive/v2/files/", {FakeReply::Json(503, "{}"), FakeFennick::Normal()});
//
// Misbehaviour on demand: scripted replies per method and path prefix (status
// sequences, bodies that are not JSON or lack members, replies cut part-way),
// the page size, Range ignored, a start reply without "Location" or with a
// lower-case one, a data request whose
// file is stored but whose reply is cut (with or without a length), and
// (through Http()) a connection dropped in the middle of a request body.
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

class FakeFennick {
 public:
  struct Item {
    std::string id;
    std::string title;
    std::string mimeType;
    std::vector<std::string> parents;
    std::string content;
    std::string created, modified;
    std::string role = "owner";  // "reader" for a read-only item
    bool sharedWithMe = false;
    bool trashed = false;
  };
  enum class Location { Normal, LowerCase, Missing };
  // The server an address a reply names is on (see above).
  enum class Host { Api, Content, OtherHost };
  // How a stored file's reply is cut: part-way through its announced length,
  // or with no length at all (its body ends where the connection does).
  enum class ReplyCut { WithLength, WithoutLength };
  static constexpr const char *kFolderType = "application/vnd.fennick-apps.folder";

  explicit FakeFennick(FakeOAuthProvider &provider);
  ~FakeFennick();
  FakeFennick(const FakeFennick &) = delete;
  FakeFennick &operator=(const FakeFennick &) = delete;

  // The QF_CLOUD_ENDPOINTS text for this host and CA, and setting it.
  std::string EndpointsSetting() const;
  void Apply() const;
  FakeHttpServer &Http() { return *http_; }
  FakeHttpServer &Content() { return *content_; }
  FakeHttpServer &OtherHost() { return *other_; }
  const std::string &RootId() const { return rootId_; }

  // --- the store ---
  std::string AddFolder(const std::string &parent, const std::string &title);
  std::string AddFile(const std::string &parent, const std::string &title, const std::string &content);
  // Any item; parents and fields as given (id assigned). Its id.
  std::string AddItem(Item item);
  bool Find(const std::string &id, Item *out) const;
  // The untrashed item titled so in parent; false when none.
  bool Child(const std::string &parent, const std::string &title, Item *out) const;
  std::vector<Item> Children(const std::string &parent) const;

  // --- misbehaviour ---
  // A reply that means "answer as the service would".
  static FakeReply Normal();
  // The next requests of method ("*" any) whose path begins with prefix get
  // these replies in order (Normal() passes one through); then normal answers.
  void Script(const std::string &method, const std::string &prefix, std::vector<FakeReply> replies);
  void ClearScripts();
  void SetPageSize(size_t items);     // items per page at most (default: as asked)
  // A listing that repeats itself (repeated_pages.h): the page asked for at
  // item `at` is answered as the page at item `with`. Until ClearRepeatedPages.
  void RepeatPage(size_t at, size_t with) { repeated_.Repeat(at, with); }
  void ClearRepeatedPages() { repeated_.Clear(); }
  void SetIgnoreRange(bool ignore);   // content answered 200 whole
  // How start replies name the session.
  void SetLocation(Location mode);
  // The addresses the service names: items' "downloadUrl", start replies'
  // sessions, next-page links.
  enum class Named { Download, Session, NextLink };
  // Where that address points (the same path on another server).
  void SetHost(Named address, Host host);
  // The next `times` data requests of files titled so store the file as
  // usual, then their reply is cut `how`.
  void StoreAndCutReply(const std::string &title, ReplyCut how, int times = 1);
  // Every item change so far is in the feed before this position.
  int64_t FeedPosition() const;
  // When the request with this index (0 = the first the server received)
  // arrives, every access token issued so far stops being current, as if
  // it expired then. -1: never.
  void ExpireTokensAt(int requestIndex);
  // The path prefix of the data requests of files titled so (bytes other
  // than letters, digits, "." and "-" as "_").
  static std::string SessionPrefix(const std::string &title);

 private:
  struct Session {
    std::string replaceId;  // "" for a new file
    std::string parent, title, mimeType;
    uint64_t length = 0;
  };
  // `bare`: the other host's request (no sign-in wanted).
  FakeReply Dispatch(const FakeRequest &request, bool bare);
  // The server the address points to; caller holds mutex_.
  const FakeHttpServer &Server(Named address) const;
  FakeReply Answer(const FakeRequest &request);
  FakeReply List(const FakeRequest &request);
  FakeReply Content(const Item &item, const FakeRequest &request);
  FakeReply Patch(Item &item, const FakeRequest &request);
  FakeReply CreateFolder(const FakeRequest &request);
  FakeReply StartUpload(const FakeRequest &request, const std::string &replaceId);
  FakeReply FinishUpload(const FakeRequest &request, const std::string &sessionId);
  FakeReply Changes(const FakeRequest &request);
  std::string ItemJson(const Item &item) const;
  std::string NewId();
  std::string Now();
  void Touch(const std::string &id) { feed_.push_back(id); }  // caller holds mutex_

  FakeOAuthProvider &provider_;
  TempDir certFolder_;
  std::unique_ptr<TestCertificates> certificates_;
  std::unique_ptr<FakeHttpServer> http_;
  std::unique_ptr<FakeHttpServer> content_;
  std::unique_ptr<FakeHttpServer> other_;

  mutable std::mutex mutex_;
  std::map<std::string, Item> items_;
  std::map<std::string, Session> sessions_;
  std::vector<std::string> feed_;  // item id per change
  ReplyScripts scripts_;
  std::string rootId_;
  uint64_t counter_ = 0;
  size_t pageSize_ = 0;
  RepeatedPages repeated_;
  bool ignoreRange_ = false;
  Location location_ = Location::Normal;
  std::map<Named, Host> hosts_;  // Host::Api when absent
  struct CutRule {
    std::string title;
    ReplyCut how;
    int times;
  };
  std::vector<CutRule> cuts_;
  int expireAt_ = -1;
};
