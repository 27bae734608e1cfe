/*
 * Text helpers for the fake providers. PercentEncode escapes bytes, WithQuery uses it to add
 * encoded query pairs to a URL, and BodyFields reads a request body as a JSON object or, failing
 * that, as a form.
 */
#include "tests/kit/fakeprovider/provider_text.h"

#include <json/json.h>

#include <cctype>
#include <memory>

std::string PercentEncode(const std::string &text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      // The high and low nibble each become one upper-case hex digit, e.g. a space (0x20) becomes
      // "%20".
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

std::map<std::string, std::string> BodyFields(const FakeRequest &request) {
  const size_t first = request.body.find_first_not_of(" \t\r\n");
  // An empty or all-blank body, or one not starting with '{', is parsed as a form.
  if (first == std::string::npos || request.body[first] != '{')
    return FakeRequest::ParseForm(request.body);
  std::map<std::string, std::string> fields;
  Json::CharReaderBuilder builder;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  Json::Value root;
  std::string errors;
  const char *begin = request.body.data();
  if (!reader->parse(begin, begin + request.body.size(), &root, &errors) || !root.isObject())
    return fields;
  for (const std::string &name : root.getMemberNames())
    if (!root[name].isObject() && !root[name].isArray()) fields[name] = root[name].asString();
  return fields;
}

std::string WithQuery(const std::string &uri, const std::map<std::string, std::string> &pairs) {
  std::string out = uri;
  // e.g. "/a?x=1" with {b:"c d"} gives "/a?x=1&b=c%20d"; pairs follow the map's key order.
  char separator = uri.find('?') == std::string::npos ? '?' : '&';
  for (const auto &pair : pairs) {
    out += separator + pair.first + "=" + PercentEncode(pair.second);
    separator = '&';
  }
  return out;
}
