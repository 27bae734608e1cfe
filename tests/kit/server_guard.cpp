#include "tests/kit/server_guard.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <mutex>

namespace {

constexpr int kMaxGroups = 256;
constexpr int kGraceRounds = 200;  // 10 ms each before SIGKILL

// Whether any process of the group is alive.
bool GroupAlive(pid_t pgid) { return kill(-pgid, 0) == 0 || errno == EPERM; }

void Pause10ms() {
  timespec wait{0, 10 * 1000 * 1000};
  nanosleep(&wait, nullptr);
}

// The guard's whole life, after fork: async-signal-safe calls only (the
// test program may have had threads). Reads "+<pgid>\n" and "-<pgid>\n"
// lines until the pipe closes, then ends the groups still listed.
[[noreturn]] void RunGuard(int readFd) {
  setsid();
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) sigaction(sig, &ignore, nullptr);
  pid_t groups[kMaxGroups] = {};
  char line[32];
  size_t used = 0;
  char byte = 0;
  while (read(readFd, &byte, 1) == 1) {
    if (byte != '\n') {
      if (used < sizeof line) line[used++] = byte;
      continue;
    }
    pid_t value = 0;
    for (size_t i = 1; i < used; ++i) value = value * 10 + (line[i] - '0');
    if (used > 1 && value > 1) {
      for (pid_t &slot : groups) {
        if (line[0] == '+' && slot == 0) {
          slot = value;
          break;
        }
        if (line[0] == '-' && slot == value) slot = 0;
      }
    }
    used = 0;
  }
  for (pid_t pgid : groups)
    if (pgid > 1) kill(-pgid, SIGTERM);
  for (int round = 0; round < kGraceRounds; ++round) {
    bool any = false;
    for (pid_t pgid : groups) any = any || (pgid > 1 && GroupAlive(pgid));
    if (!any) break;
    Pause10ms();
  }
  for (pid_t pgid : groups)
    if (pgid > 1) kill(-pgid, SIGKILL);
  _exit(0);
}

std::mutex g_mutex;
int g_writeFd = -1;  // the program's end of the guard's pipe; never closed

void Send(char what, pid_t pgid) {
  const std::string line = what + std::to_string(pgid) + "\n";
  (void)!write(g_writeFd, line.data(), line.size());
}

bool StartGuard() {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return false;
  const pid_t pid = fork();
  if (pid < 0) {
    close(fds[0]);
    close(fds[1]);
    return false;
  }
  if (pid == 0) {
    // Nothing of the program stays open in the guard (a listening socket
    // kept here would outlive its server; ctest waits for the output pipes).
    const int readFd = fds[0];
    if (dup2(readFd, 3) != 3) _exit(1);
    syscall(SYS_close_range, 0U, 2U, 0U);
    syscall(SYS_close_range, 4U, ~0U, 0U);
    RunGuard(3);
  }
  close(fds[0]);
  g_writeFd = fds[1];
  return true;
}

}  // namespace

void GuardServerGroup(pid_t pgid, const std::string &program) {
  if (pgid <= 1) return;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    if (g_writeFd >= 0 || StartGuard()) Send('+', pgid);
  }
  const char *list = std::getenv("QF_TEST_SERVER_LIST");
  if (!list || !*list) return;
  const int fd = open(list, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return;
  const std::string line = std::to_string(pgid) + " " + program + "\n";
  (void)!write(fd, line.data(), line.size());
  close(fd);
}

void ReleaseServerGroup(pid_t pgid) {
  std::lock_guard<std::mutex> lock(g_mutex);
  if (g_writeFd >= 0 && pgid > 1) Send('-', pgid);
}
