#pragma once
// A server program started by a test: its own process group, ended by its
// destructor (SIGTERM to the group, then SIGKILL), and with the test program
// however that ends (a parent-death signal, and the program's server guard
// for servers that change their user and so lose that signal); output kept
// in a log file.
#include <sys/types.h>

#include <string>
#include <vector>

class ServerProcess {
 public:
  ServerProcess() = default;
  ~ServerProcess() { Stop(); }
  ServerProcess(const ServerProcess &) = delete;
  ServerProcess &operator=(const ServerProcess &) = delete;

  // Starts argv[0] (an absolute path) with stdout and stderr into `logFile`,
  // then waits until 127.0.0.1:`port` accepts connections. False (and the
  // process stopped) when it exits or does not listen within about 20 s;
  // *error then holds the end of its log.
  bool Start(const std::vector<std::string> &argv, const std::string &logFile, int port,
             std::string *error);
  void Stop();
  pid_t Pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
};

// A TCP port on 127.0.0.1 that was free a moment ago.
int FreeLoopbackPort();

// True when 127.0.0.1:port accepts a connection.
bool PortAccepts(int port);

// The last `bytes` bytes of a file ("" when unreadable).
std::string FileTail(const std::string &path, size_t bytes = 2000);
// The lines of a text file that hold `needle` (0 when the file is missing).
int LinesHolding(const std::string &path, const std::string &needle);
