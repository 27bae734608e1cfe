// Read (a byte range of an item) and Upload: one PUT below the session
// threshold, else an upload session sent in chunks. A chunk answered 5xx is
// sent again (at most three times, 1, 2 and 4 s apart) from the copy kept of
// its bytes: the host's pipe cannot give them twice.
#include <curl/curl.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "common/aerror.h"
#include "common/guarded_call.h"
#include "common/http/failure_text.h"
#include "common/json_object.h"
#include "plugins/frame/byte_range.h"
#include "plugins/frame/frame_log.h"
#include "plugins/frame/item_id.h"
#include "plugins/frame/request_outcome.h"
#include "plugins/frame/transfer_callbacks.h"
#include "plugins/frame/url_path.h"
#include "plugins/skerrow/skerrow_biz.h"

namespace {

constexpr int kChunkResends = 3;  // after the first try; waits 1, 2, 4 s

JsonObject ParseBody(const CURLResponse &r) {
  return JsonObject(r.body ? r.body.get() : "", static_cast<int>(r.bodyLength));
}

bool ServerError(long status) { return status >= 500 && status <= 599; }
bool Refused(long status) { return status == 401 || status == 403; }

bool Cancelled(const std::shared_ptr<_FS_HANDLE> &handle) { return handle && handle->Cancelled(); }

// The final result of an upload request from what its read side saw.
int UploadResult(const char *op, const UploadReadContext &ctx, int rc) {
  const int side = UploadSideOutcome(op, ctx, rc != SUCCESS, std::string());
  if (side != SUCCESS) return side == READ_CANCELED ? static_cast<int>(READ_CANCELED) : static_cast<int>(FAILED);
  return rc == READ_CANCELED ? static_cast<int>(FAILED) : rc;
}

// One chunk's body: from the source on the first try (a copy kept), from the
// copy on a resend.
struct ChunkFeed {
  UploadReadContext *ctx;
  std::string kept;
  size_t replayed = 0;
  bool replay = false;
};

size_t ChunkRead(char *buffer, size_t size, size_t count, void *context) {
  auto *feed = static_cast<ChunkFeed *>(context);
  if (!feed->replay) {
    const size_t got = UploadReadCallback(buffer, size, count, feed->ctx);
    if (got != CURL_READFUNC_ABORT && got > 0) feed->kept.append(buffer, got);
    return got;
  }
  if (Cancelled(feed->ctx->handle)) {
    feed->ctx->cancelled = true;
    return CURL_READFUNC_ABORT;
  }
  const size_t n = std::min(size * count, feed->kept.size() - feed->replayed);
  std::memcpy(buffer, feed->kept.data() + feed->replayed, n);
  feed->replayed += n;
  return n;
}

}  // namespace

int SkerrowBiz::Read(const char *id, uint64_t offset, uint64_t length,
                     std::shared_ptr<_FS_HANDLE> handle, IFetchCallback *sink, char **extra) {
  const std::string tag = Tag("Read");
  const char *const op = tag.c_str();
  return WithFailureText(extra, [&] {
    if (!AcceptItemId(op, id)) return static_cast<int>(INVALID_NAME);
    if (Cancelled(handle)) return static_cast<int>(READ_CANCELED);
    if (NothingToRead(sink, offset, length)) return static_cast<int>(SUCCESS);
    if (!sink) return static_cast<int>(INVALID_PARAMETER);
    std::unique_ptr<DownloadWriteContext> ctx;
    SkerrowBizCURL *request = nullptr;
    const int rc = Request(
        op,
        [&](SkerrowBizCURL &h, const ServiceState &s) {
          request = &h;
          h.SetURL((BuildItemUrl(s, id) + "/content").c_str());
          SetByteRange(h, offset, length, WholeFileRead(sink, offset));
          h.SetSpeedLimit(SpeedLimit());
          // Afresh for each send: a refused first try hands nothing on.
          ctx = std::make_unique<DownloadWriteContext>(offset, length, handle, sink, h.GetHandle());
          CURLResponse r = h.Perform(DownloadWriteCallback, ctx.get());
          KeepStoppedReply(*ctx, &r);
          if (!ctx->errorBody.empty()) {
            // Error bodies are kept aside by the callback; give them to the log.
            r.body = std::shared_ptr<char>(new char[ctx->errorBody.size()], std::default_delete<char[]>());
            std::memcpy(r.body.get(), ctx->errorBody.data(), ctx->errorBody.size());
            r.bodyLength = ctx->errorBody.size();
          }
          return r;
        },
        [&](const CURLResponse &r, const ServiceState &) {
          // Hands a staged tail on; 0 only when exactly the asked bytes arrived.
          return FinishDownload(op, *ctx, r, *request);
        },
        true, nullptr, true, nullptr,
        // A cancelled download stops waiting for another request's token refresh.
        [&] { return Cancelled(handle); });
    if (rc != SUCCESS && ((ctx && ctx->cancelled) || Cancelled(handle))) return static_cast<int>(READ_CANCELED);
    return rc;
  });
}

