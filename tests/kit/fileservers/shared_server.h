#pragma once
// The one server of its kind in a test program, started at first use and
// stopped (by its pid) when the program ends. Null with the reason in *why
// when it cannot run here (not root, not installed); throws when it should
// run but does not start. Server needs a static CannotRun() and a default
// constructor that starts it.
#include <memory>
#include <mutex>
#include <string>

template <class Server>
Server *SharedServer(std::string *why) {
  static std::mutex mutex;
  static std::unique_ptr<Server> server;
  std::lock_guard<std::mutex> lock(mutex);
  if (server) return server.get();
  *why = Server::CannotRun();
  if (!why->empty()) return nullptr;
  server.reset(new Server);
  return server.get();
}
