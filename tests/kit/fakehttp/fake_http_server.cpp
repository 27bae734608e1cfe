#include "tests/kit/fakehttp/fake_http_server.h"

#include <arpa/inet.h>
#include <event2/buffer.h>
#include <event2/bufferevent.h>
#include <event2/bufferevent_ssl.h>
#include <event2/event.h>
#include <event2/http.h>
#include <event2/keyvalq_struct.h>
#include <event2/thread.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <pthread.h>
#include <signal.h>
#include <strings.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "common/http/event_loop_drain.h"
#include "tests/kit/fakehttp/body_cut.h"
#include "tests/kit/fakehttp/gzip_text.h"
#include "tests/kit/fakehttp/request_framer.h"

namespace {

// The registered reason phrase of a status that libevent's own table lacks
// (it names only the class then, "Redirection" for a 307); null for the
// others, whose phrase libevent gives.
const char *PhraseLibeventLacks(int status) {
  switch (status) {
    case 103: return "Early Hints";
    case 207: return "Multi-Status";
    case 208: return "Already Reported";
    case 226: return "IM Used";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 418: return "I'm a teapot";
    case 421: return "Misdirected Request";
    case 422: return "Unprocessable Content";
    case 423: return "Locked";
    case 424: return "Failed Dependency";
    case 425: return "Too Early";
    case 426: return "Upgrade Required";
    case 428: return "Precondition Required";
    case 429: return "Too Many Requests";
    case 431: return "Request Header Fields Too Large";
    case 451: return "Unavailable For Legal Reasons";
    case 506: return "Variant Also Negotiates";
    case 507: return "Insufficient Storage";
    case 508: return "Loop Detected";
    case 510: return "Not Extended";
    case 511: return "Network Authentication Required";
    default: return nullptr;
  }
}

// The reason phrase a reply is sent with: its own, else the standard one
// (null: libevent's).
const char *ReasonOf(const FakeReply &reply) {
  return reply.reason.empty() ? PhraseLibeventLacks(reply.status) : reply.reason.c_str();
}

const char *MethodName(evhttp_cmd_type type) {
  switch (type) {
    case EVHTTP_REQ_GET: return "GET";
    case EVHTTP_REQ_POST: return "POST";
    case EVHTTP_REQ_HEAD: return "HEAD";
    case EVHTTP_REQ_PUT: return "PUT";
    case EVHTTP_REQ_DELETE: return "DELETE";
    case EVHTTP_REQ_OPTIONS: return "OPTIONS";
    case EVHTTP_REQ_TRACE: return "TRACE";
    case EVHTTP_REQ_CONNECT: return "CONNECT";
    case EVHTTP_REQ_PATCH: return "PATCH";
  }
  return "?";
}

std::once_flag threadingOnce;

}  // namespace

struct FakeHttpServer::Impl {
  // One reply in progress: waiting for its delay, sending, stalled, or about
  // to cut its connection. Owned by `pending`; lives on the server thread.
  struct Pending {
    Impl *server = nullptr;
    evhttp_request *req = nullptr;
    std::string method;
    FakeReply reply;
    std::string wire;  // the body as sent (gzip applied)
    size_t sent = 0;
    bool started = false;
    bool stalled = false;
    bool cutting = false;
    int drainWaits = 0;  // 5 ms waits so far for the bytes before a cut to leave
    event *timer = nullptr;
    ~Pending() {
      if (timer) event_free(timer);
    }
  };
  struct RouteEntry {
    std::string method;
    std::string path;
    bool prefix = false;
    Handler handler;
  };

  event_base *base = nullptr;
  event *stopper = nullptr;  // activated by Stop from any thread
  evhttp *http = nullptr;
  SSL_CTX *ssl = nullptr;
  std::atomic<bool> framing{false};
  std::atomic<bool> holdExpect{false};
  std::vector<std::unique_ptr<RequestFramer>> framers;  // server thread only
  std::string address;  // the loopback address listened on
  int port = 0;
  std::thread thread;
  std::map<Pending *, std::unique_ptr<Pending>> pending;  // server thread only
  BodyCutter cutter;  // request bodies cut on demand
  BodyWatcher bodyWatcher;  // set before the first request

