#pragma once
// The profile's filter lines (FilterLines of the profile reader): one shell
// pattern per line, matched with fnmatch(FNM_PATHNAME) ("*" and "?" never
// match "/"). An empty line never matches, since names and paths are never
// empty.
#include <string>
#include <vector>

class FileFilter {
 public:
  FileFilter() = default;
  explicit FileFilter(std::vector<std::string> lines) : lines_(std::move(lines)) {}

  // The first line matching text; false (pattern untouched) when none does or
  // text is empty.
  bool Match(const std::string &text, std::string *pattern) const;
  size_t Size() const { return lines_.size(); }

 private:
  std::vector<std::string> lines_;
};
