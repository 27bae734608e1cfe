// Writes through the SFTP session of our own: libcurl's SFTP upload takes a
// close that the server refused for done (it says so in its trace alone),
// while a server that stores a file at its close (a disk written only then,
// an object store behind it) refuses it there for want of space or quota,
// or for its name. Here every acknowledgement and the close's answer decide.
#include <libssh2.h>
#include <libssh2_sftp.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "plugins/ftp/ssh_pace.h"
#include "plugins/ftp/ssh_stat.h"

namespace ftp {
namespace {

// The server may send the file on only at its close: its answer is waited
// for a minute, and a second more per MiB written.
long CloseWaitMs(uint64_t written) {
  return 60000 + static_cast<long>(written / (1024 * 1024)) * 1000;
}

// A session that failed goes anyway: a close is tried on it only briefly.
constexpr long kLostSessionCloseMs = 1000;

// The most asked of `give` at once, as the host's pipe hands its bytes on:
// its progress, and a source that fails, show as they come.
constexpr size_t kLargestGive = 64 * 1024;

// How many acknowledgements of nothing in a row end a write: the blocking
// write returns once the server acknowledged some bytes, so this stands
// only against a library that would never move on.
constexpr int kMostEmptyWrites = 1000;

// The made file: closed once, by Close (whose answer counts) or else when
// it goes.
class OpenFile {
 public:
  explicit OpenFile(LIBSSH2_SFTP_HANDLE *handle) : handle_(handle) {}
  ~OpenFile() {
    if (handle_) libssh2_sftp_close_handle(handle_);
  }
  OpenFile(const OpenFile &) = delete;
  OpenFile &operator=(const OpenFile &) = delete;
  LIBSSH2_SFTP_HANDLE *get() const { return handle_; }
  // The server's answer to the close: 0, or libssh2's error.
  int Close() {
    LIBSSH2_SFTP_HANDLE *handle = handle_;
    handle_ = nullptr;
    return libssh2_sftp_close_handle(handle);
  }

 private:
  LIBSSH2_SFTP_HANDLE *handle_;
};

}  // namespace

int SshStatSession::WriteFile(const std::string &path, const TransferPace &pace, const PieceGiver &give,
                              bool *opened) {
  *opened = false;
  const long mode = LIBSSH2_SFTP_S_IRUSR | LIBSSH2_SFTP_S_IWUSR | LIBSSH2_SFTP_S_IRGRP | LIBSSH2_SFTP_S_IROTH;
  LIBSSH2_SFTP_HANDLE *made =
      libssh2_sftp_open_ex(sftp_, path.c_str(), static_cast<unsigned>(path.size()),
                           LIBSSH2_FXF_WRITE | LIBSSH2_FXF_CREAT | LIBSSH2_FXF_TRUNC, mode, LIBSSH2_SFTP_OPENFILE);
  if (!made) {
    const int result = Failure(libssh2_session_last_errno(session_));
    failure_ = "the file could not be made: " + failure_;
    return result;
  }
  *opened = true;
  OpenFile file(made);
  const PaceKeeper keeper(pace);
  const size_t capacity = keeper.PieceSize(0);
  std::unique_ptr<char[]> buffer(new char[capacity]);
  // libssh2 sends what it is given ahead in pieces and returns once the
  // server acknowledged the first: the bytes [start, end) are given and not
  // acknowledged yet, and are handed to it again, unchanged, until they are.
  size_t start = 0;
  size_t end = 0;
  uint64_t given = 0;
  bool ended = false;
  int emptyWrites = 0;
  int result = 0;
  // A blocking write returns at the server's first acknowledgement: its
  // wait is the time without progress.
  libssh2_session_set_timeout(session_, pace.stallMs);
  for (;;) {
    if (!ended && end - start <= capacity / 2) {
      // Room for half the buffer at least: what is acknowledged makes way.
      std::memmove(buffer.get(), buffer.get() + start, end - start);
      end -= start;
      start = 0;
      while (!ended && end < capacity) {
        keeper.WaitFor(given);
        const size_t asked = std::min(capacity - end, kLargestGive);
        const long n = give(buffer.get() + end, asked, keeper.Speed(given));
        if (n < 0 || static_cast<size_t>(n) > asked) {
          result = 11;
          break;
        }
        ended = n == 0;
        end += static_cast<size_t>(n);
        given += static_cast<uint64_t>(n);
      }
      if (result != 0) break;
    }
    if (start == end) break;  // the end of the file, every byte acknowledged
    const ssize_t n = libssh2_sftp_write(file.get(), buffer.get() + start, end - start);
    if (n < 0) {
      Failure(static_cast<int>(n));
      result = 1;  // not the folder's absence, whatever the status: the file was made
      failure_ = n == LIBSSH2_ERROR_TIMEOUT
                     ? "the server acknowledged nothing for " + std::to_string(pace.stallMs / 1000) + " seconds"
                     : "a write was refused: " + failure_;
      break;
    }
    emptyWrites = n == 0 ? emptyWrites + 1 : 0;
    if (emptyWrites >= kMostEmptyWrites) {
      result = 1;
      answered_ = false;
      status_ = 0;
      failure_ = "the server acknowledged none of the bytes sent";
      break;
    }
    start += static_cast<size_t>(n);
  }
  if (result == 0) {
    libssh2_session_set_timeout(session_, CloseWaitMs(given));
    const int closed = file.Close();
    libssh2_session_set_timeout(session_, kCallTimeoutMs);
    if (closed == 0) return 0;
    Failure(closed);
    failure_ = "the server did not keep the file at its close: " + failure_;
    return 1;
  }
  // A write that failed or was stopped: the file goes closed (the caller
  // removes what stands of it), answered or not.
  const std::string failure = failure_;
  const bool answered = answered_;
  const unsigned long status = status_;
  libssh2_session_set_timeout(session_, answered || result == 11 ? kCallTimeoutMs : kLostSessionCloseMs);
  file.Close();
  libssh2_session_set_timeout(session_, kCallTimeoutMs);
  failure_ = failure;
  answered_ = answered;
  status_ = status;
  return result;
}

}  // namespace ftp
