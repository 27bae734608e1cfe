#pragma once
// Sinks, sources and handles for the transfer callback tests.
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/contract/host_services.h"

// Records each chunk handed on: (offset, length) and the bytes in order.
class ChunkSink final : public IFetchCallback {
 public:
  int OnData(uint64_t offset, const void *data, uint32_t len, uint32_t *) override {
    chunks.emplace_back(offset, len);
    bytes.append(static_cast<const char *>(data), len);
    return 0;
  }
  std::vector<std::pair<uint64_t, uint32_t>> chunks;
  std::string bytes;
};

// Serves a text; can fail, stop early or overrun at one request.
class ScriptedSource final : public ICacheIO {
 public:
  enum class Fault { None, Error, EndEarly, Overrun };
  explicit ScriptedSource(std::string data, Fault fault = Fault::None, int at = 0)
      : data_(std::move(data)), fault_(fault), at_(at) {}
  int Read(_CACHE_READ *request) override {
    const int call = calls++;
    if (request->offset != taken_) outOfOrder = true;
    request->count = 0;
    if (fault_ != Fault::None && call == at_) {
      if (fault_ == Fault::Error) return 8;
      if (fault_ == Fault::EndEarly) return 0;
      request->count = request->capacity + 1;  // claims more than the buffer holds
      return 0;
    }
    const size_t n = std::min<size_t>(request->capacity, data_.size() - taken_);
    memcpy(request->buffer, data_.data() + taken_, n);
    taken_ += n;
    request->count = static_cast<uint32_t>(n);
    return 0;
  }
  int Write(_CACHE_READ *) override { return 6; }
  int calls = 0;
  bool outOfOrder = false;  // a request did not ask at the bytes already taken

 private:
  std::string data_;
  Fault fault_;
  int at_;
  size_t taken_ = 0;
};

struct ProgressCalls {
  std::vector<std::pair<uint64_t, uint64_t>> calls;  // (total, done)
  static int Record(uint64_t total, uint64_t done, double, void *user) {
    static_cast<ProgressCalls *>(user)->calls.emplace_back(total, done);
    return 0;
  }
};

inline std::shared_ptr<_FS_HANDLE> TransferHandle(int32_t state, ProgressCalls *progress = nullptr) {
  auto handle = std::make_shared<_FS_HANDLE>();
  handle->state = state;
  if (progress) {
    handle->progress = &ProgressCalls::Record;
    handle->user = progress;
  }
  return handle;
}

// Bytes that differ at every offset within a few bytes.
inline std::string FileBytes(size_t size) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131 + i / 251) & 0xFF);
  return bytes;
}
