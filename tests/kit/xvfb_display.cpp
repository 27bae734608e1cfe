#include "tests/kit/xvfb_display.h"

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

extern char **environ;

namespace {
constexpr int kStartMs = 30000;  // a safety bound; Xvfb normally reports at once
}

XvfbDisplay::XvfbDisplay() {
  int fds[2];
  if (pipe(fds) != 0) {
    error_ = std::string("pipe: ") + strerror(errno);
    return;
  }
  const std::string fd = std::to_string(fds[1]);
  std::vector<std::string> words{"Xvfb", "-displayfd", fd, "-nolisten", "tcp", "-noreset",
                                 "-screen", "0", "1280x1024x24"};
  std::vector<char *> argv;
  for (std::string &word : words) argv.push_back(&word[0]);
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  pid_t pid = -1;
  const int spawned = posix_spawnp(&pid, "Xvfb", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(fds[1]);
  if (spawned != 0) {
    error_ = std::string("cannot start Xvfb: ") + strerror(spawned);
    close(fds[0]);
    return;
  }
  pid_ = pid;
  std::string number;
  pollfd wait{fds[0], POLLIN, 0};
  while (number.find('\n') == std::string::npos && poll(&wait, 1, kStartMs) > 0) {
    char buffer[32];
    const ssize_t n = read(fds[0], buffer, sizeof buffer);
    if (n <= 0) break;
    number.append(buffer, static_cast<size_t>(n));
  }
  close(fds[0]);
  const size_t end = number.find('\n');
  if (end == std::string::npos || end == 0) {
    error_ = "Xvfb reported no display";
    return;
  }
  name_ = ":" + number.substr(0, end);
}

XvfbDisplay::~XvfbDisplay() {
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  int status = 0;
  waitpid(pid_, &status, 0);
}

void UseForWebEngine(const XvfbDisplay &display) {
  setenv("DISPLAY", display.Name().c_str(), 1);
  setenv("QT_QPA_PLATFORM", "xcb", 1);
  // Chromium's sandbox refuses to run as root (as in CI); there is no GPU.
  if (geteuid() == 0) setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 1);
  setenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu --disable-dev-shm-usage", 1);
  // No OpenGL at all: pages are drawn in software, as on a machine without
  // a GPU driver.
  setenv("QT_XCB_GL_INTEGRATION", "none", 1);
  setenv("QT_QUICK_BACKEND", "software", 1);
}
