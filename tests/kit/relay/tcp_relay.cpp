#include "tests/kit/relay/tcp_relay.h"

#include <arpa/inet.h>
#include <event2/buffer.h>
#include <event2/bufferevent.h>
#include <event2/event.h>
#include <event2/listener.h>
#include <event2/thread.h>
#include <netinet/in.h>

#include <atomic>
#include <cstring>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "common/http/event_loop_drain.h"

namespace {

sockaddr_in Loopback(int port) {
  sockaddr_in address;
  memset(&address, 0, sizeof address);
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

struct Relay;

// One relayed connection: two buffer events that feed each other.
struct Pair {
  bufferevent *client = nullptr;
  bufferevent *server = nullptr;
  Relay *relay = nullptr;
  std::unique_ptr<RelayWatch> watch;  // null: piped as it is
};

// The listener, its connections, and the event that stops the loop.
struct Relay {
  event_base *base = nullptr;
  evconnlistener *listener = nullptr;
  event *stop = nullptr;
  int port = 0;
  int target = 0;
  TcpRelay::Watching watching;
  std::set<Pair *> live;
  std::atomic<bool> ended{false};
};

void Free(Pair *pair) {
  if (pair->client) bufferevent_free(pair->client);
  if (pair->server) bufferevent_free(pair->server);
  pair->relay->live.erase(pair);
  delete pair;
}

void Close(Pair *pair, bufferevent *side) {
  if (side == pair->client && pair->client) {
    bufferevent_free(pair->client);
    pair->client = nullptr;
  } else if (side == pair->server && pair->server) {
    bufferevent_free(pair->server);
    pair->server = nullptr;
  }
  // Once one side is gone the other flushes what it holds and closes too.
  bufferevent *other = pair->client ? pair->client : pair->server;
  if (other && evbuffer_get_length(bufferevent_get_output(other)) == 0) {
    bufferevent_free(other);
    if (other == pair->client) pair->client = nullptr; else pair->server = nullptr;
  }
  if (!pair->client && !pair->server) Free(pair);
}

// A watch asked for the end after `last` passed on what it was shown: no
// more connections, every other one closed at once, `last` once its client
// has been sent what it holds.
void End(Pair *last) {
  Relay *relay = last->relay;
  relay->ended = true;
  if (relay->listener) evconnlistener_free(relay->listener);
  relay->listener = nullptr;
  const std::vector<Pair *> others(relay->live.begin(), relay->live.end());
  for (Pair *pair : others)
    if (pair != last) Free(pair);
  Close(last, last->server);
}

void OnRead(bufferevent *from, void *context) {
  Pair *pair = static_cast<Pair *>(context);
  bufferevent *to = from == pair->client ? pair->server : pair->client;
  evbuffer *input = bufferevent_get_input(from);
  if (!to) {
    evbuffer_drain(input, evbuffer_get_length(input));
    return;
  }
  bool end = false;
  if (pair->watch) {
    std::string bytes(evbuffer_get_length(input), '\0');
    evbuffer_copyout(input, &bytes[0], bytes.size());
    if (from == pair->client) {
      pair->watch->FromClient(bytes.data(), bytes.size());
      if (pair->watch->Cuts()) {
        Free(pair);
        return;
      }
    } else {
      end = pair->watch->FromServer(bytes.data(), bytes.size());
      if (pair->watch->Withholds()) {
        evbuffer_drain(input, evbuffer_get_length(input));
        return;
      }
    }
  }
  evbuffer_add_buffer(bufferevent_get_output(to), input);
  if (end) End(pair);
}

void OnWritten(bufferevent *side, void *context) {
  Pair *pair = static_cast<Pair *>(context);
  bufferevent *other = side == pair->client ? pair->server : pair->client;
  if (!other) Close(pair, side);  // the peer left and everything is delivered
}

void OnEvent(bufferevent *side, short events, void *context) {
  if (events & (BEV_EVENT_EOF | BEV_EVENT_ERROR)) Close(static_cast<Pair *>(context), side);
}

void OnAccept(evconnlistener *, evutil_socket_t fd, sockaddr *, int, void *context) {
  Relay *relay = static_cast<Relay *>(context);
  Pair *pair = new Pair;
  pair->relay = relay;
  if (relay->watching) pair->watch = relay->watching();
  relay->live.insert(pair);
  pair->client = bufferevent_socket_new(relay->base, fd, BEV_OPT_CLOSE_ON_FREE);
  pair->server = bufferevent_socket_new(relay->base, -1, BEV_OPT_CLOSE_ON_FREE);
  sockaddr_in target = Loopback(relay->target);
  for (bufferevent *side : {pair->client, pair->server}) {
    bufferevent_setcb(side, OnRead, OnWritten, OnEvent, pair);
    bufferevent_enable(side, EV_READ | EV_WRITE);
  }
  if (bufferevent_socket_connect(pair->server, reinterpret_cast<sockaddr *>(&target),
                                 sizeof target) != 0) {
    Free(pair);
  }
}

void OnStop(evutil_socket_t, short, void *context) {
  event_base_loopbreak(static_cast<Relay *>(context)->base);
}

}  // namespace

struct TcpRelay::Impl : Relay {};

TcpRelay::TcpRelay(int port, int target, Watching watching) : impl(std::make_unique<Impl>()) {
  evthread_use_pthreads();
  impl->target = target;
  impl->watching = std::move(watching);
  impl->base = event_base_new();
  if (!impl->base) throw std::runtime_error("no event base");
  sockaddr_in address = Loopback(port);
  impl->listener = evconnlistener_new_bind(
      impl->base, OnAccept, static_cast<Relay *>(impl.get()), LEV_OPT_CLOSE_ON_FREE | LEV_OPT_REUSEABLE,
      -1, reinterpret_cast<sockaddr *>(&address), sizeof address);
  if (!impl->listener) {
    event_base_free(impl->base);
    throw std::runtime_error("cannot listen on 127.0.0.1:" + std::to_string(port));
  }
  socklen_t length = sizeof address;
  getsockname(evconnlistener_get_fd(impl->listener), reinterpret_cast<sockaddr *>(&address),
              &length);
  impl->port = ntohs(address.sin_port);
  // Made active by Stop; one made active before the loop runs stops it as
  // soon as it does.
  impl->stop = event_new(impl->base, -1, 0, OnStop, static_cast<Relay *>(impl.get()));
}

TcpRelay::~TcpRelay() {
  // On the thread that ran the loop: the connections, the listener, then what
  // freeing them queued, then the base.
  while (!impl->live.empty()) Free(*impl->live.begin());
  if (impl->listener) evconnlistener_free(impl->listener);
  event_free(impl->stop);
  DrainEventLoop(impl->base);
  event_base_free(impl->base);
}

int TcpRelay::Port() const { return impl->port; }

void TcpRelay::Run() { event_base_dispatch(impl->base); }

void TcpRelay::Stop() { event_active(impl->stop, 0, 0); }

bool TcpRelay::Ended() const { return impl->ended; }

struct RelayThread::Impl {
  Impl(int port, int target, TcpRelay::Watching watching)
      : relay(port, target, std::move(watching)), thread([this] { relay.Run(); }) {}
  ~Impl() {
    relay.Stop();
    thread.join();
  }
  TcpRelay relay;
  std::thread thread;
};

RelayThread::RelayThread(int port, int target, TcpRelay::Watching watching)
    : impl(std::make_unique<Impl>(port, target, std::move(watching))) {}

RelayThread::~RelayThread() = default;

int RelayThread::Port() const { return impl->relay.Port(); }

bool RelayThread::Ended() const { return impl->relay.Ended(); }
