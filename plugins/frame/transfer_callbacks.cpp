#include "plugins/frame/transfer_callbacks.h"

#include <algorithm>
#include <cstring>
#include <strings.h>

#include "common/aerror.h"
#include "common/http/curl_logger.h"
#include "common/http/failure_text.h"
#include "plugins/frame/content_range.h"
#include "plugins/frame/frame_log.h"
#include "plugins/frame/request_outcome.h"

namespace {

constexpr size_t kErrorBodyLimit = 4096;

bool IsCancelled(const std::shared_ptr<_FS_HANDLE> &handle) {
  return handle && handle->Cancelled();
}

bool Is2xx(long status) { return status >= 200 && status <= 299; }

// Calls the transfer's progress function; its result and failures are
// ignored. The speed is libcurl's, or `ownSpeed` without a handle.
void ReportProgress(const std::shared_ptr<_FS_HANDLE> &handle, CURL *curl, CURLINFO speedInfo,
                    uint64_t total, uint64_t done, double ownSpeed = 0) {
  if (!handle || !handle->progress) return;
  curl_off_t speed = 0;
  if (curl) curl_easy_getinfo(curl, speedInfo, &speed);
  try {
    handle->progress(total, done, curl ? static_cast<double>(speed) : ownSpeed, handle->user);
  } catch (...) {
  }
}

// The value of a header of the reply; null when it has none.
const char *HeaderValue(CURL *curl, const char *name) {
  curl_header *header = nullptr;
  if (!curl || curl_easy_header(curl, name, 0, CURLH_HEADER, -1, &header) != CURLHE_OK || !header) return nullptr;
  return header->value;
}

// Whether the body comes in a content encoding (libcurl may undo it), so
// that its length is not the file's.
bool Encoded(CURL *curl) {
  const char *encoding = HeaderValue(curl, "Content-Encoding");
  return encoding && *encoding && strcasecmp(encoding, "identity") != 0;
}

// The file's length as the reply gives it before its body: an HTTP 200's
// length when the body comes as stored (no content encoding libcurl would
// undo), or the size FTP or SFTP data came with; -1 when it gives none.
int64_t ReplyLength(const DownloadWriteContext &ctx, long status) {
  if (!ctx.curl) return -1;
  if (ctx.httpBody && (status != 200 || Encoded(ctx.curl))) return -1;
  curl_off_t length = -1;
  if (curl_easy_getinfo(ctx.curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) != CURLE_OK) return -1;
  return length;
}

// A whole-file read answered 206: true when its range is the whole file,
// *length the file's length it tells (-1 when the body is encoded: it is
// counted). Otherwise false, with the length the range tells of a file of
// another length than asked (otherLength) or, for any other part, which
// part came, in words (notWhole).
bool WholePart(DownloadWriteContext &ctx, int64_t *length) {
  const char *value = HeaderValue(ctx.curl, "Content-Range");
  const std::optional<ContentRange> range = ParseContentRange(value ? value : "");
  if (range && range->first == 0 && range->total >= 0 && range->last + 1 == static_cast<uint64_t>(range->total)) {
    ctx.wholePart = true;
    // Its body must then hold every byte the range names: unless it comes
    // encoded, when the range is one of the encoded bytes.
    *length = Encoded(ctx.curl) ? -1 : range->total;
    ctx.partBytes = *length;
    return true;
  }
  if (range && range->total >= 0 && static_cast<uint64_t>(range->total) != ctx.length) {
    ctx.otherLength = range->total;
  } else if (!range) {
    ctx.notWhole = "the server sent a part of the file (206 Partial Content) without saying which part";
  } else {
    ctx.notWhole = "the server sent bytes " + std::to_string(range->first) + "-" + std::to_string(range->last) +
                   " of " + (range->total >= 0 ? std::to_string(range->total) : std::string("an untold length")) +
                   ", not the whole file";
  }
  return false;
}

// Whether a body that ended without a transfer error ended where the
// transfer itself marks the end, so that it is the whole file: FTP data ends
// with the server's completion reply and SFTP data at the end of the file;
// an HTTP 200's (or whole 206's) body by its length or its last chunk. Only
// an HTTP body that ends with its connection (neither) could be cut where it
// seems to end.
bool EndIsMarked(const DownloadWriteContext &ctx, long status) {
  if (!ctx.httpBody) return true;
  if ((status != 200 && !ctx.wholePart) || !ctx.curl) return false;
  curl_off_t length = -1;
  if (curl_easy_getinfo(ctx.curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK && length >= 0)
    return true;
  curl_header *coding = nullptr;
  return curl_easy_header(ctx.curl, "Transfer-Encoding", 0, CURLH_HEADER, -1, &coding) == CURLHE_OK && coding &&
         coding->value && strcasestr(coding->value, "chunked") != nullptr;
}

// A whole-file read, the first time the reply is looked at: false when the
// reply is not the file as asked: it gives the file another length (kept)
// or is only a part of it (said).
bool LengthAsAsked(DownloadWriteContext &ctx, long status) {
  if (!ctx.whole || ctx.lengthSeen) return true;
  ctx.lengthSeen = true;
  int64_t length = -1;
  if (ctx.httpBody && status == 206) {
    if (!WholePart(ctx, &length)) return false;
  } else {
    length = ReplyLength(ctx, status);
  }
  if (length < 0 || static_cast<uint64_t>(length) == ctx.length) return true;
  ctx.otherLength = length;
  return false;
}

// Hands the staged bytes to the sink at their offset.
void HandOn(DownloadWriteContext &ctx) {
  if (ctx.fill == 0) return;
  ctx.sink->OnData(ctx.nextOffset, ctx.buffer.get(), ctx.fill, nullptr);
  ctx.nextOffset += ctx.fill;
  ctx.expected -= ctx.fill;
  ctx.handed += ctx.fill;
  ctx.fill = 0;
  ReportProgress(ctx.handle, ctx.curl, CURLINFO_SPEED_DOWNLOAD_T, ctx.length, ctx.handed, ctx.speed);
}

}  // namespace

DownloadWriteContext::DownloadWriteContext(uint64_t offset_, uint64_t length_,
                                           std::shared_ptr<_FS_HANDLE> handle_,
                                           IFetchCallback *sink_, CURL *curl_)
    : nextOffset(offset_),
      expected(length_),
      offset(offset_),
      handle(std::move(handle_)),
      buffer(new char[kTransferChunk]),
      sink(sink_),
      curl(curl_),
      length(length_),
      whole(WholeFileSinkOf(sink_, offset_)) {}

DownloadWriteContext::~DownloadWriteContext() = default;

UploadReadContext::UploadReadContext(std::shared_ptr<_FS_HANDLE> handle_, ICacheIO *source_,
                                     uint64_t size_, CURL *curl_)
    : handle(std::move(handle_)), source(source_), remaining(size_), curl(curl_), size(size_) {}

UploadReadContext::~UploadReadContext() = default;

size_t DownloadWriteCallback(char *data, size_t size, size_t count, void *context) {
  DownloadWriteContext *ctx = static_cast<DownloadWriteContext *>(context);
  const size_t n = size * count;
  if (!ctx || !ctx->sink) return 0;
  try {
    if (ctx->status == 0) {
      if (ctx->curl) curl_easy_getinfo(ctx->curl, CURLINFO_RESPONSE_CODE, &ctx->status);
      // A whole-file answer to a range: its first byte is the file's first.
      if (ctx->status == 200) ctx->skip = ctx->offset;
    }
    if (!Is2xx(ctx->status)) {
      // An error page is never file data: keep its start for the log only.
      const size_t keep = ctx->errorBodyCut ? 0 : std::min(n, kErrorBodyLimit - ctx->errorBody.size());
      ctx->errorBody.append(data, keep);
      if (keep < n && !ctx->errorBodyCut) {
        // The page goes on past what is kept: its last word, cut short, may
        // be the start of a secret that masking no longer knows for one (an
        // address's password before its "@", a value before the pair after
        // it). The kept start ends at the last blank before it.
        ctx->errorBodyCut = true;
        const size_t blank = ctx->errorBody.find_last_of(" \t\r\n");
        ctx->errorBody.resize(blank == std::string::npos ? 0 : blank + 1);
      }
      ctx->received += n;
      return n;
    }
    // A whole-file read stops at once where the reply gives another length
    // or only a part of the file.
    if (!LengthAsAsked(*ctx, ctx->status)) return 0;
    size_t pos = 0;
    if (ctx->skip > 0) {
      const uint64_t dropped = std::min<uint64_t>(ctx->skip, n);
      ctx->skip -= dropped;
      pos = static_cast<size_t>(dropped);
    }
    while (pos < n) {
      if (IsCancelled(ctx->handle)) {
        ctx->cancelled = true;
        return 0;
      }
      const uint64_t room = ctx->expected - ctx->fill;  // bytes still wanted beyond the staged ones
      if (room == 0) {
        // More than was asked is never handed on. In a whole-file read it is
        // more of the file than listed: counted to the body's end, so the
        // sink learns the file's length.
        if (ctx->whole) ctx->past += n - pos;
        break;
      }
      const size_t take = static_cast<size_t>(
          std::min<uint64_t>({static_cast<uint64_t>(n - pos), kTransferChunk - ctx->fill, room}));
      memcpy(ctx->buffer.get() + ctx->fill, data + pos, take);
      ctx->fill += static_cast<uint32_t>(take);
      pos += take;
      if (ctx->fill == kTransferChunk || ctx->fill == ctx->expected) HandOn(*ctx);
    }
    if (IsCancelled(ctx->handle)) {
      ctx->cancelled = true;
      return 0;
    }
    ctx->received += n;
    return n;
  } catch (...) {
    return 0;
  }
}

size_t UploadReadCallback(char *buffer, size_t size, size_t count, void *context) {
  UploadReadContext *ctx = static_cast<UploadReadContext *>(context);
  if (!ctx) return CURL_READFUNC_ABORT;
  try {
    if (IsCancelled(ctx->handle)) {
      ctx->cancelled = true;
      return CURL_READFUNC_ABORT;
    }
    if (ctx->remaining == 0) return 0;
    if (!ctx->source) {
      ctx->sourceFailed = true;
      return CURL_READFUNC_ABORT;
    }
    const uint64_t want = std::min<uint64_t>({static_cast<uint64_t>(size) * count, ctx->remaining,
                                              static_cast<uint64_t>(UINT32_MAX)});
    CloudCacheRead request;
    request.buffer = buffer;
    request.offset = ctx->sent;
    request.capacity = static_cast<uint32_t>(want);
    request.count = 0;
    request.handle = ctx->handle;
    request.remaining = ctx->remaining;
    request.last = 0;
    if (ctx->source->Read(&request) != 0) {
      if (IsCancelled(ctx->handle))
        ctx->cancelled = true;
      else
        ctx->sourceFailed = true;
      return CURL_READFUNC_ABORT;
    }
    const uint64_t got = request.count;
    if (got > want) {
      ctx->sourceFailed = true;
      return CURL_READFUNC_ABORT;
    }
    if (got == 0) {
      // The source ended before the announced size: the server would wait
      // for the rest until the low-speed limit, so stop now.
      ctx->sourceShort = true;
      return CURL_READFUNC_ABORT;
    }
    ctx->sent += got;
    ctx->remaining -= got;
    if (ctx->handle) ctx->handle->reserved = ctx->sent;  // the transferred count
    ReportProgress(ctx->handle, ctx->curl, CURLINFO_SPEED_UPLOAD_T, ctx->size, ctx->sent, ctx->speed);
    return static_cast<size_t>(got);
  } catch (...) {
    ctx->sourceFailed = true;
    return CURL_READFUNC_ABORT;
  }
}

namespace {

// A cancelled transfer is a stop, not a failure, but says so should it reach
// a report.
void NoteTransferCancelled(const char *op, const std::string &url) {
  FRAME_LOG(LOG_WARNING, "[PROTOCOL  ] %s cancelled : %s", op, url.c_str());
  NoteFailureText("the transfer was cancelled");
}

}  // namespace

void KeepStoppedReply(const DownloadWriteContext &ctx, CURLResponse *response) {
  if (!response || (ctx.otherLength < 0 && ctx.notWhole.empty()) || response->code != CURLE_WRITE_ERROR)
    return;
  response->code = CURLE_OK;
  response->status = static_cast<int32_t>(ctx.status);
  response->error.clear();
}

namespace {

// A whole-file read whose server gave the file another length: told to the
// sink, logged and worded. 8.
int TellOtherLength(const char *op, DownloadWriteContext &ctx, uint64_t length, const std::string &url) {
  ctx.whole->OnFileLength(length);
  FRAME_LOG(LOG_WARNING, "[PROTOCOL  ] %s the server gives the file as %llu bytes, not %llu : %s", op,
            static_cast<unsigned long long>(length), static_cast<unsigned long long>(ctx.length),
            url.c_str());
  NoteFailureText("the server gives the file as " + std::to_string(length) + " bytes, not the " +
                  std::to_string(ctx.length) + " asked for");
  return FILE_READ_FAILED;
}

// A whole-file read answered with a part of the file: nothing of it was
// handed on; logged and worded. 8.
int RefusePart(const char *op, const DownloadWriteContext &ctx, const std::string &url) {
  FRAME_LOG(LOG_ERROR, "[PROTOCOL  ] %s %s : %s", op, ctx.notWhole.c_str(), url.c_str());
  NoteFailureText(ctx.notWhole);
  return FILE_READ_FAILED;
}

// A whole-file read stopped at its reply: the length told or the part said.
int StoppedAtReply(const char *op, DownloadWriteContext &ctx, const std::string &url) {
  if (ctx.otherLength >= 0) return TellOtherLength(op, ctx, static_cast<uint64_t>(ctx.otherLength), url);
  return RefusePart(op, ctx, url);
}

// A whole-file read answered with the whole file's range whose body held
// fewer or more bytes than that range: the answer is neither the file nor
// a word on its length (an empty or cut body says nothing of the file), so
// the attempt fails as a short body would, and nothing is told. 8.
int BodyNotItsRange(const char *op, const DownloadWriteContext &ctx, const std::string &url) {
  const uint64_t held = ctx.handed + ctx.past;
  const uint64_t named = static_cast<uint64_t>(ctx.partBytes);
  const std::string range = "bytes 0-" + std::to_string(named - 1) + " of " + std::to_string(named);
  FRAME_LOG(LOG_ERROR, "[PROTOCOL  ] %s the server's answer names %s but its body holds %llu bytes : %s", op,
            range.c_str(), static_cast<unsigned long long>(held), url.c_str());
  NoteFailureText("the server's answer names " + range + " but its body holds " + std::to_string(held) +
                  " bytes");
  return FILE_READ_FAILED;
}

}  // namespace

int FinishDownload(const char *op, DownloadWriteContext &ctx, const CURLResponse &response,
                   CURLLogger &request) {
  return FinishDownload(op, ctx, response, request.GetLastURL());
}

int FinishDownload(const char *op, DownloadWriteContext &ctx, const CURLResponse &response,
                   const std::string &url) {
  if (ctx.otherLength >= 0 || !ctx.notWhole.empty()) return StoppedAtReply(op, ctx, url);
  if (ctx.cancelled || (response.code != CURLE_OK && IsCancelled(ctx.handle))) {
    NoteTransferCancelled(op, url);
    return READ_CANCELED;
  }
  if (response.code != CURLE_OK) {
    LogCurlFailure(op, url, response);
    return FAILED;
  }
  if (!Is2xx(response.status)) {
    // The body went to the callback, which kept an error page's start aside.
    LogStatusFailure(op, url, response, ctx.errorBody);
    return FAILED;
  }
  // A reply without a body byte is looked at here.
  if (!LengthAsAsked(ctx, response.status)) return StoppedAtReply(op, ctx, url);
  HandOn(ctx);  // a tail shorter than a chunk when the body ended early
  if (ctx.whole && ctx.partBytes >= 0 && ctx.handed + ctx.past != static_cast<uint64_t>(ctx.partBytes))
    return BodyNotItsRange(op, ctx, url);
  if (ctx.whole && ctx.past > 0) return TellOtherLength(op, ctx, ctx.length + ctx.past, url);
  // A whole file shorter than asked, where the transfer marks the body's end.
  if (ctx.whole && ctx.handed < ctx.length && EndIsMarked(ctx, response.status))
    return TellOtherLength(op, ctx, ctx.handed, url);
  if (ctx.handed < ctx.length) {
    FRAME_LOG(LOG_ERROR, "[PROTOCOL  ] %s short body (%llu of %llu bytes) : %s", op,
              static_cast<unsigned long long>(ctx.handed),
              static_cast<unsigned long long>(ctx.length), url.c_str());
    NoteFailureText("the download ended after " + std::to_string(ctx.handed) + " of " +
                    std::to_string(ctx.length) + " bytes");
    return FILE_READ_FAILED;
  }
  return SUCCESS;
}

int UploadSideOutcome(const char *op, const UploadReadContext &ctx, bool failed, const std::string &url) {
  if (ctx.cancelled || (failed && IsCancelled(ctx.handle))) {
    NoteTransferCancelled(op, url);
    return READ_CANCELED;
  }
  if (ctx.sourceFailed || ctx.sourceShort) {
    FRAME_LOG(LOG_ERROR, "[PROTOCOL  ] %s source %s after %llu of %llu bytes%s%s", op,
              ctx.sourceShort ? "ended" : "failed", static_cast<unsigned long long>(ctx.sent),
              static_cast<unsigned long long>(ctx.size), url.empty() ? "" : " : ", url.c_str());
    NoteFailureText(std::string("the file's bytes ") + (ctx.sourceShort ? "ended" : "stopped coming") +
                    " after " + std::to_string(ctx.sent) + " of " + std::to_string(ctx.size) + " bytes");
    return FILE_READ_FAILED;
  }
  return SUCCESS;
}

int NoteShortUpload(const char *op, const UploadReadContext &ctx, const std::string &url) {
  if (ctx.sent == ctx.size) return SUCCESS;
  FRAME_LOG(LOG_ERROR, "[PROTOCOL  ] %s sent %llu of %llu bytes%s%s", op,
            static_cast<unsigned long long>(ctx.sent), static_cast<unsigned long long>(ctx.size),
            url.empty() ? "" : " : ", url.c_str());
  NoteFailureText("the upload ended after " + std::to_string(ctx.sent) + " of " + std::to_string(ctx.size) +
                  " bytes were sent");
  return FAILED;
}

int FinishUpload(const char *op, const UploadReadContext &ctx, const CURLResponse &response,
                 CURLLogger &request) {
  const int side = UploadSideOutcome(op, ctx, response.code != CURLE_OK, request.GetLastURL());
  if (side != SUCCESS) return side;
  const int outcome = RequestOutcome(op, request, response);
  if (outcome != SUCCESS) return outcome == READ_CANCELED ? FAILED : outcome;
  return NoteShortUpload(op, ctx, request.GetLastURL());
}
