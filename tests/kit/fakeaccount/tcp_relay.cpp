/*
 * Relays loopback TCP connections with libevent. The accept callback pairs each accepted socket
 * with a new outgoing connection to the target port, and both buffer events share the callbacks
 * below. Data read on one side moves to the other side's output. When one side ends, the other is
 * freed as soon as its output is empty, and the pair is deleted once both sides are gone. Every
 * open pair sits in the relay's live set so the destructor can free whatever is still open.
 */
#include "tests/kit/fakeaccount/tcp_relay.h"

#include <arpa/inet.h>
#include <event2/buffer.h>
#include <event2/bufferevent.h>
#include <event2/event.h>
#include <event2/listener.h>
#include <event2/thread.h>
#include <netinet/in.h>

#include <cstring>
#include <set>
#include <stdexcept>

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

// One relayed connection: two buffer events that feed each other.
struct Pair {
  bufferevent *client = nullptr;
  bufferevent *server = nullptr;
  std::set<struct Pair *> *live = nullptr;  // the relay's open connections
};

void Free(Pair *pair) {
  if (pair->client) bufferevent_free(pair->client);
  if (pair->server) bufferevent_free(pair->server);
  // Removes the pair from the relay's set before deleting it, so the set never holds a freed pair.
  pair->live->erase(pair);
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
  // If the other side still holds output, it stays open; OnWritten closes it once that output has
  // been sent.
  if (other && evbuffer_get_length(bufferevent_get_output(other)) == 0) {
    bufferevent_free(other);
    if (other == pair->client) pair->client = nullptr; else pair->server = nullptr;
  }
  if (!pair->client && !pair->server) Free(pair);
}

void OnRead(bufferevent *from, void *context) {
  Pair *pair = static_cast<Pair *>(context);
  bufferevent *to = from == pair->client ? pair->server : pair->client;
  if (!to) {
    // With no peer left, incoming bytes are discarded so they do not pile up in the input buffer.
    evbuffer_drain(bufferevent_get_input(from), evbuffer_get_length(bufferevent_get_input(from)));
    return;
  }
  // Moves all buffered input at once to the other side's output.
  evbuffer_add_buffer(bufferevent_get_output(to), bufferevent_get_input(from));
}

void OnWritten(bufferevent *side, void *context) {
  Pair *pair = static_cast<Pair *>(context);
  bufferevent *other = side == pair->client ? pair->server : pair->client;
  if (!other) Close(pair, side);  // the peer left and everything is delivered
}

void OnEvent(bufferevent *side, short events, void *context) {
  if (events & (BEV_EVENT_EOF | BEV_EVENT_ERROR)) Close(static_cast<Pair *>(context), side);
}

}  // namespace

struct TcpRelay::Impl {
  event_base *base = nullptr;
  evconnlistener *listener = nullptr;
  int target = 0;
  std::set<Pair *> live;

  static void OnAccept(evconnlistener *, evutil_socket_t fd, sockaddr *, int, void *context) {
    Impl *impl = static_cast<Impl *>(context);
    Pair *pair = new Pair;
    pair->live = &impl->live;
    impl->live.insert(pair);
    pair->client = bufferevent_socket_new(impl->base, fd, BEV_OPT_CLOSE_ON_FREE);
    // The target side starts without a socket; connecting with fd -1 lets libevent create one.
    pair->server = bufferevent_socket_new(impl->base, -1, BEV_OPT_CLOSE_ON_FREE);
    sockaddr_in target = Loopback(impl->target);
    for (bufferevent *side : {pair->client, pair->server}) {
      bufferevent_setcb(side, OnRead, OnWritten, OnEvent, pair);
      bufferevent_enable(side, EV_READ | EV_WRITE);
    }
    if (bufferevent_socket_connect(pair->server, reinterpret_cast<sockaddr *>(&target),
                                   sizeof target) != 0) {
      // When the connect cannot even start, both sides are freed, and with them the accepted
      // socket.
      Free(pair);
    }
  }
};

TcpRelay::TcpRelay(int port, int target) : impl(std::make_unique<Impl>()) {
  // Turns on libevent's thread support so Stop can break the loop from another thread.
  evthread_use_pthreads();
  impl->target = target;
  impl->base = event_base_new();
  if (!impl->base) throw std::runtime_error("no event base");
  sockaddr_in address = Loopback(port);
  impl->listener = evconnlistener_new_bind(
      impl->base, Impl::OnAccept, impl.get(), LEV_OPT_CLOSE_ON_FREE | LEV_OPT_REUSEABLE, -1,
      reinterpret_cast<sockaddr *>(&address), sizeof address);
  if (!impl->listener) {
    // No destructor runs after the constructor throws, so the base is freed here before throwing.
    event_base_free(impl->base);
    throw std::runtime_error("cannot listen on 127.0.0.1:" + std::to_string(port));
  }
}

TcpRelay::~TcpRelay() {
  // On the thread that ran the loop: the connections, the listener, then what
  // freeing them queued, then the base.
  while (!impl->live.empty()) Free(*impl->live.begin());
  evconnlistener_free(impl->listener);
  DrainEventLoop(impl->base);
  event_base_free(impl->base);
}

void TcpRelay::Run() { event_base_dispatch(impl->base); }

void TcpRelay::Stop() { event_base_loopbreak(impl->base); }
