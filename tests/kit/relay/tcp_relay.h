#pragma once
// Listens on 127.0.0.1:<port> and pipes every connection both ways to
// 127.0.0.1:<target>. Lets the standalone fake account server answer on the
// port given on its command line, and lets a test see what passes between a
// client and a real server and end the connection at a moment of its
// choosing (a RelayWatch). Runs on the calling thread until Stop.
#include <cstddef>
#include <functional>
#include <memory>

// Looks at what passes through one relayed connection, on the relay's
// thread, in the order it passes.
class RelayWatch {
 public:
  virtual ~RelayWatch() = default;
  // Bytes from the client on their way to the server.
  virtual void FromClient(const char *data, size_t size) = 0;
  // Bytes from the server on their way to the client: true when the relay
  // is to end once they are passed on (see TcpRelay).
  virtual bool FromServer(const char *data, size_t size) = 0;
  // Asked after FromServer: true, and the bytes are dropped (on this
  // connection the client waits for what never comes).
  virtual bool Withholds() const { return false; }
  // Asked after FromClient: true, and this connection closes at once on
  // both sides; the bytes never reach the server.
  virtual bool Cuts() const { return false; }
};

class TcpRelay {
 public:
  // A new watch for each connection accepted.
  using Watching = std::function<std::unique_ptr<RelayWatch>()>;

  // `port` 0: a free port (Port()). Without `watching` every connection is
  // piped as it is. Throws std::runtime_error when it cannot listen.
  TcpRelay(int port, int target, Watching watching = nullptr);
  ~TcpRelay();
  TcpRelay(const TcpRelay &) = delete;
  TcpRelay &operator=(const TcpRelay &) = delete;

  int Port() const;
  void Run();   // until Stop
  void Stop();  // from any thread, or a signal handler's flag check
  // Whether a watch ended the relay: the bytes it was shown were passed on
  // to the client, then every connection was closed on both sides and the
  // port no longer takes connections (they are refused). Any thread.
  bool Ended() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl;
};

// A TcpRelay run on a thread of its own while the object lives.
class RelayThread {
 public:
  RelayThread(int port, int target, TcpRelay::Watching watching = nullptr);
  ~RelayThread();
  RelayThread(const RelayThread &) = delete;
  RelayThread &operator=(const RelayThread &) = delete;

  int Port() const;
  bool Ended() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl;
};
