#include "plugins/frame/item_id.h"

#include <cstring>

#include "plugins/frame/frame_log.h"

bool IsSafeItemId(const std::string &id) {
  if (id.empty()) return false;
  for (unsigned char c : id) {
    if (c < 0x20 || c == 0x7F) return false;
    if (std::strchr("/?#%\"'\\ ", c)) return false;
  }
  return true;
}

std::string CheckedItemId(const char *op, const char *id, const char *root,
                          bool (*safe)(const std::string &)) {
  if (!id && !root) return std::string();
  const std::string value = id ? std::string(id) : std::string(root);
  if (safe(value)) return value;
  FRAME_LOG(LOG_ERROR, "[PROTOCOL  ] %s refused id [%s]", op, value.c_str());
  return std::string();
}