  mutable std::mutex mutex;
  mutable std::condition_variable arrived;
  std::vector<RouteEntry> routes;
  std::vector<FakeRequest> requests;
  int nextIndex = 0;
  size_t keepBodyBytes = SIZE_MAX;  // recorded body bytes per request

  void Start(const Tls *tls);
  void Stop();
  // Frees the pending replies and the server with its connections.
  void FreeServer();
  static bufferevent *MakeStream(event_base *base, void *self);
  static void OnRequest(evhttp_request *req, void *self);
  static void OnTimer(evutil_socket_t, short, void *pending);
  Handler FindHandler(const std::string &method, const std::string &path) const;
  void Schedule(Pending *p, int ms);
  void Advance(Pending *p);
  bool StartReply(Pending *p);
  // A reply whose body ends with its connection (FakeReply::closeDelimited).
  bool StartCloseDelimited(Pending *p);
  void SendSome(Pending *p);
  void Cut(Pending *p);
  // True once the connection has handed everything queued to the socket.
  static bool OutputDrained(Pending *p);
  void Remove(Pending *p) { pending.erase(p); }
};

void FakeHttpServer::Impl::Start(const Tls *tls) {
  std::call_once(threadingOnce, [] { evthread_use_pthreads(); });
  base = event_base_new();
  if (!base) throw std::runtime_error("event_base_new failed");
  http = evhttp_new(base);
  if (!http) throw std::runtime_error("evhttp_new failed");
  if (tls) {
    ssl = SSL_CTX_new(TLS_server_method());
    if (!ssl || SSL_CTX_use_certificate_chain_file(ssl, tls->certificateFile.c_str()) != 1 ||
        SSL_CTX_use_PrivateKey_file(ssl, tls->keyFile.c_str(), SSL_FILETYPE_PEM) != 1)
      throw std::runtime_error("cannot load the test server's certificate");
  }
  // Every connection's requests pass the body cutter, and the framer
  // (extension methods, held expectations) once asked for.
  evhttp_set_bevcb(http, MakeStream, this);
  evhttp_set_allowed_methods(http, EVHTTP_REQ_GET | EVHTTP_REQ_POST | EVHTTP_REQ_HEAD |
                                       EVHTTP_REQ_PUT | EVHTTP_REQ_DELETE | EVHTTP_REQ_OPTIONS |
                                       EVHTTP_REQ_TRACE | EVHTTP_REQ_PATCH);
  evhttp_set_timeout(http, 3600);
  evhttp_set_gencb(http, OnRequest, this);
  evhttp_bound_socket *bound = evhttp_bind_socket_with_handle(http, address.c_str(), 0);
  if (!bound) throw std::runtime_error("cannot listen on " + address);
  sockaddr_in address{};
  socklen_t length = sizeof address;
  getsockname(evhttp_bound_socket_get_fd(bound), reinterpret_cast<sockaddr *>(&address), &length);
  port = ntohs(address.sin_port);
  // A break requested before the loop runs would be forgotten when it starts;
  // an activated event is not.
  stopper = event_new(base, -1, 0, [](evutil_socket_t, short, void *b) {
    event_base_loopbreak(static_cast<event_base *>(b));
  }, base);
  if (!stopper) throw std::runtime_error("event_new failed");
  thread = std::thread([this] {
    // Writing to a client that has gone (a TLS session ticket after a failed
    // verification, say) must fail with EPIPE, not end the test program.
    // SIGPIPE is sent to the writing thread, so blocking it here is enough.
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
    event_base_loop(base, EVLOOP_NO_EXIT_ON_EMPTY);
    // Stopped: the server and its connections go on the loop's own thread,
    // and what their freeing queues runs before the base goes.
    FreeServer();
    DrainEventLoop(base);
  });
}

void FakeHttpServer::Impl::FreeServer() {
  // A request whose client went away while its reply was in progress is no
  // longer held by its connection: finishing it frees it. The others go with
  // their connections in evhttp_free.
  for (auto &entry : pending)
    if (!evhttp_request_get_connection(entry.first->req)) evhttp_send_reply_end(entry.first->req);
  pending.clear();
  if (http) evhttp_free(http);
  http = nullptr;
}

