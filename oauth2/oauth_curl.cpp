/*
 * Builds the library's HTTP requests and the helpers around token calls. Both request kinds load
 * the CA bundle when they are constructed, and the OAuth one also logs through the library's
 * logger. CurlProxyFor maps a Qt proxy to a request proxy, and ApplyQtProxy applies Qt's
 * application proxy only when that mapping gave a nonzero type. Succeeded and LogTokenFailure
 * judge and report a finished response.
 */
#include "oauth2/oauth_curl.h"

#include "common/http/hide_secrets.h"
#include "common/write_log.h"
#include "oauth2/library_log.h"

OAuthCURL::OAuthCURL() : CURLLogger(OAuth2Log()) { SetCABundle(); }
OAuthCURL::~OAuthCURL() = default;

KvOAuthCURL::KvOAuthCURL() { SetCABundle(); }
KvOAuthCURL::~KvOAuthCURL() = default;

CURLProxy CurlProxyFor(const QNetworkProxy &proxy) {
  CURLProxy mapped;
  switch (proxy.type()) {
    case QNetworkProxy::Socks5Proxy:
      mapped.type = 2;
      break;
    case QNetworkProxy::HttpProxy:
      mapped.type = 3;  // HTTP through a tunnel (CONNECT)
      break;
    default:
      // Any other kind returns the default-constructed value with no host or credentials, which
      // ApplyQtProxy then skips.
      return mapped;
  }
  mapped.host = proxy.hostName().toStdString();
  mapped.port = proxy.port();
  mapped.user = proxy.user().toStdString();
  mapped.password = proxy.password().toStdString();
  return mapped;
}

void ApplyQtProxy(CURLImpl &request) {
  const CURLProxy proxy = CurlProxyFor(QNetworkProxy::applicationProxy());
  if (proxy.type != 0) request.SetProxy(proxy);
}

bool Succeeded(const CURLResponse &response) {
  return response.code == CURLE_OK && response.status >= 200 && response.status <= 299;
}

void LogTokenFailure(const char *operation, const CURLResponse &response) {
  if (response.code != CURLE_OK) {
    WriteLog(OAuth2Log(), LOG_ERROR, "[AUTH      ] %s failed(%d libcurl)", operation,
             static_cast<int>(response.code));
    return;
  }
  const std::string body = HideSecrets(response.BodyText());
  if (body.empty())
    WriteLog(OAuth2Log(), LOG_ERROR, "[AUTH      ] %s failed(HTTP %d)", operation, response.status);
  else
    WriteLog(OAuth2Log(), LOG_ERROR, "[AUTH      ] %s failed(HTTP %d) : %s", operation,
             response.status, body.c_str());
}
