#pragma once
// Names of the temporary files an upload stores before renaming them over
// the target: ".qf-<8 hex: hash of the target's name>-<16 hex: random>.part",
// so a leftover of an upload that ended with the server gone can be told
// apart. Only this full form is ours: a name of any other shape (also the
// ".qf-<16 hex>.part" that older versions wrote, which a user's file may
// share) is an ordinary file.
#include <cstdint>
#include <string>

namespace ftp {

// The hash of a target's name (the server's bytes) that temporary names carry.
uint32_t TargetNameHash(const std::string &name);

// A fresh temporary name for an upload to `targetName`.
std::string TemporaryName(const std::string &targetName);

// True for a temporary name of the full form; *hash is the target's hash it
// carries (*hasHash is then true).
bool IsTemporaryName(const std::string &name, uint32_t *hash, bool *hasHash);

}  // namespace ftp
