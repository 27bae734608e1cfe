#pragma once
// Names of the files of our own that an upload writes beside its target:
// - the temporary it stores before renaming it over the target:
//   ".qf-<8 hex: hash of the target's name>-<16 hex: random>.part", so a
//   leftover of an upload that ended with the server gone can be told apart;
// - the old file moved aside while a replace puts the new one in place (on
//   servers that do not rename over a file):
//   ".qf-<16 hex: long hash of the target's name>-<8 hex: random>.aside".
//   It is the user's data: it goes only once a file stands under the name
//   it was moved from, whatever its age.
// Only these full forms are ours: a name of any other shape (also the
// ".qf-<16 hex>.part" that older versions wrote, which a user's file may
// share) is an ordinary file. Pure; safe from any thread.
#include <cstdint>
#include <string>
#include <vector>

namespace ftp {

// The hash of a target's name (the server's bytes) that temporary names carry.
uint32_t TargetNameHash(const std::string &name);

// A fresh temporary name for an upload to `targetName`.
std::string TemporaryName(const std::string &targetName);

// The one name of the empty file of ours that reads the server's clock in a
// folder (a temporary's full form): the same in every run, so a later
// reading writes over one that stayed rather than beside it.
std::string ClockFileName();

// True for a temporary name of the full form; *hash is the target's hash it
// carries (*hasHash is then true).
bool IsTemporaryName(const std::string &name, uint32_t *hash, bool *hasHash);
// A name of the full temporary form ".qf-<8 hex>-<16 hex>.part". Only these
// are ours: hidden from listings and removed when stale; a name that merely
// resembles them is an ordinary file.
bool IsUploadTemporary(const std::string &name);

// The long hash of a target's name that aside names carry: one that another
// name of the folder shares is not to be expected.
uint64_t AsideNameHash(const std::string &name);

// A fresh name for the old file of `targetName` while it stands aside.
std::string AsideName(const std::string &targetName);

// True for an aside name of the full form; *hash is the target's long hash.
bool IsAsideName(const std::string &name, uint64_t *hash);

// A fresh name for a folder of ours that shows how the server stores a new
// name of some shape: `before`, "qf-name-probe-<16 hex: random>", `after`.
// It stands only while it is looked at.
std::string NameProbeName(const std::string &before, const std::string &after);
// The random middle of such a name, which the server's form of it still
// holds.
std::string NameProbeMark(const std::string &probeName);
// True for a name of such a folder in any form a server stores it in: the
// core "qf-name-probe-<16 hex>" after blanks or "_" and before blanks, "_"
// or DEL. Such folders are ours: hidden from the host's listings and
// removed when stale; a file of that name is the user's.
bool IsNameProbeForm(const std::string &name);
// The names a probe made as `probeName` may stand under: as sent, and with
// "_" for the blanks and control characters at its ends.
std::vector<std::string> NameProbeForms(const std::string &probeName);
// Why a folder of the user's cannot be made under `name` ("" when it can):
// one of the probes' forms is left out of listings and removed when stale.
std::string ProbeNameRefusal(const std::string &name);

// Why a file of the user's cannot be uploaded under `name` ("" when it
// can): a name of one of our forms is left out of listings and removed by
// the clean-up, so the copy would seem missing and then be lost.
std::string OwnNameRefusal(const std::string &name);

// The reason given for a name that has the form of our temporaries.
std::string OwnFormText(const std::string &name);

}  // namespace ftp
