/*
 * Probes the account server with one libcurl HEAD request, configured from a ProxyChoice on its
 * own rather than through Qt's proxy. The body is discarded. Any transfer that completes with an
 * HTTP status of 100 or more counts as an answer, including error statuses such as 404.
 */
#include "platform/proxy/proxy_probe.h"

#include <curl/curl.h>

#include <memory>

namespace {

// Accepts every byte, so libcurl never treats the body as a failed write.
size_t Discard(char *, size_t size, size_t count, void *) { return size * count; }

}  // namespace

bool ServerAnswers(const std::string &url, const ProxyChoice &proxy) {
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> handle(curl_easy_init(), curl_easy_cleanup);
  if (!handle) return false;
  CURL *h = handle.get();
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
  // Stops libcurl from using signals for its time-outs.
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, 10L);
  curl_easy_setopt(h, CURLOPT_TIMEOUT, 20L);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, Discard);
  // Only http and https transfers are allowed.
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  std::string address, credentials;
  switch (proxy.type) {
    case ProxyChoice::None:
      // An empty proxy string turns off any proxy, including one from the environment.
      curl_easy_setopt(h, CURLOPT_PROXY, "");
      break;
    case ProxyChoice::Http:
    case ProxyChoice::Socks5:
      address = proxy.host.toStdString() + ":" + std::to_string(proxy.port);
      curl_easy_setopt(h, CURLOPT_PROXY, address.c_str());
      curl_easy_setopt(h, CURLOPT_PROXYTYPE,
                       proxy.type == ProxyChoice::Http ? static_cast<long>(CURLPROXY_HTTP)
                                                       : static_cast<long>(CURLPROXY_SOCKS5_HOSTNAME));
      // The HTTP proxy is used as a CONNECT tunnel rather than receiving the request itself.
      if (proxy.type == ProxyChoice::Http) curl_easy_setopt(h, CURLOPT_HTTPPROXYTUNNEL, 1L);
      if (!proxy.user.isEmpty()) {
        credentials = proxy.user.toStdString() + ":" + proxy.password.toStdString();
        curl_easy_setopt(h, CURLOPT_PROXYUSERPWD, credentials.c_str());
        // CURLAUTH_ANY lets libcurl choose whichever method the proxy offers.
        curl_easy_setopt(h, CURLOPT_PROXYAUTH, static_cast<long>(CURLAUTH_ANY));
      }
      break;
    default:
      break;  // the system's proxy: libcurl reads the usual environment variables
  }
  const CURLcode code = curl_easy_perform(h);
  long status = 0;
  // status stays 0 when no response arrived, so a time-out or refused connection also fails the
  // status test.
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
  return code == CURLE_OK && status >= 100;
}
