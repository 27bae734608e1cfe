// Upload: a new node through a multipart POST, or new contents for an
// existing node through a multipart PUT. The host's pipe cannot rewind, so an
// attempt is repeated in place only while nothing was taken from it;
// otherwise the host is asked to start the file again (13).
#include <curl/curl.h>

#include <cstdlib>
#include <cstring>

#include "common/aerror.h"
#include "common/guarded_call.h"
#include "common/http/failure_text.h"
#include "common/json_object.h"
#include "plugins/frame/curl_auth.h"
#include "plugins/frame/frame_log.h"
#include "plugins/frame/request_outcome.h"
#include "plugins/frame/transfer_callbacks.h"
#include "plugins/frame/item_id.h"
#include "plugins/pellmoor/json_text.h"
#include "plugins/pellmoor/pellmoor.h"
#include "plugins/pellmoor/pellmoor_about.h"

namespace {

const char *const kOp = "Pellmoor::Upload";
// An inspect verdict of the new-file loop: overwrite the clashing node now.
constexpr int kOverwriteAtOnce = -3;
// An inspect verdict of an overwrite: the node is gone.
constexpr int kGone = -4;

// The node to overwrite: the id the record's data carries (left there by a
// name clash), else the record's own id (a listed file the host replaces).
std::string OverwriteId(const _FS_FILE_V2 &file) {
  if (file.data) {
    const char *text = static_cast<const char *>(file.data.get());
    return std::string(text, strnlen(text, 4096));
  }
  return file.id;
}

// The clashing node's id as record data: a NUL-terminated heap copy.
std::shared_ptr<void> IdAsData(const std::string &id) {
  return std::shared_ptr<void>(strdup(id.c_str()), std::free);
}

// Adds the "content" part streamed from ctx.
void AddContentPart(curl_mime *form, const _FS_FILE_V2 &file, UploadReadContext *ctx) {
  curl_mimepart *part = curl_mime_addpart(form);
  curl_mime_name(part, "content");
  curl_mime_filename(part, file.filename.c_str());
  curl_mime_type(part, "application/octet-stream");
  curl_mime_data_cb(part, static_cast<curl_off_t>(file.size), UploadReadCallback, nullptr, nullptr,
                    ctx);
}

}  // namespace

int Pellmoor::UploadAttempts(const std::string &url, const char *method, const std::string &metadata,
                             const std::shared_ptr<_FS_HANDLE> &handle, ICacheIO *source,
                             _FS_FILE_V2 *file, const RetryPolicy &policy, bool overwrite,
                             int flag, int *gaveUp) {
  std::unique_ptr<UploadReadContext> ctx;
  std::string lastUrl;
  std::string clashId;
  *gaveUp = 0;
  auto send = [&](PellmoorCURL &h, const PellmoorSession &s) {
    h.SetURL((s.contentUrl + url).c_str());
    if (method) h.SetMethod(method);
    if (!overwrite) h.SetParam("suppress", "deduplication");
    s.bearer->Apply(&h);
    ctx = std::make_unique<UploadReadContext>(handle, source, static_cast<uint64_t>(file->size),
                                              h.GetHandle());
    if (handle) handle->reserved = 0;
    curl_mime *form = h.NewForm();
    if (!metadata.empty()) {
      curl_mimepart *part = curl_mime_addpart(form);
      curl_mime_name(part, "metadata");
      curl_mime_data(part, metadata.data(), metadata.size());
    }
    AddContentPart(form, *file, ctx.get());
    h.SetForm(form);
    h.SetUploadSize(file->size);
    h.SetSpeedLimit(SpeedLimit());
    h.SetLowSpeedTime(60);
    CURLResponse r = h.PerformUpload(nullptr, nullptr);
    lastUrl = UrlWithoutQuery(h.GetLastURL());
    return r;
  };
  auto inspect = [&](const CURLResponse &r) {
    // A cancel counts whatever the reply: the handle may be cancelled before it is read.
    const int side = UploadSideOutcome(kOp, *ctx, true, lastUrl);
    if (side == READ_CANCELED) return static_cast<int>(READ_CANCELED);
    if (side != SUCCESS) return static_cast<int>(FILE_WRITE_FAILED);
    if (r.code == CURLE_OK && r.status == 404 && overwrite) {
      FRAME_LOG(LOG_WARNING, "[PROTOCOL  ] %s node to overwrite is gone : %s", kOp, lastUrl.c_str());
      return kGone;
    }
    if (r.code == CURLE_OK && r.status == 409 && !overwrite) {
      FRAME_LOG(LOG_DEBUG, "[PROTOCOL  ] %s json [%s]", kOp, r.BodyText().c_str());
      try {
        JsonObject reply(r.body ? r.body.get() : "", static_cast<int>(r.bodyLength));
        clashId = reply.Get("/info/nodeId").AsString();
      } catch (...) {
        clashId.clear();
      }
      if (!IsSafeItemId(clashId)) {
        FRAME_LOG(LOG_ERROR, "[PROTOCOL  ] %s name clash without a usable node id : %s", kOp,
                  lastUrl.c_str());
        NoteFailureText("the service holds an item of this name but names no usable id for it (" +
                        ReplyFailureText(r, std::string()) + ")");
        return static_cast<int>(FILE_WRITE_FAILED);
      }
      if ((flag & 1) || ctx->sent > 0) {
        // The next Upload of this record overwrites that node.
        file->data = IdAsData(clashId);
        return static_cast<int>(RETRY_UPLOAD);
      }
      return kOverwriteAtOnce;
    }
    return kDefault;
  };
  auto beforeRepeat = [&] {
    if (ctx->sent == 0) return kDefault;
    FRAME_LOG(LOG_WARNING, "[PROTOCOL  ] %s %llu bytes already taken: the file starts again", kOp,
              static_cast<unsigned long long>(ctx->sent));
    return static_cast<int>(RETRY_UPLOAD);
  };
  auto success = [&](const CURLResponse &r, const PellmoorSession &) {
    if (NoteShortUpload(kOp, *ctx, lastUrl) != SUCCESS) return static_cast<int>(FILE_WRITE_FAILED);
    const std::string text = r.BodyText();
    FRAME_LOG(LOG_DEBUG, "[PROTOCOL  ] %s json [%s]", kOp, text.c_str());
    JsonObject reply(text.data(), static_cast<int>(text.size()));
    _FS_FILE_V2 stored = *file;
    bool filled = false;
    try {
      filled = FillData(reply, &stored);
    } catch (...) {
    }
    if (!filled) {
      FRAME_LOG(LOG_ERROR, "[PROTOCOL  ] %s Failed to FillData [%s]", kOp, text.c_str());
      NoteFailureText(kNotAnItemText);
      return static_cast<int>(FILE_WRITE_FAILED);
    }
    *file = stored;
    return static_cast<int>(SUCCESS);
  };
  const int rc = Request(policy, kOp, nullptr, send, success,
                         Hooks{inspect, beforeRepeat, [&] { return handle && handle->Cancelled(); }});
  // Given up after the back-offs: the caller may go on as a new file, but
  // only when the last attempt took nothing from the source.
  if (rc == policy.gaveUp && ctx && ctx->sent == 0) *gaveUp = kGaveUp;
  if (rc == kGone) {
    *gaveUp = kNodeGone;
    // A new file needs the bytes again when some were taken.
    return ctx && ctx->sent > 0 ? static_cast<int>(RETRY_UPLOAD) : policy.gaveUp;
  }
  if (rc == kOverwriteAtOnce) {
    // Flag bit 0 clear: one PUT over the clashing node, no retries.
    auto once = kUploadPolicy;
    once.reauthorizations = 0;
    once.backOff = [](long) { return false; };
    int unused = 0;
    return UploadAttempts("nodes/" + clashId + "/content", "PUT", std::string(), handle, source,
                          file, once, true, flag, &unused);
  }
  return rc;
}

