#include "plugins/webdav/dav_url.h"

#include <cstdio>

namespace {

bool KeptAsIs(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '/' || c == '_';
}

bool StartsWith(const std::string &text, const char *head) { return text.rfind(head, 0) == 0; }

}  // namespace

std::string PercentEncodePath(const std::string &text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (unsigned char c : text) {
    if (KeptAsIs(c)) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

DavLocation ParseServerUrl(const std::string &url) {
  DavLocation where;
  where.baseUrl = url;
  where.https = StartsWith(url, "https://");
  if (!where.baseUrl.empty() && where.baseUrl.back() == '/') where.baseUrl.pop_back();
  const size_t scheme = where.baseUrl.find("://");
  const size_t slash = where.baseUrl.find('/', scheme == std::string::npos ? 0 : scheme + 3);
  if (slash == std::string::npos) return where;
  where.basePath = where.baseUrl.substr(slash);
  where.baseUrl = where.baseUrl.substr(0, slash) + PercentEncodePath(where.basePath);
  if (!where.basePath.empty() && where.basePath.back() == '/') where.basePath.pop_back();
  return where;
}

std::string BuildRequestUrl(const std::string &baseUrl, const std::string &path) {
  if (path.empty()) return baseUrl;
  if (path[0] == '/') return baseUrl + PercentEncodePath(path);
  return baseUrl + "/" + PercentEncodePath(path);
}

std::string UrlPathPart(const std::string &url) {
  const size_t scheme = url.find("://");
  const size_t slash = url.find('/', scheme == std::string::npos ? 0 : scheme + 3);
  return slash == std::string::npos ? std::string() : url.substr(slash);
}

bool IsPlainName(const std::string &name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
         name.find('\0') == std::string::npos;
}

std::string ChildId(const char *parent, const std::string &name) {
  return std::string(parent ? parent : "") + "/" + name;
}
