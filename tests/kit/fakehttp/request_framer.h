#pragma once
// The request framer in front of the fake server's HTTP parser. libevent's
// evhttp knows only the methods of RFC 7231 and PATCH; WebDAV and other
// extension methods (PROPFIND, MKCOL, MOVE, ...) would be refused or read
// without their body. The filter follows the framing of every request on a
// connection (head, Content-Length or chunked body) and:
// - rewrites the request line of an extension method to POST, carrying the
//   real method in the header kOriginalMethodHeader (and "Content-Length: 0"
//   when the request has no body), so evhttp reads it like any other;
// - when asked to hold expectations, hands a request that announces
//   "Expect: 100-continue" on at once without its body, marked with
//   kHeldExpectHeader and "Connection: close", and drops whatever the client
//   sends after it on that connection: the handler can refuse the
//   expectation (417) before a byte of the body was sent;
// - shows every body with a Content-Length to a body watcher when one is
//   set, piece by piece as it arrives (a server that writes a body as it
//   comes sees what a client that went away had sent).
// Runs on the server's thread only.
#include <event2/buffer.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "tests/kit/fakehttp/fake_exchange.h"

constexpr const char kOriginalMethodHeader[] = "X-Qf-Original-Method";
constexpr const char kHeldExpectHeader[] = "X-Qf-Held-Expect";

// The framer of one connection: it rewrites the bytes appended to the
// connection's input buffer before evhttp's read callback sees them (replies
// go out untouched). `holdExpect` is read at each request head. The object
// must outlive the buffer's use (the server keeps it until it stops).
// Shown a request head (method, path, headers) with offset 0 and no bytes
// when its body starts, then each piece of the body at its offset.
using BodyWatcher =
    std::function<void(const FakeRequest &head, int64_t offset, const std::string &bytes)>;

class RequestFramer {
 public:
  // `watcher` may be null or empty; it must outlive the framer.
  RequestFramer(evbuffer *input, const std::atomic<bool> *holdExpect,
                const BodyWatcher *watcher = nullptr);
  ~RequestFramer();
  RequestFramer(const RequestFramer &) = delete;
  RequestFramer &operator=(const RequestFramer &) = delete;

  struct State;

 private:
  static void OnInput(evbuffer *buffer, const evbuffer_cb_info *info, void *self);

  std::unique_ptr<State> state;
};
