#include "plugins/ftp/charset.h"

#include <cerrno>
#include <iconv.h>

#include <vector>

namespace ftp {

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

bool ToServerCharset(const std::string &name, const std::string &localCharset, std::string *out) {
  return ConvertCharset(name, "UTF-8", localCharset.c_str(), out);
}

std::string FromServerCharset(const std::string &name, const std::string &localCharset) {
  std::string converted;
  return ConvertCharset(name, localCharset.c_str(), "UTF-8", &converted) ? converted : name;
}

}  // namespace ftp
