/* Preloaded into a test sshd: its SFTP sessions misbehave with the upload
 * temporaries of ours (".qf-<8 hex>-<16 hex>.part") as some servers do,
 * each way switched on by a marker file in the folder QF_KEPT_REMOVALS_DIR
 * names (read when the library is loaded):
 * - "keep": a removal of such a file answers success and keeps the file (a
 *   server still holding it open for another session). A file with more
 *   than one link is removed as asked: the server's rename links the new
 *   name first and then removes the old one.
 * - "cut", holding a byte count: the session writing such a file ends once
 *   the file holds that many bytes, its connection cut in the middle of the
 *   transfer. Once: the session that ends removes the marker.
 * - "rewrite", with "cut": the session cut so leaves a process behind that
 *   holds the temporary open, as a server does that finishes writing what a
 *   cut session had sent: once the name is removed and the test has made
 *   the marker "release" (after the run), it writes the name again with the
 *   bytes the file held and those of the cut write, then makes the marker
 *   "rewritten". It gives up after two minutes. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

static char control[PATH_MAX];

__attribute__((constructor)) static void ReadControl(void) {
  const char *dir = getenv("QF_KEPT_REMOVALS_DIR");
  if (dir && strlen(dir) + 8 < sizeof control) strcpy(control, dir);
}

static int IsHex(const char *text, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    const char c = text[i];
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) return 0;
  }
  return 1;
}

static int IsOurTemporary(const char *path) {
  const char *slash = strrchr(path, '/');
  const char *name = slash ? slash + 1 : path;
  /* ".qf-" 8 hex "-" 16 hex ".part" */
  return strlen(name) == 34 && strncmp(name, ".qf-", 4) == 0 && IsHex(name + 4, 8) &&
         name[12] == '-' && IsHex(name + 13, 16) && strcmp(name + 29, ".part") == 0;
}

static void MarkerPath(const char *marker, char *path) {
  snprintf(path, PATH_MAX + 8, "%s/%s", control, marker);
}

static int KeepsRemoval(int dirfd, const char *path, int flags) {
  if (!control[0] || !path || (flags & AT_REMOVEDIR) || !IsOurTemporary(path)) return 0;
  struct stat file;
  if (fstatat(dirfd, path, &file, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(file.st_mode) ||
      file.st_nlink != 1)
    return 0;
  char marker[PATH_MAX + 8];
  MarkerPath("keep", marker);
  return access(marker, F_OK) == 0;
}

int unlinkat(int dirfd, const char *path, int flags) {
  int (*real)(int, const char *, int) = (int (*)(int, const char *, int))dlsym(RTLD_NEXT, "unlinkat");
  if (KeepsRemoval(dirfd, path, flags)) return 0;
  return real(dirfd, path, flags);
}

int unlink(const char *path) {
  int (*real)(const char *) = (int (*)(const char *))dlsym(RTLD_NEXT, "unlink");
  if (KeepsRemoval(AT_FDCWD, path, 0)) return 0;
  return real(path);
}

int remove(const char *path) {
  int (*real)(const char *) = (int (*)(const char *))dlsym(RTLD_NEXT, "remove");
  if (KeepsRemoval(AT_FDCWD, path, 0)) return 0;
  return real(path);
}

static int MarkerExists(const char *name) {
  char marker[PATH_MAX + 8];
  MarkerPath(name, marker);
  return access(marker, F_OK) == 0;
}

/* Waits (10 ms steps, at most two minutes) until done() holds. */
static int WaitFor(int (*done)(const char *), const char *arg) {
  for (int i = 0; i < 12000; ++i) {
    if (done(arg)) return 1;
    usleep(10000);
  }
  return 0;
}

static int NameGone(const char *path) {
  struct stat file;
  return stat(path, &file) != 0;
}

/* The process left behind by a cut session (see "rewrite"). */
static void RewriteLater(int fd, const char *path, const void *pending, size_t count) {
  if (fork() != 0) return;
  setsid();
  if (!WaitFor(NameGone, path) || !WaitFor(MarkerExists, "release")) _exit(1);
  const int out = open(path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (out < 0) _exit(1);
  char buffer[65536];
  off_t at = 0;
  ssize_t got;
  while ((got = pread(fd, buffer, sizeof buffer, at)) > 0) {
    if (pwrite(out, buffer, (size_t)got, at) != got) _exit(1);
    at += got;
  }
  if (pwrite(out, pending, count, at) != (ssize_t)count) _exit(1);
  close(out);
  char marker[PATH_MAX + 8];
  MarkerPath("rewritten", marker);
  close(open(marker, O_WRONLY | O_CREAT, 0666));
  _exit(0);
}

static void CutWhenDue(int fd, const void *buffer, size_t count) {
  struct stat file;
  if (fstat(fd, &file) != 0 || !S_ISREG(file.st_mode)) return;
  char link[64], path[PATH_MAX];
  snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  const ssize_t length = readlink(link, path, sizeof path - 1);
  if (length <= 0) return;
  path[length] = '\0';
  if (!IsOurTemporary(path)) return;
  char marker[PATH_MAX + 8];
  MarkerPath("cut", marker);
  FILE *in = fopen(marker, "r");
  if (!in) return;
  long long after = -1;
  const int read = fscanf(in, "%lld", &after);
  fclose(in);
  if (read != 1 || after < 0 || (long long)file.st_size < after) return;
  /* Only the session that takes the marker away ends, and with it the
   * process that serves its connection (its parent): the client sees the
   * connection reset at once. */
  if (unlink(marker) != 0) return;
  if (MarkerExists("rewrite")) RewriteLater(fd, path, buffer, count);
  kill(getppid(), SIGKILL);
  _exit(1);
}

ssize_t write(int fd, const void *buffer, size_t count) {
  ssize_t (*real)(int, const void *, size_t) =
      (ssize_t(*)(int, const void *, size_t))dlsym(RTLD_NEXT, "write");
  const ssize_t written = real(fd, buffer, count);
  if (control[0] && written > 0) CutWhenDue(fd, buffer, count);
  return written;
}
