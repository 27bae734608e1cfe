// Read: a byte range of a file, or of a native document's shortcut text.
#include <curl/curl.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "common/aerror.h"
#include "common/guarded_call.h"
#include "common/http/failure_text.h"
#include "plugins/fennick/fennick.h"
#include "plugins/frame/byte_range.h"
#include "plugins/frame/curl_auth.h"
#include "plugins/frame/frame_log.h"
#include "plugins/frame/item_id.h"
#include "plugins/frame/request_outcome.h"
#include "plugins/frame/transfer_callbacks.h"
#include "plugins/frame/url_path.h"

namespace {

const char *const kOp = "FennickDrive::Read";

// The handle's data when it is a file data block of this plug-in.
const FennickFileData *DataOf(const _FS_HANDLE *handle) {
  if (!handle || !handle->data) return nullptr;
  const auto *data = static_cast<const FennickFileData *>(handle->data);
  return data->tag == FennickFileData::kTag ? data : nullptr;
}

}  // namespace

int FennickDrive::Read(const char *id, uint64_t offset, uint64_t length,
                       std::shared_ptr<_FS_HANDLE> handle, IFetchCallback *sink, char **extra) {
  return WithFailureText(extra, [&] {
    FRAME_LOG(LOG_DEBUG, "[PROTOCOL  ] %s [%s] offset %llu, length %llu", kOp, id ? id : "(none)",
              static_cast<unsigned long long>(offset), static_cast<unsigned long long>(length));
    if (handle && handle->Cancelled()) return static_cast<int>(READ_CANCELED);
    if (NothingToRead(sink, offset, length)) return static_cast<int>(SUCCESS);
    if (!sink) return static_cast<int>(INVALID_PARAMETER);
    if (offset > UINT64_MAX - length) return static_cast<int>(INVALID_PARAMETER);
    const auto s = Session();
    // A cancelled download stops waiting for another request's token refresh.
    const std::function<bool()> stopped = [&] { return handle && handle->Cancelled(); };

    // The record's data travels in the handle; without it the item is looked up.
    FennickFileData looked;
    const FennickFileData *data = DataOf(handle.get());
    bool reauthorised = false;
    if (!data) {
      if (!AcceptItemId(kOp, id)) return static_cast<int>(INVALID_NAME);
      _FS_FILE_V2 record;
      const int rc = FetchItem(id, *s, &reauthorised, &record, stopped);
      if (rc != SUCCESS) return rc == FAILED ? static_cast<int>(FILE_READ_FAILED) : rc;
      if (record.IsFolder() || !record.data) {
        NoteFailureText(record.IsFolder() ? "the item is a folder, not a file" : "the item has no content to read");
        return static_cast<int>(FILE_READ_FAILED);
      }
      looked = *static_cast<const FennickFileData *>(record.data.get());
      data = &looked;
    }

    if (data->downloadUrl.empty()) {
      // A native document: its shortcut text, handed on once.
      if (data->content.empty()) {
        NoteFailureText("the document has no shortcut text");
        return static_cast<int>(FILE_READ_FAILED);
      }
      const uint64_t size = data->content.size();
      IWholeFileSink *whole = WholeFileSinkOf(sink, offset);
      if (size != length && whole) {
        // The document's text is the file: the host copies it at its length.
        whole->OnFileLength(size);
        NoteFailureText("the document's shortcut text holds " + std::to_string(size) + " bytes, not the " +
                        std::to_string(length) + " asked for");
        return static_cast<int>(FILE_READ_FAILED);
      }
      const uint64_t available = offset < size ? size - offset : 0;
      const uint64_t n = std::min<uint64_t>(length, available);
      if (n < length) {
        FRAME_LOG(LOG_ERROR, "[PROTOCOL  ] %s %llu bytes asked past the document's %llu", kOp,
                  static_cast<unsigned long long>(length), static_cast<unsigned long long>(size));
        NoteFailureText("the document's shortcut text holds " + std::to_string(size) + " bytes, fewer than asked");
        return static_cast<int>(FILE_READ_FAILED);
      }
      sink->OnData(offset, data->content.data() + offset, static_cast<uint32_t>(n), nullptr);
      return static_cast<int>(SUCCESS);
    }

    // The sign-in goes to the service's own hosts only; elsewhere the
    // address goes bare.
    const HandedAddress where = CheckHandedAddress(kOp, "a download address", data->downloadUrl, OwnHosts());
    if (where == HandedAddress::kNoAddress) return static_cast<int>(FILE_READ_FAILED);
    const bool signedIn = where == HandedAddress::kOwnHost;

    std::unique_ptr<DownloadWriteContext> ctx;
    Plan plan;
    plan.op = kOp;
    plan.onSuccess = [&](const CURLResponse &r, FennickCURL &h) {
      const int rc = FinishDownload(kOp, *ctx, r, h);
      return rc == FAILED ? static_cast<int>(FILE_READ_FAILED) : rc;
    };
    plan.onTransport = [&](const CURLResponse &r, FennickCURL &) {
      if (ctx->cancelled || (handle && handle->Cancelled()) || r.code == CURLE_WRITE_ERROR)
        return static_cast<int>(READ_CANCELED);
      return static_cast<int>(FILE_READ_FAILED);
    };
    plan.exhausted = FILE_READ_FAILED;
    plan.failedBody = [&] { return ctx ? ctx->errorBody : std::string(); };
    plan.withoutSignIn = !signedIn;
    plan.stopped = stopped;
    // A repeated attempt is safe: a reply that is not 2xx hands nothing to the sink.
    const std::string url = data->downloadUrl;
    return Request(plan, s->bearer, &reauthorised, [&](FennickCURL &h, const CURLAuth &b) {
      h.SetURL(url.c_str());
      SetByteRange(h, offset, length, WholeFileRead(sink, offset));
      if (signedIn) b.Apply(&h);
      h.SetSpeedLimit(SpeedLimit());
      ctx = std::make_unique<DownloadWriteContext>(offset, length, handle, sink, h.GetHandle());
      CURLResponse r = h.Perform(DownloadWriteCallback, ctx.get());
      KeepStoppedReply(*ctx, &r);
      return r;
    });
  });
}
