/*
 * Does path arithmetic on "/"-separated paths for judging links. Normalized turns a path into
 * steps, dropping empty and "." steps and folding ".." into the step before; FolderHolds,
 * LinkDestination and NamesPathThroughLink compare or join those steps. IsMlsxLinkType reads an
 * MLSD type fact, and PwdReplyPaths pulls quoted paths out of 257 replies.
 */
#include "plugins/ftp/listed_links.h"

#include "plugins/ftp/command_channel.h"
#include "plugins/ftp/listing/mlsx_facts.h"

namespace ftp {
namespace {

struct Steps {
  bool absolute = false;
  std::vector<std::string> names;  // leading ".." steps stay for a relative path
};

Steps Normalized(const std::string &path) {
  Steps steps;
  steps.absolute = !path.empty() && path[0] == '/';
  size_t start = 0;
  // The loop runs while start is at most the size, so the last step is read: "a/../b" pushes "a",
  // pops it at "..", then pushes "b".
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    const std::string name = path.substr(start, end - start);
    start = end + 1;
    if (name.empty() || name == ".") continue;
    if (name == ".." && !steps.names.empty() && steps.names.back() != "..") {
      steps.names.pop_back();
    } else if (name != ".." || !steps.absolute) {
      steps.names.push_back(name);  // ".." above "/" stays at "/"
    }
  }
  return steps;
}

size_t StepsUp(const Steps &steps) {
  size_t up = 0;
  while (up < steps.names.size() && steps.names[up] == "..") ++up;
  return up;
}

std::string Joined(const Steps &steps) {
  std::string out = steps.absolute ? "/" : "";
  for (size_t i = 0; i < steps.names.size(); ++i) out += (i ? "/" : "") + steps.names[i];
  // An empty relative path joins as ".", while an absolute one with no steps joins as "/".
  return out.empty() ? "." : out;
}

}  // namespace

bool IsMlsxLinkType(std::string_view type, std::string *target) {
  target->clear();
  for (std::string_view kind : {std::string_view("OS.unix=slink"), std::string_view("OS.unix=symlink")}) {
    if (type.size() < kind.size() || !SameFactText(type.substr(0, kind.size()), kind)) continue;
    const std::string_view rest = type.substr(kind.size());
    // The kind must end the value or be followed by ':', so "OS.unix=slinkx" is no link.
    if (!rest.empty() && rest[0] != ':') continue;
    if (!rest.empty()) *target = std::string(rest.substr(1));
    return true;
  }
  return false;
}

bool FolderHolds(const std::string &outer, const std::string &inner) {
  const Steps a = Normalized(outer), b = Normalized(inner);
  if (a.absolute != b.absolute) return false;
  const size_t upA = StepsUp(a), upB = StepsUp(b);
  // Above the folder both start from: only the bare steps up are known to
  // hold it (and what lies below it).
  if (upA > upB) return upA == a.names.size();
  // Otherwise outer's steps must be a leading run of inner's.
  if (upA < upB || a.names.size() > b.names.size()) return false;
  for (size_t i = 0; i < a.names.size(); ++i)
    if (a.names[i] != b.names[i]) return false;
  return true;
}

std::string LinkDestination(const std::string &folder, const std::string &target) {
  if (target.empty()) return std::string();
  if (target[0] == '/') {
    if (folder.empty() || folder[0] != '/') return std::string();
    return Joined(Normalized(target));
  }
  // A relative target is read from the folder: folder "/a/b" with target "../c" gives "/a/c".
  return Joined(Normalized(folder + "/" + target));
}

bool NamesPathThroughLink(const std::string &folder, const std::string &link,
                          const std::string &name) {
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos)
    return false;
  const Steps a = Normalized(folder), b = Normalized(link);
  // Folder "/a" with link "/a/l" and name "l" matches, while "/b/l" does not.
  if (a.absolute != b.absolute || b.names.size() != a.names.size() + 1 || b.names.back() != name)
    return false;
  for (size_t i = 0; i < a.names.size(); ++i)
    if (a.names[i] != b.names[i]) return false;
  return true;
}

std::vector<std::string> PwdReplyPaths(const std::string &replies) {
  std::vector<std::string> paths;
  for (const std::string &line : ReplyLines(replies)) {
    // Only "257 " lines count, so a "257-" opening line of a multi-line reply is passed over.
    if (line.compare(0, 4, "257 ") != 0) continue;
    const size_t open = line.find('"');
    if (open == std::string::npos) continue;
    std::string path;
    bool closed = false;
    for (size_t i = open + 1; i < line.size(); ++i) {
      if (line[i] != '"') {
        path += line[i];
      } else if (i + 1 < line.size() && line[i + 1] == '"') {
        path += '"';
        ++i;
      } else {
        closed = true;
        break;
      }
    }
    // A line with no closing quote names no path.
    if (closed) paths.push_back(path);
  }
  return paths;
}

}  // namespace ftp
