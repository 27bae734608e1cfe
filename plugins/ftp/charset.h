#pragma once
// Names between UTF-8 and the bytes an FTP server keeps them in (glibc
// iconv). SFTP names are never converted.
//
// A server decides nothing about names: most store the bytes each client
// sends, so one folder may hold names in UTF-8 and in a legacy code page.
// Each listed name is therefore read by itself, and a name this program
// writes for the first time goes out in bytes that read back as that very
// name, chosen by the profile's charset option and the server's own answers
// at sign-in only, never by the other names found on the server.
#include <string>

namespace ftp {

// The code page used when the "local_charset" option names none.
constexpr const char kDefaultLocalCharset[] = "CP1252";

// ASCII reads the same in UTF-8 and in every local charset an FTP server uses.
bool IsAscii(const std::string &text);

// `text` converted from `from` to `to`; false (and *out untouched) when the
// converter cannot be opened or the conversion is not complete and exact.
bool ConvertCharset(const std::string &text, const char *from, const char *to, std::string *out);

// How one server's names are read and new ones written.
enum class NameEncoding {
  // SFTP, and "Force UTF-8": the server's bytes are the name.
  kAsIs,
  // "Local charset": every name in the local charset (a name it cannot hold
  // is not written).
  kLocal,
  // Autodetect on a server that speaks UTF-8 ("OPTS UTF8 ON" taken, or UTF8
  // in FEAT): names read one by one, new ones written in UTF-8.
  kUtf8Server,
  // Autodetect on a server that does not: names read one by one, new ones
  // written in the local charset where that reads back as the same name,
  // else in UTF-8.
  kLocalServer,
};

struct NameCharset {
  NameEncoding encoding = NameEncoding::kAsIs;
  std::string local = kDefaultLocalCharset;  // the iconv name of the local charset
};

// The name that a listed entry's bytes show: kAsIs the bytes; kLocal the
// bytes read in the local charset; the Autodetect kinds the bytes when they
// are well-formed UTF-8, else read in the local charset. Bytes that do not
// convert stay as they are.
std::string NameFromServer(const std::string &bytes, const NameCharset &charset);

// The name an entry's bytes take in its id, always well-formed UTF-8 (the
// host keeps ids as Unicode text, where other bytes would be lost): the
// bytes when they are UTF-8, else the name they show when that is, else the
// bytes read as Latin-1 (each byte a character of its own, so no two such
// names take one). The bytes no charset reads keep them as their filename.
std::string IdName(const std::string &bytes, const NameCharset &charset);
// The id name of an item whose IdName another item of its folder already
// takes (one name in two encodings): its bytes from 0x80 up, and "%", as
// "%XX". Always ASCII.
std::string TwinIdName(const std::string &bytes);
// Whether an id name may stand for other bytes than its own: it is not
// ASCII, or it holds "%" (a TwinIdName).
bool MayStandForOtherBytes(const std::string &idName);

// The bytes a name that no listing showed is written in, which
// NameFromServer reads back as `name`: false (and *bytes untouched) when
// kLocal's charset cannot hold the name.
bool NewNameToServer(const std::string &name, const NameCharset &charset, std::string *bytes);

}  // namespace ftp
