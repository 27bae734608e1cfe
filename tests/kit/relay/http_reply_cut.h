#pragma once
// Watches for TcpRelay on HTTP connections. CutAfterHttpReply plays a
// connection lost right after a server's answer to an HTTP request has
// reached the client: the relay ends once it has passed on the whole final
// reply, of the status asked, to a request the test picks (by its method
// and its target as sent, e.g. "PUT" and "/dav/files/d/name").
// Requests are followed by their heads and their bodies' Content-Length
// (bodies sent in chunks are not followed), and a reply answers the last
// request whose head was sent (a client waits for the reply before its next
// request on the connection); interim replies (1xx) are passed over.
#include <functional>
#include <string>

#include "tests/kit/relay/tcp_relay.h"

using HttpRequestPick = std::function<bool(const std::string &method, const std::string &target)>;

TcpRelay::Watching CutAfterHttpReply(HttpRequestPick pick, int status);

// A server that gives no answer to a request the test picks: the request
// passes on and its reply never comes back, nor anything after it on that
// connection (the client waits until it gives up; LeaveUnanswered), or the
// connection closes as the request comes, which never reaches the server
// (CutAtRequest). The pick is asked of every request (of every connection)
// until it picks one on a connection.
TcpRelay::Watching LeaveUnanswered(HttpRequestPick pick);
TcpRelay::Watching CutAtRequest(HttpRequestPick pick);

// Something the test does on the server's side while the server answers a
// request it picks: `before` as the request passes on (before the server
// reads it), `after` as the first bytes of its reply come back (a file
// written and removed again while a folder is listed).
TcpRelay::Watching WhileAnswering(HttpRequestPick pick, std::function<void()> before,
                                  std::function<void()> after);
