/*
 * Percent-encodes object paths, trims, collapses and splits slashes in ids, and reads a URL's
 * scheme, host and port through libcurl's URL parser. The slash helpers only look at characters.
 * UrlParts does the parsing for UrlOrigin and UrlSchemeAndHost and frees every libcurl string it
 * gets.
 */
#include "plugins/frame/url_path.h"

#include <curl/curl.h>

#include <cstdio>

namespace {
bool IsSlash(char c) { return c == '/' || c == '\\'; }
bool IsPlain(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '/';
}
}  // namespace

std::string EncodeUrlPath(const std::string &path) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  // Room for the worst case, where every byte becomes three characters.
  out.reserve(path.size() * 3);
  for (unsigned char c : path) {
    if (IsPlain(c)) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      // High nibble, then low: "-" (0x2D) becomes "%2D".
      out += kHex[c >> 4];
      out += kHex[c & 0x0F];
    }
  }
  return out;
}

std::string TrimLeadingSlashes(const std::string &text) {
  size_t start = 0;
  while (start < text.size() && IsSlash(text[start])) ++start;
  // If no character is left, the input is kept: "//a" gives "a", but "//" stays "//".
  return start == text.size() ? text : text.substr(start);
}

std::string TrimTrailingSlashes(const std::string &text) {
  size_t end = text.size();
  while (end > 0 && IsSlash(text[end - 1])) --end;
  return end == 0 ? text : text.substr(0, end);
}

std::string CollapseSlashes(const std::string &text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    // Only forward slashes are merged: "a//b" gives "a/b", while "a\\\\b" is kept as it is.
    if (c == '/' && !out.empty() && out.back() == '/') continue;
    out += c;
  }
  return out;
}

void SplitContainerPath(const std::string &text, std::string *container, std::string *path) {
  if (text.empty()) return;
  // For "/default/photos/a.jpg" the container is "default" and the path is "photos/a.jpg".
  const std::string trimmed = TrimLeadingSlashes(text);
  const size_t slash = trimmed.find('/');
  if (slash == std::string::npos) {
    if (container) *container = trimmed;
    if (path) path->clear();
    return;
  }
  if (container) *container = trimmed.substr(0, slash);
  if (path) *path = trimmed.substr(slash + 1);
}

std::string PathBaseName(const std::string &text) {
  const size_t slash = text.rfind('/');
  return slash == std::string::npos ? text : text.substr(slash + 1);
}

bool IsUnsafeItemName(const std::string &name) {
  return name.empty() || name == "." || name == ".." ||
         name.find('/') != std::string::npos || name.find('\0') != std::string::npos;
}

// When there is no "?" or "#", find_first_of gives npos and substr keeps the whole URL.
std::string UrlWithoutQuery(const std::string &url) { return url.substr(0, url.find_first_of("?#")); }

namespace {

// The parts of an absolute URL that libcurl reads; false for a text it does
// not take as one. `port` may be null.
bool UrlParts(const std::string &url, std::string *scheme, std::string *host, std::string *port) {
  CURLU *parsed = curl_url();
  if (!parsed) return false;
  char *s = nullptr, *h = nullptr, *p = nullptr;
  // The steps run in order and stop at the first failure; an empty host counts as a failure.
  // CURLU_DEFAULT_PORT fills in the scheme's port when the URL has none.
  const bool ok = curl_url_set(parsed, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK &&
                  curl_url_get(parsed, CURLUPART_SCHEME, &s, 0) == CURLUE_OK &&
                  curl_url_get(parsed, CURLUPART_HOST, &h, 0) == CURLUE_OK && s && h && *h &&
                  (!port || curl_url_get(parsed, CURLUPART_PORT, &p, CURLU_DEFAULT_PORT) == CURLUE_OK);
  if (ok) {
    *scheme = s;
    *host = h;
    if (port) *port = p ? p : "";
  }
  // Runs on success and on failure, so nothing libcurl allocated is left behind.
  curl_free(s);
  curl_free(h);
  curl_free(p);
  curl_url_cleanup(parsed);
  return ok;
}

std::string Lower(std::string text) {
  for (char &c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

}  // namespace

std::string UrlOrigin(const std::string &url) {
  std::string scheme, host, port;
  if (!UrlParts(url, &scheme, &host, &port)) return "";
  return scheme + "://" + host + ":" + port;
}

bool UrlSchemeAndHost(const std::string &url, std::string *scheme, std::string *host) {
  std::string s, h;
  if (!UrlParts(url, &s, &h, nullptr)) return false;
  *scheme = Lower(s);
  *host = Lower(h);
  return true;
}
