/*
 * Splits a query into a map with two regex splits, so "a=1&b&a=2" gives only a mapped to "2".
 */
#include "oauth2/split_pairs.h"

#include <regex>
#include <vector>

#include "common/text.h"

std::map<std::string, std::string> SplitPairs(const std::string &text) {
  static const std::regex kAmpersand("&"), kEquals("=");
  std::map<std::string, std::string> pairs;
  for (const std::string &piece : RegexSplit(text, kAmpersand)) {
    const std::vector<std::string> parts = RegexSplit(piece, kEquals);
    if (parts.size() == 2) pairs[parts[0]] = parts[1];
  }
  return pairs;
}