int SkerrowBiz::Upload(const char *parent, std::shared_ptr<_FS_HANDLE> handle, ICacheIO *source,
                       _FS_FILE_V2 *file, int, char **extra) {
  return WithFailureText(extra, [&] {
    if (!file || file->size < 0) return static_cast<int>(INVALID_PARAMETER);
    const std::string op = Tag("Upload");
    if ((parent && !AcceptItemId(op.c_str(), parent)) || !AcceptItemName(op.c_str(), file->filename))
      return static_cast<int>(INVALID_NAME);
    if (Cancelled(handle)) return static_cast<int>(READ_CANCELED);
    if (handle) handle->reserved = 0;
    if (static_cast<uint64_t>(file->size) < Sizes().sessionThreshold)
      return UploadSimpleItem(parent, handle, source, file);
    return UploadLargeItem(parent, handle, source, file);
  });
}

int SkerrowBiz::UploadSimpleItem(const char *parent, const std::shared_ptr<_FS_HANDLE> &handle,
                                 ICacheIO *source, _FS_FILE_V2 *file) {
  const std::string tag = Tag("UploadSimpleItem");
  const char *const op = tag.c_str();
  const uint64_t size = static_cast<uint64_t>(file->size);
  FRAME_LOG(LOG_DEBUG, "[PROTOCOL  ] %s file [%s] length [%lld]", op, file->filename.c_str(),
            static_cast<long long>(size));
  std::unique_ptr<UploadReadContext> ctx;
  std::string sent;  // the service token the PUT carried
  // The pipe cannot be read twice: a refused PUT is not sent again here. The
  // tokens are refreshed and the host asked to start the file again, so an
  // expired token does not fail every later upload.
  int rc = Request(
      op,
      [&](SkerrowBizCURL &h, const ServiceState &s) {
        sent = SentToken(s);
        h.SetURL((BuildItemUrl(s, parent) + ":/" + h.Escape(file->filename.c_str()) + ":/content").c_str());
        h.SetMethod("PUT");
        h.SetSpeedLimit(SpeedLimit());
        ctx = std::make_unique<UploadReadContext>(handle, source, size, h.GetHandle());
        return h.PerformPut(UploadReadCallback, ctx.get(), size);
      },
      [&](const CURLResponse &r, const ServiceState &) {
        if (NoteShortUpload(op, *ctx, std::string()) != SUCCESS) return static_cast<int>(FAILED);
        FRAME_LOG(LOG_DEBUG, "[PROTOCOL  ] %s upload finished:", op);
        FillData(ParseBody(r), file);
        return static_cast<int>(SUCCESS);
      },
      false, Refused);
  if (rc == kRetryStatus) {
    const std::string refusal = PendingFailureText();
    std::string why;
    switch (RefreshAuth(sent, [&] { return Cancelled(handle); }, &why)) {
      case TokenRefresh::Verdict::kRenewed:
        FRAME_LOG(LOG_ERROR, "[PROTOCOL  ] %s refused: new tokens, the file starts again", op);
        return static_cast<int>(RETRY_UPLOAD);
      case TokenRefresh::Verdict::kStopped:
        NoteFailureText(why);
        return static_cast<int>(READ_CANCELED);
      case TokenRefresh::Verdict::kFailed:
        break;
    }
    FRAME_LOG(LOG_ERROR, "[PROTOCOL  ] %s refused, and no fresh token came: %s", op, why.c_str());
    NoteFailureText(RefreshFailedText(refusal, why));
    return static_cast<int>(FAILED);
  }
  return ctx ? UploadResult(op, *ctx, rc) : rc;
}

