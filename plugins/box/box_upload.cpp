// Upload: one multipart POST to the upload host, "attributes" (name and
// parent as JSON) before "file" (the bytes, pulled from the host's pipe while
// they are sent). A record with an id sends a new version of that file.
//
// A new file whose reply was cut may have been stored all the same; the host
// then sends it again and the service refuses the name (409). When the file
// in the way holds exactly the bytes just sent (its SHA-1 and size, read
// again from the service), it is taken as the stored copy: one file stays one
// item, and a different file of that name is never touched.
#include <cryptopp/sha.h>
#include <curl/curl.h>
#include <json/value.h>

#include <cctype>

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

// The frame's read callback, with the SHA-1 of every byte it hands libcurl.
struct HashedRead {
  explicit HashedRead(UploadReadContext *ctx_) : ctx(ctx_) {}
  UploadReadContext *ctx;
  CryptoPP::SHA1 sha1;
  bool failed = false;

  // Lower-case hex of the bytes so far.
  std::string Digest() {
    CryptoPP::byte digest[CryptoPP::SHA1::DIGESTSIZE];
    sha1.Final(digest);
    static const char hex[] = "0123456789abcdef";
    std::string text;
    for (CryptoPP::byte b : digest) {
      text += hex[b >> 4];
      text += hex[b & 0xF];
    }
    return text;
  }
};

size_t HashingReadCallback(char *buffer, size_t size, size_t count, void *context) {
  HashedRead *read = static_cast<HashedRead *>(context);
  const size_t n = UploadReadCallback(buffer, size, count, read->ctx);
  if (n == 0 || n == CURL_READFUNC_ABORT || n == CURL_READFUNC_PAUSE) return n;
  try {
    read->sha1.Update(reinterpret_cast<const CryptoPP::byte *>(buffer), n);
  } catch (...) {
    read->failed = true;
  }
  return n;
}

bool SameDigest(const std::string &a, const std::string &b) {
  if (a.empty() || a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

// The id of the file a 409 names as the one in the way ("context_info" /
// "conflicts", one item or a list); "" when it names none.
std::string ConflictingFile(const CURLResponse &reply, const std::string &name, std::string *sha1) {
  try {
    const JsonObject body(reply.body ? reply.body.get() : "", static_cast<int>(reply.bodyLength));
    const Json::Value &conflicts = body.Node()["context_info"]["conflicts"];
    const auto matches = [&](const Json::Value &item) {
      return item.isObject() && item["type"] == "file" && item["id"].isString() && item["name"] == name;
    };
    const Json::Value *found = nullptr;
    if (matches(conflicts)) found = &conflicts;
    if (conflicts.isArray())
      for (const Json::Value &item : conflicts)
        if (matches(item)) found = &item;
    if (!found) return std::string();
    if ((*found)["sha1"].isString()) *sha1 = (*found)["sha1"].asString();
    return (*found)["id"].asString();
  } catch (...) {
    return std::string();
  }
}

}  // namespace

bool Box::AdoptStoredCopy(const CURLResponse &refusal, const std::string &folder,
                          const std::string &digest, _FS_FILE_V2 *file) const {
  std::string namedSha1;
  const std::string id = ConflictingFile(refusal, file->filename, &namedSha1);
  if (id.empty() || !IsSafeItemId(id)) return false;
  if (!namedSha1.empty() && !SameDigest(namedSha1, digest)) {
    FRAME_LOG(LOG_WARNING, "[PROTOCOL  ] %s %s: the file of that name (id %s) holds other bytes", kOp,
              file->filename.c_str(), id.c_str());
    return false;
  }
  // What the service holds now, not what the refusal said.
  const auto s = Session();
  CURLResponse reply;
  if (!s || Send(
                kOp, *s->bearer,
                [&](CloudCURL &h) {
                  h.SetURL((CloudEndpoint(kBoxApiKey, kBoxApiHost) + "/2.0/files/" + id).c_str());
                  h.SetParam("fields", "created_at,modified_at,size,name,sha1,parent");
                },
                [](CloudCURL &h) { return h.Perform(); }, &reply) != SUCCESS)
    return false;
  try {
    const JsonObject item(reply.body ? reply.body.get() : "", static_cast<int>(reply.bodyLength));
    const Json::Value &node = item.Node();
    if (!node.isObject() || node["type"] != "file" || node["id"] != id || node["name"] != file->filename ||
        node["parent"]["id"] != folder || !node["size"].isIntegral() || node["size"].asInt64() != file->size ||
        !node["sha1"].isString() || !SameDigest(node["sha1"].asString(), digest)) {
      FRAME_LOG(LOG_WARNING, "[PROTOCOL  ] %s %s: the file of that name (id %s) is another file", kOp,
                file->filename.c_str(), id.c_str());
      return false;
    }
    _FS_FILE_V2 stored = *file;
    stored.size = 0;
    BoxFillData(item, &stored);
    *file = stored;
  } catch (...) {
    return false;
  }
  FRAME_LOG(LOG_WARNING, "[PROTOCOL  ] %s %s: already stored whole by an earlier attempt (id %s)", kOp,
            file->filename.c_str(), id.c_str());
  return true;
}

int Box::Upload(const char *parent, std::shared_ptr<_FS_HANDLE> handle, ICacheIO *source,
                _FS_FILE_V2 *file, int, char **extra) {
  return WithFailureText(extra, [&] {
    if (!file || !source || file->size < 0) return static_cast<int>(INVALID_PARAMETER);
    const std::string folder = parent ? std::string(parent) : std::string("0");
    FRAME_LOG(LOG_DEBUG, "[PROTOCOL  ] %s parent [%s], id [%s], name [%s], size %lld", kOp,
              folder.c_str(), file->id.c_str(), file->filename.c_str(),
              static_cast<long long>(file->size));
    if (!AcceptItemId(kOp, folder.c_str()) || (!file->id.empty() && !AcceptItemId(kOp, file->id.c_str())))
      return static_cast<int>(INVALID_NAME);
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
    HashedRead read(&ctx);
    curl_mime_data_cb(part, static_cast<curl_off_t>(file->size), HashingReadCallback, nullptr, nullptr,
                      &read);
    h.SetForm(form);
    h.SetSpeedLimit(SpeedLimit());
    s->bearer->Apply(&h);  // the bearer, and "cid" on the URL
    const CURLResponse r = h.PerformUpload(nullptr, nullptr);
    const int rc = FinishUpload(kOp, ctx, r, h);
    if (rc != SUCCESS) {
      // A name taken by the copy an earlier attempt stored (its reply lost)?
      if (file->id.empty() && r.code == CURLE_OK && r.status == 409 && ctx.sent == ctx.size &&
          !read.failed) {
        const std::string why = PendingFailureText();
        if (AdoptStoredCopy(r, folder, read.Digest(), file)) {
          NoteFailureText(std::string());
          return static_cast<int>(SUCCESS);
        }
        NoteFailureText(why);
      }
      return UploadResult(rc);
    }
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
