#include "common/http/status_line.h"

namespace {

bool StartsLine(const std::string &text, size_t at) {
  return at == 0 || text[at - 1] == '\n' || text[at - 1] == '\r';
}

}  // namespace

std::string LastStatusLine(const std::string &headerText) {
  size_t line = headerText.rfind("HTTP/");
  while (line != std::string::npos && !StartsLine(headerText, line))
    line = line == 0 ? std::string::npos : headerText.rfind("HTTP/", line - 1);
  if (line == std::string::npos) return std::string();
  const size_t end = headerText.find_first_of("\r\n", line);
  return headerText.substr(line, end == std::string::npos ? end : end - line);
}
