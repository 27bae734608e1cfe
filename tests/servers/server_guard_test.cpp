// A server a test program starts ends with the program, however the program
// ends: a normal exit that never stopped it, an abort, a kill by signal 9.
// proftpd is the server of the finding: it changes its user at start, which
// clears the parent-death signal, and stayed "accepting connections" for
// good after the set-up tests.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "tests/kit/fileservers/proftpd_server.h"
#include "tests/kit/temp_dir.h"

namespace {

enum class Ending { kExitWithoutStop, kAbort, kKilled };

bool GroupGone(pid_t pgid) { return kill(-pgid, 0) != 0 && errno == ESRCH; }

// In a child process (the "test program"): starts proftpd, never stops it,
// reports the server's pid through `fd` and ends as `ending` says.
[[noreturn]] void LeakServerAndEnd(int fd, Ending ending) {
  auto *server = new ProftpdServer();  // never stopped, never deleted
  std::string error;
  pid_t pid = -1;
  if (server->Start(&error)) pid = server->pid();
  (void)!write(fd, &pid, sizeof pid);
  close(fd);
  switch (ending) {
    case Ending::kExitWithoutStop:
      std::exit(0);
    case Ending::kAbort:
      signal(SIGABRT, SIG_DFL);
      std::abort();
    case Ending::kKilled:
      raise(SIGKILL);
  }
  _exit(2);
}

TEST(ServerGuard, AServerEndsWithItsTestProgramHoweverTheProgramEnds) {
  if (geteuid() != 0) GTEST_SKIP() << "proftpd is started as root only";
  TempDir dir;
  const std::string list = dir / "servers.list";
  setenv("QF_TEST_SERVER_LIST", list.c_str(), 1);
  struct Case {
    const char *what;
    Ending ending;
  } cases[] = {
      {"exit without stopping it", Ending::kExitWithoutStop},
      {"abort", Ending::kAbort},
      {"killed by signal 9", Ending::kKilled},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    int fds[2];
    ASSERT_EQ(0, pipe(fds));
    const pid_t program = fork();
    ASSERT_GE(program, 0);
    if (program == 0) {
      close(fds[0]);
      LeakServerAndEnd(fds[1], c.ending);
    }
    close(fds[1]);
    pid_t server = -1;
    ASSERT_EQ(static_cast<ssize_t>(sizeof server), read(fds[0], &server, sizeof server));
    close(fds[0]);
    int status = 0;
    ASSERT_EQ(program, waitpid(program, &status, 0));
    ASSERT_GT(server, 1) << "proftpd did not start";
    const pid_t group = server;  // the server leads a group of its own
    bool gone = false;
    for (int i = 0; i < 1000 && !gone; ++i) {
      gone = GroupGone(group);
      if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(gone) << "proftpd (group " << group << ") outlived its test program";
    if (!gone) kill(-group, SIGKILL);
    std::ifstream in(list);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_NE(std::string::npos,
              text.str().find(std::to_string(group) + " /usr/sbin/proftpd\n"))
        << "the group is listed for the test script's check: " << text.str();
  }
  unsetenv("QF_TEST_SERVER_LIST");
}

}  // namespace
