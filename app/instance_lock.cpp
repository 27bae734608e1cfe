/*
 * Takes an exclusive, non-blocking flock on a file opened without following symlinks, and keeps
 * the descriptor open while the object lives. PeerIsSameUser compares the uid the kernel reports
 * for a local socket's peer with this process's effective uid.
 */
#include "app/instance_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QFile>
#include <cerrno>

InstanceLock::InstanceLock(const QString &path) {
  if (path.isEmpty()) return;
  const QByteArray name = QFile::encodeName(path);
  const int fd = open(name.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return;
  if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
    fd_ = fd;
    return;
  }
  // Only EWOULDBLOCK means another process holds the lock. Any other flock error leaves
  // heldElsewhere_ false.
  heldElsewhere_ = errno == EWOULDBLOCK;
  close(fd);
}

InstanceLock::~InstanceLock() {
  if (fd_ >= 0) close(fd_);  // closing drops the lock
}

bool PeerIsSameUser(int socketDescriptor) {
  if (socketDescriptor < 0) return false;
  struct ucred credentials = {};
  socklen_t length = sizeof(credentials);
  if (getsockopt(socketDescriptor, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0) return false;
  return length == sizeof(credentials) && credentials.uid == geteuid();
}
