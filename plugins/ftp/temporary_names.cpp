/*
 * Builds and recognises the names of this program's own hidden entries: upload temporaries,
 * moved-aside old files, the fixed clock file and name-probe folders. Temporary and aside names
 * carry an FNV-1a hash of the target's name (32-bit or 64-bit) plus random hex, so the parsers can
 * give the hash back and a leftover can be matched to its target. Probe names carry a 16-hex
 * random mark, matched even where the server rewrote the characters around it. The refusal
 * functions return "" for ordinary names and a reason otherwise.
 */
#include "plugins/ftp/temporary_names.h"

#include <cinttypes>
#include <cstdio>
#include <random>

namespace ftp {
namespace {

bool HexRun(const std::string &text, size_t from, size_t count) {
  // Only lowercase hex counts, as the PRIx formats write it, so a name with uppercase hex is not
  // one of ours.
  if (text.size() < from + count) return false;
  for (size_t i = from; i < from + count; ++i) {
    const char c = text[i];
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

uint64_t RandomBits() {
  // Each thread seeds its own generator once from random_device, so no generator state is shared
  // between threads.
  thread_local std::mt19937_64 random(std::random_device{}());
  return static_cast<uint64_t>(random());
}

// FNV-1a of the name's bytes.
template <typename Hash>
Hash NameHash(const std::string &name, Hash basis, Hash prime) {
  Hash hash = basis;
  for (unsigned char c : name) {
    hash ^= c;
    hash *= prime;
  }
  return hash;
}

}  // namespace

uint32_t TargetNameHash(const std::string &name) {
  return NameHash<uint32_t>(name, 2166136261u, 16777619u);
}

std::string TemporaryName(const std::string &targetName) {
  char name[48];
  // 4 + 8 + 1 + 16 + 5 = 34 characters, the exact length IsTemporaryName requires.
  std::snprintf(name, sizeof name, ".qf-%08" PRIx32 "-%016" PRIx64 ".part",
                TargetNameHash(targetName), RandomBits());
  return name;
}

std::string ClockFileName() {
  char name[48];
  // The random field is fixed at zero, so every run produces the same name, and it still parses as
  // a full temporary with the hash of ".clock".
  std::snprintf(name, sizeof name, ".qf-%08" PRIx32 "-%016" PRIx64 ".part",
                TargetNameHash(".clock"), static_cast<uint64_t>(0));
  return name;
}

std::string NameProbeName(const std::string &before, const std::string &after) {
  char mark[40];
  std::snprintf(mark, sizeof mark, "qf-name-probe-%016" PRIx64, RandomBits());
  return before + mark + after;
}

std::string NameProbeMark(const std::string &probeName) {
  const size_t start = probeName.find("qf-name-probe-");
  // 30 is the 14-character prefix plus the 16 hex digits of the mark.
  return start == std::string::npos ? std::string() : probeName.substr(start, 30);
}

bool IsNameProbeForm(const std::string &name) {
  const size_t start = name.find_first_not_of(" _");
  if (start == std::string::npos || name.compare(start, 14, "qf-name-probe-") != 0 ||
      !HexRun(name, start + 14, 16))
    return false;
  // After the core, only blanks, "_" or DEL may follow, so "_qf-name-probe-0123456789abcdef "
  // matches.
  return name.find_first_not_of(std::string(" _\x7f"), start + 30) == std::string::npos;
}

std::vector<std::string> NameProbeForms(const std::string &probeName) {
  std::string replaced = probeName;
  const size_t start = probeName.find("qf-name-probe-");
  for (size_t i = 0; i < replaced.size(); ++i)
    if (start == std::string::npos || i < start || i >= start + 30) replaced[i] = '_';
  std::vector<std::string> forms{probeName};
  // The second form is added only when it differs, so the list holds no duplicate.
  if (replaced != probeName) forms.push_back(replaced);
  return forms;
}

std::string ProbeNameRefusal(const std::string &name) {
  if (!IsNameProbeForm(name)) return "";
  return "the name \"" + name + "\" has the form of the folders this program makes for a " +
         "moment to see how the server stores names, which listings leave out";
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

bool IsUploadTemporary(const std::string &name) {
  uint32_t hash = 0;
  bool hasHash = false;
  return IsTemporaryName(name, &hash, &hasHash) && hasHash;
}

uint64_t AsideNameHash(const std::string &name) {
  return NameHash<uint64_t>(name, 14695981039346656037ull, 1099511628211ull);
}

std::string AsideName(const std::string &targetName) {
  char name[48];
  // 4 + 16 + 1 + 8 + 6 = 35 characters, the length IsAsideName requires.
  std::snprintf(name, sizeof name, ".qf-%016" PRIx64 "-%08" PRIx32 ".aside",
                AsideNameHash(targetName), static_cast<uint32_t>(RandomBits()));
  return name;
}

bool IsAsideName(const std::string &name, uint64_t *hash) {
  // ".qf-" 16 hex "-" 8 hex ".aside".
  if (name.size() != 35 || name.compare(0, 4, ".qf-") != 0 || !HexRun(name, 4, 16) ||
      name[20] != '-' || !HexRun(name, 21, 8) || name.compare(29, 6, ".aside") != 0)
    return false;
  *hash = std::stoull(name.substr(4, 16), nullptr, 16);
  return true;
}

std::string OwnNameRefusal(const std::string &name) {
  uint32_t hash = 0;
  bool hasHash = false;
  uint64_t longHash = 0;
  // Either our temporary form or our aside form is refused, both with the same text.
  if (!IsTemporaryName(name, &hash, &hasHash) && !IsAsideName(name, &longHash)) return "";
  return OwnFormText(name);
}

std::string OwnFormText(const std::string &name) {
  return "the name \"" + name + "\" has the form of this program's upload temporaries, " +
         "which listings leave out";
}

}  // namespace ftp
