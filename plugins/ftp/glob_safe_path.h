#pragma once
// How an FTP command names a path that a server may expand as a shell
// glob. Some servers run every path holding "~" through glob(3) with brace
// and tilde expansion and "\" quoting: the first existing match wins, and
// the path is taken as it stands only when nothing matches, so a path such
// as "Photos [2020]/~x" names "Photos 2/~x" while that exists, and one
// beginning with "~" names a user's home folder. A path without "~" is
// never expanded. Pure; any thread.
#include <string>
#include <vector>

namespace ftp {

// Whether such a server takes `path` as it stands: it holds no "~", or it
// does not begin with "~" (nor "/~") and holds none of "*", "?", "[", "{"
// and "\".
bool GlobLiteral(const std::string &path);

// `path` with a leading "~" made a step from the current folder ("./~x",
// "/./~x"); other paths unchanged.
std::string WithoutLeadingTilde(const std::string &path);

// How a command path goes out.
struct NamedPath {
  enum Form {
    kWhole,       // `whole` names it (the path itself, or with "./" before a leading "~")
    kFromFolder,  // change into `folder` first, then name `name` ("./" before a leading "~")
    kUnsafe,      // "~" and a pattern character in its folder part or in its own name
  };
  Form form = kWhole;
  std::string whole;
  std::string folder;
  std::string name;
};
NamedPath NameSafely(const std::string &path);

// One command naming a path: "<verb> <path>" ("MFMT <time>" is a verb too).
struct PathCommand {
  std::string verb;
  std::string path;
};
// The commands as such a server takes them: each path whole where every
// one can be named so, else all from within the one folder they share,
// after a "CWD" into it (*changesFolder: the connection is left there).
// False when a path cannot be named safely or they lie in several folders.
bool NameCommandPaths(const std::vector<PathCommand> &commands, std::vector<std::string> *out,
                      bool *changesFolder);

// How many blanks begin a command's argument after any "./" steps before
// them: some servers store a new item whose argument begins so with "_" for
// each blank (while a blank after another folder's name is kept).
size_t LeadingBlanks(const std::string &argument);

// The reason of an item whose path cannot be named safely.
std::string GlobUnsafeReason(const std::string &path);

}  // namespace ftp
