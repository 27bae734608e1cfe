/*
 * Turns a server URL and item ids into request URLs. ParseServerUrl splits the URL once into a
 * base URL and a base path, and the base URL is already percent-encoded. BuildRequestUrl then adds
 * each encoded item path to that base. The id helpers build and test "parent/name" text on their
 * own, without the server.
 */
#include "plugins/webdav/dav_url.h"

#include "plugins/ftp/server_path.h"

namespace {

bool StartsWith(const std::string &text, const char *head) { return text.rfind(head, 0) == 0; }

}  // namespace

std::string PercentEncodePath(const std::string &text) { return ftp::EscapeServerPath(text); }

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

std::string ChildId(const char *parent, const std::string &name) {
  return std::string(parent ? parent : "") + "/" + name;
}

bool IsChildId(const std::string &id, std::string folder) {
  while (!folder.empty() && folder.back() == '/') folder.pop_back();
  const size_t slash = id.rfind('/');
  // Example: folder "/a/" is trimmed to "/a". Then "/a/b" has its last slash at 2, which is the
  // folder's length, and "/a" matches, so it is true. "/a/b/c" is false. For the root, "/" is
  // trimmed to "", and "/x" has its last slash at 0.
  return slash != std::string::npos && slash == folder.size() && id.compare(0, slash, folder) == 0;
}

std::string CollectionPath(const std::string &id) {
  return !id.empty() && id.back() == '/' ? id : id + "/";
}
