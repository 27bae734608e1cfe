// Whole-file reads through the SFTP session of our own: libcurl's SFTP
// download stops at the size the server states for the file (its stat),
// which a server that keeps its listings for a while may still give as it
// was; these reads go on until the server says the file ends.
#include <libssh2.h>
#include <libssh2_sftp.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <thread>

#include "plugins/ftp/ssh_stat.h"

namespace ftp {
namespace {

using Clock = std::chrono::steady_clock;

// What is asked for at once: libssh2 keeps as much asked for ahead as the
// buffer it reads into holds, so a large one keeps the link busy, while a
// small file needs no more than its length (and a byte to see the end).
constexpr size_t kLargestPiece = 2 * 1024 * 1024;
constexpr size_t kSmallestPiece = 64 * 1024;
// Under a speed limit, pieces of a quarter second's bytes (within these
// bounds) keep the pace even and the pauses between them short.
constexpr size_t kSmallestPacedPiece = 1024;
constexpr size_t kLargestPacedPiece = 64 * 1024;

size_t PieceSize(const SshStatSession::ReadPace &pace) {
  if (pace.bytesPerSecond > 0)
    return static_cast<size_t>(std::clamp<uint64_t>(pace.bytesPerSecond / 4, kSmallestPacedPiece, kLargestPacedPiece));
  return static_cast<size_t>(std::clamp<uint64_t>(pace.expected + 1, kSmallestPiece, kLargestPiece));
}

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

}  // namespace

int SshStatSession::ReadToEnd(const std::string &path, const ReadPace &pace, const PieceTaker &take) {
  LIBSSH2_SFTP_HANDLE *file = libssh2_sftp_open_ex(sftp_, path.c_str(), static_cast<unsigned>(path.size()),
                                                   LIBSSH2_FXF_READ, 0, LIBSSH2_SFTP_OPENFILE);
  if (!file) return Failure(libssh2_session_last_errno(session_));
  const size_t piece = PieceSize(pace);
  std::unique_ptr<char[]> buffer(new char[piece]);
  // A blocking read answers as soon as some bytes are there: its wait is
  // the time without a byte.
  libssh2_session_set_timeout(session_, pace.stallMs);
  const Clock::time_point started = Clock::now();
  uint64_t received = 0;
  int result = 0;
  for (;;) {
    const ssize_t n = libssh2_sftp_read(file, buffer.get(), piece);
    if (n == 0) break;  // the server's end of the file
    if (n < 0) {
      result = Failure(static_cast<int>(n));
      if (n == LIBSSH2_ERROR_TIMEOUT)
        failure_ = "the server sent nothing for " + std::to_string(pace.stallMs / 1000) + " seconds";
      break;
    }
    received += static_cast<uint64_t>(n);
    const double elapsed = Seconds(Clock::now() - started);
    if (!take(buffer.get(), static_cast<size_t>(n), elapsed > 0 ? received / elapsed : 0)) {
      result = 11;
      break;
    }
    if (pace.bytesPerSecond > 0) {
      const auto due = started + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(
                                     static_cast<double>(received) / static_cast<double>(pace.bytesPerSecond)));
      std::this_thread::sleep_until(due);
    }
  }
  // Outstanding requests ahead of the end are answered and dropped by the close.
  const int closed = libssh2_sftp_close_handle(file);
  libssh2_session_set_timeout(session_, kCallTimeoutMs);
  if (closed != 0 && result == 0) return Failure(closed);
  return result;
}

}  // namespace ftp
