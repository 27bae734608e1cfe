#include "plugins/ftp/transfers/file_transfers.h"

#include "common/aerror.h"
#include "common/http/curl_logger.h"
#include "common/http/curl_response.h"
#include "common/http/failure_text.h"
#include "plugins/frame/frame_log.h"

namespace {

// Status given to a plain FTP or SFTP transfer's body. The frame's staging
// hands a body on only after a 2xx status, which it reads from the handle at
// the first byte; for these protocols that is the last command reply (150,
// 125 or 0), so the body would be taken for an error page. The frame has no
// staging entry without that check, so the context is preset with the status
// a ranged HTTP reply of exactly the asked bytes carries.
constexpr long kRangeBody = 206;

}  // namespace

std::unique_ptr<_RAWRITECTX> NewReadContext(uint64_t offset, uint64_t length,
                                            std::shared_ptr<_FS_HANDLE> handle,
                                            IFetchCallback *sink, CURL *easy, bool http) {
  auto ctx = std::make_unique<_RAWRITECTX>(offset, length, std::move(handle), sink, easy);
  if (!http) {
    ctx->status = kRangeBody;
    ctx->httpBody = false;
  }
  return ctx;
}

size_t OnReadData(char *data, size_t size, size_t count, void *context) {
  return DownloadWriteCallback(data, size, count, context);
}

size_t OnUploadData(char *buffer, size_t size, size_t count, void *context) {
  return UploadReadCallback(buffer, size, count, context);
}

int ReadOutcome(const char *op, _RAWRITECTX &ctx, CURLcode code, CURLLogger &request) {
  CURLResponse response;
  response.code = code;
  response.error = request.FailureDetail();
  long status = ctx.status;
  if (status == 0 && ctx.curl) curl_easy_getinfo(ctx.curl, CURLINFO_RESPONSE_CODE, &status);
  response.status = static_cast<int32_t>(status);
  const int outcome = FinishDownload(op, ctx, response, request);
  if (outcome == SUCCESS || outcome == READ_CANCELED) return outcome;
  return FILE_READ_FAILED;
}

int UploadOutcome(const char *op, const _UPLOADCTX &ctx, CURLcode code, CURLLogger &request) {
  const std::string url = request.GetLastURL();
  const int side = UploadSideOutcome(op, ctx, code != CURLE_OK, url);
  if (side == READ_CANCELED) return READ_CANCELED;
  if (side != SUCCESS) return FILE_WRITE_FAILED;
  if (code == CURLE_OK) return NoteShortUpload(op, ctx, url) == SUCCESS ? SUCCESS : FILE_WRITE_FAILED;
  NoteFailureText(CurlFailureText(code, request.FailureDetail()));
  if (code == CURLE_REMOTE_ACCESS_DENIED) return ACCESS_DENIED;
  FRAME_LOG(LOG_ERROR, "[PROTOCOL  ] %s failed(%d) after %llu of %llu bytes : %s", op,
            static_cast<int>(code), static_cast<unsigned long long>(ctx.sent),
            static_cast<unsigned long long>(ctx.size), url.c_str());
  return FILE_WRITE_FAILED;
}
