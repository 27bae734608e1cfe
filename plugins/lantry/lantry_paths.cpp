/*
 * Converts between lantry paths and ids, where an id is the path with each non-empty component
 * percent-escaped by libcurl. Ids are unescaped back into plain paths for form parameters. Split
 * underlies every conversion, and IsSafeLantryId gates ids before they reach a URL.
 */
#include "plugins/lantry/lantry_paths.h"

#include <curl/curl.h>

#include <cctype>
#include <memory>
#include <vector>

namespace {

// Lets unique_ptr release strings allocated by libcurl.
struct CurlFree {
  void operator()(char *p) const { curl_free(p); }
};

// The components of a path split at "/"; empty ones are kept, except one
// after a trailing "/".
std::vector<std::string> Split(const std::string &path) {
  std::vector<std::string> parts;
  size_t start = 0;
  // "a//b/" splits into "a", "" and "b": the loop ends once start reaches the size with no slash
  // left.
  while (start <= path.size()) {
    const size_t slash = path.find('/', start);
    if (slash == std::string::npos) {
      if (start < path.size()) parts.push_back(path.substr(start));
      break;
    }
    parts.push_back(path.substr(start, slash - start));
    start = slash + 1;
  }
  return parts;
}

bool IsHex(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

}  // namespace

std::string LantryEscape(const std::string &text) {
  // libcurl ignores the handle here; the length is explicit, so NUL bytes count.
  std::unique_ptr<char, CurlFree> escaped(
      curl_easy_escape(nullptr, text.data(), static_cast<int>(text.size())));
  // A null result from libcurl yields an empty string.
  return escaped ? std::string(escaped.get()) : std::string();
}

std::string LantryIdFromPath(const std::string &path) {
  std::string id;
  for (const auto &part : Split(path))
    if (!part.empty()) id += "/" + LantryEscape(part);
  return id;
}

std::string LantryNameFromPath(const std::string &path) {
  const auto parts = Split(path);
  for (auto it = parts.rbegin(); it != parts.rend(); ++it)
    if (!it->empty()) return *it;
  return std::string();
}

bool IsSafeLantryId(const std::string &id) {
  if (id.empty() || id[0] != '/') return false;
  for (size_t i = 0; i < id.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(id[i]);
    if (c < 0x20 || c == 0x7F || c == '?' || c == '#' || c == ' ') return false;
    // A '%' must be followed by two hex digits, so "/a%2" is refused.
    if (c == '%' && (i + 2 >= id.size() || !IsHex(id[i + 1]) || !IsHex(id[i + 2]))) return false;
  }
  // libcurl folds "." and ".." segments of a URL path: such an id would
  // address another item than it names.
  for (const auto &part : Split(id))
    if (part == "." || part == "..") return false;
  return true;
}

std::string LantryPathOfId(const std::string &id) {
  int length = 0;
  std::unique_ptr<char, CurlFree> raw(
      curl_easy_unescape(nullptr, id.data(), static_cast<int>(id.size()), &length));
  // The length from libcurl is used, so decoded NUL bytes are kept.
  return raw ? std::string(raw.get(), static_cast<size_t>(length)) : std::string();
}

std::string LantryRenamedPath(const std::string &id, const std::string &name) {
  auto parts = Split(LantryPathOfId(id));
  // Only an empty path splits to nothing. The root "/" splits to one empty part, and renaming it
  // gives "/name".
  if (parts.empty()) parts.push_back(std::string());
  parts.back() = name;
  std::string path;
  for (const auto &part : parts)
    if (!part.empty()) path += "/" + part;
  return path;
}

std::string LantryChildPath(const std::string &folderId, const std::string &name) {
  // The name is joined unescaped, since the result is a form parameter rather than a URL.
  return LantryPathOfId(folderId) + "/" + name;
}
