#pragma once
// The history keeps the notes of leftovers by folder: a target folder by its
// path below the target's root ("/", "/a/b"), a source folder by the same
// path under a key of its own, which no target path can be.
#include <string>

inline constexpr char kSourceNotesPrefix[] = "source:";

// The history's key of the notes of the source folder at `path`.
inline std::string SourceNotesKey(const std::string &path) { return kSourceNotesPrefix + path; }

// Whether a key of the history's leftover folders is a source folder's.
inline bool IsSourceNotesKey(const std::string &key) {
  return key.compare(0, sizeof kSourceNotesPrefix - 1, kSourceNotesPrefix) == 0;
}
