/*
 * Runs the loopback HTTP server on libevent. Open builds the base, server, stop event and drain
 * timer and binds a port, and Start runs Loop on a new thread. Stop only activates the stop event,
 * so every later libevent call happens on that thread. OnStop closes the accepting socket and then
 * breaks the loop at once, after the last 301 reply completes, or when the drain timer fires.
 * OnRequest answers bad requests itself and hands valid queries to the owner's handler.
 */
#include "oauth2/redirect_listener.h"

#include <event2/keyvalq_struct.h>
#include <event2/thread.h>
#include <pthread.h>
#include <signal.h>

#include <memory>
#include <mutex>

#include "common/http/event_loop_drain.h"
#include "oauth2/split_pairs.h"

namespace {

// Thread-aware libevent, so a stop can be asked for from another thread.
void UseThreads() {
  // call_once makes several listeners, or concurrent Open calls, enable pthread locking only once.
  static std::once_flag once;
  std::call_once(once, [] { evthread_use_pthreads(); });
}

struct UriDeleter {
  void operator()(evhttp_uri *uri) const { evhttp_uri_free(uri); }
};

}  // namespace

RedirectListener::RedirectListener() = default;

RedirectListener::~RedirectListener() {
  Stop();
  Join();
  // After Join no loop thread remains, so these frees run here; the events go before the base they
  // were made on.
  if (drainTimer_) event_free(drainTimer_);
  if (stopEvent_) event_free(stopEvent_);
  if (http_) evhttp_free(http_);  // never started: freed here
  if (base_) event_base_free(base_);
}

bool RedirectListener::Open(int first, int last) {
  if (base_) return false;
  UseThreads();
  base_ = event_base_new();
  if (!base_) return false;
  http_ = evhttp_new(base_);
  stopEvent_ = event_new(base_, -1, 0, OnStop, this);
  drainTimer_ = evtimer_new(base_, OnDrainOver, this);
  // On a partial failure the objects already made stay in the members, and the destructor frees
  // them.
  if (!http_ || !stopEvent_ || !drainTimer_) return false;
  evhttp_set_gencb(http_, OnRequest, this);
  evhttp_set_timeout(http_, 30);
  evhttp_set_max_headers_size(http_, 16384);
  evhttp_set_max_body_size(http_, 16384);
  // Ports are tried in order: with the defaults 27001 is taken if it binds, else 27002, and so on
  // up to 29999.
  for (int port = first; port <= last; ++port) {
    socket_ = evhttp_bind_socket_with_handle(http_, "127.0.0.1", static_cast<ev_uint16_t>(port));
    if (socket_) {
      port_ = port;
      return true;
    }
  }
  return false;
}

bool RedirectListener::Start(Handler handler) {
  if (!socket_ || thread_.joinable()) return false;
  handler_ = std::move(handler);
  thread_ = std::thread([this] { Loop(); });
  return true;
}

void RedirectListener::Stop() {
  // An activated event is kept even when the loop has not started yet.
  if (thread_.joinable() && stopEvent_) event_active(stopEvent_, EV_TIMEOUT, 1);
}

void RedirectListener::Join() {
  std::lock_guard<std::mutex> lock(joinLock_);
  // A Join from the listener thread itself, such as from a handler, would deadlock, so it returns
  // without waiting.
  if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

void RedirectListener::Loop() {
  // A client gone before its reply is written must not end the program.
  sigset_t pipe;
  sigemptyset(&pipe);
  sigaddset(&pipe, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
  // EVLOOP_NO_EXIT_ON_EMPTY keeps the loop alive with nothing pending; only a loopbreak from
  // OnStop, OnReplySent or OnDrainOver ends it.
  event_base_loop(base_, EVLOOP_NO_EXIT_ON_EMPTY);
  // Every reply begun has been sent (or its time is over): the server goes,
  // freed by the thread that used it.
  evhttp_free(http_);
  http_ = nullptr;
  socket_ = nullptr;
  DrainEventLoop(base_);
}

void RedirectListener::OnStop(evutil_socket_t, short, void *self) {
  auto *listener = static_cast<RedirectListener *>(self);
  // A repeated activation does nothing, so the socket is removed and the timer armed at most once.
  if (listener->stopping_) return;
  listener->stopping_ = true;
  if (listener->socket_) {
    evhttp_del_accept_socket(listener->http_, listener->socket_);
    listener->socket_ = nullptr;
  }
  if (listener->repliesInFlight_ == 0) {
    event_base_loopbreak(listener->base_);
  } else {
    // With kDrainMs of 2000 this is 2 seconds and 0 microseconds.
    const timeval drain = {kDrainMs / 1000, (kDrainMs % 1000) * 1000};
    evtimer_add(listener->drainTimer_, &drain);
  }
}

void RedirectListener::OnDrainOver(evutil_socket_t, short, void *self) {
  event_base_loopbreak(static_cast<RedirectListener *>(self)->base_);
}

void RedirectListener::OnReplySent(evhttp_request *, void *self) {
  auto *listener = static_cast<RedirectListener *>(self);
  if (--listener->repliesInFlight_ <= 0 && listener->stopping_)
    event_base_loopbreak(listener->base_);
}

void RedirectListener::Answer404or500(evhttp_request *request, int status) {
  evhttp_send_reply(request, status, status == 404 ? "Not found" : "Internal Server Error", nullptr);
}

void RedirectListener::OnRequest(evhttp_request *request, void *self) {
  auto *listener = static_cast<RedirectListener *>(self);
  evkeyvalq *headers = evhttp_request_get_output_headers(request);
  evhttp_add_header(headers, "Connection", "close");
  evhttp_add_header(headers, "Cache-Control", "no-store");
  const char *text = evhttp_request_get_uri(request);
  std::unique_ptr<evhttp_uri, UriDeleter> uri(text ? evhttp_uri_parse(text) : nullptr);
  const char *path = uri ? evhttp_uri_get_path(uri.get()) : nullptr;
  if (!path || !*path) return listener->Answer404or500(request, 500);
  const char *query = evhttp_uri_get_query(uri.get());
  // Anything other than "/" with a nonempty query, for example "/favicon.ico" or "/?", gets 404.
  if (std::string(path) != "/" || !query || !*query) return listener->Answer404or500(request, 404);

  Answer answer;  // 400 unless the owner takes the redirect
  // Once a stop has begun the handler is not called, so late requests get 400, as do those whose
  // handler throws.
  if (!listener->stopping_ && listener->handler_) {
    try {
      answer = listener->handler_(SplitPairs(query));
    } catch (...) {
      answer = Answer();
    }
  }
  if (answer.status == 301) {
    evhttp_add_header(headers, "Location", answer.location.c_str());
    // Only 301 replies are counted; OnReplySent lowers the count once the reply is written, which
    // lets a stop wait for redirects.
    evhttp_request_set_on_complete_cb(request, OnReplySent, listener);
    ++listener->repliesInFlight_;
    evhttp_send_reply(request, 301, "Moved Permanently", nullptr);
  } else {
    evhttp_send_reply(request, 400, "Bad Request", nullptr);
  }
}
