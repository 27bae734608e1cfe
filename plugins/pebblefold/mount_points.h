#pragma once
// The mounted file systems that hold user data, as the root's entries.
#include <string>
#include <vector>

// The mount points of real file systems in a mount table text (the format of
// /proc/self/mounts), "/" first, each once, in table order; octal escapes such
// as "\040" decoded. Pseudo file systems (proc, sysfs, tmpfs, cgroup, ...) and
// malformed lines are left out.
std::vector<std::string> ParseMountPoints(const std::string &table);

// ParseMountPoints of /proc/self/mounts, keeping only folders that exist;
// "/" alone when the table cannot be read.
std::vector<std::string> RealMountPoints();
