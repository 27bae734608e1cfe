/*
 * Builds reply bodies for the service fakes. JSON goes through jsoncpp's writer and reader, and
 * RangedContent uses ParseByteRange to choose between a whole, a partial or a refused answer.
 * UnescapeUrlPath turns escaped request paths back into plain names.
 */
#include "tests/kit/fakehttp/service_reply.h"

#include <cctype>
#include <cstdio>
#include <memory>

std::string CompactJson(const Json::Value &value) {
  Json::StreamWriterBuilder writer;
  // An empty indentation makes the writer put the whole value on one line.
  writer["indentation"] = "";
  return Json::writeString(writer, value);
}

bool ParseJsonText(const std::string &text, Json::Value *out) {
  Json::CharReaderBuilder builder;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  std::string errors;
  return reader->parse(text.data(), text.data() + text.size(), out, &errors);
}

FakeReply JsonValueReply(int status, const Json::Value &value) {
  return FakeReply::Json(status, CompactJson(value));
}

bool ParseByteRange(const std::string &header, uint64_t *first, uint64_t *last) {
  unsigned long long a = 0, b = 0;
  char tail = 0;
  // The trailing %c makes any text after the second number give 3 matches, so "bytes=0-9x" is
  // refused; an open range like "bytes=5-" gives 1 match and is refused too.
  if (sscanf(header.c_str(), "bytes=%llu-%llu%c", &a, &b, &tail) != 2 || b < a) return false;
  *first = a;
  *last = b;
  return true;
}

FakeReply RangedContent(const std::string &content, const std::string &rangeHeader, bool ignoreRange) {
  uint64_t first = 0, last = 0;
  if (ignoreRange || !ParseByteRange(rangeHeader, &first, &last))
    return FakeReply::Text(200, content, "application/octet-stream");
  // Empty content refuses every range, since any first is at least 0.
  if (first >= content.size()) return FakeReply::Json(416, "{\"error\":\"range not satisfiable\"}");
  // The end is clamped to the content: for 10 bytes and "bytes=2-50", last becomes 9, the body has
  // 8 bytes and Content-Range reads "bytes 2-9/10".
  if (last >= content.size()) last = content.size() - 1;
  FakeReply reply = FakeReply::Text(206, content.substr(first, last - first + 1), "application/octet-stream");
  reply.Header("Content-Range", "bytes " + std::to_string(first) + "-" + std::to_string(last) + "/" +
                                    std::to_string(content.size()));
  return reply;
}

std::string UnescapeUrlPath(const std::string &path) {
  std::string out;
  for (size_t i = 0; i < path.size(); ++i) {
    // Only a '%' followed by two hex digits is decoded; a lone or short escape, such as a trailing
    // "%4", is copied as it stands.
    if (path[i] == '%' && i + 2 < path.size() && std::isxdigit(static_cast<unsigned char>(path[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(path[i + 2]))) {
      out += static_cast<char>(std::stoi(path.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      out += path[i];
    }
  }
  return out;
}
