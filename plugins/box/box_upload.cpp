// Upload: one multipart POST to the upload host, "attributes" (name and
// parent as JSON) before "file" (the bytes, pulled from the host's pipe while
// they are sent). A record with an id sends a new version of that file.
#include <curl/curl.h>

#include "common/aerror.h"
#include "common/guarded_call.h"
#include "common/http/failure_text.h"
#include "common/json_object.h"
#include "plugins/box/box.h"
#include "plugins/box/box_hosts.h"
#include "plugins/frame/cloud_endpoints.h"
#include "plugins/frame/curl_auth.h"
#include "plugins/frame/frame_log.h"
#include "plugins/frame/transfer_callbacks.h"
#include "plugins/frame/item_id.h"
#include "plugins/frame/url_path.h"

namespace {
const char *const kOp = "Box::Upload";
}  // namespace

int Box::Upload(const char *parent, std::shared_ptr<_FS_HANDLE> handle, ICacheIO *source,
                _FS_FILE_V2 *file, int, char **extra) {
  return WithFailureText(extra, [&] {
    if (!file || !source || file->size < 0) return static_cast<int>(INVALID_PARAMETER);
    const std::string folder = parent ? std::string(parent) : std::string("0");
    FRAME_LOG(LOG_DEBUG, "[PROTOCOL  ] %s parent [%s], id [%s], name [%s], size %lld", kOp,
              folder.c_str(), file->id.c_str(), file->filename.c_str(),
              static_cast<long long>(file->size));
    if (!IsSafeItemId(folder) || (!file->id.empty() && !IsSafeItemId(file->id))) {
      FRAME_LOG(LOG_ERROR, "[PROTOCOL  ] %s refused parent [%s] or id [%s]", kOp, folder.c_str(),
                file->id.c_str());
      return static_cast<int>(INVALID_NAME);
    }
    if (handle && handle->Cancelled()) return static_cast<int>(READ_CANCELED);
    const auto s = Session();
    if (!s) return static_cast<int>(FS_NEED_AUTHORIZE);

    std::unique_ptr<CloudLease> lease = Lease();
    CloudCURL &h = lease->Handle();
    const std::string host = CloudEndpoint(kBoxUploadKey, kBoxUploadHost);
    h.SetURL((host + (file->id.empty() ? "/api/2.0/files/content"
                                       : "/api/2.0/files/" + file->id + "/content"))
                 .c_str());
    const std::string attributes = BoxNameBody(file->filename, &folder);
    if (handle) handle->reserved = 0;
    UploadReadContext ctx(handle, source, static_cast<uint64_t>(file->size), h.GetHandle());
    curl_mime *form = h.NewForm();
    curl_mimepart *part = curl_mime_addpart(form);
    curl_mime_name(part, "attributes");
    curl_mime_data(part, attributes.data(), attributes.size());
    part = curl_mime_addpart(form);
    curl_mime_name(part, "file");
    curl_mime_filename(part, file->filename.c_str());
    curl_mime_type(part, "application/octet-stream");
    curl_mime_data_cb(part, static_cast<curl_off_t>(file->size), UploadReadCallback, nullptr, nullptr,
                      &ctx);
    h.SetForm(form);
    h.SetSpeedLimit(SpeedLimit());
    s->bearer->Apply(&h);  // the bearer, and "cid" on the URL
    const CURLResponse r = h.PerformUpload(nullptr, nullptr);
    const int rc = FinishUpload(kOp, ctx, r, h);
    if (rc != SUCCESS) return UploadResult(rc);
    return ReadingReply(kOp, std::string(), [&] {
      JsonObject reply = ParseReply(kOp, r);
      JsonObject entries = reply.Get("/entries");
      if (!entries.IsArray() || entries.Size() == 0) {
        NoteUnreadableReply(kOp, kNotAnItemText, std::string());
        return static_cast<int>(ACCESS_VIOLATION);
      }
      _FS_FILE_V2 stored = *file;
      BoxFillData(entries[0], &stored);
      *file = stored;
      return static_cast<int>(SUCCESS);
    });
  });
}
