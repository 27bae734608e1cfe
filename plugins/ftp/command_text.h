#pragma once
// Outside texts (ids and names from the host) that become part of a server
// command. A text with CR, LF or NUL could end one command and start
// another, so it never reaches the server; SFTP quote commands get their
// paths quoted with "\" and "\"" escaped.
#include <string>

namespace ftp {

// True when the text holds no CR, LF or NUL byte.
bool IsCommandSafe(const std::string &text);
inline bool IsCommandSafe(const char *text) { return !text || IsCommandSafe(std::string(text)); }

// True for a name that can become one item of a folder: command-safe, not
// empty, not "." or "..", and without "/".
bool IsPlainName(const std::string &name);

// Why an item's path cannot be used on the server ("" when it can): CR, LF
// or NUL would end a command; on FTP (`sftp` false) any other control
// character cannot be named in a transfer's URL either (libcurl refuses
// it), so such an item could never be read, listed or checked after it was
// written; a ".." step would name a folder above the item's own (above the
// top of the address, too).
std::string PathRefusal(const std::string &path, bool sftp);
// Why a listed entry can be named by no id of its own, or is not followed.
enum UnnamedWhy : char {
  kTwoOfOneName = 'd',  // its folder's listing shows another entry of its very name
  kTwinIdTaken = 't',   // its id form ("%XX") is the name of another entry
  kLinkLeadsNowhere = 'n',  // a link that leads to nothing the server can read
  kLinkLeadsBack = 'b',     // a link back to a folder the walk is already inside
  kLinkUnchecked = 'u',     // a link whose end the server gave no word on
};
// The id name of such an entry: `name`, a line break and a mark. No
// command carries it, and PathRefusal says why it names nothing.
std::string UnnamedEntryName(const std::string &name, UnnamedWhy why);

// The same for the name of a new item, which must also be a plain name.
std::string NameRefusal(const std::string &name, bool sftp);

// A character some servers do not keep in a name: control characters, and
// those that some file systems do not allow.
bool IsOddCharacter(char c);
// Whether a server may store `name` under another (odd characters, or
// blanks at either end), and take the name for that other item in every
// command.
bool MayBeStoredOtherwise(const std::string &name);

// The path in double quotes with every "\" and "\"" escaped by "\", as
// libcurl's SFTP quote commands read it.
std::string SftpQuoted(const std::string &path);

// True when a FEAT answer lists `feature` (a line of its own, led by a
// blank, the feature's name in any case, perhaps followed by parameters).
bool ListsFeature(const std::string &features, const std::string &feature);

}  // namespace ftp
