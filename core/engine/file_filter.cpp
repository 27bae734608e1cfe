/*
 * Returns the first non-empty filter line that fnmatch accepts for the text under FNM_PATHNAME,
 * storing it in pattern when given.
 */
#include "core/engine/file_filter.h"

#include <fnmatch.h>

bool FileFilter::Match(const std::string &text, std::string *pattern) const {
  if (text.empty()) return false;
  for (const std::string &line : lines_) {
    if (line.empty()) continue;
    if (fnmatch(line.c_str(), text.c_str(), FNM_PATHNAME) == 0) {
      if (pattern) *pattern = line;
      return true;
    }
  }
  return false;
}
