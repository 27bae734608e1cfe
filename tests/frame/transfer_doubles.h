#pragma once
// A chunk-recording sink and a faulty source for the transfer callback tests
// (handles and progress logs are the conformance kit's).
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "contract/host_services.h"
#include "tests/kit/conformance/contract_doubles.h"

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
