/*
 * Copies a failure reason onto the C heap through the caller's extra pointer.
 */
#include "plugins/ftp/operation_reason.h"

#include <cstring>

namespace ftp {

void SetReason(char **extra, const std::string &text) {
  if (!extra) return;
  *extra = strdup(text.c_str());
}

}  // namespace ftp
