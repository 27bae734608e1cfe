/*
 * Creates and adjusts the program's own folders and files so that they end up with owner-only
 * modes. Each function works on descriptors opened with O_NOFOLLOW, so a symbolic link at the
 * final name is refused instead of followed. OpenRegular opens with O_NOFOLLOW and O_CLOEXEC, then
 * rejects anything fstat does not report as a regular file. Fd closes whatever descriptor a
 * function holds on every return path. Mode changes go through fchmod on that open descriptor, so
 * they act on the object that was checked, and CopyPrivateFile fills a fresh mkostemp file beside
 * the target and renames it into place only after fsync succeeds.
 */
#include "platform/os/private_files.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace {

// Closes a descriptor when it leaves scope.
struct Fd {
  int fd = -1;
  explicit Fd(int f) : fd(f) {}
  ~Fd() {
    if (fd >= 0) close(fd);
  }
  // Copying is deleted so that two objects never close the same descriptor.
  Fd(const Fd &) = delete;
  Fd &operator=(const Fd &) = delete;
};

// Opens a regular file without following a link; -1 otherwise.
int OpenRegular(const std::string &path, int flags, mode_t mode = 0) {
  const int fd = open(path.c_str(), flags | O_CLOEXEC | O_NOFOLLOW, mode);
  if (fd < 0) return -1;
  struct stat st;
  // An open that succeeds on a FIFO, device or folder is closed again here, and errno is set to
  // EINVAL so callers see one code for a name that is not a regular file.
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    errno = EINVAL;
    return -1;
  }
  return fd;
}

bool WriteAll(int fd, const char *data, size_t size) {
  while (size > 0) {
    const ssize_t n = write(fd, data, size);
    // An interrupted write is retried; a result of 0 or any other error returns false, with an
    // unknown prefix already written.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

bool IsSymbolicLink(const std::string &path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

bool MakePrivateFolder(const std::string &path) {
  if (path.empty()) return false;
  // Each prefix that ends before a '/' is made in turn, and the search starts at 1 so a leading
  // '/' gives no empty prefix; e.g. "/a/b" tries "/a" and then "/a/b". EEXIST is accepted, so
  // parents that already exist keep their modes.
  for (size_t at = path.find('/', 1);; at = path.find('/', at + 1)) {
    const std::string part = path.substr(0, at);
    if (!part.empty() && mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
    if (at == std::string::npos) break;
  }
  struct stat st;
  // lstat rather than stat, so a link at the name fails here instead of passing as a folder.
  if (lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  // Only the permission bits are compared, so a folder that is already private needs no open.
  if ((st.st_mode & 07777) == 0700) return true;
  // The folder itself, not where a link would lead: opened without following.
  const Fd dir(open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  return dir.fd >= 0 && fchmod(dir.fd, 0700) == 0;
}

bool MakePrivateFile(const std::string &path) {
  // O_CREAT with 0600 keeps a new file private from its creation; fchmod then sets exactly 0600
  // whatever umask removed. There is no O_TRUNC, so an existing file keeps its content.
  const Fd file(OpenRegular(path, O_RDONLY | O_CREAT, 0600));
  return file.fd >= 0 && fchmod(file.fd, 0600) == 0;
}

bool TightenPrivateFile(const std::string &path) {
  struct stat st;
  // A missing name counts as success; any other lstat failure returns false.
  if (lstat(path.c_str(), &st) != 0) return errno == ENOENT;
  if (!S_ISREG(st.st_mode)) return false;
  if ((st.st_mode & 07777) == 0600) return true;
  // OpenRegular checks again on the descriptor itself, so fchmod acts on a regular file even if
  // the name was replaced after lstat.
  const Fd file(OpenRegular(path, O_RDONLY));
  return file.fd >= 0 && fchmod(file.fd, 0600) == 0;
}

bool CopyPrivateFile(const std::string &from, const std::string &to) {
  const Fd source(OpenRegular(from, O_RDONLY));
  if (source.fd < 0) return false;
  // The template is `to` followed by ".tmp-XXXXXX", so the temporary file sits in the same folder
  // as `to` and the rename stays within one file system.
  std::vector<char> name(to.begin(), to.end());
  for (char c : std::string(".tmp-XXXXXX")) name.push_back(c);
  name.push_back('\0');
  // mkstemp makes the file new (O_EXCL) with mode 0600.
  const Fd target(mkostemp(name.data(), O_CLOEXEC));
  if (target.fd < 0) return false;
  bool ok = true;
  std::vector<char> buffer(1 << 16);
  for (;;) {
    const ssize_t n = read(source.fd, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    // A read error marks failure and ends the loop the same way end of file (n == 0) does.
    if (n < 0) ok = false;
    if (n <= 0) break;
    if (!WriteAll(target.fd, buffer.data(), static_cast<size_t>(n))) {
      ok = false;
      break;
    }
  }
  // fsync comes before rename so the final name never points at data not yet written; on any
  // failure the temporary file is removed and `to` is left as it was.
  ok = ok && fsync(target.fd) == 0 && rename(name.data(), to.c_str()) == 0;
  if (!ok) unlink(name.data());
  return ok;
}
