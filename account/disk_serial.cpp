/*
 * Finds a per-computer id on Linux from sysfs, the udev database and the machine-id file.
 * ListRealDisks filters /sys/block, and ReadDiskSerial takes the first disk by name. That disk's
 * sysfs serial is tried first, then its udev record found through the "major:minor" in its dev
 * file, then the machine id. Every read is capped at 4 KiB and gives "" on failure.
 */
#include "account/disk_serial.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <sstream>
#include <vector>

namespace {

// The start of a small file (at most 4 KiB), or "" when it cannot be read.
std::string ReadSmallFile(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::string();
  std::string text(4096, '\0');
  in.read(&text[0], static_cast<std::streamsize>(text.size()));
  // Shrinks the 4096-byte buffer to what was read, so a short file leaves no trailing zero bytes;
  // a longer file is cut at 4096.
  text.resize(static_cast<size_t>(in.gcount()));
  return text;
}

std::string Trimmed(std::string text) {
  TrimRight(text);
  TrimLeft(text);
  return text;
}

bool StartsWith(const std::string &text, const std::string &prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

bool IsDirectory(const std::string &path) {
  struct stat info {};
  // stat follows symbolic links, so the links in /sys/block and their "device" links count when
  // they lead to directories.
  return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Block devices that are no disk of the computer itself.
bool IsVirtualName(const std::string &name) {
  // Matched as prefixes: "loop3", "sr0" and "dm-1" are all excluded.
  static const char *const prefixes[] = {"loop", "ram", "zram", "dm-", "md",  "sr",
                                         "fd",   "nbd", "zd",   "rbd", "drbd"};
  for (const char *prefix : prefixes)
    if (StartsWith(name, prefix)) return true;
  return false;
}

// Disks in name order: sitting on a device, not removable, not virtual.
std::vector<std::string> ListRealDisks(const std::string &sysBlock) {
  std::vector<std::string> names;
  DIR *dir = opendir(sysBlock.c_str());
  if (!dir) return names;
  while (dirent *entry = readdir(dir)) {
    std::string name = entry->d_name;
    // Skips ".", ".." and any other hidden entry.
    if (name.empty() || name[0] == '.' || IsVirtualName(name)) continue;
    std::string disk = sysBlock + "/" + name;
    // A block device without a "device" directory has no hardware behind it.
    if (!IsDirectory(disk + "/device")) continue;
    // An unreadable "removable" file reads as "", so that disk is kept.
    if (Trimmed(ReadSmallFile(disk + "/removable")) == "1") continue;
    names.push_back(name);
  }
  closedir(dir);
  // readdir gives no fixed order; sorting makes "first" stable, for example "nvme0n1" before
  // "sda".
  std::sort(names.begin(), names.end());
  return names;
}

// The serial udev recorded for the block device "major:minor".
std::string UdevSerial(const std::string &udevData, const std::string &devNumbers) {
  // A value containing '/' could lead outside the udev folder, so it is refused.
  if (devNumbers.empty() || devNumbers.find('/') != std::string::npos) return std::string();
  std::istringstream lines(ReadSmallFile(udevData + "/b" + devNumbers));
  std::string line, full;
  while (std::getline(lines, line)) {
    // 18 is the length of "E:ID_SERIAL_SHORT=" (12 below for "E:ID_SERIAL="). A non-empty short
    // serial wins at once; the first full serial is kept only as a fallback.
    if (StartsWith(line, "E:ID_SERIAL_SHORT=")) {
      std::string value = Trimmed(line.substr(18));
      if (!value.empty()) return value;
    } else if (StartsWith(line, "E:ID_SERIAL=") && full.empty()) {
      full = Trimmed(line.substr(12));
    }
  }
  return full;
}

}  // namespace

void TrimLeft(std::string &text) {
  size_t i = 0;
  while (i < text.size() && isspace(static_cast<unsigned char>(text[i]))) ++i;
  text.erase(0, i);
}

void TrimRight(std::string &text) {
  size_t end = text.size();
  while (end > 0 && isspace(static_cast<unsigned char>(text[end - 1]))) --end;
  text.resize(end);
}

std::string ReadDiskSerial(const DiskSerialSources &sources) {
  try {
    std::vector<std::string> disks = ListRealDisks(sources.sysBlock);
    if (!disks.empty()) {
      std::string disk = sources.sysBlock + "/" + disks.front();
      std::string serial = Trimmed(ReadSmallFile(disk + "/device/serial"));
      if (serial.empty()) serial = UdevSerial(sources.udevData, Trimmed(ReadSmallFile(disk + "/dev")));
      if (!serial.empty()) return serial;
    }
    // Reached as well when no real disk exists or the disk has no serial anywhere.
    return Trimmed(ReadSmallFile(sources.machineId));
  } catch (...) {
    return std::string();
  }
}

std::string GetDiskSerial() { return ReadDiskSerial(DiskSerialSources()); }
