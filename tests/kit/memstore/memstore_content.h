#pragma once
// The bytes of one stored file: either kept in memory or generated on demand
// from a seed (so tests can hold large files without the memory).
#include <cstdint>
#include <memory>
#include <string>

namespace memstore {

class Content {
 public:
  Content() = default;
  static Content FromBytes(std::string bytes);
  static Content Generated(uint64_t size, uint64_t seed);

  uint64_t size() const { return size_; }
  // Copies n bytes from offset into out; the caller keeps offset + n <= size().
  void CopyOut(uint64_t offset, uint32_t n, char *out) const;

 private:
  uint64_t size_ = 0;
  std::shared_ptr<const std::string> bytes_;  // null for generated content
  uint64_t seed_ = 0;
};

}  // namespace memstore
