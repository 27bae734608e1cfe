/*
 * Copies Qt's application-wide proxy onto a libcurl easy handle, so account requests use the same
 * proxy as Qt's own networking. Any exception is swallowed, leaving the handle with whatever
 * options were set before it.
 */
#include <QNetworkProxy>

#include "account/kv_curl.h"

void ApplyApplicationProxy(CURL *handle) {
  if (!handle) return;
  try {
    const QNetworkProxy proxy = QNetworkProxy::applicationProxy();
    std::string credentials = proxy.user().toStdString();
    // Credentials become "user", or "user:password" when a password is set.
    if (!proxy.password().isEmpty()) credentials += ":" + proxy.password().toStdString();
    switch (proxy.type()) {
      case QNetworkProxy::Socks5Proxy:
        curl_easy_setopt(handle, CURLOPT_PROXYTYPE, static_cast<long>(CURLPROXY_SOCKS5));
        break;
      case QNetworkProxy::HttpProxy:
        curl_easy_setopt(handle, CURLOPT_PROXYTYPE, static_cast<long>(CURLPROXY_HTTP));
        // The HTTP proxy is used as a tunnel, and libcurl may pick any authentication method the
        // proxy offers.
        curl_easy_setopt(handle, CURLOPT_HTTPPROXYTUNNEL, 1L);
        curl_easy_setopt(handle, CURLOPT_PROXYAUTH, static_cast<long>(CURLAUTH_ANY));
        break;
      case QNetworkProxy::NoProxy:
        // Returns before host, port or credentials are set, so libcurl keeps its own proxy
        // defaults.
        return;
      default:
        break;
    }
    const std::string host = proxy.hostName().toStdString();
    if (!host.empty()) curl_easy_setopt(handle, CURLOPT_PROXY, host.c_str());
    if (proxy.port() != 0) curl_easy_setopt(handle, CURLOPT_PROXYPORT, static_cast<long>(proxy.port()));
    if (!credentials.empty()) curl_easy_setopt(handle, CURLOPT_PROXYUSERPWD, credentials.c_str());
  } catch (...) {
  }
}
