#pragma once
// A helper server that a test starts and that says it is ready by writing one
// line to a descriptor named on its command line (Xvfb's -displayfd,
// dbus-daemon's --print-address). The constructor returns once that line has
// come, the process has closed the pipe, or a generous safety bound is over;
// the process runs in a group of its own, stopped (SIGTERM, then waited for)
// when the object goes, and with the test program however that ends
// (tests/kit/server_guard.h).
//
//   ReadyProcess bus({"dbus-daemon", "--session", "--nofork", "--print-address={fd}"});
//   if (!bus.Running()) ... skip or fail, naming bus.Error() ...
//   ... bus.Line() ...
#include <string>
#include <vector>

class ReadyProcess {
 public:
  // words: the program (looked up in PATH) and its arguments; "{fd}" in a
  // word stands for the descriptor the ready line is to be written to.
  explicit ReadyProcess(std::vector<std::string> words);
  ~ReadyProcess();
  ReadyProcess(const ReadyProcess &) = delete;
  ReadyProcess &operator=(const ReadyProcess &) = delete;

  // Started and reported a non-empty line.
  bool Running() const { return pid_ > 0 && !line_.empty(); }
  // The ready line without its line end.
  const std::string &Line() const { return line_; }
  // Why it is not running; "" when it is.
  const std::string &Error() const { return error_; }

 private:
  int pid_ = -1;
  std::string line_;
  std::string error_;
};
