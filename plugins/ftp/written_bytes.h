#pragma once
// What tells a file the server made for a write of ours from another
// client's file of the same size: its bytes. The bytes an upload sends are
// digested as they go (DigestedSource), and a file on the server is read
// back and digested alike (Protocol::DigestOf); equal digests of equal
// sizes are taken for the same bytes.
#include <cstdint>
#include <string>

#include "contract/host_services.h"

namespace ftp {

// A 64-bit digest of a byte stream (FNV-1a), fed in order.
class BytesDigest {
 public:
  void Add(const void *data, size_t size);
  uint64_t Value() const { return value_; }
  uint64_t Size() const { return size_; }
  void Clear() { *this = BytesDigest(); }
  bool operator==(const BytesDigest &other) const {
    return value_ == other.value_ && size_ == other.size_;
  }

 private:
  uint64_t value_ = 1469598103934665603ull;
  uint64_t size_ = 0;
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
