/*
 * Turns the kernel's mount table into the mount points shown as the root's entries. Each line's
 * point is unescaped, and pseudo file systems and non-absolute points are dropped. Duplicates are
 * also removed. RealMountPoints then keeps only the points that are existing folders.
 */
#include "plugins/pebblefold/mount_points.h"

#include <algorithm>
#include <fstream>
#include <set>
#include <sstream>
#include <sys/stat.h>

namespace {

bool IsPseudoFileSystem(const std::string &type) {
  // Built once on the first call; types match by exact text, so a FUSE type counts only when
  // listed here.
  static const std::set<std::string> pseudo = {
      "autofs", "binfmt_misc", "bpf", "cgroup", "cgroup2", "configfs", "debugfs",
      "devpts", "devtmpfs", "efivarfs", "fusectl", "hugetlbfs", "mqueue", "none",
      "nsfs", "proc", "pstore", "ramfs", "rpc_pipefs", "securityfs", "selinuxfs",
      "squashfs", "sysfs", "tmpfs", "tracefs", "fuse.gvfsd-fuse", "fuse.portal",
      "fuse.lxcfs"};
  return pseudo.count(type) != 0;
}

// Mount tables write space, tab, newline and backslash as "\ooo".
std::string DecodeOctalEscapes(const std::string &field) {
  const auto octal = [](char c) { return c >= '0' && c <= '7'; };
  std::string out;
  for (size_t i = 0; i < field.size(); ++i) {
    // The escape needs three octal digits after the backslash: "\040" gives (0<<6)|(4<<3)|0 = 32,
    // a space. A backslash not followed so is copied as it is.
    if (field[i] == '\\' && i + 3 < field.size() && octal(field[i + 1]) && octal(field[i + 2]) &&
        octal(field[i + 3])) {
      out += static_cast<char>(((field[i + 1] - '0') << 6) | ((field[i + 2] - '0') << 3) |
                               (field[i + 3] - '0'));
      i += 3;
    } else {
      out += field[i];
    }
  }
  return out;
}

}  // namespace

std::vector<std::string> ParseMountPoints(const std::string &table) {
  // Seeded with "/" so it always comes first and the table's own "/" line is dropped as a
  // duplicate.
  std::vector<std::string> points{"/"};
  std::istringstream lines(table);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::string device, point, type;
    if (!(fields >> device >> point >> type)) continue;
    point = DecodeOctalEscapes(point);
    // Decoding "\000" could put a NUL into the path, which no C path call could take.
    if (point.empty() || point[0] != '/' || point.find('\0') != std::string::npos) continue;
    if (IsPseudoFileSystem(type)) continue;
    if (std::find(points.begin(), points.end(), point) == points.end()) points.push_back(point);
  }
  return points;
}

std::vector<std::string> RealMountPoints() {
  std::ifstream file("/proc/self/mounts");
  std::stringstream table;
  if (file) table << file.rdbuf();
  std::vector<std::string> points = ParseMountPoints(table.str());
  // Starting after the first element keeps "/" unchecked; the list always holds it, so begin()+1
  // is valid.
  points.erase(std::remove_if(points.begin() + 1, points.end(),
                              [](const std::string &point) {
                                struct stat st {};
                                return stat(point.c_str(), &st) != 0 || !S_ISDIR(st.st_mode);
                              }),
               points.end());
  return points;
}
