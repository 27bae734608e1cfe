#pragma once
// A watch for TcpRelay on an FTP control connection (plain, not TLS) that
// plays a connection lost right after a server's answer to a command has
// reached the client: the relay ends once it has passed on the final reply,
// of the code asked, to a command the test picks (by its verb and argument
// as sent, e.g. "STOR" and "sub/name"). Preliminary replies (1xx) are
// passed over; a reply of several lines ends with its "<code> " line.
#include <functional>
#include <memory>
#include <string>

#include "tests/kit/relay/tcp_relay.h"

using FtpCommandPick = std::function<bool(const std::string &verb, const std::string &argument)>;

TcpRelay::Watching CutAfterFtpReply(FtpCommandPick pick, int code);

// A watch that leaves a command the test picks unanswered: the final reply
// to it, and everything the server sends after it on that connection, is
// held from the client, the first `times` times the command is sent (over
// every connection of the relay); the connection stays open until the
// client gives up on it.
TcpRelay::Watching HoldFtpReply(FtpCommandPick pick, int times);