void FakeHttpServer::Impl::Stop() {
  if (thread.joinable()) {
    event_active(stopper, EV_TIMEOUT, 1);
    thread.join();
  }
  if (stopper) event_free(stopper);
  stopper = nullptr;
  FreeServer();  // a start that failed before the loop ran
  if (base) event_base_free(base);
  base = nullptr;
  framers.clear();
  if (ssl) SSL_CTX_free(ssl);
  ssl = nullptr;
}

// Every connection's stream (TLS or plain) goes through the body cutter and,
// when the server speaks extension methods, the request framer.
bufferevent *FakeHttpServer::Impl::MakeStream(event_base *base, void *self) {
  Impl *server = static_cast<Impl *>(self);
  bufferevent *stream = nullptr;
  if (server->ssl) {
    SSL *session = SSL_new(server->ssl);
    if (!session) return nullptr;
    stream = bufferevent_openssl_socket_new(base, -1, session, BUFFEREVENT_SSL_ACCEPTING,
                                            BEV_OPT_CLOSE_ON_FREE);
  } else {
    stream = bufferevent_socket_new(base, -1, BEV_OPT_CLOSE_ON_FREE);
  }
  server->cutter.Attach(stream);
  if (stream && server->framing.load())
    server->framers.push_back(
        std::make_unique<RequestFramer>(bufferevent_get_input(stream), &server->holdExpect,
                                        &server->bodyWatcher));
  return stream;
}

FakeHttpServer::Handler FakeHttpServer::Impl::FindHandler(const std::string &method,
                                                          const std::string &path) const {
  std::lock_guard<std::mutex> lock(mutex);
  const RouteEntry *best = nullptr;
  for (const RouteEntry &route : routes) {
    if (route.method != "*" && route.method != method) continue;
    if (!route.prefix) {
      if (route.path == path) return route.handler;
      continue;
    }
    if (path.compare(0, route.path.size(), route.path) == 0 &&
        (!best || route.path.size() > best->path.size()))
      best = &route;
  }
  return best ? best->handler : Handler();
}

void FakeHttpServer::Impl::OnRequest(evhttp_request *req, void *self) {
  Impl *server = static_cast<Impl *>(self);
  if (!evhttp_request_get_uri(req)) {
    // libevent calls back once more for a connection that failed while its
    // reply was in progress; it wants the reply finished.
    for (auto &entry : server->pending) {
      if (entry.first->req != req) continue;
      if (entry.first->started)
        evhttp_send_reply_end(req);
      else
        evhttp_send_error(req, 500, nullptr);
      server->Remove(entry.first);
      return;
    }
    evhttp_send_error(req, 400, nullptr);
    return;
  }

  FakeRequest record;
  record.method = MethodName(evhttp_request_get_command(req));
  const evhttp_uri *uri = evhttp_request_get_evhttp_uri(req);
  const char *path = uri ? evhttp_uri_get_path(uri) : nullptr;
  const char *query = uri ? evhttp_uri_get_query(uri) : nullptr;
  record.path = path && *path ? path : "/";
  record.query = query ? query : "";
  evkeyvalq *headers = evhttp_request_get_input_headers(req);
  for (evkeyval *header = headers->tqh_first; header; header = header->next.tqe_next) {
    // The framer's marks stand for what the client sent.
    if (strcasecmp(header->key, kOriginalMethodHeader) == 0)
      record.method = header->value;
    else if (strcasecmp(header->key, kHeldExpectHeader) == 0)
      record.headers.emplace_back("Expect", header->value);
    else
      record.headers.emplace_back(header->key, header->value);
  }
  evbuffer *input = evhttp_request_get_input_buffer(req);
  record.body.resize(evbuffer_get_length(input));
  if (!record.body.empty()) evbuffer_copyout(input, &record.body[0], record.body.size());

  evhttp_connection *connection = evhttp_request_get_connection(req);
  std::string cutBody;
  const bool cut =
      connection && server->cutter.TakeCut(evhttp_connection_get_bufferevent(connection), &cutBody);
  if (cut) record.body = cutBody;  // what really arrived before the cut
  record.bodySize = record.body.size();
  Handler handler = cut ? Handler() : server->FindHandler(record.method, record.path);
  {
    std::lock_guard<std::mutex> lock(server->mutex);
    record.index = server->nextIndex++;
    if (record.body.size() > server->keepBodyBytes) {
      FakeRequest kept = record;
      kept.body.resize(server->keepBodyBytes);
      server->requests.push_back(std::move(kept));
    } else {
      server->requests.push_back(record);
    }
  }
  server->arrived.notify_all();

  auto p = std::make_unique<Pending>();
  p->server = server;
  p->req = req;
  p->method = record.method;
  try {
    if (cut)
      p->reply.drop = true;
    else
      p->reply = handler ? handler(record) : FakeReply::Text(404, "no route");
  } catch (const std::exception &e) {
    p->reply = FakeReply::Text(500, std::string("handler failed: ") + e.what());
  } catch (...) {
    p->reply = FakeReply::Text(500, "handler failed");
  }
  Pending *raw = p.get();
  server->pending[raw] = std::move(p);
  // Even an immediate reply starts from the event loop, outside libevent's
  // own callback, so a dropped connection can be freed safely.
  server->Schedule(raw, raw->reply.delayMs);
}

