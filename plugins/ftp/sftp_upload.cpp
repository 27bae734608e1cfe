// SFTP uploads through the connection's SFTP session: a file is sent only
// once the server acknowledged its close (ssh_file_write.cpp). The bytes
// come through the transfer callbacks' pull, which keeps the handle's
// transferred count, its progress and its cancellation, and the outcome is
// judged as every upload's.
#include <libssh2_sftp.h>

#include <algorithm>

#include "common/aerror.h"
#include "common/http/failure_text.h"
#include "common/write_log.h"
#include "plugins/frame/frame_log.h"
#include "plugins/ftp/ftp_protocol.h"
#include "plugins/ftp/server_path.h"
#include "plugins/ftp/server_word.h"
#include "plugins/ftp/transfers/file_transfers.h"

namespace ftp {
namespace {

// The statuses with which a server refuses to make a file for this account
// or name (the folder may take others; an upload whose temporary name is
// refused so goes straight to its name).
bool RefusesMaking(unsigned long status) {
  return status == LIBSSH2_FX_PERMISSION_DENIED || status == LIBSSH2_FX_WRITE_PROTECT ||
         status == LIBSSH2_FX_LOCK_CONFLICT;
}

}  // namespace

int Protocol::SendSftpFile(const std::string &id, const std::shared_ptr<_FS_HANDLE> &handle, ICacheIO *source,
                           int64_t size, const std::string &logName, bool *started) {
  *started = false;
  const char *op = "Protocol::Upload";
  std::shared_ptr<ConnectionPool> pool;
  std::shared_ptr<Connection> connection;
  SshStatSession *session = LendSftpSession(&pool, &connection);
  if (!session) return connection ? FILE_WRITE_FAILED : FAILED;
  _UPLOADCTX ctx(handle, source, static_cast<uint64_t>(size), nullptr);
  TransferPace pace;
  pace.expected = static_cast<uint64_t>(size);
  pace.bytesPerSecond = static_cast<uint64_t>(std::max<int64_t>(speedLimit_.load(), 0));
  bool opened = false;
  const int written = session->WriteFile(
      CommandPath(settings_, id), pace,
      [&](char *buffer, size_t capacity, double speed) -> long {
        ctx.speed = speed;
        const size_t n = OnUploadData(buffer, 1, capacity, &ctx);
        return n == CURL_READFUNC_ABORT ? -1 : static_cast<long>(n);
      },
      &opened);
  // The server made (or emptied) the file: it may hold a part now.
  *started = opened;
  NoteServersWord(written == SUCCESS || session->Answered());
  const std::string url = ItemUrl(settings_, id);
  const int side = UploadSideOutcome(op, ctx, written != SUCCESS, url);
  if (side == READ_CANCELED) return READ_CANCELED;
  if (side != SUCCESS) return FILE_WRITE_FAILED;
  if (written == SUCCESS) {
    if (NoteShortUpload(op, ctx, url) != SUCCESS) return FILE_WRITE_FAILED;
    pool->Release(connection);
    return SUCCESS;
  }
  WriteLog(FrameLogger(), LOG_ERROR, "[PROTOCOL  ] %s id: [%s] , exec error: [%d] %s", op, logName.c_str(), written,
           session->FailureText().c_str());
  NoteFailureText(session->FailureText());
  // Only a refusal to make the file leaves the session as it was; the
  // connection goes otherwise.
  if (!opened && session->Answered()) pool->Release(connection);
  return !opened && RefusesMaking(session->Status()) ? ACCESS_DENIED : FILE_WRITE_FAILED;
}

}  // namespace ftp
