#include "common/http/hide_secrets.h"

#include <cctype>
#include <algorithm>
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

const char *const kSecretHeaders[] = {"authorization",   "proxy-authorization", "cookie",
                                      "set-cookie",      "x-auth-token",        "x-subject-token",
                                      "x-storage-token", "x-auth-key",          "x-auth-user"};

bool IsSecretHeader(const std::string &lowerName) {
  for (const char *name : kSecretHeaders)
    if (lowerName == name) return true;
  return false;
}

// Names of query, form and JSON members that carry secrets. With `codes`
// false a "...code" name is no secret: in a JSON body it is an error code.
bool IsSecretName(const std::string &name, bool codes) {
  const std::string lower = Lower(name);
  for (const char *tail : {"token", "secret", "password", "signature", "_sig", "-sig"})
    if (EndsWith(lower, tail)) return true;
  if (codes && EndsWith(lower, "code")) return true;
  for (const char *exact : {"pass", "pwd", "passwd", "key", "api_key", "apikey", "sig"})
    if (lower == exact) return true;
  return IsSecretHeader(lower);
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

bool IsLineEnd(char c) { return c == '\r' || c == '\n'; }

// Secret header lines, also where a header stands inside a longer line (a
// failure text that quotes one: "401 Unauthorized: Authorization: Bearer x"):
// a secret header name that no name character precedes, blanks, ":", then
// the value up to the line's end becomes " ***".
std::string MaskHeaders(const std::string &text) {
  const std::string lower = Lower(text);
  std::string out;
  size_t copied = 0;
  size_t i = 0;
  while (i < text.size()) {
    size_t valueStart = std::string::npos;
    if (i == 0 || !IsNameChar(text[i - 1])) {
      for (const char *name : kSecretHeaders) {
        const size_t n = strlen(name);
        if (lower.compare(i, n, name) != 0) continue;
        size_t colon = i + n;
        while (colon < text.size() && IsBlank(text[colon])) ++colon;
        if (colon < text.size() && text[colon] == ':') {
          valueStart = colon + 1;
          break;
        }
      }
    }
    if (valueStart == std::string::npos) {
      ++i;
      continue;
    }
    size_t valueEnd = valueStart;
    while (valueEnd < text.size() && !IsLineEnd(text[valueEnd])) ++valueEnd;
    out.append(text, copied, valueStart - copied);
    out += " ";
    out += kMask;
    copied = i = valueEnd;
  }
  out.append(text, copied, std::string::npos);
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

// name=value pairs with a secret name -> name=***: in a query or fragment
// (after "?", "&" or "#"; a fragment carries tokens the way a query does),
// and a form body's first pair (at the text's start or after a blank).
std::string MaskQueryValues(const std::string &text) {
  std::string out;
  size_t i = 0;
  while (i < text.size()) {
    const bool pairStart =
        i == 0 || text[i - 1] == '?' || text[i - 1] == '&' || text[i - 1] == '#' ||
        std::isspace(static_cast<unsigned char>(text[i - 1]));
    if (!pairStart) {
      out += text[i++];
      continue;
    }
    size_t nameEnd = i;
    while (nameEnd < text.size() && IsNameChar(text[nameEnd])) ++nameEnd;
    if (nameEnd == i || nameEnd >= text.size() || text[nameEnd] != '=' ||
        !IsSecretName(text.substr(i, nameEnd - i), true)) {
      out += text[i++];
      continue;
    }
    size_t valueEnd = nameEnd + 1;
    while (valueEnd < text.size() && !EndsValue(text[valueEnd])) ++valueEnd;
    out.append(text, i, nameEnd + 1 - i);
    out += kMask;
    i = valueEnd;
  }
  return out;
}

// "name": "value" members of JSON text with a secret name -> "name": "***";
// also JSON quoted inside a JSON string (\"name\":\"value\").
std::string MaskJsonMembers(const std::string &text) {
  std::string out;
  size_t copied = 0;
  size_t i = 0;
  while (i < text.size()) {
    if (text[i] != '"') {
      ++i;
      continue;
    }
    const bool escaped = i > 0 && text[i - 1] == '\\';
    const std::string quote = escaped ? "\\\"" : "\"";
    size_t nameEnd = i + 1;
    while (nameEnd < text.size() && IsNameChar(text[nameEnd])) ++nameEnd;
    const std::string name = text.substr(i + 1, nameEnd - i - 1);
    size_t at = nameEnd;
    if (name.empty() || text.compare(at, quote.size(), quote) != 0) {
      i = nameEnd;
      continue;
    }
    at += quote.size();
    while (at < text.size() && IsBlank(text[at])) ++at;
    if (at >= text.size() || text[at] != ':') {
      i = at;
      continue;
    }
    ++at;
    while (at < text.size() && IsBlank(text[at])) ++at;
    if (text.compare(at, quote.size(), quote) != 0 || !IsSecretName(name, false)) {
      i = at;
      continue;
    }
    const size_t valueStart = at + quote.size();
    size_t valueEnd = valueStart;
    // The value ends at its closing quote: an unescaped '"' in plain JSON,
    // '\"' inside a string.
    while (valueEnd < text.size()) {
      if (escaped ? text.compare(valueEnd, 2, "\\\"") == 0
                  : (text[valueEnd] == '"' && text[valueEnd - 1] != '\\'))
        break;
      if (escaped && text[valueEnd] == '\\') ++valueEnd;  // \\ and the like
      ++valueEnd;
    }
    out.append(text, copied, valueStart - copied);
    out += kMask;
    copied = i = std::min(valueEnd, text.size());
  }
  out.append(text, copied, std::string::npos);
  return out;
}

}  // namespace

std::string HideSecrets(const std::string &text) {
  return MaskJsonMembers(MaskQueryValues(MaskUserInfo(MaskHeaders(text))));
}
