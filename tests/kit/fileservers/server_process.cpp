/*
 * Runs a server program in a process group of its own and watches it from the test. Start forks;
 * the child joins its own group, asks for SIGTERM when its parent dies, sends its output to the
 * log and execs. The parent records the pid, registers the group with the server guard, and polls
 * the port every 10 ms. Stop is called at the start of Start and by the destructor; it sends the
 * group SIGTERM, then SIGKILL, and releases the guard. The free functions find a free loopback
 * port, probe a port and read logs.
 */
#include "tests/kit/fileservers/server_process.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "tests/kit/server_guard.h"

namespace {

sockaddr_in Loopback(int port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

// Waits up to `rounds` times 10 ms for the process to end; true when it did.
bool Reaped(pid_t pid, int rounds) {
  for (int i = 0; i < rounds; ++i) {
    int status = 0;
    const pid_t done = waitpid(pid, &status, WNOHANG);
    // ECHILD means there is no such child left to wait for, so the process counts as gone.
    if (done == pid || (done < 0 && errno == ECHILD)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

}  // namespace

int FreeLoopbackPort() {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  // Port 0 lets the kernel pick a free port, and getsockname reads back which one. The socket is
  // closed at once, so the port may be taken again by the time it is used.
  sockaddr_in address = Loopback(0);
  socklen_t length = sizeof address;
  int port = -1;
  if (bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length) == 0)
    port = ntohs(address.sin_port);
  close(fd);
  return port;
}

bool PortAccepts(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_in address = Loopback(port);
  const bool ok = connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
  close(fd);
  return ok;
}

std::string FileTail(const std::string &path, size_t bytes) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  const std::string all = text.str();
  // Example: for a 5000-byte file and bytes 2000, the result is the last 2000 bytes, from offset
  // 3000.
  return all.size() > bytes ? all.substr(all.size() - bytes) : all;
}

int LinesHolding(const std::string &path, const std::string &needle) {
  std::ifstream in(path);
  int count = 0;
  for (std::string line; std::getline(in, line);)
    if (line.find(needle) != std::string::npos) ++count;
  return count;
}

bool ServerProcess::Start(const std::vector<std::string> &argv, const std::string &logFile,
                          int port, std::string *error) {
  // Stops any earlier server first, so that a second Start does not leave it running with its pid
  // forgotten.
  Stop();
  std::vector<char *> args;
  // Built before fork, so that the child only calls setpgid, prctl, open, dup2 and execv.
  for (const std::string &arg : argv) args.push_back(const_cast<char *>(arg.c_str()));
  args.push_back(nullptr);
  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid < 0) {
    *error = "fork failed";
    return false;
  }
  if (pid == 0) {
    setpgid(0, 0);
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    // If the parent died between fork and prctl, the death signal would never come. The child's
    // parent then differs from the recorded pid, so the child exits instead of running unwatched.
    if (getppid() != parent) _exit(127);
    const int log = open(logFile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    if (log >= 0) {
      dup2(log, 1);
      dup2(log, 2);
      close(log);
    }
    const int null = open("/dev/null", O_RDONLY);
    if (null >= 0) dup2(null, 0);
    execv(args[0], args.data());
    // Reached only when execv fails; the parent then sees the exit through waitpid and reports the
    // log.
    _exit(127);
  }
  pid_ = pid;
  // Both sides call setpgid, so the group exists whichever of them runs first; the kill(-pid)
  // calls below depend on it.
  setpgid(pid, pid);
  GuardServerGroup(pid, argv[0]);
  // 2000 rounds of 10 ms each, about 20 s.
  for (int round = 0; round < 2000; ++round) {
    if (PortAccepts(port)) return true;
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      // Kills the whole group, since children the server started may outlive it.
      kill(-pid_, SIGKILL);
      ReleaseServerGroup(pid_);
      pid_ = -1;
      *error = "the server ended at start: " + FileTail(logFile);
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  *error = "the server does not listen: " + FileTail(logFile);
  Stop();
  return false;
}

void ServerProcess::Stop() {
  if (pid_ <= 0) return;
  kill(-pid_, SIGTERM);
  // The pid is also signalled on its own, in case it is no longer in its group.
  kill(pid_, SIGTERM);
  // Waits up to 300 rounds of 10 ms, about 3 s, after each signal.
  if (!Reaped(pid_, 300)) {
    kill(-pid_, SIGKILL);
    kill(pid_, SIGKILL);
    Reaped(pid_, 300);
  }
  // Session processes of the group that outlived their master.
  kill(-pid_, SIGKILL);
  ReleaseServerGroup(pid_);
  pid_ = -1;
}
