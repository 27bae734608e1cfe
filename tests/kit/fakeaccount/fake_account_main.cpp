// fake_account_server [--users-status N] <port> [token ...]
// The fake account server as a program of its own, on 127.0.0.1:<port>, so the
// program can be run against it on one machine: the REST interface, the
// account site's sign-in page ("/accounts/login/", which signs in at once with
// a new token) and the push channel on a port of its own, printed as
// "push channel on ws://...". With tokens given only those (and the tokens the
// sign-in page hands out) are accepted; without, every token is. With
// --users-status every account query ("/api/v1/users/") is answered with that
// status and the error headers (a server in trouble while its sign-in page
// still signs in). Ends on SIGINT or SIGTERM.
#include <signal.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include <QCoreApplication>

#include "tests/kit/fakeaccount/fake_account_server.h"
#include "tests/kit/fakeaccount/fake_account_site.h"
#include "tests/kit/fakeaccount/fake_push_channel.h"
#include "tests/kit/relay/tcp_relay.h"

namespace {

std::atomic<bool> stopRequested{false};

void OnSignal(int) { stopRequested = true; }

}  // namespace

int main(int argc, char **argv) {
  int usersStatus = 0;
  if (argc > 2 && std::string(argv[1]) == "--users-status") {
    usersStatus = atoi(argv[2]);
    argv[2] = argv[0];
    argv += 2;
    argc -= 2;
  }
  if (argc < 2) {
    fprintf(stderr, "usage: %s [--users-status N] <port> [token ...]\n", argv[0]);
    return 2;
  }
  char *end = nullptr;
  long port = strtol(argv[1], &end, 10);
  if (!end || *end != '\0' || port < 1 || port > 65535) {
    fprintf(stderr, "invalid port: %s\n", argv[1]);
    return 2;
  }
  try {
    // The push channel's thread runs Qt's event loop.
    QCoreApplication app(argc, argv);
    FakeAccountServer server;
    FakeAccountSite site(server);
    FakePushChannel push(server);
    const std::string base = "http://127.0.0.1:" + std::to_string(port);
    server.SetNextBase(base);
    if (usersStatus > 0) {
      server.SetErrorHeaders("5030", "Service unavailable");
      server.Fail(FakeAccountServer::Call::User, FakeAccountServer::Failure::WithStatus(usersStatus), -1);
    }
    if (argc > 2) {
      for (int i = 2; i < argc; ++i) server.AddToken(argv[i]);
    } else {
      server.AcceptAnyToken(true);
    }
    TcpRelay relay(static_cast<int>(port), server.Port());
    signal(SIGINT, OnSignal);
    signal(SIGTERM, OnSignal);
    std::thread watcher([&relay] {
      while (!stopRequested) std::this_thread::sleep_for(std::chrono::milliseconds(100));
      relay.Stop();
    });
    printf("fake account server on %s\n", base.c_str());
    printf("push channel on %s\n", push.Url().c_str());
    fflush(stdout);
    relay.Run();
    stopRequested = true;
    watcher.join();
    return 0;
  } catch (const std::exception &e) {
    fprintf(stderr, "%s\n", e.what());
    return 1;
  }
}
