/*
 * Builds two SHA-256 digests of a listing, one with the entries' times and one without, by sorting
 * the entries and writing each into a byte string with every text led by its length, so neither
 * listing order nor where one name ends and the next begins can make two different listings write
 * the same bytes.
 */
#include "core/engine/listing_digest.h"

#include <QCryptographicHash>
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <tuple>
#include <vector>

namespace {

// Eight raw bytes in the host's byte order, with no conversion to text.
void AppendNumber(std::string *out, uint64_t value) {
  char bytes[sizeof value];
  std::memcpy(bytes, &value, sizeof value);
  out->append(bytes, sizeof bytes);
}

// Each text is led by its length, so no two listings write the same bytes.
void AppendText(std::string *out, const std::string &text) {
  AppendNumber(out, text.size());
  out->append(text);
}

void Hash(const std::string &text, std::array<unsigned char, 32> *into) {
  const QByteArray hash =
      QCryptographicHash::hash(QByteArray::fromRawData(text.data(), static_cast<int>(text.size())),
                               QCryptographicHash::Sha256);
  std::memcpy(into->data(), hash.constData(), std::min(into->size(), static_cast<size_t>(hash.size())));
}

}  // namespace

ListingDigest DigestOf(const std::deque<_FS_FILE_V2> &entries) {
  std::vector<const _FS_FILE_V2 *> sorted;
  sorted.reserve(entries.size());
  size_t length = 0;
  for (const _FS_FILE_V2 &entry : entries) {
    sorted.push_back(&entry);
    // Per entry, the two texts plus four numbers: two text lengths, attr and size. The extra
    // uint64_t reserved below holds the entry count.
    length += entry.filename.size() + entry.modtime.size() + 4 * sizeof(uint64_t);
  }
  // The same entries in any order are the same listing.
  std::sort(sorted.begin(), sorted.end(), [](const _FS_FILE_V2 *a, const _FS_FILE_V2 *b) {
    // Times in the sort key put entries that differ only in time in a fixed order; the shape
    // string leaves the times out, so its bytes do not depend on that order.
    return std::tie(a->filename, a->attr, a->size, a->modtime) <
           std::tie(b->filename, b->attr, b->size, b->modtime);
  });
  std::string shown, shape;
  shown.reserve(length + sizeof(uint64_t));
  shape.reserve(length + sizeof(uint64_t));
  AppendNumber(&shown, sorted.size());
  AppendNumber(&shape, sorted.size());
  for (const _FS_FILE_V2 *entry : sorted) {
    for (std::string *out : {&shown, &shape}) {
      AppendText(out, entry->filename);
      AppendNumber(out, entry->attr);
      AppendNumber(out, static_cast<uint64_t>(entry->size));
    }
    AppendText(&shown, entry->modtime);
  }
  ListingDigest digest;
  Hash(shown, &digest.bytes);
  Hash(shape, &digest.shape);
  digest.known = true;
  return digest;
}
