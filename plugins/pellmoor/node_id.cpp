/*
 * Refuses empty ids, control characters, and the listed characters that would change a URL path.
 */
#include "plugins/pellmoor/node_id.h"

#include <cstring>

bool IsSafeNodeId(const std::string &id) {
  if (id.empty()) return false;
  for (unsigned char c : id) {
    if (c < 0x20 || c == 0x7F) return false;
    if (c != '\0' && std::strchr("/?#%\"'\\ ", c)) return false;
  }
  return true;
}
