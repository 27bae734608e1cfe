/*
 * Keeps a running FNV-1a digest of a byte stream and records the digest at each kMarkBytes
 * boundary. DigestedSource wraps an upload source and feeds that digest with each successful read
 * that continues exactly where the digest ends.
 */
#include "plugins/ftp/written_bytes.h"

#include <algorithm>

namespace ftp {

void BytesDigest::Add(const void *data, size_t size) {
  const unsigned char *bytes = static_cast<const unsigned char *>(data);
  uint64_t value = value_;
  while (size > 0) {
    // Up to the next mark at most.
    const uint64_t toMark = kMarkBytes - size_ % kMarkBytes;
    // With kMarkBytes 65536 and size_ 65000, adding 1000 bytes runs twice: a part of 536 that ends
    // on the mark, then a part of 464.
    const size_t part = static_cast<size_t>(std::min<uint64_t>(toMark, size));
    for (size_t i = 0; i < part; ++i) {
      value ^= bytes[i];
      value *= 1099511628211ull;
    }
    bytes += part;
    size -= part;
    size_ += part;
    if (size_ % kMarkBytes == 0) marks_.push_back(value);
  }
  value_ = value;
}

bool BytesDigest::MayBeStartOf(const BytesDigest &whole) const {
  if (size_ > whole.size_ || marks_.size() > whole.marks_.size()) return false;
  return marks_.empty() || marks_.back() == whole.marks_[marks_.size() - 1];
}

int DigestedSource::Read(_CACHE_READ *request) {
  const int result = source_->Read(request);
  // Only a successful read that starts at the digest's current size is added, so a re-read or a
  // gap leaves the digest unchanged.
  if (result == 0 && request->count > 0 && request->offset == digest_.Size())
    digest_.Add(request->buffer, request->count);
  return result;
}

}  // namespace ftp
