#pragma once
// A tiny HTTP proxy for tests on 127.0.0.1 with an ephemeral port: CONNECT
// tunnels (HTTP proxy type "tunnel") and absolute-URL requests (plain HTTP
// proxy), forwarded to 127.0.0.1 only. With a user it demands Basic proxy
// authentication (407 until "Proxy-Authorization" matches). It records every
// request line and every Proxy-Authorization value it saw.
#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class TestProxy {
 public:
  TestProxy() : TestProxy("", "") {}
  TestProxy(const std::string &user, const std::string &password);
  ~TestProxy();  // Stop()
  TestProxy(const TestProxy &) = delete;
  TestProxy &operator=(const TestProxy &) = delete;

  int Port() const { return port; }
  std::vector<std::string> RequestLines() const;    // e.g. "CONNECT 127.0.0.1:4321 HTTP/1.1"
  std::vector<std::string> Authorizations() const;  // values of Proxy-Authorization
  size_t ConnectionCount() const;
  void Stop();  // closes everything and joins the threads; idempotent

 private:
  void AcceptLoop();
  void Serve(int client);
  bool Forward(int client, const std::string &target, const std::string &head, bool tunnel,
               const std::string &rest);

  std::string expectedAuth;  // "Basic ..." or "" when none is demanded
  int listener = -1;
  int port = 0;
  std::atomic<bool> stopping{false};
  std::thread acceptor;
  mutable std::mutex mutex;
  std::vector<std::thread> workers;
  std::vector<std::string> lines;
  std::vector<std::string> authorizations;
  size_t connections = 0;
};
