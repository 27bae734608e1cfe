#pragma once
// What tells a file the server made for a write of ours from another
// client's file of the same size: its bytes. The bytes an upload sends are
// digested as they go (DigestedSource), and a file on the server is read
// back and digested alike (Protocol::DigestOf); equal digests of equal
// sizes are taken for the same bytes.
#include <cstdint>
#include <string>
#include <vector>

#include "contract/host_services.h"

namespace ftp {

// A 64-bit digest of a byte stream (FNV-1a), fed in order, with the digest
// of its start at every kMarkBytes, so that a stream read against it can
// tell it differs at the first such mark that does not agree.
class BytesDigest {
 public:
  static constexpr uint64_t kMarkBytes = 64 << 10;
  void Add(const void *data, size_t size);
  uint64_t Value() const { return value_; }
  uint64_t Size() const { return size_; }
  void Clear() { *this = BytesDigest(); }
  bool operator==(const BytesDigest &other) const {
    return value_ == other.value_ && size_ == other.size_;
  }
  // Whether the bytes digested so far may still be the start of the
  // stream `whole` digested: no longer, and every mark so far agrees.
  bool MayBeStartOf(const BytesDigest &whole) const;

 private:
  uint64_t value_ = 1469598103934665603ull;
  uint64_t size_ = 0;
  std::vector<uint64_t> marks_;  // the digest at each kMarkBytes
};

// An upload's source whose bytes are digested in the order they are sent
// (a read again from an offset already digested adds nothing).
class DigestedSource final : public ICacheIO {
 public:
  explicit DigestedSource(ICacheIO *source) : source_(source) {}
  int Read(_CACHE_READ *request) override;
  int Write(_CACHE_READ *chunk) override { return source_->Write(chunk); }
  const BytesDigest &Digest() const { return digest_; }

 private:
  ICacheIO *source_;
  BytesDigest digest_;
};

}  // namespace ftp
