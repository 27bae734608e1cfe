#pragma once
// Names of the temporary files an upload stores before renaming them over
// the target: ".qf-<8 hex: hash of the target's name>-<16 hex: random>.part",
// so a leftover of an upload that ended with the server gone can be told
// apart and found by the next upload of that file. Older versions wrote
// ".qf-<16 hex>.part", without the target's hash.
#include <cstdint>
#include <string>

namespace ftp {

// The hash of a target's name (the server's bytes) that temporary names carry.
uint32_t TargetNameHash(const std::string &name);

// A fresh temporary name for an upload to `targetName`.
std::string TemporaryName(const std::string &targetName);

// True for a temporary name of either form; *hash and *hasHash tell the
// target's hash when the name carries one.
bool IsTemporaryName(const std::string &name, uint32_t *hash, bool *hasHash);

}  // namespace ftp