void FakeHttpServer::Impl::Schedule(Pending *p, int ms) {
  if (!p->timer) p->timer = event_new(base, -1, 0, OnTimer, p);
  timeval wait{ms / 1000, (ms % 1000) * 1000};
  event_add(p->timer, &wait);
}

void FakeHttpServer::Impl::OnTimer(evutil_socket_t, short, void *arg) {
  Pending *p = static_cast<Pending *>(arg);
  p->server->Advance(p);
}

void FakeHttpServer::Impl::Advance(Pending *p) {
  // The bytes sent before the cut must reach the client first; a client that
  // reads nothing for 30 s is cut all the same, so no test hangs on it.
  if (p->cutting && !OutputDrained(p) && p->drainWaits++ < 6000) {
    Schedule(p, 5);
    return;
  }
  if (p->cutting || (!p->started && p->reply.drop)) {
    Cut(p);
    return;
  }
  if (!p->started && !StartReply(p)) return;  // sent whole (p is gone), or closing
  SendSome(p);
}

bool FakeHttpServer::Impl::StartReply(Pending *p) {
  const FakeReply &reply = p->reply;
  if (reply.closeDelimited) return StartCloseDelimited(p);
  evkeyvalq *out = evhttp_request_get_output_headers(p->req);
  bool hasLength = false;
  for (const auto &header : reply.headers) {
    if (strcasecmp(header.first.c_str(), "Content-Length") == 0) {
      if (reply.chunked) continue;
      hasLength = true;
    }
    evhttp_add_header(out, header.first.c_str(), header.second.c_str());
  }
  p->wire = reply.gzip ? GzipText(reply.body) : reply.body;
  if (reply.gzip) evhttp_add_header(out, "Content-Encoding", "gzip");
  const char *reason = ReasonOf(reply);
  const bool noBody = p->method == "HEAD" || reply.status == 204 || reply.status == 304 ||
                      reply.status < 200;
  const bool simple = !reply.chunked && reply.chunkDelayMs == 0 && reply.stallAfter < 0 &&
                      reply.cutAfter < 0;
  if (noBody || simple) {
    evbuffer *body = evbuffer_new();
    if (!noBody) evbuffer_add(body, p->wire.data(), p->wire.size());
    evhttp_send_reply(p->req, reply.status, reason, noBody ? nullptr : body);
    evbuffer_free(body);
    Remove(p);
    return false;
  }
  if (!reply.chunked && !hasLength)
    evhttp_add_header(out, "Content-Length", std::to_string(p->wire.size()).c_str());
  evhttp_send_reply_start(p->req, reply.status, reason);
  p->started = true;
  return true;
}

