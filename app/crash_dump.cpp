/*
 * Installs handlers for five fatal signals from a static object built before main, and runs them
 * on their own alternate stack. On a crash, the first thread to arrive writes a text dump to the
 * path given to SetCrashDumpPath, using only prepared buffers and raw system calls. Later arrivals
 * skip the dump. Each handler then puts back the disposition saved at installation and raises the
 * signal again, so the earlier handler or the default action ends the process. Static destruction
 * restores the saved handlers.
 */
#include "app/crash_dump.h"

#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>

namespace {

constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
constexpr int kSignalCount = sizeof(kSignals) / sizeof(kSignals[0]);
// Buffer size including the terminator, so SetCrashDumpPath refuses any path of 4096 characters or
// more.
constexpr size_t kPathSize = 4096;
// A separate signal stack lets the handler still run after a stack overflow has used up the
// thread's own stack.
constexpr size_t kStackSize = 64 * 1024;

// Everything the handler uses is prepared beforehand: it only calls
// async-signal-safe functions (and backtrace, loaded once at installation).
char g_path[kPathSize];
// Set by the first handler to run. A crash in another thread, or inside the dump itself, then
// skips straight to re-raising.
std::atomic<bool> g_dumping{false};
struct sigaction g_previous[kSignalCount];
bool g_installed = false;
alignas(16) char g_stack[kStackSize];

void WriteAll(int fd, const char *data, size_t length) {
  while (length > 0) {
    const ssize_t n = write(fd, data, length);
    // A failed or zero-length write ends the output, and the dump keeps whatever was written so
    // far.
    if (n <= 0) return;
    data += n;
    length -= static_cast<size_t>(n);
  }
}

void WriteText(int fd, const char *text) { WriteAll(fd, text, strlen(text)); }

void WriteNumber(int fd, uint64_t value, int base) {
  char digits[32];
  int i = sizeof(digits);
  // Digits fill the buffer from its end. For example, 255 in base 16 yields "ff", and zero still
  // yields "0" because the body runs once.
  do {
    const int d = static_cast<int>(value % base);
    digits[--i] = static_cast<char>(d < 10 ? '0' + d : 'a' + d - 10);
    value /= base;
  } while (value && i > 0);
  WriteAll(fd, digits + i, sizeof(digits) - i);
}

const char *SignalName(int sig) {
  switch (sig) {
    case SIGSEGV: return "SIGSEGV";
    case SIGBUS: return "SIGBUS";
    case SIGILL: return "SIGILL";
    case SIGFPE: return "SIGFPE";
    case SIGABRT: return "SIGABRT";
    default: return "signal";
  }
}

void CopyFile(int out, const char *path) {
  const int in = open(path, O_RDONLY | O_CLOEXEC);
  if (in < 0) return;
  char buffer[4096];
  for (;;) {
    const ssize_t n = read(in, buffer, sizeof(buffer));
    if (n <= 0) break;
    WriteAll(out, buffer, static_cast<size_t>(n));
  }
  close(in);
}

void WriteDump(int sig, siginfo_t *info) {
  if (!g_path[0]) return;
  const int fd = open(g_path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return;
  fchmod(fd, 0600);  // an older file may have had other rights
  WriteText(fd, "Quillfern crash dump\nsignal: ");
  WriteNumber(fd, static_cast<uint64_t>(sig), 10);
  WriteText(fd, " (");
  WriteText(fd, SignalName(sig));
  WriteText(fd, ")\ncode: ");
  // The code passes through uint32_t, so a negative si_code such as -6 prints as 4294967290.
  WriteNumber(fd, static_cast<uint64_t>(static_cast<uint32_t>(info ? info->si_code : 0)), 10);
  WriteText(fd, "\naddress: 0x");
  WriteNumber(fd, reinterpret_cast<uintptr_t>(info ? info->si_addr : nullptr), 16);
  WriteText(fd, "\npid: ");
  WriteNumber(fd, static_cast<uint64_t>(getpid()), 10);
  WriteText(fd, "\n\nbacktrace:\n");
  void *frames[64];
  const int count = backtrace(frames, 64);
  backtrace_symbols_fd(frames, count, fd);
  WriteText(fd, "\nmemory map:\n");
  CopyFile(fd, "/proc/self/maps");
  fsync(fd);
  close(fd);
}

int IndexOf(int sig) {
  for (int i = 0; i < kSignalCount; ++i)
    if (kSignals[i] == sig) return i;
  return -1;
}

void OnFatalSignal(int sig, siginfo_t *info, void *) {
  const int saved = errno;
  if (!g_dumping.exchange(true)) WriteDump(sig, info);
  // Hand over to what was there before (never "ignore": a fault would repeat
  // for ever) and raise again; the signal is blocked here, so it arrives once
  // this handler returns. A fault that repeats on return meets the same handler.
  const int i = IndexOf(sig);
  struct sigaction previous = {};
  // A signal not in the table leaves previous zero-filled, which on Linux is the default action.
  if (i >= 0) previous = g_previous[i];
  if (!(previous.sa_flags & SA_SIGINFO) && previous.sa_handler == SIG_IGN) previous.sa_handler = SIG_DFL;
  sigaction(sig, &previous, nullptr);
  raise(sig);
  errno = saved;
}

struct CrashDumpInstaller {
  CrashDumpInstaller() {
    void *warmUp[2];
    backtrace(warmUp, 2);  // loads the unwinder now, not inside the handler

    stack_t stack = {};
    stack.ss_sp = g_stack;
    stack.ss_size = sizeof(g_stack);
    // Without the alternate stack no handler is installed and g_installed stays false, so the
    // destructor restores nothing.
    if (sigaltstack(&stack, nullptr) != 0) return;

    struct sigaction action = {};
    action.sa_sigaction = OnFatalSignal;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (int i = 0; i < kSignalCount; ++i) sigaction(kSignals[i], &action, &g_previous[i]);
    g_installed = true;
  }
  ~CrashDumpInstaller() {
    if (!g_installed) return;
    for (int i = 0; i < kSignalCount; ++i) sigaction(kSignals[i], &g_previous[i], nullptr);
  }
};

CrashDumpInstaller g_installer;

}  // namespace

void SetCrashDumpPath(const char *path) {
  // A null or too-long path empties the buffer, so a later crash writes no dump.
  if (!path || strlen(path) >= kPathSize) {
    g_path[0] = 0;
    return;
  }
  memcpy(g_path, path, strlen(path) + 1);
}
