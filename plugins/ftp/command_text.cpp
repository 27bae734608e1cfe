/*
 * Checks texts from outside before they reach a server command or transfer URL, and shapes some of
 * them. IsCommandSafe is the base test. TextRefusal builds on it and on the marks that
 * UnnamedEntryName appends. PathRefusal and NameRefusal run TextRefusal first, so its more
 * specific reason wins over their own rules. IsOddCharacter feeds MayBeStoredOtherwise, SftpQuoted
 * quotes paths for SFTP quote commands, and ListsFeature reads a FEAT answer line by line.
 */
#include "plugins/ftp/command_text.h"

#include <algorithm>
#include <cctype>

namespace ftp {

bool IsCommandSafe(const std::string &text) {
  // The length 3 keeps the NUL in the search set; a plain literal would end at the NUL, and only
  // CR and LF would be searched.
  return text.find_first_of(std::string("\r\n\0", 3)) == std::string::npos;
}

bool IsPlainName(const std::string &name) {
  return IsCommandSafe(name) && !name.empty() && name != "." && name != ".." &&
         name.find('/') == std::string::npos;
}

namespace {

// Between an unnamed entry's name and the mark of why.
const std::string kUnnamedMark("\n\x01", 2);

// Why a text cannot be part of a command or transfer URL ("" when it can).
std::string TextRefusal(const std::string &text, bool sftp) {
  // A marked name is matched here only if its part before the mark is command-safe and a mark
  // character follows. For example, UnnamedEntryName("a", kLinkLeadsBack) puts the mark at 1 and
  // 'b' at 3, which gives the link-back reason. An unknown mark character falls through to the
  // line-break reason below.
  const size_t mark = text.find(kUnnamedMark);
  // A name holding a line break is named by no command, whatever else holds.
  if (mark != std::string::npos && mark + 2 < text.size() &&
      IsCommandSafe(text.substr(0, mark))) {
    if (text[mark + 2] == kTwoOfOneName)
      return "the server lists two items of this name in one folder, which no command can tell "
             "apart";
    if (text[mark + 2] == kTwinIdTaken)
      return "another item of this folder shows this name, and the form that would name this "
             "one apart is the name of a third item, so no command can reach it";
    if (text[mark + 2] == kLinkLeadsNowhere)
      return "the item is a link that leads nowhere the server can read";
    if (text[mark + 2] == kLinkUnchecked)
      return "the item is a link, and the server gave no answer when asked where it leads (no "
             "reply in time, a busy reply or a lost connection, also when asked again): it is "
             "neither copied nor taken for a loop; a later run asks again";
    if (text[mark + 2] == kLinkLeadsBack)
      return "the item is a link that leads back to a folder this walk is already inside (its "
             "own, one that holds it, or one the walk came through): not followed, so the tree "
             "is not copied into itself";
  }
  if (!IsCommandSafe(text))
    return "the name holds a line break or a NUL character, which no server command can carry";
  // SFTP paths travel in quoted quote commands, so only FTP refuses the other bytes below 0x20.
  if (!sftp)
    for (char c : text)
      if (static_cast<unsigned char>(c) < 0x20)
        return "the name holds a control character (such as a tab), which FTP transfers cannot "
               "name, so the file could not be read back";
  return std::string();
}

}  // namespace

std::string UnnamedEntryName(const std::string &name, UnnamedWhy why) {
  return name + kUnnamedMark + static_cast<char>(why);
}

std::string PathRefusal(const std::string &path, bool sftp) {
  const std::string refusal = TextRefusal(path, sftp);
  if (!refusal.empty()) return refusal;
  // No listing hands out such an id; the server would take it to a folder
  // above the item's own, above the top of the address too.
  for (size_t from = 0; from <= path.size();) {
    size_t slash = path.find('/', from);
    if (slash == std::string::npos) slash = path.size();
    if (path.compare(from, slash - from, "..") == 0)
      return "the path holds a \"..\" step, which would name a folder above its own";
    from = slash + 1;
  }
  return std::string();
}

std::string NameRefusal(const std::string &name, bool sftp) {
  // TextRefusal runs first, so a marked or unsafe name gets its specific reason rather than the
  // generic plain-name one.
  const std::string refusal = TextRefusal(name, sftp);
  if (!refusal.empty()) return refusal;
  if (!IsPlainName(name)) return "the name is empty, \".\" or \"..\", or holds \"/\"";
  return std::string();
}

bool IsOddCharacter(char c) {
  const unsigned char u = static_cast<unsigned char>(c);
  return u < 0x20 || u == 0x7f || std::string("\\:*?\"<>|").find(c) != std::string::npos;
}

bool MayBeStoredOtherwise(const std::string &name) {
  if (name.empty()) return false;
  // Blanks count only at either end. An empty name is never reported as stored otherwise.
  if (name.front() == ' ' || name.back() == ' ') return true;
  for (char c : name)
    if (IsOddCharacter(c)) return true;
  return false;
}

std::string SftpQuoted(const std::string &path) {
  std::string out = "\"";
  for (char c : path) {
    // Only backslash and double quote are escaped: a"b becomes "a\"b".
    if (c == '\\' || c == '"') out += '\\';
    out += c;
  }
  out += '"';
  return out;
}

bool ListsFeature(const std::string &features, const std::string &feature) {
  size_t start = 0;
  // Each line of the answer is one candidate. Lines not led by a blank, such as the reply-code
  // lines, are skipped.
  while (start < features.size()) {
    size_t end = features.find('\n', start);
    if (end == std::string::npos) end = features.size();
    std::string line = features.substr(start, end - start);
    start = end + 1;
    if (line.empty() || line[0] != ' ') continue;
    const size_t first = line.find_first_not_of(' ');
    if (first == std::string::npos) continue;
    line.erase(0, first);
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
    // The name ends at the first blank, so parameters are ignored, and it is compared without
    // regard to case: " utf8\r" matches "UTF8" once the CR is trimmed.
    const std::string name = line.substr(0, line.find(' '));
    if (name.size() == feature.size() &&
        std::equal(name.begin(), name.end(), feature.begin(), [](char a, char b) {
          return std::toupper(static_cast<unsigned char>(a)) ==
                 std::toupper(static_cast<unsigned char>(b));
        }))
      return true;
  }
  return false;
}

}  // namespace ftp
