#include "plugins/ftp/written_bytes.h"

namespace ftp {

void BytesDigest::Add(const void *data, size_t size) {
  const unsigned char *bytes = static_cast<const unsigned char *>(data);
  uint64_t value = value_;
  for (size_t i = 0; i < size; ++i) {
    value ^= bytes[i];
    value *= 1099511628211ull;
  }
  value_ = value;
  size_ += size;
}

int DigestedSource::Read(_CACHE_READ *request) {
  const int result = source_->Read(request);
  if (result == 0 && request->count > 0 && request->offset == digest_.Size())
    digest_.Add(request->buffer, request->count);
  return result;
}

}  // namespace ftp
