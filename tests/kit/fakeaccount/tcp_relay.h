#pragma once
// Listens on 127.0.0.1:<port> and pipes every connection both ways to
// 127.0.0.1:<target>. Lets the standalone fake account server answer on the
// port given on its command line. Runs on the calling thread until Stop.
#include <memory>

class TcpRelay {
 public:
  TcpRelay(int port, int target);  // throws std::runtime_error when it cannot listen
  ~TcpRelay();
  TcpRelay(const TcpRelay &) = delete;
  TcpRelay &operator=(const TcpRelay &) = delete;

  void Run();   // until Stop
  void Stop();  // from any thread, or a signal handler's flag check

 private:
  struct Impl;
  std::unique_ptr<Impl> impl;
};
