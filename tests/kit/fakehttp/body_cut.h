#pragma once
// The fake HTTP server's "connection dropped in the middle of a request body"
// misbehaviour. A watcher on every connection's input reads the request heads
// as they arrive, before the HTTP parser sees them. When a head matches an
// armed rule, the watcher lets the first bytes of the body through, completes
// the body for the parser with zero bytes and swallows everything the client
// sends after; the server then sees a finished request, asks TakeCut, records
// the bytes that really arrived and drops the connection without a reply, so
// the client's upload fails part-way. Bodies need a Content-Length (a chunked
// body is passed through untouched). Server thread only, except Arm.
#include <event2/buffer.h>
#include <event2/bufferevent.h>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "tests/kit/fakehttp/fake_exchange.h"

class BodyCutter {
 public:
  BodyCutter();
  ~BodyCutter();
  BodyCutter(const BodyCutter &) = delete;
  BodyCutter &operator=(const BodyCutter &) = delete;

  // The next `times` requests of `method` ("*" any) whose path begins with
  // `prefix` are cut after `afterBytes` body bytes (at most all but the last
  // byte). Any thread.
  void Arm(const std::string &method, const std::string &prefix, int64_t afterBytes, int times);

  // Watches a new connection's input (a stream just made, nothing read yet).
  void Attach(bufferevent *stream);

  // True when the request that just finished on this connection was cut:
  // *body = the body bytes that really arrived.
  bool TakeCut(bufferevent *stream, std::string *body);

 private:
  struct Stream;
  static void OnInput(evbuffer *buffer, const evbuffer_cb_info *info, void *stream);
  // The cut point for a request head, -1 when no rule matches.
  int64_t TakeRule(const FakeRequest &head, int64_t contentLength);

  struct Rule {
    std::string method;
    std::string prefix;
    int64_t afterBytes;
    int times;
  };
  std::mutex mutex_;
  std::vector<Rule> rules_;
  // One watcher per connection ever made; a stream address used again by a
  // later connection gets a fresh watcher. Server thread only.
  std::map<bufferevent *, std::unique_ptr<Stream>> streams_;
};
