#pragma once
// Where the installation id of this computer comes from first: the serial
// number of its first real disk, else the machine id of the system. The device
// identity takes the provider as a function, so tests can hand in their own.
#include <functional>
#include <string>

using DiskSerialProvider = std::function<std::string()>;

// The places the default provider reads; tests point them into a folder.
struct DiskSerialSources {
  std::string sysBlock = "/sys/block";
  std::string udevData = "/run/udev/data";
  std::string machineId = "/etc/machine-id";
};

// The serial of the first real disk (by device name: no loop, RAM, device-mapper,
// software RAID, optical or removable device), read from sysfs or else from the
// udev database; when that disk has none, the machine id. Trimmed; empty when
// none of them can be read. Never throws.
std::string ReadDiskSerial(const DiskSerialSources &sources);

// ReadDiskSerial over the system's own places.
std::string GetDiskSerial();

// Removes leading or trailing white space (isspace) in place.
void TrimLeft(std::string &text);
void TrimRight(std::string &text);
