#pragma once
// KvCurl: the request type of the account client, a CURLImpl with a class
// identity of its own. Each request builds one on the stack.
#include <curl/curl.h>

#include "common/http/curl_impl.h"

class KvCurl : public CURLImpl {
 public:
  using CURLImpl::CURLImpl;
};

// Copies Qt's application proxy onto a libcurl easy handle: SOCKS5 or HTTP
// (tunnelled, any proxy authentication), host, port and "user:password"; the
// no-proxy type touches nothing. Never throws.
void ApplyApplicationProxy(CURL *handle);
