#pragma once
// The small HTTP server on 127.0.0.1 that a sign-in's redirect reaches: it
// binds the first free port of a range, serves on a thread of its own and
// hands every request for "/" with a query to its owner, who decides the
// answer. Never all interfaces: only this computer's own processes reach it.
//
// Stopping is asked for from any thread; the listener's own thread then stops
// accepting connections, lets every reply it has begun reach the client (at
// most kDrainMs), and frees its server itself, so no libevent object is ever
// touched by two threads at once.
#include <event2/event.h>
#include <event2/http.h>

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>

class RedirectListener {
 public:
  static constexpr int kFirstPort = 27001;
  static constexpr int kLastPort = 29999;
  static constexpr int kDrainMs = 2000;

  struct Answer {
    int status = 400;      // 301 sends location; anything else no body
    std::string location;
  };
  using Pairs = std::map<std::string, std::string>;
  // Runs on the listener thread for each request of "/" with a query, with
  // the name=value pieces of its query exactly as received (no decoding).
  using Handler = std::function<Answer(const Pairs &pairs)>;

  RedirectListener();
  ~RedirectListener();  // Stop, then Join
  RedirectListener(const RedirectListener &) = delete;
  RedirectListener &operator=(const RedirectListener &) = delete;

  // Makes the loop and server and binds 127.0.0.1 on the first port of
  // [first, last] that is free; false when none binds. Once per object.
  bool Open(int first = kFirstPort, int last = kLastPort);
  int Port() const { return port_; }
  // Starts serving on the listener thread; false when not open or started.
  bool Start(Handler handler);
  // Asks the thread to stop (any thread, idempotent); Join waits for it
  // (any thread but the listener's own, also two at once).
  void Stop();
  void Join();

 private:
  static void OnRequest(evhttp_request *request, void *self);
  static void OnReplySent(evhttp_request *request, void *self);
  static void OnStop(evutil_socket_t, short, void *self);
  static void OnDrainOver(evutil_socket_t, short, void *self);
  void Answer404or500(evhttp_request *request, int status);
  void Loop();

  event_base *base_ = nullptr;
  evhttp *http_ = nullptr;
  evhttp_bound_socket *socket_ = nullptr;
  event *stopEvent_ = nullptr;
  event *drainTimer_ = nullptr;
  int port_ = 0;
  Handler handler_;
  std::thread thread_;
  std::mutex joinLock_;  // the owner's and the worker's Join may meet
  // Listener thread only.
  int repliesInFlight_ = 0;
  bool stopping_ = false;
};
