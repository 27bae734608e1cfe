/*
 * Splits a CURLResponse header text at CRLF into a map of the last response's headers, with names
 * in lower case. Converts a Last-Modified text to the interface's time text through the
 * approximate date reader.
 */
#include "plugins/frame/response_headers.h"

#include <cctype>

#include "common/iso_time.h"
#include "plugins/frame/dates/approx_date.h"
#include "plugins/frame/frame_log.h"

namespace {
std::string Lower(std::string text) {
  for (char &c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}
}  // namespace

std::map<std::string, std::string> ResponseHeaders(const std::string &headerText) {
  std::map<std::string, std::string> headers;
  size_t start = 0;
  while (start < headerText.size()) {
    size_t end = headerText.find("\r\n", start);
    if (end == std::string::npos) end = headerText.size();
    const std::string line = headerText.substr(start, end - start);
    // start moves past the CRLF; on the last line without one it goes beyond size, which ends the
    // loop.
    start = end + 2;
    // Each status line opens a new response block, so clearing keeps only the final one: "100
    // Continue" headers followed by a "200 OK" block leave just the 200's.
    if (line.compare(0, 5, "HTTP/") == 0) {
      headers.clear();  // a new response begins
      continue;
    }
    const size_t colon = line.find(": ");
    // A colon at position 0 means an empty name, so the line is skipped.
    if (colon == std::string::npos || colon == 0) continue;
    // A later line with the same name overwrites the earlier value.
    headers[Lower(line.substr(0, colon))] = line.substr(colon + 2);
  }
  return headers;
}

std::string ResponseHeader(const std::string &headerText, const std::string &name) {
  const auto headers = ResponseHeaders(headerText);
  // The name is lowered to match the lowered keys of the map.
  auto found = headers.find(Lower(name));
  return found == headers.end() ? std::string() : found->second;
}

std::string convert_last_modified_to_rfc3339(const std::string &text) {
  static const char kName[] = "convert_last_modified_to_rfc3339";
  FRAME_LOG(LOG_DEBUG, "[PROTOCOL  ] %s >> Last-Modified [%s]", kName, text.c_str());
  ApproxTime time;
  ParseApproxDate(text, &time);  // unreadable text: the current time
  FRAME_LOG(LOG_DEBUG, "[PROTOCOL  ] %s >> tv_sec [%lld] tv_usec [%ld]", kName,
            static_cast<long long>(time.seconds), static_cast<long>(time.microseconds));
  const std::string rfc3339 = UnixToIsoTime(time.seconds);
  FRAME_LOG(LOG_DEBUG, "[PROTOCOL  ] %s >> rfc3339 [%s]", kName, rfc3339.c_str());
  return rfc3339;
}
