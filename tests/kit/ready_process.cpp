/*
 * Spawns a helper server in a process group of its own, with the pipe's write end put in place of
 * "{fd}", then reads the pipe until a whole line arrives, the writer closes or a poll times out. A
 * failure at any step fills error_ and leaves the line empty. The destructor signals the whole
 * group, reaps the leader and releases the guard taken at start.
 */
#include "tests/kit/ready_process.h"

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "tests/kit/server_guard.h"

extern char **environ;

namespace {

constexpr int kStartMs = 30000;  // a safety bound; the servers normally report at once
constexpr char kFdMark[] = "{fd}";

}  // namespace

ReadyProcess::ReadyProcess(std::vector<std::string> words) {
  const std::string program = words.empty() ? std::string() : words.front();
  int fds[2];
  if (program.empty() || pipe(fds) != 0) {
    error_ = program.empty() ? "no program named" : std::string("pipe: ") + strerror(errno);
    return;
  }
  // With a write end of 7, "--print-address={fd}" becomes "--print-address=7"; the search restarts
  // from the start, which ends because the number holds no mark.
  for (std::string &word : words)
    for (size_t at = word.find(kFdMark); at != std::string::npos; at = word.find(kFdMark))
      word.replace(at, sizeof kFdMark - 1, std::to_string(fds[1]));
  std::vector<char *> argv;
  for (std::string &word : words) argv.push_back(&word[0]);
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  // A group of its own, so that the guard can end it with the program.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attributes, 0);
  pid_t pid = -1;
  const int spawned =
      posix_spawnp(&pid, program.c_str(), &actions, &attributes, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  // Only the child keeps a write end now, so a server that exits without a line ends the read loop
  // with end of file.
  close(fds[1]);
  if (spawned != 0) {
    error_ = "cannot start " + program + ": " + strerror(spawned);
    close(fds[0]);
    return;
  }
  pid_ = pid;
  GuardServerGroup(pid, program);
  std::string text;
  pollfd wait{fds[0], POLLIN, 0};
  // Each poll waits up to kStartMs afresh: the bound is per read, not in total.
  while (text.find('\n') == std::string::npos && poll(&wait, 1, kStartMs) > 0) {
    char buffer[256];
    const ssize_t n = read(fds[0], buffer, sizeof buffer);
    if (n <= 0) break;
    text.append(buffer, static_cast<size_t>(n));
  }
  close(fds[0]);
  const size_t end = text.find('\n');
  if (end == std::string::npos || end == 0) {
    error_ = program + " did not report that it is ready";
    return;
  }
  line_ = text.substr(0, end);
}

ReadyProcess::~ReadyProcess() {
  if (pid_ <= 0) return;
  // The negative pid signals the whole group; after the leader is reaped, SIGKILL ends whatever it
  // left in the group.
  kill(-pid_, SIGTERM);
  int status = 0;
  waitpid(pid_, &status, 0);
  kill(-pid_, SIGKILL);  // what the server itself started
  ReleaseServerGroup(pid_);
}
