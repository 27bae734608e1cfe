#include "plugins/webdav/href_decode.h"

#include "contract/fs_records.h"

namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The path of an href: a full URL loses its scheme and authority; blanks
// around the text (pretty-printed answers) go.
std::string PathOf(const std::string &href) {
  size_t from = 0, to = href.size();
  while (from < to && IsBlank(href[from])) ++from;
  while (to > from && IsBlank(href[to - 1])) --to;
  std::string text = href.substr(from, to - from);
  for (const char *scheme : {"http://", "https://"}) {
    const std::string head(scheme);
    if (text.compare(0, head.size(), head) != 0) continue;
    const size_t slash = text.find('/', head.size());
    return slash == std::string::npos ? std::string("/") : text.substr(slash);
  }
  return text;
}

}  // namespace

bool PercentDecode(const std::string &text, std::string *out) {
  out->clear();
  out->reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      *out += text[i];
      continue;
    }
    const int high = i + 2 < text.size() ? HexValue(text[i + 1]) : -1;
    const int low = high >= 0 ? HexValue(text[i + 2]) : -1;
    if (low < 0) return false;
    *out += static_cast<char>(high * 16 + low);
    i += 2;
  }
  return true;
}

bool DecodeHref(const std::string &href, const std::string &basePath, _FS_FILE_V2 *record,
                std::string *why) {
  const std::string raw = PathOf(href);
  // Segment by segment, so an encoded "/" cannot pass for a separator.
  std::string path;
  size_t start = 0;
  for (;;) {
    const size_t end = raw.find('/', start);
    const std::string piece = raw.substr(start, end == std::string::npos ? end : end - start);
    std::string segment;
    if (!PercentDecode(piece, &segment)) {
      *why = "malformed escape";
      return false;
    }
    if (segment.find('/') != std::string::npos || segment.find('\0') != std::string::npos) {
      *why = "encoded separator or NUL";
      return false;
    }
    if (segment == "." || segment == "..") {
      *why = "dot segment";
      return false;
    }
    // Only the piece before the leading "/" and the one after a trailing "/"
    // may be empty: "/a//" or "/a//b" would give an item without a name.
    if (segment.empty() && start != 0 && end != std::string::npos) {
      *why = "empty segment";
      return false;
    }
    path += segment;
    if (end == std::string::npos) break;
    path += '/';
    start = end + 1;
  }
  const bool below = path.compare(0, basePath.size(), basePath) == 0 &&
                     (path.size() == basePath.size() || path[basePath.size()] == '/');
  if (path.empty() || path[0] != '/' || !below) {
    *why = "outside the base path";
    return false;
  }
  std::string id = path.substr(basePath.size());
  if (!id.empty() && id.back() == '/') id.pop_back();
  record->id = id;
  const size_t last = id.rfind('/');
  record->filename = last == std::string::npos ? std::string() : id.substr(last + 1);
  return true;
}
