/*
 * Implements the non-template parts of the handle pool. The handle constructor limits libcurl to
 * HTTP and HTTPS. The base class keeps the five proxy texts under the pool mutex and converts them
 * into the CURLProxy that Get puts on each handle.
 */
#include "plugins/frame/curl_queue.h"

CloudCURL::CloudCURL() {
  CURL *h = GetHandle();
  // Without a libcurl handle there is nothing to restrict.
  if (!h) return;
  // Addresses come from the services' answers: never let one reach a local
  // file or another protocol, directly or through a redirect.
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
}

bool CURLQueueBase::SetProxyField(const std::string &key, const std::string &value) {
  std::lock_guard<std::mutex> lock(mutex);
  if (key == "proxy_type") {
    proxy.type = value;
  } else if (key == "proxy_host") {
    proxy.host = value;
  } else if (key == "proxy_port") {
    proxy.port = value;
  } else if (key == "proxy_user") {
    proxy.user = value;
  } else if (key == "proxy_password") {
    proxy.password = value;
  } else {
    return false;
  }
  return true;
}

CloudProxySettings CURLQueueBase::ProxySettings() const {
  std::lock_guard<std::mutex> lock(mutex);
  // Copied under the lock, so a caller never sees a set with some fields written and others not.
  return proxy;
}

// Reads proxy without locking; Get calls it while already holding mutex.
CURLProxy CURLQueueBase::ProxyLocked() const {
  CURLProxy settings;
  settings.type = ProxyTypeFromName(proxy.type);
  // Type 0 means no proxy: host, port and credentials stay empty even when they were set.
  if (settings.type == 0) return settings;
  settings.host = proxy.host;
  settings.port = ProxyPortFromText(proxy.port);
  settings.user = proxy.user;
  settings.password = proxy.password;
  return settings;
}
