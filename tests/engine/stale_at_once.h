#pragma once
// While it lives, the plug-ins (and runs of the program started meanwhile)
// take minutes as passed at once: every temporary and attempt lies the stale
// limit back.
#include <cstdlib>

class StaleAtOnce {
 public:
  StaleAtOnce() { setenv("QF_STALE_TEMPORARY_SECONDS", "0", 1); }
  ~StaleAtOnce() { unsetenv("QF_STALE_TEMPORARY_SECONDS"); }
  StaleAtOnce(const StaleAtOnce &) = delete;
  StaleAtOnce &operator=(const StaleAtOnce &) = delete;
};
