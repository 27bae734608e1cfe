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
  out.reserve(path.size() * 3);
  for (unsigned char c : path) {
    if (IsPlain(c)) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0x0F];
    }
  }
  return out;
}

std::string TrimLeadingSlashes(const std::string &text) {
  size_t start = 0;
  while (start < text.size() && IsSlash(text[start])) ++start;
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
    if (c == '/' && !out.empty() && out.back() == '/') continue;
    out += c;
  }
  return out;
}

void SplitContainerPath(const std::string &text, std::string *container, std::string *path) {
  if (text.empty()) return;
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

std::string UrlWithoutQuery(const std::string &url) { return url.substr(0, url.find_first_of("?#")); }

std::string UrlOrigin(const std::string &url) {
  CURLU *parsed = curl_url();
  if (!parsed) return "";
  std::string origin;
  char *scheme = nullptr, *host = nullptr, *port = nullptr;
  if (curl_url_set(parsed, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK &&
      curl_url_get(parsed, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
      curl_url_get(parsed, CURLUPART_HOST, &host, 0) == CURLUE_OK &&
      curl_url_get(parsed, CURLUPART_PORT, &port, CURLU_DEFAULT_PORT) == CURLUE_OK)
    origin = std::string(scheme) + "://" + host + ":" + port;
  curl_free(scheme);
  curl_free(host);
  curl_free(port);
  curl_url_cleanup(parsed);
  return origin;
}

bool SameOrigin(const std::string &url, const std::string &base) {
  const std::string origin = UrlOrigin(url);
  return !origin.empty() && origin == UrlOrigin(base);
}
