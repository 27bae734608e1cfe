// The crash dump: a crashing child writes the text dump (0600, the old file
// truncated), calls the handler that was there before, and still dies by its
// signal.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "tests/kit/read_file.h"
#include "tests/kit/temp_dir.h"

// The child is given an edited copy of this process's environment.
extern char **environ;

namespace {

// What the test can see of a crashed child from the outside.
struct Outcome {
  int signal = 0;  // 0 when the child did not die by a signal
  std::string dump;
  // Permission bits of the dump file, or 0 if the file does not exist.
  mode_t mode = 0;
};

// Spawns crash_child with the dump path and the way to crash, waits for it, and collects how it
// died and what it left in the dump.
Outcome Crash(const std::string &dumpPath, const char *how, const std::string &marker = "") {
  std::vector<std::string> env;
  // Any inherited ASAN_OPTIONS and QF_CRASH_MARKER are dropped, so only the values set here reach
  // the child.
  for (char **e = environ; *e; ++e)
    if (strncmp(*e, "ASAN_OPTIONS=", 13) != 0 && strncmp(*e, "QF_CRASH_MARKER=", 16) != 0) env.push_back(*e);
  // The sanitizer's own signal handlers would end the child with an exit code instead.
  env.push_back("ASAN_OPTIONS=handle_segv=0:handle_abort=0:handle_sigbus=0:handle_sigill=0:"
                "handle_sigfpe=0:detect_leaks=0");
  // Setting the marker variable makes the child install its own handler before the dump handler.
  if (!marker.empty()) env.push_back("QF_CRASH_MARKER=" + marker);
  std::vector<char *> envp;
  // The pointers refer to the strings in env, so env must live until posix_spawn returns.
  for (std::string &e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  // A copy of the path, because argv needs non-const char pointers.
  std::string program = QF_CRASH_CHILD;
  std::vector<char *> argv = {program.data(), const_cast<char *>(dumpPath.c_str()),
                              const_cast<char *>(how), nullptr};
  pid_t pid = 0;
  Outcome outcome;
  // If the spawn fails, the default Outcome is returned (no signal, empty dump, mode 0), so the
  // caller's checks fail.
  if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), envp.data()) != 0) return outcome;
  int status = 0;
  waitpid(pid, &status, 0);
  if (WIFSIGNALED(status)) outcome.signal = WTERMSIG(status);
  outcome.dump = ReadFileText(dumpPath);
  struct stat st;
  // The 07777 mask keeps only the permission bits and drops the file type bits.
  if (stat(dumpPath.c_str(), &st) == 0) outcome.mode = st.st_mode & 07777;
  return outcome;
}

TEST(CrashDump, FaultWritesATextDumpAndStillDiesByTheSignal) {
  TempDir dir;
  const std::string dump = dir / "quillfern.dmp";
  {
    // An old dump of 200000 bytes with mode 0644. After the crash the file has mode 0600, starts
    // with the header and has no run of x's, so it was truncated and its mode set, not appended
    // to.
    std::ofstream old(dump);  // an earlier, longer dump readable by all
    old << std::string(200000, 'x');
  }
  chmod(dump.c_str(), 0644);
  const Outcome outcome = Crash(dump, "fault");
  EXPECT_EQ(outcome.signal, SIGSEGV);
  EXPECT_EQ(outcome.mode, 0600u);
  EXPECT_EQ(outcome.dump.rfind("Quillfern crash dump\n", 0), 0u) << "the old dump is truncated first";
  EXPECT_EQ(outcome.dump.find("xxxxxxxxxxxxxxxx"), std::string::npos);
  // 11 is the number of SIGSEGV on Linux.
  EXPECT_NE(outcome.dump.find("signal: 11 (SIGSEGV)"), std::string::npos) << outcome.dump.substr(0, 300);
  EXPECT_NE(outcome.dump.find("backtrace:\n"), std::string::npos);
  EXPECT_NE(outcome.dump.find("crash_child"), std::string::npos) << "the backtrace and map name the program";
  EXPECT_NE(outcome.dump.find("memory map:\n"), std::string::npos);
  EXPECT_NE(outcome.dump.find("[stack]"), std::string::npos);
}

TEST(CrashDump, EarlierHandlerIsCalledAfterTheDump) {
  for (const char *how : {"fault", "abort"}) {
    SCOPED_TRACE(how);
    TempDir dir;
    // The marker file exists only if the child's earlier handler ran after the dump handler.
    const Outcome outcome = Crash(dir / "quillfern.dmp", how, dir / "marker");
    EXPECT_EQ(outcome.signal, std::string(how) == "abort" ? SIGABRT : SIGSEGV);
    EXPECT_NE(outcome.dump.find("signal: "), std::string::npos);
    EXPECT_EQ(ReadFileText(dir / "marker"), "called\n");
  }
}

TEST(CrashDump, UnwritableDumpPathStillDiesByTheSignal) {
  TempDir dir;
  // The folders do not exist, so the dump cannot be written; the child must still die by SIGABRT.
  const Outcome outcome = Crash(dir / "missing/folder/quillfern.dmp", "abort");
  EXPECT_EQ(outcome.signal, SIGABRT);
}

}  // namespace
