/*
 * Switches the shim's behaviours for a test sshd by making and removing marker files in control_.
 * That folder's path reaches the sessions through the environment, together with LD_PRELOAD. Each
 * method only touches a marker, and the shim checks markers on each call, so a switch also applies
 * to sessions already running.
 */
#include "tests/kit/fileservers/kept_removals.h"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <thread>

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

void KeptRemovalsSshd::RewriteAfterRemoval(bool on) {
  // Clears markers left by an earlier round, so WaitRewritten cannot return on a stale one.
  for (const char *marker : {"release", "rewritten"}) std::remove((control_ / marker).c_str());
  if (on)
    std::ofstream(control_ / "rewrite") << "on\n";
  else
    std::remove((control_ / "rewrite").c_str());
}

void KeptRemovalsSshd::ReleaseRewrite() { std::ofstream(control_ / "release") << "go\n"; }

bool KeptRemovalsSshd::WaitRewritten() const {
  // 12000 steps of 10 ms make two minutes, the same limit the shim waits.
  for (int i = 0; i < 12000; ++i) {
    if (access((control_ / "rewritten").c_str(), F_OK) == 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}
