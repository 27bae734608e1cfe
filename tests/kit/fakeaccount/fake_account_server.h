#pragma once
// The account server of the program, faked for tests on FakeHttpServer. It
// speaks the account server's REST interface: the item list in pages with
// "next", one item, create, change, delete, the status reports of runs, the
// installation guid, the user and the two version look-ups. It checks the
// "Authorization" token, "Tarvok-Product" and, when asked to, the
// "Tarvok-Device-ID" and "Tarvok-Locale" headers; it can send the error headers
// "X-Tarvok-Error-Code" and "X-Tarvok-Description" with its error answers and
// misbehave on any call (a status, a refused token, a dropped connection, a
// body that is no JSON, no answer until released). Items live in memory for the life of the object.
//
//   FakeAccountServer server;              // product "Quillfern", token "test-token"
//   server.AddItem("guid-1", "{...}");
//   server.Fail(FakeAccountServer::Call::ListItems, FakeAccountServer::Failure::Dropped());
//   KvCore core("Quillfern"); core.SetBaseUrl(server.BaseUrl().c_str());
//
// Every method is thread-safe; the answers are made on the server's thread.
#include <cstdint>
#include <map>
#include <memory>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "tests/kit/fakehttp/fake_http_server.h"

class FakeAccountServer {
 public:
  enum class Call {
    ListItems,
    GetItem,
    CreateItem,
    UpdateItem,
    DeleteItem,
    UpdateStatus,
    Guid,
    User,
    Version,
    LatestVersion,
  };

  struct Failure {
    enum Kind { Status, RefuseToken, Drop, BadJson, Hold };
    Kind kind = Status;
    int status = 500;  // Hold: the longest wait in milliseconds
    static Failure WithStatus(int status) { return {Status, status}; }
    static Failure RefusedToken() { return {RefuseToken, 401}; }
    static Failure Dropped() { return {Drop, 0}; }
    static Failure BadBody() { return {BadJson, 200}; }
    // The server answers nothing (no other call either: it waits on its own
    // thread) until ReleaseHeld, then serves the call as usual. The wait is
    // bounded, so a client that blocks on it still comes back.
    static Failure Held(int maxMs = 10000) { return {Hold, maxMs}; }
  };

  struct Item {
    int64_t id = 0;
    std::string guid;
    std::string settings;
  };

  struct StatusReport {
    int64_t itemId = 0;
    std::string deviceGuid;
    std::string status;  // the status document as compact JSON text
  };

  struct User {
    int64_t id = 7;
    std::string email = "user@example.com";
    bool is_active = true;
    std::string date_joined = "2024-01-02T03:04:05Z";
  };

  explicit FakeAccountServer(const std::string &product = "Quillfern");
  ~FakeAccountServer();
  FakeAccountServer(const FakeAccountServer &) = delete;
  FakeAccountServer &operator=(const FakeAccountServer &) = delete;

  // "http://127.0.0.1:<port>", the base URL the client is given.
  std::string BaseUrl() const;
  int Port() const;
  FakeHttpServer &Http() { return *http_; }

  // --- the account ---
  // Tokens the server accepts ("test-token" at start); AcceptAnyToken takes
  // every non-empty token (the standalone program's demo mode).
  void AddToken(const std::string &token);
  void AcceptAnyToken(bool any);
  // Whether a request with "Authorization: Token <token>" would be accepted.
  bool AcceptsToken(const std::string &token) const;
  void SetUser(const User &user);
  void SetNoUser();  // "/results" empty
  void SetGuid(const std::string &guid);

  // --- headers the server insists on (answer 400 when missing) ---
  void RequireDeviceId(bool required);
  void RequireLocale(bool required);

  // --- answers ---
  void SetPageSize(size_t size);  // items per page of the list (100 at start)
  // "next" links start with this base instead of the server's own (to test
  // that a client refuses to follow them elsewhere).
  void SetNextBase(const std::string &base);
  // The body of the running version's record and of the latest version.
  void SetVersionAnswer(const std::string &json);
  void SetLatestAnswer(const std::string &json);
  // Sent with every error answer from now on; empty texts send no header.
  void SetErrorHeaders(const std::string &code, const std::string &description);
  // A server that keeps no fixed order: each item list (its first page) starts
  // one item further on than the one before, its other pages following it.
  void RotateListings(bool on);

  // --- misbehaviour: after `skip` calls of that kind that go well, the next
  // `times` calls (-1: every later call) fail as scripted ---
  void Fail(Call call, const Failure &failure, int times = 1, int skip = 0);
  // The call is served as usual again.
  void Heal(Call call);
  // Ends the wait of a held call; whether a call is held now; how many calls
  // have been held so far.
  void ReleaseHeld();
  bool Holding() const;
  int HeldCalls() const;

  // --- state ---
  int64_t AddItem(const std::string &guid, const std::string &settings);
  std::vector<Item> Items() const;
  bool HasItem(int64_t id) const;
  std::vector<StatusReport> StatusReports() const;
  std::vector<FakeRequest> Requests() const { return http_->Requests(); }
  // Requests of one kind of call, in arrival order.
  std::vector<FakeRequest> Requests(Call call) const;

  // The kind of call a method and path are, false when none.
  bool Classify(const std::string &method, const std::string &path, Call &call,
                std::string &itemId) const;

 private:
  struct Armed {
    Failure failure;
    int times;
    int skip;
  };
  FakeReply Answer(const FakeRequest &request);
  FakeReply Serve(Call call, const std::string &itemId, const FakeRequest &request);
  FakeReply Error(int status, const std::string &detail) const;
  FakeReply ErrorLocked(int status, const std::string &detail) const;  // mutex_ held
  FakeReply ListItems(const FakeRequest &request) const;
  bool TokenAccepted(const FakeRequest &request) const;
  bool TakeFailure(Call call, Failure &failure);

  const std::string product_;
  std::unique_ptr<FakeHttpServer> http_;
  mutable std::mutex mutex_;
  std::vector<std::string> tokens_{"test-token"};
  bool anyToken_ = false;
  bool hasUser_ = true;
  User user_;
  std::string guid_ = "8d1a6c4e-3b2f-4a59-9e7d-0c5b1a2f3e4d";
  bool requireDevice_ = false;
  bool requireLocale_ = false;
  size_t pageSize_ = 100;
  std::string nextBase_;
  std::string versionAnswer_;
  std::string latestAnswer_;
  std::string errorCode_;
  std::string errorDescription_;
  std::map<Call, Armed> failures_;
  std::vector<Item> items_;
  bool rotateListings_ = false;
  mutable size_t listings_ = 0;  // first pages served while rotating
  int64_t nextId_ = 101;
  std::vector<StatusReport> statuses_;
  std::condition_variable heldCv_;
  bool holding_ = false;
  int heldCalls_ = 0;
};
