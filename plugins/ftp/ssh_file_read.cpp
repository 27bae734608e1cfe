// Whole-file reads through the SFTP session of our own: libcurl's SFTP
// download stops at the size the server states for the file (its stat),
// which a server that keeps its listings for a while may still give as it
// was; these reads go on until the server says the file ends.
#include <libssh2.h>
#include <libssh2_sftp.h>

#include <memory>

#include "plugins/ftp/ssh_pace.h"
#include "plugins/ftp/ssh_stat.h"

namespace ftp {

int SshStatSession::ReadToEnd(const std::string &path, const TransferPace &pace, const PieceTaker &take) {
  LIBSSH2_SFTP_HANDLE *file = libssh2_sftp_open_ex(sftp_, path.c_str(), static_cast<unsigned>(path.size()),
                                                   LIBSSH2_FXF_READ, 0, LIBSSH2_SFTP_OPENFILE);
  if (!file) return Failure(libssh2_session_last_errno(session_));
  const PaceKeeper keeper(pace);
  // A byte more than the file's length asked for shows its end.
  const size_t piece = keeper.PieceSize(1);
  std::unique_ptr<char[]> buffer(new char[piece]);
  // A blocking read answers as soon as some bytes are there: its wait is
  // the time without a byte.
  libssh2_session_set_timeout(session_, pace.stallMs);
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
    if (!take(buffer.get(), static_cast<size_t>(n), keeper.Speed(received))) {
      result = 11;
      break;
    }
    keeper.WaitFor(received);
  }
  // Outstanding requests ahead of the end are answered and dropped by the close.
  const int closed = libssh2_sftp_close_handle(file);
  libssh2_session_set_timeout(session_, kCallTimeoutMs);
  if (closed != 0 && result == 0) return Failure(closed);
  return result;
}

}  // namespace ftp
