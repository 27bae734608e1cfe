#include "plugins/ftp/command_text.h"

namespace ftp {

bool IsCommandSafe(const std::string &text) {
  return text.find_first_of(std::string("\r\n\0", 3)) == std::string::npos;
}

bool IsPlainName(const std::string &name) {
  return IsCommandSafe(name) && !name.empty() && name != "." && name != ".." &&
         name.find('/') == std::string::npos;
}

std::string SftpQuoted(const std::string &path) {
  std::string out = "\"";
  for (char c : path) {
    if (c == '\\' || c == '"') out += '\\';
    out += c;
  }
  out += '"';
  return out;
}

}  // namespace ftp