bool FakeHttpServer::Impl::StartCloseDelimited(Pending *p) {
  // evhttp would frame a reply without a length in chunks: the reply is
  // written on the connection's stream by hand, and evhttp stops following
  // that connection, which closes once the bytes have left.
  const FakeReply &reply = p->reply;
  evhttp_connection *connection = evhttp_request_get_connection(p->req);
  bufferevent *stream = connection ? evhttp_connection_get_bufferevent(connection) : nullptr;
  p->started = true;
  p->cutting = true;
  if (stream) {
    bufferevent_setcb(stream, nullptr, nullptr, nullptr, nullptr);
    std::string head = "HTTP/1.1 " + std::to_string(reply.status) + " " +
                       (ReasonOf(reply) ? std::string(ReasonOf(reply)) : std::string("Reply")) + "\r\n";
    for (const auto &header : reply.headers) {
      if (strcasecmp(header.first.c_str(), "Content-Length") == 0 ||
          strcasecmp(header.first.c_str(), "Transfer-Encoding") == 0)
        continue;
      head += header.first + ": " + header.second + "\r\n";
    }
    head += "Connection: close\r\n\r\n";
    p->wire = reply.gzip ? GzipText(reply.body) : reply.body;
    if (reply.gzip) head.insert(head.size() - 2, "Content-Encoding: gzip\r\n");
    size_t n = p->wire.size();
    if (reply.cutAfter >= 0) n = std::min(n, static_cast<size_t>(reply.cutAfter));
    bufferevent_write(stream, head.data(), head.size());
    if (n) bufferevent_write(stream, p->wire.data(), n);
    bufferevent_enable(stream, EV_WRITE);  // evhttp holds writes back while it reads
    p->sent = n;
  }
  Schedule(p, 0);  // Advance waits for the bytes to leave, then closes
  return false;
}

void FakeHttpServer::Impl::SendSome(Pending *p) {
  const FakeReply &reply = p->reply;
  for (;;) {
    if (reply.cutAfter >= 0 && p->sent >= static_cast<size_t>(reply.cutAfter)) {
      // The connection goes once the bytes already queued have left for the
      // client (Advance waits for that), whatever the machine's load.
      p->cutting = true;
      Schedule(p, 0);
      return;
    }
    if (reply.stallAfter >= 0 && !p->stalled && p->sent >= static_cast<size_t>(reply.stallAfter)) {
      p->stalled = true;
      if (reply.stallMs >= 0) Schedule(p, reply.stallMs);
      return;  // without a time, the reply waits until the server stops
    }
    if (p->sent >= p->wire.size()) {
      evhttp_send_reply_end(p->req);
      Remove(p);
      return;
    }
    size_t piece = p->wire.size() - p->sent;
    if (reply.chunked || reply.chunkDelayMs > 0) piece = std::min(piece, std::max<size_t>(reply.chunkSize, 1));
    if (reply.cutAfter >= 0) piece = std::min(piece, static_cast<size_t>(reply.cutAfter) - p->sent);
    if (reply.stallAfter >= 0 && !p->stalled)
      piece = std::min(piece, static_cast<size_t>(reply.stallAfter) - p->sent);
    evbuffer *chunk = evbuffer_new();
    evbuffer_add(chunk, p->wire.data() + p->sent, piece);
    evhttp_send_reply_chunk(p->req, chunk);
    evbuffer_free(chunk);
    p->sent += piece;
    if (reply.chunkDelayMs > 0 && p->sent < p->wire.size()) {
      Schedule(p, reply.chunkDelayMs);
      return;
    }
  }
}

bool FakeHttpServer::Impl::OutputDrained(Pending *p) {
  evhttp_connection *connection = evhttp_request_get_connection(p->req);
  bufferevent *bev = connection ? evhttp_connection_get_bufferevent(connection) : nullptr;
  return !bev || evbuffer_get_length(bufferevent_get_output(bev)) == 0;
}

void FakeHttpServer::Impl::Cut(Pending *p) {
  evhttp_request *req = p->req;
  evhttp_connection *connection = evhttp_request_get_connection(req);
  Remove(p);
  if (connection)
    evhttp_connection_free(connection);  // frees the request with it
  else
    evhttp_send_reply_end(req);  // already detached: this frees it
}