int Pellmoor::Upload(const char *parent, std::shared_ptr<_FS_HANDLE> handle, ICacheIO *source,
                     _FS_FILE_V2 *file, int flag, char **extra) {
  return WithFailureText(extra, [&] {
    if (!file || !source) return static_cast<int>(INVALID_PARAMETER);
    FRAME_LOG(LOG_DEBUG, "[PROTOCOL  ] %s id [%s], name [%s]", kOp, parent ? parent : "(root)",
              file->filename.c_str());
    if (handle && handle->Cancelled()) return static_cast<int>(READ_CANCELED);
    if (file->size < 0 || file->filename.empty()) return static_cast<int>(INVALID_PARAMETER);
    const auto first = CurrentSession();
    if (!first) return static_cast<int>(FS_NEED_AUTHORIZE);

    const std::string folder = parent ? std::string(parent)
                                      : (first->about ? first->about->GetRootId() : std::string());
    std::string existing = OverwriteId(*file);
    file->data.reset();
    if (existing.empty()) {
      // An earlier attempt met the clash: its node, at once.
      existing = clashes.Known(folder, file->filename);
      if (!existing.empty())
        FRAME_LOG(LOG_DEBUG, "[PROTOCOL  ] %s [%s] clashed with node [%s] before: overwriting it", kOp,
                  file->filename.c_str(), existing.c_str());
    }
    if (!existing.empty()) {
      if (!AcceptItemId(kOp, existing.c_str())) return static_cast<int>(INVALID_NAME);
      int gaveUp = 0;
      const int rc = UploadAttempts("nodes/" + existing + "/content", "PUT", std::string(), handle,
                                    source, file, kUploadPolicy, true, flag, &gaveUp);
      if (rc == SUCCESS || gaveUp == kNodeGone) clashes.Forget(folder, file->filename);
      if (!gaveUp || rc == RETRY_UPLOAD) return rc;
      FRAME_LOG(LOG_WARNING, "[PROTOCOL  ] %s overwrite of [%s] gave up: storing a new file", kOp,
                existing.c_str());
    }

    if (!AcceptItemId(kOp, folder.c_str())) return static_cast<int>(INVALID_NAME);
    Json::Value metadata(Json::objectValue);
    metadata["kind"] = "FILE";
    metadata["name"] = file->filename;
    metadata["parents"].append(folder);
    int gaveUp = 0;
    const int rc = UploadAttempts("nodes", nullptr, CompactJson(metadata), handle, source, file,
                                  kUploadPolicy, false, flag, &gaveUp);
    // The restart (13) overwrites the clashing node; so does any later
    // attempt of this name until one succeeds.
    if (rc == RETRY_UPLOAD && file->data) clashes.Remember(folder, file->filename, OverwriteId(*file));
    return rc;
  });
}
