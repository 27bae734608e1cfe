// Upload: every file (an empty one too) goes through the service's chunked
// upload, at most kChunkSize bytes per request, and a commit gives the bytes
// their path. The chunks are pulled from the host's pipe while they are sent;
// nothing is kept, so a failed request ends the upload (the host retries the
// file from its start).
#include <algorithm>

#include "common/aerror.h"
#include "common/guarded_call.h"
#include "common/http/failure_text.h"
#include "common/json_object.h"
#include "plugins/frame/cloud_endpoints.h"
#include "plugins/frame/curl_auth.h"
#include "plugins/frame/frame_log.h"
#include "plugins/frame/item_id.h"
#include "plugins/frame/request_outcome.h"
#include "plugins/frame/transfer_callbacks.h"
#include "plugins/frame/url_path.h"
#include "plugins/lantry/lantry.h"
#include "plugins/lantry/lantry_hosts.h"
#include "plugins/lantry/lantry_paths.h"

namespace {

const char *const kOp = "Lantry::Upload";

std::string Content(const std::string &path) {
  return CloudEndpoint(kLantryContentKey, kLantryContentHost) + path;
}

}  // namespace

int Lantry::Upload(const char *parent, std::shared_ptr<_FS_HANDLE> handle, ICacheIO *source,
                   _FS_FILE_V2 *file, int, char **extra) {
  return WithFailureText(extra, [&] {
    if (!file || !source || file->size < 0) return static_cast<int>(INVALID_PARAMETER);
    const std::string folder = parent ? std::string(parent) : std::string("/");
    FRAME_LOG(LOG_DEBUG, "[PROTOCOL  ] %s parent [%s], name [%s], size %lld", kOp, folder.c_str(),
              file->filename.c_str(), static_cast<long long>(file->size));
    if (CheckedItemId(kOp, folder.c_str(), nullptr, IsSafeLantryId).empty() || !AcceptItemName(kOp, file->filename))
      return static_cast<int>(INVALID_NAME);
    if (handle && handle->Cancelled()) return static_cast<int>(READ_CANCELED);
    const auto s = Session();
    if (!s) return static_cast<int>(FS_NEED_AUTHORIZE);
    if (handle) handle->reserved = 0;

    const uint64_t total = static_cast<uint64_t>(file->size);
    uint64_t offset = 0;
    std::string uploadId;
    {
      std::unique_ptr<CloudLease> lease = Lease();
      CloudCURL &h = lease->Handle();
      h.SetHeader("Content-Type", "application/octet-stream");
      do {
        if (handle && handle->Cancelled()) return static_cast<int>(READ_CANCELED);
        const uint64_t chunk = std::min(total - offset, kChunkSize);
        std::string url = Content("/1/chunked_upload");
        if (!uploadId.empty() && offset != 0)
          url += "?upload_id=" + LantryEscape(uploadId) + "&offset=" + std::to_string(offset);
        h.SetURL(url.c_str());
        h.SetMethod("PUT");
        s->bearer->Apply(&h);
        // The source is read from the chunk's offset; the transferred count
        // goes on across chunks.
        UploadReadContext ctx(handle, source, offset + chunk, h.GetHandle());
        ctx.sent = offset;
        ctx.remaining = chunk;
        h.SetSpeedLimit(SpeedLimit());
        h.SetUploadSize(static_cast<int64_t>(chunk));
        const CURLResponse r = h.PerformUpload(UploadReadCallback, &ctx, static_cast<int64_t>(chunk));
        const int rc = FinishUpload(kOp, ctx, r, h);
        if (rc != SUCCESS) return UploadResult(rc);
        if (uploadId.empty()) {
          // Only the first answer is read; later ones name the same upload.
          const int read = ReadingReply(kOp, url, [&] {
            uploadId = ParseReply(kOp, r).Get("/upload_id").AsString();
            return static_cast<int>(SUCCESS);
          });
          if (read != SUCCESS) return read;
          if (uploadId.empty()) {
            NoteUnreadableReply(kOp, "the service named no upload", url);
            return static_cast<int>(FILE_WRITE_FAILED);
          }
        }
        offset += chunk;
      } while (offset < total);
    }

    CURLResponse reply;
    const std::string commit =
        Content("/1/commit_chunked_upload/auto" + folder + "/" + LantryEscape(file->filename));
    const int rc = Send(
        kOp, *s->bearer,
        [&](CloudCURL &h) {
          h.SetURL(commit.c_str());
          h.SetParam("overwrite", "true");
          h.SetParam("autorename", "false");
          h.SetParam("upload_id", uploadId);
          h.SetParam("locale", "English");
        },
        [](CloudCURL &h) { return h.PerformUpload(nullptr, nullptr); }, &reply);
    if (rc != SUCCESS) return static_cast<int>(FILE_WRITE_FAILED);
    FillFromReply(kOp, reply, file, LantryFillData);
    return static_cast<int>(SUCCESS);
  });
}
