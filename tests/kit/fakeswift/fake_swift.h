#pragma once
// A Swift object store (object API version 1) faked for tests on
// FakeHttpServer: one account "/v1/AUTH_test" with the container "default",
// objects in memory. It speaks what the vessora plug-in uses: container
// listings in JSON pages ("path", "marker", "prefix", a small page size),
// HEAD, GET with "Range", PUT (with "X-Copy-From", decoded as the store
// does), DELETE; every request must carry the store token as
// "X-Auth-Token". Object names in URLs and in "X-Copy-From" are
// percent-decoded, as the real store decodes them.
//
//   FakeSwift swift;                                 // token "store-token"
//   swift.PutObject("photos/a.jpg", "bytes");
//   swift.Fail(FakeSwift::Op::Get, FakeSwift::Fault::WholeFile);
//   ... endpoint swift.StorageUrl() ...
//
// Misbehaviour on demand, per operation, for the next `times` calls: one of
// the faults below, or any reply given. Every method is thread-safe; answers
// are made on the server's thread.
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "tests/kit/fakehttp/fake_http_server.h"

class FakeSwift {
 public:
  enum class Op { List, Head, Get, Put, Copy, Delete };
  enum class Fault {
    ServerError,   // 503 with a body
    Unauthorized,  // 401 with a body
    NotJson,       // List: 200 with a body that is no JSON
    NotArray,      // List: 200 with a JSON document that is no array
    FirstPage,     // List: the marker is ignored, the first page comes again
    WholeFile,     // Get: 200 and the whole object, whatever the range
    ShortBody,     // Get: 206 with the range's bytes but its last 1000
    DropMidGet,    // Get: the connection drops half-way through the body
    DropMidPut,    // Put: the connection drops after 1000 bytes of the body
    Dropped,       // any: the connection is dropped with no reply at all
    CutList,       // List: a page with neither length nor chunks, cut part-way
  };
  struct Object {
    std::string bytes;
    std::string contentType;
    int64_t modified = 0;  // Unix seconds
  };

  explicit FakeSwift(const std::string &token = "store-token");
  ~FakeSwift();
  FakeSwift(const FakeSwift &) = delete;
  FakeSwift &operator=(const FakeSwift &) = delete;

  // "http://127.0.0.1:<port>/v1/AUTH_test".
  std::string StorageUrl() const;
  FakeHttpServer &Http() { return *http_; }
  const std::string &Token() const { return token_; }

  void SetPageSize(size_t size);  // names per listing page (3 at start)
  void Fail(Op op, Fault fault, int times = 1);  // times 0: op's fault cleared
  // The next `times` calls of op get this reply as it stands (a redirect, a
  // status of the store's own choosing), before any fault; times 0 clears.
  void Reply(Op op, const FakeReply &reply, int times = 1);

  void PutObject(const std::string &name, const std::string &bytes,
                 const std::string &contentType = "application/octet-stream");
  void PutFolder(const std::string &name);  // a zero-byte "application/directory" object
  bool HasObject(const std::string &name) const;
  Object GetObject(const std::string &name) const;  // empty when missing
  std::vector<std::string> Names() const;            // sorted
  std::vector<FakeRequest> Requests() const { return http_->Requests(); }
  // Requests whose path (still escaped) is the account's + `rest`.
  std::vector<FakeRequest> Requests(const std::string &method, const std::string &rest) const;

 private:
  FakeReply Answer(const FakeRequest &request);
  FakeReply List(const FakeRequest &request);
  FakeReply ObjectCall(const FakeRequest &request, const std::string &name);
  bool TakeFault(Op op, Fault *fault);
  bool TakeReply(Op op, FakeReply *reply);

  const std::string token_;
  std::unique_ptr<FakeHttpServer> http_;
  mutable std::mutex mutex_;
  std::map<std::string, Object> objects_;  // by name, in name order
  size_t pageSize_ = 3;
  int64_t clock_ = 1420106400;  // 2015-01-01 10:00:00 UTC, one second per write
  std::map<Op, std::pair<Fault, int>> faults_;
  std::map<Op, std::pair<FakeReply, int>> replies_;
};
