#include "plugins/pebblefold/local_ids.h"

#include <cstring>

bool IsRootId(const char *id) { return id && std::strcmp(id, kRootId) == 0; }

bool IsPathId(const char *id) { return id && id[0] == '/'; }

std::string JoinId(const std::string &parent, const std::string &name) {
  if (parent == kRootId) return name;
  if (!parent.empty() && parent.back() == '/') return parent + name;
  return parent + "/" + name;
}

void SplitId(const std::string &id, std::string *parent, std::string *name) {
  std::string path = id;
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  const size_t slash = path.rfind('/');
  if (path == "/" || slash == std::string::npos) {
    *parent = "";
    *name = path;
    return;
  }
  *name = path.substr(slash + 1);
  *parent = slash == 0 ? "/" : path.substr(0, slash);
}

bool IsSafeName(const std::string &name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
         name.find('\0') == std::string::npos;
}

bool IsValidUtf8(std::string_view text) {
  size_t i = 0;
  const size_t n = text.size();
  while (i < n) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      ++i;
      continue;
    }
    int extra;
    unsigned min;
    unsigned code;
    if ((c & 0xE0) == 0xC0) {
      extra = 1, min = 0x80, code = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      extra = 2, min = 0x800, code = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      extra = 3, min = 0x10000, code = c & 0x07;
    } else {
      return false;
    }
    if (i + static_cast<size_t>(extra) >= n) return false;
    for (int k = 1; k <= extra; ++k) {
      const unsigned char cc = static_cast<unsigned char>(text[i + k]);
      if ((cc & 0xC0) != 0x80) return false;
      code = (code << 6) | (cc & 0x3F);
    }
    if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
    i += extra + 1;
  }
  return true;
}
