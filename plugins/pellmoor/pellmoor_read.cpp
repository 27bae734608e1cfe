// Read: a byte range of a node through the content URL and the storage
// redirect it answers with, kept per node until just before it expires.
#include <curl/curl.h>

#include "common/aerror.h"
#include "common/guarded_call.h"
#include "common/http/failure_text.h"
#include "plugins/frame/byte_range.h"
#include "plugins/frame/curl_auth.h"
#include "plugins/frame/frame_log.h"
#include "plugins/frame/request_outcome.h"
#include "plugins/frame/transfer_callbacks.h"
#include "plugins/frame/item_id.h"
#include "plugins/pellmoor/pellmoor.h"

namespace {
// Redirects one Read follows before it gives up.
constexpr int kMaxRedirects = 5;
}  // namespace

int Pellmoor::Read(const char *id, uint64_t offset, uint64_t length,
                   std::shared_ptr<_FS_HANDLE> handle, IFetchCallback *sink, char **extra) {
  static const char *const op = "Pellmoor::Read";
  return WithFailureText(extra, [&] {
    if (!AcceptItemId(op, id)) return static_cast<int>(id ? INVALID_NAME : FILE_READ_FAILED);
    FRAME_LOG(LOG_DEBUG, "[PROTOCOL  ] %s [%s] offset %llu, length %llu", op, id,
              static_cast<unsigned long long>(offset), static_cast<unsigned long long>(length));
    if (handle && handle->Cancelled()) return static_cast<int>(READ_CANCELED);
    if (NothingToRead(sink, offset, length)) return static_cast<int>(SUCCESS);
    if (!sink) return static_cast<int>(INVALID_PARAMETER);
    const std::string node = id;

    // Where the next pass goes: a storage URL (no bearer: the URL itself is
    // the permission), or the session's content URL (bearer).
    std::string storage = redirects.Get(node);
    bool fromCache = !storage.empty();
    bool cacheRefused = false;
    int redirectsFollowed = 0;
    std::unique_ptr<DownloadWriteContext> ctx;
    std::string redirectTo, lastUrl;
    PellmoorCURL *request = nullptr;  // the pass's handle, alive until its reply is read

    auto send = [&](PellmoorCURL &h, const PellmoorSession &s) {
      request = &h;
      const bool toStorage = !storage.empty();
      h.SetURL((toStorage ? storage : s.contentUrl + "nodes/" + node + "/content").c_str());
      h.SetParam("alt", "media");
      SetByteRange(h, offset, length, WholeFileRead(sink, offset));
      if (!toStorage) s.bearer->Apply(&h);
      h.SetSpeedLimit(SpeedLimit());
      ctx = std::make_unique<DownloadWriteContext>(offset, length, handle, sink, h.GetHandle());
      CURLResponse r = h.Perform(DownloadWriteCallback, ctx.get());
      KeepStoppedReply(*ctx, &r);
      redirectTo.clear();
      char *location = nullptr;
      if (r.code == CURLE_OK && r.status == 302 &&
          curl_easy_getinfo(h.GetHandle(), CURLINFO_REDIRECT_URL, &location) == CURLE_OK && location)
        redirectTo = location;
      lastUrl = UrlWithoutQuery(h.GetLastURL());
      if (!ctx->errorBody.empty()) {
        // Non-2xx bodies are kept aside by the callback; give them to the log.
        r.body = std::shared_ptr<char>(new char[ctx->errorBody.size()], std::default_delete<char[]>());
        std::copy(ctx->errorBody.begin(), ctx->errorBody.end(), r.body.get());
        r.bodyLength = ctx->errorBody.size();
      }
      return r;
    };

    auto inspect = [&](const CURLResponse &r) {
      if (ctx->cancelled || (handle && handle->Cancelled())) {
        FRAME_LOG(LOG_WARNING, "[PROTOCOL  ] %s cancelled : %s", op, lastUrl.c_str());
        return static_cast<int>(READ_CANCELED);
      }
      if (r.code != CURLE_OK) return kDefault;
      if (r.status == 302) {
        if (redirectTo.empty()) {
          FRAME_LOG(LOG_DEBUG, "[PROTOCOL  ] %s 302 Found but no Location header for redirect", op);
          NoteFailureText("the service sent the download elsewhere without saying where (" +
                          ReplyFailureText(r, std::string()) + ")");
          return static_cast<int>(FILE_READ_FAILED);
        }
        if (++redirectsFollowed > kMaxRedirects) {
          FRAME_LOG(LOG_ERROR, "[PROTOCOL  ] %s more than %d redirects : %s", op, kMaxRedirects,
                    lastUrl.c_str());
          NoteFailureText("the service sent the download elsewhere more than " + std::to_string(kMaxRedirects) +
                          " times");
          return static_cast<int>(FILE_READ_FAILED);
        }
        storage = redirectTo;
        fromCache = false;
        FRAME_LOG(LOG_DEBUG, "[PROTOCOL  ] %s 302 Found with Location %s", op,
                  UrlWithoutQuery(storage).c_str());
        int64_t expiry = 0;
        bool found = false;
        if (ExpiresFromUrl(storage, &expiry, &found))
          redirects.Set(node, storage, expiry);
        else if (found)
          FRAME_LOG(LOG_ERROR, "[PROTOCOL  ] %s Failed to get Expires value", op);
        return kSendAgain;
      }
      if (fromCache && (r.status == 401 || r.status == 403) && !cacheRefused) {
        // The storage no longer takes the kept URL: start again at the content URL, once.
        FRAME_LOG(LOG_WARNING, "[PROTOCOL  ] %s kept redirect refused (%d), asking again", op,
                  static_cast<int>(r.status));
        redirects.Drop(node);
        storage.clear();
        fromCache = false;
        cacheRefused = true;
        return kSendAgain;
      }
      return kDefault;
    };

    auto success = [&](const CURLResponse &r, const PellmoorSession &) {
      // Hands a staged tail on; 0 only when exactly the asked bytes arrived.
      return FinishDownload(op, *ctx, r, *request);
    };
    // A cancelled download stops waiting for another request's token refresh.
    return Request(kReadPolicy, op, nullptr, send, success,
                   Hooks{inspect, nullptr, [&] { return handle && handle->Cancelled(); }});
  });
}
