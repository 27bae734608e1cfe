#pragma once
// One running instance per user: an exclusive flock on a lock file in the
// user's runtime folder, held from construction to destruction. The kernel
// drops the lock when the process ends, however it ends, so it never goes stale.
#include <QString>

class InstanceLock {
 public:
  // Tries to take the lock on the file (made 0600 when missing).
  explicit InstanceLock(const QString &path);
  ~InstanceLock();
  InstanceLock(const InstanceLock &) = delete;
  InstanceLock &operator=(const InstanceLock &) = delete;

  bool Held() const { return fd_ >= 0; }
  // True when another process holds the lock (not when the file could not be opened).
  bool HeldElsewhere() const { return heldElsewhere_; }

 private:
  int fd_ = -1;
  bool heldElsewhere_ = false;
};

// True when the peer of a connected local socket runs as this process's user.
bool PeerIsSameUser(int socketDescriptor);
