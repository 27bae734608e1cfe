#include "plugins/frame/item_id.h"

#include <cstring>

bool IsSafeItemId(const std::string &id) {
  if (id.empty()) return false;
  for (unsigned char c : id) {
    if (c < 0x20 || c == 0x7F) return false;
    if (std::strchr("/?#%\"'\\ ", c)) return false;
  }
  return true;
}
