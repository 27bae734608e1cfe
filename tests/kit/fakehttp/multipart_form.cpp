/*
 * Parses a multipart/form-data body by scanning for its boundary delimiters. For each part it
 * reads the Content-Disposition name and filename and the Content-Type, then takes the bytes up to
 * the next delimiter. Attribute pulls single values out of those header lines and out of the
 * request's Content-Type, and MultipartForm::Find looks parts up by name.
 */
#include "tests/kit/fakehttp/multipart_form.h"

#include <strings.h>

namespace {

// The value of `key="..."` (or key=value) in a header line; "" when absent.
std::string Attribute(const std::string &line, const std::string &key) {
  // The quoted form is tried first; an unquoted value ends at ';', a space, a CR or the end of the
  // line.
  const std::string quoted = key + "=\"";
  size_t at = line.find(quoted);
  if (at != std::string::npos) {
    const size_t start = at + quoted.size();
    const size_t end = line.find('"', start);
    return end == std::string::npos ? std::string() : line.substr(start, end - start);
  }
  at = line.find(key + "=");
  if (at == std::string::npos) return std::string();
  const size_t start = at + key.size() + 1;
  const size_t end = line.find_first_of("; \r", start);
  return line.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

}  // namespace

const MultipartPart *MultipartForm::Find(const std::string &name) const {
  for (const auto &part : parts)
    if (part.name == name) return &part;
  return nullptr;
}

bool ParseMultipart(const std::string &contentType, const std::string &body, MultipartForm *out) {
  if (strncasecmp(contentType.c_str(), "multipart/form-data", 19) != 0) return false;
  const std::string boundary = Attribute(contentType, "boundary");
  if (boundary.empty()) return false;
  const std::string delimiter = "--" + boundary;
  size_t at = body.find(delimiter);
  if (at == std::string::npos) return false;
  // Parts are cleared only once a first delimiter is found. Text before it is skipped, and a later
  // failure keeps the parts already read.
  out->parts.clear();
  // Trace with boundary "XY" and body "--XY\r\nContent-Disposition: form-data;
  // name=\"a\"\r\n\r\nhi\r\n--XY--": the delimiter ends at 4 and the CRLF leads to the head. The
  // part gets name "a" and data "hi", then `at` lands on the closing "--XY", whose "--" returns
  // true.
  for (;;) {
    at += delimiter.size();
    if (body.compare(at, 2, "--") == 0) return true;  // the closing delimiter
    if (body.compare(at, 2, "\r\n") != 0) return false;
    at += 2;
    const size_t headEnd = body.find("\r\n\r\n", at);
    if (headEnd == std::string::npos) return false;
    MultipartPart part;
    size_t line = at;
    while (line < headEnd) {
      size_t eol = body.find("\r\n", line);
      if (eol == std::string::npos || eol > headEnd) eol = headEnd;
      const std::string text = body.substr(line, eol - line);
      if (strncasecmp(text.c_str(), "Content-Disposition:", 20) == 0) {
        part.name = Attribute(text, "name");
        part.filename = Attribute(text, "filename");
      } else if (strncasecmp(text.c_str(), "Content-Type:", 13) == 0) {
        part.type = text.substr(text.find_first_not_of(' ', 13));
      }
      // On the last head line eol is headEnd, so eol + 2 passes it and ends the loop.
      line = eol + 2;
    }
    const size_t dataStart = headEnd + 4;
    const size_t next = body.find("\r\n" + delimiter, dataStart);
    if (next == std::string::npos) return false;
    part.data = body.substr(dataStart, next - dataStart);
    out->parts.push_back(std::move(part));
    at = next + 2;
  }
}
