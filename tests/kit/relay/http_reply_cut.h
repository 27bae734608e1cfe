#pragma once
// A watch for TcpRelay that plays a connection lost right after a server's
// answer to an HTTP request has reached the client: the relay ends once it
// has passed on the whole final reply, of the status asked, to a request
// the test picks (by its method and its target as sent, e.g. "PUT" and
// "/dav/files/d/name").
// Requests are followed by their heads and their bodies' Content-Length
// (bodies sent in chunks are not followed), and a reply answers the last
// request whose head was sent (a client waits for the reply before its next
// request on the connection); interim replies (1xx) are passed over.
#include <functional>
#include <string>

#include "tests/kit/relay/tcp_relay.h"

using HttpRequestPick = std::function<bool(const std::string &method, const std::string &target)>;

TcpRelay::Watching CutAfterHttpReply(HttpRequestPick pick, int status);
