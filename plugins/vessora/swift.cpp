#include "plugins/vessora/swift.h"

#include <curl/curl.h>

#include "common/aerror.h"
#include "plugins/frame/caller_buffer.h"
#include "plugins/frame/url_path.h"

SwiftCURL::SwiftCURL() {
  if (CURL *h = GetHandle()) curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, static_cast<char *>(nullptr));
}

void SwiftCURL::Reset() {
  CloudCURL::Reset();
  // The account service's requests follow redirects as every handle does.
  if (CURL *h = GetHandle()) curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
}

CURLQueue<SwiftCURL> &SwiftPool() { return PluginPool<SwiftCURL>(); }

void PrepareSwiftRequest(SwiftCURL &request, const SwiftSession &session, const std::string &url) {
  request.SetLowSpeedTime(60);
  request.SetURL(url.c_str());
  request.SetHeader("X-Auth-Token", session.token);
  // libcurl would carry that header of ours to wherever a redirect points
  // (it keeps back only Authorization and Cookie): the store's requests
  // follow none, and a redirect is the failure it answers.
  if (CURL *h = request.GetHandle()) curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
}

Swift::Swift(const char *name_, IProtocolManager *manager, const char *identity)
    : CloudProtocol(manager, identity, SwiftPool()),
      name(name_ ? name_ : "") {
  session.Set(std::make_shared<SwiftSession>());
}

Swift::~Swift() = default;

std::shared_ptr<const SwiftSession> Swift::Session() const { return session.Get(); }

void Swift::SetSession(std::shared_ptr<const SwiftSession> next) { session.Set(std::move(next)); }

std::string Swift::ObjectUrl(const SwiftSession &s, const std::string &path) {
  if (path.empty()) return s.storageUrl;
  return s.storageUrl + "/" + EncodeUrlPath(path);
}

int Swift::GetQuota(uint64_t *total, uint64_t *used) {
  try {
    const auto about = Session()->about;
    if (!about) return ACCESS_VIOLATION;
    return about->GetQuota(total, used);
  } catch (...) {
    return FAILED;
  }
}

uint32_t Swift::GetCapabilities() { return 0x140; }

int Swift::GetRootId(char *buf, unsigned *len) {
  try {
    const auto about = Session()->about;
    if (!len || !about) return ACCESS_DENIED;
    return CopyTextToBuffer(about->GetRootId(), buf, len, BufferRule::KeepLength);
  } catch (...) {
    return FAILED;
  }
}
