#include "plugins/ftp/temporary_names.h"

#include <cinttypes>
#include <cstdio>
#include <random>

namespace ftp {
namespace {

bool HexRun(const std::string &text, size_t from, size_t count) {
  if (text.size() < from + count) return false;
  for (size_t i = from; i < from + count; ++i) {
    const char c = text[i];
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

}  // namespace

uint32_t TargetNameHash(const std::string &name) {
  uint32_t hash = 2166136261u;  // FNV-1a
  for (unsigned char c : name) {
    hash ^= c;
    hash *= 16777619u;
  }
  return hash;
}

std::string TemporaryName(const std::string &targetName) {
  thread_local std::mt19937_64 random(std::random_device{}());
  char name[48];
  std::snprintf(name, sizeof name, ".qf-%08" PRIx32 "-%016" PRIx64 ".part",
                TargetNameHash(targetName), static_cast<uint64_t>(random()));
  return name;
}

bool IsTemporaryName(const std::string &name, uint32_t *hash, bool *hasHash) {
  if (name.compare(0, 4, ".qf-") != 0) return false;
  // ".qf-" 8 hex "-" 16 hex ".part".
  if (name.size() == 34 && HexRun(name, 4, 8) && name[12] == '-' && HexRun(name, 13, 16) &&
      name.compare(29, 5, ".part") == 0) {
    *hasHash = true;
    *hash = static_cast<uint32_t>(std::stoul(name.substr(4, 8), nullptr, 16));
    return true;
  }
  return false;
}

}  // namespace ftp
