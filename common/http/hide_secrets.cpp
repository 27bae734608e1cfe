#include "common/http/hide_secrets.h"

#include <cctype>
#include <cstring>

namespace {

const char kMask[] = "***";

std::string Lower(std::string text) {
  for (char &c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

bool EndsWith(const std::string &text, const char *tail) {
  const size_t n = strlen(tail);
  return text.size() >= n && text.compare(text.size() - n, n, tail) == 0;
}

bool IsSecretHeader(const std::string &lowerName) {
  static const char *const names[] = {"authorization",   "proxy-authorization", "cookie",
                                      "set-cookie",      "x-auth-token",        "x-subject-token",
                                      "x-storage-token", "x-auth-key",          "x-auth-user"};
  for (const char *name : names)
    if (lowerName == name) return true;
  return false;
}

bool IsSecretParam(const std::string &name) {
  const std::string lower = Lower(name);
  for (const char *tail : {"token", "code", "secret", "password"})
    if (EndsWith(lower, tail)) return true;
  for (const char *exact : {"pass", "pwd", "passwd", "key", "api_key", "apikey", "sig", "signature"})
    if (lower == exact) return true;
  return false;
}

// Ends a URL value: separators of a query, of a header line and of a text.
bool EndsValue(char c) {
  return c == '&' || c == '#' || c == ';' || c == '"' || c == '\'' || c == '<' || c == '>' ||
         std::isspace(static_cast<unsigned char>(c));
}

bool IsNameChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == '.' ||
         c == '%' || c == '[' || c == ']';
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// The header name before `colon`, without the blanks around it.
std::string HeaderName(const std::string &line, size_t colon) {
  size_t begin = 0, end = colon;
  while (begin < end && IsBlank(line[begin])) ++begin;
  while (end > begin && IsBlank(line[end - 1])) --end;
  return line.substr(begin, end - begin);
}

// Header lines: mask the value of every secret header, line by line.
std::string MaskHeaderLines(const std::string &text) {
  std::string out;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    end = end == std::string::npos ? text.size() : end + 1;
    std::string line = text.substr(start, end - start);
    const size_t colon = line.find(':');
    if (colon != std::string::npos && IsSecretHeader(Lower(HeaderName(line, colon)))) {
      size_t valueEnd = line.size();
      while (valueEnd > colon + 1 && (line[valueEnd - 1] == '\n' || line[valueEnd - 1] == '\r'))
        --valueEnd;
      line = line.substr(0, colon + 1) + " " + kMask + line.substr(valueEnd);
    }
    out += line;
    start = end;
  }
  return out;
}

// scheme://user:password@host -> scheme://***@host
std::string MaskUserInfo(const std::string &text) {
  std::string out;
  size_t from = 0;
  for (;;) {
    const size_t scheme = text.find("://", from);
    if (scheme == std::string::npos) break;
    const size_t authority = scheme + 3;
    size_t end = authority;
    while (end < text.size() && !std::strchr("/?#", text[end]) &&
           !std::isspace(static_cast<unsigned char>(text[end])) && text[end] != '"' &&
           text[end] != '\'')
      ++end;
    const size_t at = text.rfind('@', end == 0 ? 0 : end - 1);
    out += text.substr(from, authority - from);
    if (at != std::string::npos && at >= authority && at < end) {
      out += kMask;
      out += text.substr(at, end - at);
    } else {
      out += text.substr(authority, end - authority);
    }
    from = end;
  }
  out += text.substr(from);
  return out;
}

// ?name=value, &name=value and #name=value (a fragment carries tokens the way
// a query does) with a secret name -> ?name=***
std::string MaskQueryValues(const std::string &text) {
  std::string out;
  size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    out += c;
    ++i;
    if (c != '?' && c != '&' && c != '#') continue;
    size_t nameEnd = i;
    while (nameEnd < text.size() && IsNameChar(text[nameEnd])) ++nameEnd;
    if (nameEnd == i || nameEnd >= text.size() || text[nameEnd] != '=') continue;
    const std::string name = text.substr(i, nameEnd - i);
    if (!IsSecretParam(name)) continue;
    size_t valueEnd = nameEnd + 1;
    while (valueEnd < text.size() && !EndsValue(text[valueEnd])) ++valueEnd;
    out += name;
    out += '=';
    out += kMask;
    i = valueEnd;
  }
  return out;
}

}  // namespace

std::string HideSecrets(const std::string &text) {
  return MaskQueryValues(MaskUserInfo(MaskHeaderLines(text)));
}
