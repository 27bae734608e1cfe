/*
 * Decides how a path goes into FTP commands so that a server expanding paths with "~" takes each
 * one literally. GlobLiteral is the test, and WithoutLeadingTilde turns a leading "~" into a step
 * from the current folder. NameSafely combines the two into a whole-path, from-folder or unsafe
 * verdict. NameCommandPaths applies that verdict to a batch of commands and prefixes a CWD when
 * one path needs its folder.
 */
#include "plugins/ftp/glob_safe_path.h"

namespace ftp {

bool GlobLiteral(const std::string &path) {
  // A path with no "~" returns here, and this includes the empty path, so path[0] below is only
  // read on a non-empty string.
  if (path.find('~') == std::string::npos) return true;
  if (path[0] == '~' || path.compare(0, 2, "/~") == 0) return false;
  return path.find_first_of("*?[{\\") == std::string::npos;
}

std::string WithoutLeadingTilde(const std::string &path) {
  // For example, "~x" becomes "./~x" and "/~x" becomes "/./~x"; a "~" further inside the path is
  // left alone.
  if (!path.empty() && path[0] == '~') return "./" + path;
  if (path.compare(0, 2, "/~") == 0) return "/." + path;
  return path;
}

NamedPath NameSafely(const std::string &path) {
  NamedPath named;
  named.whole = WithoutLeadingTilde(path);
  // A path that is literal once its leading "~" is defused goes out whole: "/a/~b" stays as it is,
  // and "~b" goes out as "./~b".
  if (GlobLiteral(named.whole)) return named;
  // "~" and a pattern character apart: the folder part and the own name
  // each taken as they stand once the folder is the current one.
  const size_t slash = path.rfind('/');
  named.form = NamedPath::kUnsafe;
  // With no slash, or only the root slash, there is no folder to change into, so a path such as
  // "[x]~y" stays unsafe.
  if (slash == std::string::npos || slash == 0) return named;
  const std::string folder = WithoutLeadingTilde(path.substr(0, slash));
  const std::string name = WithoutLeadingTilde(path.substr(slash + 1));
  // For example, "/Photos [2020]/~x" splits into the folder "/Photos [2020]", which is literal
  // because it holds no "~", and the name "./~x", so it becomes kFromFolder.
  if (!GlobLiteral(folder) || !GlobLiteral(name)) return named;
  named.form = NamedPath::kFromFolder;
  named.folder = folder;
  named.name = name;
  return named;
}

bool NameCommandPaths(const std::vector<PathCommand> &commands, std::vector<std::string> *out,
                      bool *changesFolder) {
  out->clear();
  *changesFolder = false;
  std::vector<NamedPath> named;
  // The value commands.size() means that no command needs its folder. When several do, the last
  // one's folder is used, and the loop below requires every path to share it.
  size_t within = commands.size();  // a command naming its path from its folder
  for (size_t i = 0; i < commands.size(); ++i) {
    named.push_back(NameSafely(commands[i].path));
    if (named[i].form == NamedPath::kUnsafe) return false;
    if (named[i].form == NamedPath::kFromFolder) within = i;
  }
  if (within == commands.size()) {
    for (size_t i = 0; i < commands.size(); ++i)
      out->push_back(commands[i].verb + " " + named[i].whole);
    return true;
  }
  // Every path is named from that folder: each must lie in it.
  const std::string folder = commands[within].path.substr(0, commands[within].path.rfind('/'));
  out->push_back("CWD " + named[within].folder);
  for (const PathCommand &command : commands) {
    const size_t slash = command.path.rfind('/');
    // A path passes only if its last slash sits exactly where the folder ends and the text before
    // the slash matches. With the folder "/a/b", the path "/a/bx/c" fails.
    if (slash != folder.size() || command.path.compare(0, slash, folder) != 0) return false;
    const std::string name = WithoutLeadingTilde(command.path.substr(slash + 1));
    if (!GlobLiteral(name)) return false;
    out->push_back(command.verb + " " + name);
  }
  *changesFolder = true;
  return true;
}

size_t LeadingBlanks(const std::string &argument) {
  size_t start = 0;
  // Each "./" step and any extra slashes after it are skipped before counting. For ".//  x",
  // counting starts at index 3 and gives 2 blanks.
  while (argument.compare(start, 2, "./") == 0) {
    start += 2;
    while (start < argument.size() && argument[start] == '/') ++start;
  }
  const size_t end = argument.find_first_not_of(' ', start);
  return (end == std::string::npos ? argument.size() : end) - start;
}

std::string GlobUnsafeReason(const std::string &path) {
  return "the path \"" + path +
         "\" holds \"~\" and a pattern character (*, ?, [, { or \\) in one part, which some "
         "servers expand to the path of another item, so it is not sent";
}

}  // namespace ftp
