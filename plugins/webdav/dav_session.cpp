// The protocol object's settings, sign-in and small slots.
#include <strings.h>

#include <cstdlib>
#include <cstring>

#include "common/aerror.h"
#include "common/guarded_call.h"
#include "common/http/failure_text.h"
#include "common/json_object.h"
#include "plugins/frame/curl_queue.h"
#include "plugins/frame/frame_log.h"
#include "plugins/webdav/dav_protocol.h"
#include "plugins/webdav/dav_temporaries.h"
#include "plugins/webdav/multistatus.h"

namespace webdav {
namespace {

constexpr const char kProtocolName[] = "dav";
constexpr const char kIdentity[] = "webdav.dll_1.0.6.0";
constexpr uint32_t kCapabilities = 0x120;

// A null key never matches, and the comparison ignores case, so "GZIP" and "gzip" select the same
// option.
bool Is(const char *key, const char *name) { return key && strcasecmp(key, name) == 0; }

// Only the word "true" in any case counts; null, "1" or "yes" all give false.
bool IsTrue(const char *value) { return value && strcasecmp(value, "true") == 0; }

// Calls f(key, value text) for every field element of a field-list document
// (an array of groups whose "data" holds one-member objects); `firstOnly`
// takes only the first member of each element.
template <typename F>
void ForEachField(const JsonObject &doc, bool firstOnly, F f) {
  const Json::Value &groups = doc.Node();
  if (!groups.isArray()) return;
  for (const Json::Value &group : groups) {
    // Groups that are not objects or lack a "data" array are skipped without error, as are
    // non-object elements below.
    if (!group.isObject() || !group["data"].isArray()) continue;
    for (const Json::Value &element : group["data"]) {
      if (!element.isObject()) continue;
      for (const std::string &name : element.getMemberNames()) {
        const Json::Value &field = element[name];
        std::string value;
        // A field without a "value" member still reaches f, with an empty string, so the setting
        // it names is cleared rather than kept.
        if (field.isObject() && field.isMember("value")) {
          Json::Value copy = field["value"];
          value = JsonObject(&copy).AsString();
        }
        f(name, value);
        // jsoncpp returns member names in sorted order, so "first" means the alphabetically lowest
        // name, not the one written first.
        if (firstOnly) break;
      }
    }
  }
}

}  // namespace

Protocol::Protocol(IProtocolManager *owner) : manager(owner) {
  // The pool is made before the manager check, so an object built without a manager still has
  // handles to lease.
  settings.pool = std::make_shared<HandlePool>();
  if (!manager) return;
  char buffer[256] = {};
  int length = sizeof buffer;
  manager->SetName(kIdentity, buffer, &length);
  // The last byte is forced to '\0' so pid stays within the 256 bytes even if SetName fills the
  // buffer without a terminator.
  buffer[sizeof buffer - 1] = '\0';
  pid = buffer;
}

void Protocol::Release() { delete this; }

// Returns a copy taken under the lock, so a request works from one consistent set while SetOpt or
// Connect change fields; the copy shares the same pool pointer.
Settings Protocol::Snapshot() const {
  std::lock_guard<std::mutex> lock(mutex);
  return settings;
}

void Protocol::SetBaseUrl(const std::string &url) {
  std::lock_guard<std::mutex> lock(mutex);
  settings.location = ParseServerUrl(url);
  // A new URL brings gzip and the user agent back to their defaults, so "gzip" or "user_agent" set
  // before Connect's "url" field is lost; set them after connecting.
  settings.gzip = true;
  settings.userAgent.clear();
}

int Protocol::GetProtocolName(const char **out) {
  if (out) *out = kProtocolName;
  return SUCCESS;
}

uint32_t Protocol::GetCapabilities() { return kCapabilities; }

int Protocol::SetOpt(const char *key, const char *value) {
  return GuardedCall([&] {
    // A null key and any unknown key are ignored and still report SUCCESS.
    if (!key) return static_cast<int>(SUCCESS);
    const std::string text = value ? value : "";
    if (Is(key, "option_fields")) {
      const JsonObject doc(text.c_str());
      // Every member of each element is taken here, unlike Connect, and the lock is taken per
      // field.
      ForEachField(doc, false, [&](const std::string &name, const std::string &v) {
        std::lock_guard<std::mutex> lock(mutex);
        if (name == "proxy_type") settings.proxyType = v;
        else if (name == "proxy_host") settings.proxyHost = v;
        else if (name == "proxy_port") settings.proxyPort = v;
        else if (name == "proxy_user") settings.proxyUser = v;
        else if (name == "proxy_password") settings.proxyPassword = v;
      });
      return static_cast<int>(SUCCESS);
    }
    if (Is(key, kLeftoverNotesOption)) {
      cutAttempts.Take(value, IsUploadTemporary);
      return static_cast<int>(SUCCESS);
    }
    std::lock_guard<std::mutex> lock(mutex);
    if (Is(key, "gzip")) settings.gzip = IsTrue(value);
    else if (Is(key, "user_agent")) settings.userAgent = text;
    else if (Is(key, "ssl")) settings.location.https = IsTrue(value);
    else if (Is(key, "user")) settings.user = text;
    else if (Is(key, "password")) settings.password = text;
    else if (Is(key, "speedlimit")) settings.speedLimit = atoll(text.c_str());
    else if (Is(key, "ca_file")) settings.caFile = text;
    else if (Is(key, "pid")) pid = text;
    return static_cast<int>(SUCCESS);
  });
}

int Protocol::Connect(IProtocolAuth *, const char *authjson) {
  // The previous failure reason is cleared first, so a reason left after this call belongs to this
  // connect.
  NoteFailureText(std::string());
  const int result = GuardedCall([&] { return ConnectOnce(authjson); });
  return ReportConnectFailure(result, manager, InstanceId());
}

std::string Protocol::InstanceId() const {
  std::lock_guard<std::mutex> lock(mutex);
  return pid;
}

int Protocol::ConnectOnce(const char *authjson) {
  const std::string text = authjson ? authjson : "";
  {
    std::lock_guard<std::mutex> lock(mutex);
    // The raw text is stored before it is parsed or tested, so GetCredential returns it even when
    // the connect fails.
    credential = text;
  }
  const JsonObject doc(text.c_str());
  ForEachField(doc, true, [&](const std::string &name, const std::string &value) {
    if (name == "url") {
      SetBaseUrl(value);
      return;
    }
    std::lock_guard<std::mutex> lock(mutex);
    if (name == "user") settings.user = value;
    else if (name == "password") settings.password = value;
    else if (name == "proxy_host") settings.proxyHost = value;
    else if (name == "proxy_port") settings.proxyPort = value;
    else if (name == "proxy_user") settings.proxyUser = value;
    else if (name == "proxy_password") settings.proxyPassword = value;
  });
  // Any method is allowed while probing; the mask is narrowed to what the server offered only once
  // the probe succeeds.
  authMask.store(static_cast<uint32_t>(CURLAUTH_ANY));
  {
    std::lock_guard<std::mutex> lock(mutex);
    // A fresh pool keeps handles leased under an earlier connection's settings from being reused.
    settings.pool = std::make_shared<HandlePool>();
  }

  uint32_t offered = static_cast<uint32_t>(CURLAUTH_ANY);
  // A Depth "1" PROPFIND on the root; `offered` receives the sign-in methods the server named.
  const CURLResponse probe =
      Propfind(CollectionPath(""), static_cast<uint32_t>(CURLAUTH_ANY), "1", &offered);
  NoteFailureText(FailureText(probe));  // the reason, should the connect fail
  if (probe.code != CURLE_OK) {
    FRAME_LOG(LOG_ERROR, "[PROTOCOL  ] %s TestConnect , curl error: [%d]", "Protocol::Connect",
              static_cast<int>(probe.code));
    // One plain second try for a failed TLS handshake, once per object.
    if (probe.code == CURLE_SSL_CONNECT_ERROR && !sslRetried.exchange(true)) {
      FRAME_LOG(LOG_ERROR, "[PROTOCOL  ] %s retry to TestConnect for SSLv3", "Protocol::Connect");
      return ConnectOnce(authjson);
    }
    return FAILED;
  }
  if (probe.status == 401 || probe.status == 403) return ACCESS_DENIED;
  if (probe.status == 404) return PATH_NOT_FOUND;
  // 1xx and 3xx answers, redirects included, fail the connect just like other non-2xx codes.
  if (probe.status >= 300 || probe.status < 200) return FAILED;
  // A server that answers without a multistatus is no WebDAV folder.
  std::vector<_FS_FILE_V2> records;
  const MultistatusResult parsed = ParseMultistatus(
      probe.body.get(), probe.bodyLength, Snapshot().location.basePath, FrameLogger(), &records);
  if (parsed != MultistatusResult::kOk) {
    FRAME_LOG(LOG_ERROR, "[PROTOCOL  ] %s TestConnect , not a WebDAV answer (%s)",
              "Protocol::Connect",
              parsed == MultistatusResult::kNotXml ? "not XML" : "no multistatus");
    NoteFailureText("not a WebDAV folder");
    return FAILED;
  }
  FRAME_LOG(LOG_DEBUG, "[PROTOCOL  ] %s WebDAV auth type : [%X]", "Protocol::Connect", offered);
  authMask.store(offered);
  return SUCCESS;
}

int Protocol::GetCredential(char *buf, int *len) {
  // A null buffer is refused before the guarded call, with AUTH_FAILED rather than ACCESS_DENIED.
  if (!buf) return AUTH_FAILED;
  return GuardedCall([&] {
    std::string text, id;
    {
      std::lock_guard<std::mutex> lock(mutex);
      text = credential;
      id = pid;
    }
    const int rc = CopyToCallerBuffer(text, buf, len);
    // The pid is stored with the manager only when the credential was copied out successfully.
    if (rc == SUCCESS && manager) manager->SetValue(id.c_str(), "pid", id.c_str());
    return rc;
  });
}

int Protocol::GetDisplayName(char *buf, int *len) {
  return GuardedCall([&] { return CopyToCallerBuffer(Snapshot().location.baseUrl, buf, len); });
}

int Protocol::GetRootId(char *buf, unsigned *len) {
  if (!len) return ACCESS_DENIED;
  // The root's id is the empty string, matching CollectionPath("") in the connect probe.
  return GuardedCall([&] { return CopyToCallerBuffer(std::string(), buf, len); });
}

int Protocol::GetQuota(uint64_t *total, uint64_t *second) {
  return GuardedCall([&] {
    FS_QUOTA_CALLBACK callback = quotaCallback.load();
    if (callback) {
      uint64_t t = 0, used = 0;
      // A nonzero return means the callback filled fresh numbers: total 100 and used 30 store 100
      // and 70. On zero, the last stored values are reported.
      if (callback(quotaUser.load(), this, &t, &used) != 0) {
        quotaTotal.store(t);
        quotaSecond.store(t - used);
      }
    }
    if (total) *total = quotaTotal.load();
    if (second) *second = quotaSecond.load();
    return static_cast<int>(SUCCESS);
  });
}

int Protocol::SetQuota(uint64_t total, uint64_t second) {
  quotaTotal.store(total);
  quotaSecond.store(second);
  return SUCCESS;
}

void Protocol::SetQuotaCallback(void *user, FS_QUOTA_CALLBACK fn) {
  quotaUser.store(user);
  quotaCallback.store(fn);
}

// Reports success with no changes.
int Protocol::GetChanges(IFileChanges *, char **) { return SUCCESS; }

int Protocol::SetFileTime(const char *, std::string, std::string, std::string, _FS_FILE_V2 *,
                          char **) {
  return NOT_SUPPORTED;
}

// Uses free, so any memory handed to callers for release here must come from malloc.
void Protocol::FreeMem(void *p) { free(p); }

int Protocol::Reserved(void *, void *) { return SUCCESS; }

}  // namespace webdav
