/*
 * Splits filter text at each newline into lines, then matches a name against them in order; the
 * first non-empty line that fnmatch accepts wins.
 */
#include "core/engine/filter_lines.h"

#include <fnmatch.h>

FilterLines::FilterLines(const std::string &text) {
  if (text.empty()) return;
  size_t start = 0;
  while (true) {
    size_t end = text.find('\n', start);
    // A trailing newline leaves a final empty line, which Match skips.
    if (end == std::string::npos) {
      lines_.push_back(text.substr(start));
      break;
    }
    lines_.push_back(text.substr(start, end - start));
    start = end + 1;
  }
}

bool FilterLines::Match(const std::string &text, std::string *pattern) const {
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
