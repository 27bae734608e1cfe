#pragma once
// The account's push service, faked for tests: a WebSocket server on an
// ephemeral port of 127.0.0.1 ("ws://127.0.0.1:<port>/push/") that checks the
// handshake's "Authorization: Token <token>" with the account server's own
// token check and answers 401 when it fails (or always, with a status of the
// test's choice, when told to refuse).
// It records every text frame the program sends, sends frames on demand and
// can drop or close its clients with a close code.
//
//   FakeAccountServer server;
//   FakePushChannel push(server);
//   settings "QuillfernAccess/PushServer" = push.Url()
//   ... push.Send(R"({"op":"logout"})");  push.Received() ...
//
// It runs on a thread of its own with its own event loop (a QCoreApplication
// must exist). Every method is thread-safe.
#include <QObject>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

class FakeAccountServer;
class QThread;
class FakePushCore;

class FakePushChannel {
 public:
  explicit FakePushChannel(FakeAccountServer &server);
  ~FakePushChannel();
  FakePushChannel(const FakePushChannel &) = delete;
  FakePushChannel &operator=(const FakePushChannel &) = delete;

  std::string Url() const;
  // Sends one text frame to every open client.
  void Send(const std::string &text);
  // Closes every client with a close code (1000 normal, 4401 refused token).
  void CloseClients(int code);
  // Handshakes answered with `status` (401, 403, 500 ...) from now on (true)
  // or checked again (false).
  void RefuseAll(bool refuse, int status = 401);

  size_t OpenClients() const;
  int Handshakes() const;  // accepted openings
  int Refusals() const;    // handshakes refused
  std::vector<std::string> Received() const;

 private:
  FakeAccountServer &server_;
  std::unique_ptr<QThread> thread_;
  FakePushCore *core_ = nullptr;  // lives on thread_
  int port_ = 0;
};
