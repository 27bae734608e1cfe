#pragma once
// The crash dump: a handler for fatal signals, installed before main runs,
// writes a text dump (the signal, a backtrace and the memory map; never a
// memory image, which would hold tokens) to one file, mode 0600, truncated
// first, then hands the signal to the handler that was there before and lets
// the process die by it.

// The dump file's path; until it is set a crash writes nothing. Main thread,
// at start-up, before other threads exist.
void SetCrashDumpPath(const char *path);
