#pragma once
// Where a WebDAV storage lives and how item paths become request URLs. Pure
// text functions; safe from any thread.
#include <string>

// The server URL as Connect received it, split for requests.
struct DavLocation {
  std::string baseUrl;   // scheme, host, port and the encoded base path, no trailing "/"
  std::string basePath;  // the path as typed (not encoded), no trailing "/"; "" for none
  bool https = false;    // the URL begins with "https://"
};

// Splits a server URL: one trailing "/" goes, the path (from the first "/"
// after "://") becomes the base path and is percent-encoded into the base
// URL. A URL without a path has an empty base path.
DavLocation ParseServerUrl(const std::string &url);

// Copies letters, digits, "-", ".", "/" and "_"; every other byte becomes "%"
// and two upper-case hexadecimal digits (the ftp plug-in's EscapeServerPath).
std::string PercentEncodePath(const std::string &text);

// The base URL for an empty path; base URL + encoded path for "/a b" and for
// "a b" alike.
std::string BuildRequestUrl(const std::string &baseUrl, const std::string &path);

// The path part of a URL: from the first "/" after "://" on ("" when none).
std::string UrlPathPart(const std::string &url);

// parent, "/" and name: the id of a child.
std::string ChildId(const char *parent, const std::string &name);

// Whether `id` names a child of the folder id `folder` ("" and "/" the
// root; a trailing "/" of a folder's id aside).
bool IsChildId(const std::string &id, std::string folder);

// The request path of a folder: the id with one trailing "/" ("/" for the
// root). Servers such as nginx refuse MKCOL, DELETE and MOVE of a folder
// named without it.
std::string CollectionPath(const std::string &id);