FakeHttpServer::FakeHttpServer() : FakeHttpServer(nullptr, kLoopback) {}

FakeHttpServer::FakeHttpServer(const Tls &tls) : FakeHttpServer(&tls, kLoopback) {}

FakeHttpServer::FakeHttpServer(const Tls *tls, const std::string &address) : impl(new Impl) {
  impl->address = address;
  try {
    impl->Start(tls);
  } catch (...) {
    impl->Stop();
    throw;
  }
}

FakeHttpServer::~FakeHttpServer() { Stop(); }

void FakeHttpServer::Stop() { impl->Stop(); }

void FakeHttpServer::AcceptExtensionMethods() { impl->framing.store(true); }

void FakeHttpServer::HoldExpectations(bool hold) { impl->holdExpect.store(hold); }

void FakeHttpServer::Route(const std::string &method, const std::string &path, Handler handler) {
  std::lock_guard<std::mutex> lock(impl->mutex);
  for (Impl::RouteEntry &route : impl->routes) {
    if (!route.prefix && route.method == method && route.path == path) {
      route.handler = std::move(handler);
      return;
    }
  }
  impl->routes.push_back({method, path, false, std::move(handler)});
}

void FakeHttpServer::Route(const std::string &method, const std::string &path,
                           const FakeReply &reply) {
  Route(method, path, [reply](const FakeRequest &) { return reply; });
}

void FakeHttpServer::Script(const std::string &method, const std::string &path,
                            std::vector<FakeReply> replies) {
  if (replies.empty()) throw std::invalid_argument("a script needs at least one reply");
  auto calls = std::make_shared<size_t>(0);
  auto script = std::make_shared<std::vector<FakeReply>>(std::move(replies));
  // Handlers run on the server thread one at a time, so the counter needs no lock.
  Route(method, path, [calls, script](const FakeRequest &) {
    const size_t at = std::min(*calls, script->size() - 1);
    ++*calls;
    return (*script)[at];
  });
}

void FakeHttpServer::KeepRecordedBodies(size_t bytes) {
  std::lock_guard<std::mutex> lock(impl->mutex);
  impl->keepBodyBytes = bytes;
}

void FakeHttpServer::WatchRequestBodies(
    std::function<void(const FakeRequest &, int64_t, const std::string &)> watcher) {
  impl->bodyWatcher = std::move(watcher);
}

void FakeHttpServer::DropRequestBody(const std::string &method, const std::string &prefix,
                                     int64_t afterBytes, int times) {
  impl->cutter.Arm(method, prefix, afterBytes, times);
}

void FakeHttpServer::RoutePrefix(const std::string &method, const std::string &prefix,
                                 Handler handler) {
  std::lock_guard<std::mutex> lock(impl->mutex);
  impl->routes.push_back({method, prefix, true, std::move(handler)});
}

int FakeHttpServer::Port() const { return impl->port; }

std::string FakeHttpServer::Url(const std::string &pathAndQuery) const {
  return std::string(impl->ssl ? "https" : "http") + "://" + impl->address + ":" + std::to_string(impl->port) +
         pathAndQuery;
}

std::vector<FakeRequest> FakeHttpServer::Requests() const {
  std::lock_guard<std::mutex> lock(impl->mutex);
  return impl->requests;
}

std::vector<FakeRequest> FakeHttpServer::Requests(const std::string &method,
                                                  const std::string &path) const {
  std::lock_guard<std::mutex> lock(impl->mutex);
  std::vector<FakeRequest> matching;
  for (const FakeRequest &request : impl->requests)
    if (request.method == method && request.path == path) matching.push_back(request);
  return matching;
}

size_t FakeHttpServer::RequestCount() const {
  std::lock_guard<std::mutex> lock(impl->mutex);
  return impl->requests.size();
}

void FakeHttpServer::ClearRequests() {
  std::lock_guard<std::mutex> lock(impl->mutex);
  impl->requests.clear();
}

bool FakeHttpServer::WaitForRequests(size_t count, int timeoutMs) const {
  std::unique_lock<std::mutex> lock(impl->mutex);
  return impl->arrived.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                [&] { return impl->requests.size() >= count; });
}
