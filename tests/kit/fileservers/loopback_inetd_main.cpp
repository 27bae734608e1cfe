// A small inetd for the FTP servers of the tests that expect to be started
// once per connection:
//
//   qf_loopback_inetd PORT PROGRAM [ARG...]
//
// Listens on 127.0.0.1:PORT and, for each connection it accepts, forks and
// runs PROGRAM with the connection as its stdin, stdout and stderr, as the
// user the inetd runs as. Children are reaped as they end. On SIGTERM,
// SIGINT or SIGHUP every child still running is ended (SIGTERM, then
// SIGKILL after 2 s) and reaped before the inetd exits. The children stay
// in the inetd's process group, so ending the group ends them too, also
// those that changed their user after signing someone in.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) close(fd_);
  }
  Fd(Fd &&other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  Fd(const Fd &) = delete;
  Fd &operator=(const Fd &) = delete;
  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }

 private:
  int fd_;
};

// The running children: reaped as they end; ended and reaped when this goes.
class Children {
 public:
  Children() = default;
  Children(const Children &) = delete;
  Children &operator=(const Children &) = delete;
  ~Children() {
    for (pid_t pid : running_) kill(pid, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (!running_.empty() && std::chrono::steady_clock::now() < deadline) {
      ReapEnded();
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    for (pid_t pid : running_) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
  }

  void Add(pid_t pid) { running_.insert(pid); }

  void ReapEnded() {
    for (;;) {
      int status = 0;
      const pid_t pid = waitpid(-1, &status, WNOHANG);
      if (pid <= 0) return;
      running_.erase(pid);
      std::fprintf(stderr, "qf_loopback_inetd: child %d ended (status %d)\n", pid, status);
    }
  }

 private:
  std::set<pid_t> running_;
};

Fd Listen(int port) {
  Fd fd(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd.valid()) return Fd();
  const int on = 1;
  setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(fd.get(), reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
      listen(fd.get(), 64) != 0)
    return Fd();
  return fd;
}

// The child's side after fork: the connection on 0, 1 and 2, the signals
// as a freshly started program has them, then the program.
[[noreturn]] void RunProgram(int connection, const sigset_t &original, char **argv) {
  prctl(PR_SET_PDEATHSIG, SIGTERM);
  for (int sig : {SIGCHLD, SIGTERM, SIGINT, SIGHUP}) signal(sig, SIG_DFL);
  sigprocmask(SIG_SETMASK, &original, nullptr);
  for (int target = 0; target < 3; ++target)
    if (dup2(connection, target) != target) _exit(126);
  if (connection > 2) close(connection);
  execv(argv[0], argv);
  _exit(127);
}

}  // namespace

int main(int argc, char **argv) {
  if (argc < 3 || argv[2][0] != '/') {
    std::fprintf(stderr, "usage: %s PORT /PROGRAM [ARG...]\n", argv[0]);
    return 2;
  }
  const int port = std::atoi(argv[1]);
  sigset_t handled, original;
  sigemptyset(&handled);
  for (int sig : {SIGCHLD, SIGTERM, SIGINT, SIGHUP}) sigaddset(&handled, sig);
  sigprocmask(SIG_BLOCK, &handled, &original);
  Fd signals(signalfd(-1, &handled, SFD_CLOEXEC));
  const Fd listener = Listen(port);
  if (!signals.valid() || !listener.valid()) {
    std::fprintf(stderr, "qf_loopback_inetd: cannot listen on 127.0.0.1:%d: %s\n", port,
                 std::strerror(errno));
    return 1;
  }
  std::fprintf(stderr, "qf_loopback_inetd: listening on 127.0.0.1:%d for %s\n", port, argv[2]);
  Children children;
  for (;;) {
    pollfd waits[2] = {{listener.get(), POLLIN, 0}, {signals.get(), POLLIN, 0}};
    if (poll(waits, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (waits[1].revents & POLLIN) {
      signalfd_siginfo info{};
      if (read(signals.get(), &info, sizeof info) != sizeof info) continue;
      if (info.ssi_signo != SIGCHLD) break;
      children.ReapEnded();
      continue;
    }
    if (!(waits[0].revents & POLLIN)) continue;
    const Fd connection(accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
    if (!connection.valid()) continue;
    const pid_t pid = fork();
    if (pid == 0) RunProgram(connection.get(), original, argv + 2);
    if (pid > 0) children.Add(pid);
    else std::fprintf(stderr, "qf_loopback_inetd: fork failed: %s\n", std::strerror(errno));
  }
  std::fprintf(stderr, "qf_loopback_inetd: stopping\n");
  return 0;
}