int SkerrowBiz::UploadLargeItem(const char *parent, const std::shared_ptr<_FS_HANDLE> &handle,
                                ICacheIO *source, _FS_FILE_V2 *file) {
  const std::string tag = Tag("UploadLargeItem");
  const char *const op = tag.c_str();
  const uint64_t size = static_cast<uint64_t>(file->size);
  const uint64_t chunkSize = std::max<uint64_t>(1, Sizes().chunk);

  // The session.
  JsonObject item;
  item.Set("name", file->filename);
  JsonObject body;
  body.Set("item", item);
  std::string text = body.ToString();
  while (!text.empty() && text.back() == '\n') text.pop_back();
  FRAME_LOG(LOG_DEBUG, "[PROTOCOL  ] %s json body [%s]", op, text.c_str());
  std::string uploadUrl;
  bool signedIn = true;  // the upload address is on the service's own hosts
  int rc = Request(
      op,
      [&](SkerrowBizCURL &h, const ServiceState &s) {
        h.SetURL((BuildItemUrl(s, parent) + ":/" + h.Escape(file->filename.c_str()) +
                  ":/upload.createSession")
                     .c_str());
        h.SetHeader("Content-Type", "application/json; charset=UTF-8");
        return h.PerformString(text);
      },
      [&](const CURLResponse &r, const ServiceState &s) {
        JsonObject reply = ParseBody(r);
        uploadUrl = reply.Get("/uploadUrl").AsString();
        reply.Get("/expirationDateTime");  // read, not used
        // The chunks carry the service's token to its own hosts only; a
        // session elsewhere carries its own permission.
        const HandedAddress where = CheckHandedAddress(op, "an upload address", uploadUrl, OwnHosts(s));
        if (where == HandedAddress::kNoAddress) return static_cast<int>(FAILED);
        signedIn = where == HandedAddress::kOwnHost;
        return static_cast<int>(SUCCESS);
      },
      true, nullptr, true, nullptr, [&] { return Cancelled(handle); });
  if (rc != SUCCESS) return rc;
  FRAME_LOG(LOG_DEBUG, "[PROTOCOL  ] %s file [%s] length [%lld] session [%s]", op,
            file->filename.c_str(), static_cast<long long>(size), UrlWithoutQuery(uploadUrl).c_str());

  uint64_t offset = 0;
  while (offset < size) {
    const uint64_t chunk = std::min(size - offset, chunkSize);
    const std::string range = "bytes " + std::to_string(offset) + "-" +
                              std::to_string(offset + chunk - 1) + "/" + std::to_string(size);
    UploadReadContext ctx(handle, source, size, nullptr);
    ctx.sent = offset;  // the source's offset and the transferred count
    ctx.remaining = chunk;
    ChunkFeed feed{&ctx};
    feed.kept.reserve(chunk);
    bool finished = false;
    for (int resend = 0;; ++resend) {
      rc = Request(
          op,
          [&](SkerrowBizCURL &h, const ServiceState &) {
            ctx.curl = h.GetHandle();
            h.SetURL(uploadUrl.c_str());
            h.HideQuery(true);  // the session link's query is its credential
            h.SetMethod("PUT");
            h.SetHeader("Content-Range", range);
            h.SetHeader("Content-Type", "application/octet-stream");
            h.SetSpeedLimit(SpeedLimit());
            return h.PerformPut(ChunkRead, &feed, chunk);
          },
          [&](const CURLResponse &r, const ServiceState &) {
            if (r.status == 200 || r.status == 201) {
              FRAME_LOG(LOG_DEBUG, "[PROTOCOL  ] %s upload finished:", op);
              FillData(ParseBody(r), file);
              finished = true;
              return static_cast<int>(SUCCESS);
            }
            if (r.status == 202) {
              JsonObject reply = ParseBody(r);
              JsonObject ranges = reply.Get("/nextExpectedRanges");
              for (unsigned i = 0; i < ranges.Size(); ++i)
                FRAME_LOG(LOG_DEBUG, "[PROTOCOL  ] %s nextExpectedRanges: %s", op,
                          ranges[static_cast<int>(i)].AsString().c_str());
            }
            return static_cast<int>(SUCCESS);
          },
          false, ServerError, signedIn);
      if (rc == kRetryStatus && !ctx.cancelled && !Cancelled(handle) && resend < kChunkResends &&
          feed.kept.size() == chunk) {
        FRAME_LOG(LOG_ERROR,
                  "[PROTOCOL  ] %s Resume or retry uploads that fail due to connection interruptions or any 5xx errors: %s",
                  op, file->filename.c_str());
        Sleep(1 << resend);
        feed.replay = true;
        feed.replayed = 0;
        continue;
      }
      if (rc == kRetryStatus) {
        FRAME_LOG(LOG_ERROR, "[PROTOCOL  ] %s chunk %s refused by the service, giving up : %s", op,
                  range.c_str(), UrlWithoutQuery(uploadUrl).c_str());
        rc = FAILED;
      }
      break;
    }
    rc = UploadResult(op, ctx, rc);
    if (rc != SUCCESS) return rc;
    if (finished) return static_cast<int>(SUCCESS);
    offset += chunk;
  }
  NoteUnreadableReply(op, "every part sent, but the service never confirmed the stored file",
                      UrlWithoutQuery(uploadUrl));
  return static_cast<int>(FAILED);
}
