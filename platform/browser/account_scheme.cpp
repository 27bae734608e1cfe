#include "platform/browser/account_scheme.h"

#include <curl/curl.h>
#include <strings.h>

#include <cstdlib>
#include <memory>

namespace {

struct UrlDeleter {
  void operator()(CURLU *url) const { curl_url_cleanup(url); }
};
using UrlHandle = std::unique_ptr<CURLU, UrlDeleter>;

// One part of the URL; false when it is absent.
bool Part(CURLU *url, CURLUPart what, std::string *out) {
  char *text = nullptr;
  if (curl_url_get(url, what, &text, 0) != CURLUE_OK || !text) return false;
  *out = text;
  curl_free(text);
  return true;
}

}  // namespace

bool IsAccountSchemeUrl(const std::string &url) {
  const size_t colon = url.find(':');
  // The colon must sit exactly at the scheme's length, so a longer scheme that only begins with
  // the same letters is refused.
  return colon != std::string::npos && colon == sizeof kAccountScheme - 1 &&
         strncasecmp(url.c_str(), kAccountScheme, colon) == 0;
}

bool ListenerUrlFor(const std::string &url, std::string *target) {
  if (!target || !IsAccountSchemeUrl(url)) return false;
  UrlHandle parsed(curl_url());
  // CURLU_NON_SUPPORT_SCHEME lets libcurl parse a scheme it does not itself handle.
  if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(),
                              CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
    return false;
  std::string port, path, query;
  if (!Part(parsed.get(), CURLUPART_PORT, &port)) port = std::to_string(kAccountSchemeDefaultPort);
  char *end = nullptr;
  const long number = strtol(port.c_str(), &end, 10);
  // strtol must consume the whole port text; "80x" or an empty port fails.
  if (!end || *end || number < 1 || number > 65535) return false;
  if (!Part(parsed.get(), CURLUPART_PATH, &path) || path.empty()) path = "/";
  *target = "http://127.0.0.1:" + std::to_string(number) + path;
  if (Part(parsed.get(), CURLUPART_QUERY, &query)) *target += "?" + query;
  return true;
}
