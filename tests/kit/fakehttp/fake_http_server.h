#pragma once
// An HTTP/1.1 server for tests, on libevent's evhttp, running in-process on
// 127.0.0.1 (or another loopback address) with an ephemeral port and a
// thread of its own. It is the base of
// every fake peer (account server, OAuth providers, cloud APIs):
//
//   FakeHttpServer server;                               // started at once
//   server.Route("GET", "/api/v1/items", [](const FakeRequest &r) {
//     return FakeReply::Json(200, "{\"items\":[]}");
//   });
//   server.Script("POST", "/upload", {FakeReply::Redirect(307, "/upload2"),
//                                     FakeReply::Text(200, "ok")});
//   ... request server.Url("/api/v1/items?x=1") ...
//   EXPECT_EQ(server.Requests()[0].method, "GET");
//
// Routes match the method ("*" = any) and the exact path, then the longest
// prefix given to RoutePrefix; anything else gets 404 "no route". Every
// request is recorded (method, path, query, headers, body) before its handler
// runs. Handlers run on the server's thread, one at a time; they must not
// block (a FakeReply's delayMs, stall and chunk pacing wait without blocking).
// With Tls the server speaks HTTPS (certificates from TestCertificates).
// After AcceptExtensionMethods, extension methods (PROPFIND, MKCOL, MOVE,
// ...) are routed and recorded by their own names like the standard ones.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tests/kit/fakehttp/fake_exchange.h"

class FakeHttpServer {
 public:
  using Handler = std::function<FakeReply(const FakeRequest &)>;
  struct Tls {
    std::string certificateFile;  // PEM, the server's certificate chain
    std::string keyFile;          // PEM, its private key
  };

  // The address every server listens on unless told another.
  static constexpr const char *kLoopback = "127.0.0.1";
  // Another loopback address: a host apart from kLoopback for the client,
  // though on the same machine (a service's address on "another host").
  static constexpr const char *kOtherHost = "127.0.0.2";

  FakeHttpServer();
  explicit FakeHttpServer(const Tls &tls);
  // On `address` (a loopback address such as kOtherHost), with TLS when
  // tls is not null.
  FakeHttpServer(const Tls *tls, const std::string &address);
  ~FakeHttpServer();  // Stop()
  FakeHttpServer(const FakeHttpServer &) = delete;
  FakeHttpServer &operator=(const FakeHttpServer &) = delete;

  // A route replaces an earlier one of the same method and path.
  void Route(const std::string &method, const std::string &path, Handler handler);
  void Route(const std::string &method, const std::string &path, const FakeReply &reply);
  // One reply per call in order; the last one answers every later call.
  void Script(const std::string &method, const std::string &path, std::vector<FakeReply> replies);
  void RoutePrefix(const std::string &method, const std::string &prefix, Handler handler);

  // Connections made from now on pass the request framer (request_framer.h):
  // extension methods work, and expectations can be held. Call before the
  // first request; not combined with DropRequestBody.
  void AcceptExtensionMethods();
  // Held (with AcceptExtensionMethods): a request announcing "Expect: 100-continue" reaches its handler at
  // once, without its body (no "100 Continue" is sent), and its connection
  // closes after the reply; the record keeps its "Expect" header. So a
  // handler can refuse the expectation (417). Off by default.
  void HoldExpectations(bool hold);

  // The next `times` requests of `method` ("*" any) whose path begins with
  // `prefix` and that carry a body (with a Content-Length) lose their
  // connection after `afterBytes` body bytes (at most all but the last): no
  // handler runs and no reply is sent. Each is recorded with the body bytes
  // that arrived. Any thread.
  void DropRequestBody(const std::string &method, const std::string &prefix, int64_t afterBytes,
                       int times = 1);

  // With AcceptExtensionMethods: every request body with a Content-Length is
  // shown to `watcher` as it arrives (the head with offset 0 and no bytes,
  // then each piece at its offset), before the request is whole and also
  // when it never is (its client gone). Runs on the server's thread. Call
  // before the first request.
  void WatchRequestBodies(std::function<void(const FakeRequest &head, int64_t offset,
                                             const std::string &bytes)>
                              watcher);

  // Requests() keeps at most the first `bytes` of each body from now on
  // (handlers still see every byte; FakeRequest::bodySize tells how many
  // arrived): for fakes that take bodies of hundreds of MiB. Any thread.
  void KeepRecordedBodies(size_t bytes);

  int Port() const;
  // "http://127.0.0.1:<port>" (https with Tls; the server's own address)
  // followed by the path and query.
  std::string Url(const std::string &pathAndQuery = "") const;

  std::vector<FakeRequest> Requests() const;
  std::vector<FakeRequest> Requests(const std::string &method, const std::string &path) const;
  size_t RequestCount() const;
  void ClearRequests();
  // Waits until at least `count` requests arrived; false after the timeout.
  bool WaitForRequests(size_t count, int timeoutMs) const;

  // Stops the thread and closes every connection; replies still stalled are
  // dropped. Idempotent.
  void Stop();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl;
};
