/*
 * Decodes form-encoded text and finds headers for FakeRequest, and builds the ready-made FakeReply
 * values that set their own Content-Type or Location header.
 */
#include "tests/kit/fakehttp/fake_exchange.h"

#include <strings.h>

namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A '+' becomes a space and "%XY" with two hex digits becomes one byte; a '%' without two hex
// digits after it stays as is, so "a%2Fb+c%" gives "a/b c%".
std::string Decode(const std::string &text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '+') {
      out += ' ';
    } else if (text[i] == '%' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 &&
               HexValue(text[i + 2]) >= 0) {
      out += static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

}  // namespace

std::string FakeRequest::Header(const std::string &name) const {
  // Headers are scanned in arrival order, so the first match wins.
  for (const auto &header : headers)
    if (strcasecmp(header.first.c_str(), name.c_str()) == 0) return header.second;
  return std::string();
}

bool FakeRequest::HasHeader(const std::string &name) const {
  for (const auto &header : headers)
    if (strcasecmp(header.first.c_str(), name.c_str()) == 0) return true;
  return false;
}

std::map<std::string, std::string> FakeRequest::ParseForm(const std::string &text) {
  std::map<std::string, std::string> values;
  size_t start = 0;
  // Pairs split on '&'; empty pairs are skipped, a name without '=' maps to "", and a repeated
  // name keeps its last value: "a=1&&b&a=2" gives {a: "2", b: ""}.
  while (start <= text.size() && !text.empty()) {
    size_t end = text.find('&', start);
    if (end == std::string::npos) end = text.size();
    const std::string pair = text.substr(start, end - start);
    if (!pair.empty()) {
      const size_t eq = pair.find('=');
      if (eq == std::string::npos)
        values[Decode(pair)] = "";
      else
        values[Decode(pair.substr(0, eq))] = Decode(pair.substr(eq + 1));
    }
    start = end + 1;
  }
  return values;
}

FakeReply FakeReply::Text(int status, std::string body, const std::string &type) {
  FakeReply reply;
  reply.status = status;
  reply.body = std::move(body);
  // Appended, so a later Header("Content-Type", ...) adds a second one instead of replacing it.
  reply.Header("Content-Type", type);
  return reply;
}

FakeReply FakeReply::Redirect(int status, const std::string &location) {
  FakeReply reply;
  reply.status = status;
  reply.Header("Location", location);
  return reply;
}
