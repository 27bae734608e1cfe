#include "plugins/webdav/dav_request.h"

#include "common/http/user_agent.h"
#include "plugins/frame/proxy_type.h"

namespace webdav {

DavRequest::DavRequest(const Settings &s, const char *method, const std::string &path)
    : pool(s.pool), lease(*pool) {
  CURLLogger &http = Http();
  CURLProxy proxy;
  proxy.type = ProxyTypeFromName(s.proxyType);
  proxy.port = ProxyPortFromText(s.proxyPort);
  proxy.host = s.proxyHost;
  proxy.user = s.proxyUser;
  proxy.password = s.proxyPassword;
  http.SetProxy(proxy);
  http.SetMethod(method);
  http.SetURL(BuildRequestUrl(s.location.baseUrl, path).c_str());
}

void DavRequest::ApplySettings(const Settings &s, uint32_t mask) {
  CURLLogger &http = Http();
  CURL *easy = http.GetHandle();
  if (!easy) return;
  // Certificates are always checked: against the user's own CA file when
  // one is set, else against the program's bundle.
  if (s.caFile.empty()) {
    http.SetCABundle();
  } else {
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(easy, CURLOPT_CAPATH, static_cast<char *>(nullptr));
    curl_easy_setopt(easy, CURLOPT_CAINFO, s.caFile.c_str());
  }
  curl_easy_setopt(easy, CURLOPT_HTTPAUTH, static_cast<unsigned long>(mask));
  curl_easy_setopt(easy, CURLOPT_USERNAME, s.user.c_str());
  curl_easy_setopt(easy, CURLOPT_PASSWORD, s.password.c_str());
  // Set on every request: a pooled handle must not keep another object's.
  curl_easy_setopt(easy, CURLOPT_USERAGENT,
                   s.userAgent.empty() ? HttpUserAgent() : s.userAgent.c_str());
}

}  // namespace webdav
