#pragma once
// A real sshd (SshdServer) whose SFTP sessions misbehave on demand with our
// upload temporaries, through a preloaded library (kept_removals_shim.c): a
// removal that answers OK and keeps the file, and a session that ends in the
// middle of writing one. Both are off until switched on; as root only, as
// every sshd of the tests.
#include <cstdint>
#include <string>

#include "tests/kit/fileservers/sshd_server.h"
#include "tests/kit/temp_dir.h"

class KeptRemovalsSshd {
 public:
  KeptRemovalsSshd();
  // False with *error when sshd cannot be started.
  bool Start(std::string *error);
  SshdServer &server() { return server_; }

  // Removals of our temporaries answer OK and keep the file (on), or remove
  // it as asked (off).
  void KeepRemovals(bool on);
  // The next session writing a temporary of ours ends once the file holds
  // `bytes` bytes (then the switch is off again); a negative count: off.
  void CutWriteAfter(int64_t bytes);
  // Whether the cut is still to come.
  bool CutPending() const;
  // The session cut by CutWriteAfter leaves a process that writes the
  // temporary's name again, with what it held and the bytes of the cut
  // write, once the name is removed and ReleaseRewrite was called (on), or
  // none (off).
  void RewriteAfterRemoval(bool on);
  void ReleaseRewrite();
  // Waits (up to two minutes) until that process wrote the name: true when it did.
  bool WaitRewritten() const;

 private:
  TempDir control_;  // the marker files, written by the test
  SshdServer server_;
};
