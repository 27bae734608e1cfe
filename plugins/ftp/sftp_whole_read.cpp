// Whole-file reads over SFTP: to the end of the file as the server reads it,
// not to the size it states (see ssh_file_read.cpp). The bytes go through
// the transfer callbacks' staging and their end is judged as every other
// whole-file read's: a file of another length is told to the host.
#include <algorithm>

#include "common/aerror.h"
#include "common/http/curl_response.h"
#include "common/http/failure_text.h"
#include "common/write_log.h"
#include "plugins/frame/frame_log.h"
#include "plugins/ftp/ftp_protocol.h"
#include "plugins/ftp/server_path.h"
#include "plugins/ftp/transfers/file_transfers.h"

namespace ftp {

int Protocol::ReadWholeSftp(const std::string &item, uint64_t length, const std::shared_ptr<_FS_HANDLE> &handle,
                            IFetchCallback *sink) {
  const char *op = "Protocol::Read";
  std::shared_ptr<ConnectionPool> pool;
  std::shared_ptr<Connection> connection;
  SshStatSession *session = LendSftpSession(&pool, &connection);
  if (!session) return FILE_READ_FAILED;
  auto ctx = NewReadContext(0, length, handle, sink, nullptr, false);
  TransferPace pace;
  pace.expected = length;
  pace.bytesPerSecond = static_cast<uint64_t>(std::max<int64_t>(speedLimit_.load(), 0));
  const int read = session->ReadToEnd(CommandPath(settings_, item), pace,
                                      [&](const char *data, size_t size, double speed) {
                                        ctx->speed = speed;
                                        return OnReadData(const_cast<char *>(data), 1, size, ctx.get()) == size;
                                      });
  const std::string url = ItemUrl(settings_, item);
  if (read == SUCCESS || read == READ_CANCELED) {
    CURLResponse end;
    end.code = read == SUCCESS ? CURLE_OK : CURLE_WRITE_ERROR;
    end.status = static_cast<int32_t>(ctx->status);
    const int result = FinishDownload(op, *ctx, end, url);
    if (read == SUCCESS) pool->Release(connection);  // a stopped read leaves answers on the way
    return result == SUCCESS || result == READ_CANCELED ? result : FILE_READ_FAILED;
  }
  WriteLog(FrameLogger(), LOG_ERROR, "[PROTOCOL  ] %s id: [%s] , exec error: [%d] %s", op, item.c_str(), read,
           session->FailureText().c_str());
  NoteFailureText(session->FailureText());
  if (read == FILE_NOT_FOUND) pool->Release(connection);  // the session is fine
  return FILE_READ_FAILED;
}

}  // namespace ftp
