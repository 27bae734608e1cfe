// A program that crashes on demand with the crash-dump handler linked in:
//   crash_child <dump path> fault|abort
// With QF_CRASH_MARKER set, a handler of its own is installed before the
// dump handler (as a library would), and writes that file when called.
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "app/crash_dump.h"

namespace {

const char *g_marker = nullptr;

void EarlierHandler(int sig) {
  const int fd = open(g_marker, O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (fd >= 0) {
    (void)!write(fd, "called\n", 7);
    close(fd);
  }
  signal(sig, SIG_DFL);
  raise(sig);
}

// Runs before the C++ static objects, so the dump handler finds it installed.
__attribute__((constructor(101))) void InstallEarlierHandler() {
  g_marker = getenv("QF_CRASH_MARKER");
  if (g_marker) {
    signal(SIGSEGV, EarlierHandler);
    signal(SIGABRT, EarlierHandler);
  }
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 3) return 2;
  SetCrashDumpPath(argv[1]);
  if (strcmp(argv[2], "abort") == 0) abort();
  // A real fault: reading a page that allows no access.
  void *page = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  return *static_cast<volatile int *>(page);
}
