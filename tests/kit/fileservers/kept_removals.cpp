#include "tests/kit/fileservers/kept_removals.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>

KeptRemovalsSshd::KeptRemovalsSshd() {
  // The sessions run as the test account and take the cut's marker away.
  chmod(control_.path().c_str(), 0777);
  server_.environment = {"LD_PRELOAD=" QF_KEPT_REMOVALS_SHIM,
                         "QF_KEPT_REMOVALS_DIR=" + control_.path()};
}

bool KeptRemovalsSshd::Start(std::string *error) { return server_.Start(error); }

void KeptRemovalsSshd::KeepRemovals(bool on) {
  if (on)
    std::ofstream(control_ / "keep") << "on\n";
  else
    std::remove((control_ / "keep").c_str());
}

void KeptRemovalsSshd::CutWriteAfter(int64_t bytes) {
  const std::string marker = control_ / "cut";
  if (bytes < 0) {
    std::remove(marker.c_str());
    return;
  }
  std::ofstream(marker) << bytes << "\n";
}

bool KeptRemovalsSshd::CutPending() const { return access((control_ / "cut").c_str(), F_OK) == 0; }
