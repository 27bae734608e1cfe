#pragma once
// What a folder's listing shows, kept as one digest: each entry's name,
// kind, size and modification time, whatever order the storage lists them
// in. Two listings of one folder digest alike. A storage that shows a link
// to a folder as the folder it leads to, and gives no path or id that tells
// the two apart, shows through the link exactly what the folder shows: the
// walk tells a folder it reaches again by this digest.
#include <array>
#include <deque>

#include "contract/fs_records.h"

struct ListingDigest {
  std::array<unsigned char, 32> bytes{};
  // The same without the entries' times: what a listing shows of a folder
  // whatever moment it was read at (a cache may show older times).
  std::array<unsigned char, 32> shape{};
  bool known = false;  // false: the folder was never listed whole

  // Equal only when both are known and alike.
  bool Matches(const ListingDigest &other) const { return known && other.known && bytes == other.bytes; }
  // Both known, alike but for their entries' times.
  bool SameShape(const ListingDigest &other) const { return known && other.known && shape == other.shape; }
};

// The digest of a whole listing's entries.
ListingDigest DigestOf(const std::deque<_FS_FILE_V2> &entries);
