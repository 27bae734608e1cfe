#pragma once
// Names between UTF-8 and the "local charset" of FTP servers that do not
// speak UTF-8 (glibc iconv). SFTP names are never converted.
#include <string>

namespace ftp {

// The code page used when the "local_charset" option names none.
constexpr const char kDefaultLocalCharset[] = "CP1252";

// `text` converted from `from` to `to`; false (and *out untouched) when the
// converter cannot be opened or the conversion is not complete and exact.
bool ConvertCharset(const std::string &text, const char *from, const char *to, std::string *out);

// UTF-8 name -> the server's local charset: false (and *out untouched) when
// that charset cannot hold the name.
bool ToServerCharset(const std::string &name, const std::string &localCharset, std::string *out);
// Local-charset name -> UTF-8; the name unchanged when the conversion fails.
std::string FromServerCharset(const std::string &name, const std::string &localCharset);

}  // namespace ftp
