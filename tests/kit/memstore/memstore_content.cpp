/*
 * Holds a file's bytes either in one shared buffer, so copies of a Content share it, or as a seed
 * that GeneratedByte expands on each CopyOut, so generated files cost no memory.
 */
#include "tests/kit/memstore/memstore_content.h"

#include <cstring>

#include "tests/kit/memstore/memstore_keys.h"

namespace memstore {

Content Content::FromBytes(std::string bytes) {
  Content c;
  c.size_ = bytes.size();
  c.bytes_ = std::make_shared<const std::string>(std::move(bytes));
  return c;
}

Content Content::Generated(uint64_t size, uint64_t seed) {
  Content c;
  c.size_ = size;
  c.seed_ = seed;
  return c;
}

void Content::CopyOut(uint64_t offset, uint32_t n, char *out) const {
  if (bytes_) {
    memcpy(out, bytes_->data() + offset, n);
    return;
  }
  for (uint32_t i = 0; i < n; ++i) out[i] = static_cast<char>(GeneratedByte(seed_, offset + i));
}

}  // namespace memstore
