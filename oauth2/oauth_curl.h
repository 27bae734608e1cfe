#pragma once
// The HTTP requests of the authorisation library and the proxy they take.
// Both verify peers against the program's own CA bundle.
#include <QNetworkProxy>

#include "common/http/curl_logger.h"

// A logged request (the library's logger): every token request.
class OAuthCURL : public CURLLogger {
 public:
  OAuthCURL();
  ~OAuthCURL() override;
};

// An unlogged request; the account sign-in uses it to escape query values.
class KvOAuthCURL : public CURLImpl {
 public:
  KvOAuthCURL();
  ~KvOAuthCURL() override;
};

// The request proxy for a Qt proxy: SOCKS5, or HTTP through a tunnel, with
// host, port and credentials; every other kind (none, default, caching) gives
// type 0, which ApplyQtProxy leaves alone.
CURLProxy CurlProxyFor(const QNetworkProxy &proxy);
// Copies Qt's application proxy (which the proxy library keeps set) into the
// request; for a kind CurlProxyFor maps to 0 nothing is set at all.
void ApplyQtProxy(CURLImpl &request);

// The "[AUTH      ]" line of a failed token request: libcurl's code, or the
// HTTP status with the body (secrets masked) when there is one. `operation`
// is "OAuth2Impl::GetAccessToken" or "OAuth2Impl::RefreshAccessToken".
void LogTokenFailure(const char *operation, const CURLResponse &response);
// True for a transfer that worked with a status 200-299.
bool Succeeded(const CURLResponse &response);
