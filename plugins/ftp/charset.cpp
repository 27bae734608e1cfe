#include "plugins/ftp/charset.h"

#include <iconv.h>

#include <cstdio>

#include <vector>

#include "common/utf8_text.h"

namespace ftp {
namespace {

std::string FromLocal(const std::string &bytes, const std::string &local) {
  std::string converted;
  return ConvertCharset(bytes, local.c_str(), "UTF-8", &converted) ? converted : bytes;
}

// Each byte as the character of its value (ISO 8859-1), in UTF-8.
std::string Latin1ToUtf8(const std::string &bytes) {
  std::string text;
  for (char c : bytes) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (u < 0x80) {
      text += c;
    } else {
      text += static_cast<char>(0xC0 | (u >> 6));
      text += static_cast<char>(0x80 | (u & 0x3F));
    }
  }
  return text;
}

}  // namespace

bool IsAscii(const std::string &text) {
  for (char c : text)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

bool ConvertCharset(const std::string &text, const char *from, const char *to, std::string *out) {
  if (!from || !*from || !to || !*to) return false;
  iconv_t converter = iconv_open(to, from);
  if (converter == reinterpret_cast<iconv_t>(-1)) return false;
  std::vector<char> buffer(text.size() * 4 + 16);
  char *in = const_cast<char *>(text.data());
  size_t inLeft = text.size();
  char *outPtr = buffer.data();
  size_t outLeft = buffer.size();
  const size_t done = iconv(converter, &in, &inLeft, &outPtr, &outLeft);
  // Only a complete conversion without substitutions counts.
  const bool complete = done == 0 && inLeft == 0;
  iconv_close(converter);
  if (!complete) return false;
  out->assign(buffer.data(), buffer.size() - outLeft);
  return true;
}

std::string NameFromServer(const std::string &bytes, const NameCharset &charset) {
  // ASCII reads the same in UTF-8 and in every local charset an FTP server uses.
  if (charset.encoding == NameEncoding::kAsIs || IsAscii(bytes)) return bytes;
  if (charset.encoding != NameEncoding::kLocal && IsValidUtf8(bytes)) return bytes;
  return FromLocal(bytes, charset.local);
}

std::string IdName(const std::string &bytes, const NameCharset &charset) {
  if (IsValidUtf8(bytes)) return bytes;
  const std::string shown = NameFromServer(bytes, charset);
  return IsValidUtf8(shown) ? shown : Latin1ToUtf8(bytes);
}

std::string TwinIdName(const std::string &bytes) {
  std::string name;
  for (unsigned char c : bytes) {
    if (c < 0x80 && c != '%') {
      name += static_cast<char>(c);
      continue;
    }
    char hex[4];
    std::snprintf(hex, sizeof hex, "%%%02X", c);
    name += hex;
  }
  return name;
}

bool MayStandForOtherBytes(const std::string &idName) {
  return !IsAscii(idName) || idName.find('%') != std::string::npos;
}

bool NewNameToServer(const std::string &name, const NameCharset &charset, std::string *bytes) {
  if (IsAscii(name)) {
    *bytes = name;
    return true;
  }
  switch (charset.encoding) {
    case NameEncoding::kAsIs:
    case NameEncoding::kUtf8Server:
      *bytes = name;
      return true;
    case NameEncoding::kLocal:
      return ConvertCharset(name, "UTF-8", charset.local.c_str(), bytes);
    case NameEncoding::kLocalServer:
      break;
  }
  // Local bytes that happen to be well-formed UTF-8 would read back as
  // another name ("Ã©" in CP1252 is "é" in UTF-8): those names, and the
  // ones the local charset cannot hold, go out in UTF-8, which always reads
  // back as itself.
  std::string local;
  if (ConvertCharset(name, "UTF-8", charset.local.c_str(), &local) &&
      NameFromServer(local, charset) == name) {
    *bytes = local;
    return true;
  }
  *bytes = name;
  return true;
}

}  // namespace ftp
