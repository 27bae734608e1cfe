#include "core/sync/ev_cache.h"

#include <algorithm>

#include "common/aerror.h"

EvCache::EvCache(uint64_t size) : size_(size), buffer_(evbuffer_new(), &evbuffer_free) {
  if (!buffer_) throw FAILED;
}

EvCache::~EvCache() = default;

void EvCache::AddHandle(std::shared_ptr<_FS_HANDLE> handle) {
  if (handle) handles_.push_back(std::move(handle));
}

// The pipe stops only on an explicit cancellation (state 4); states above 3
// stop the plug-ins themselves.
bool EvCache::CancelledLocked() const {
  for (const auto &h : handles_)
    if (h->state.load(std::memory_order_acquire) == FS_STATE_CANCEL) return true;
  return false;
}

int EvCache::Read(_CACHE_READ *request) {
  try {
    if (!request) return FILE_READ_FAILED;
    std::unique_lock<std::mutex> lock(lock_);
    if (offset_ == size_) {
      request->count = 0;
      return SUCCESS;
    }
    // Blocks come in stream order, without gaps or repeats.
    if (request->offset != offset_) return FILE_READ_FAILED;
    for (;;) {
      if (CancelledLocked() || broken_) return FILE_READ_FAILED;
      if (evbuffer_get_length(buffer_.get()) > 0) break;
      // The download ended before the whole file arrived: a short copy fails.
      if (writerClosed_) return FILE_READ_FAILED;
      changed_.wait_for(lock, kMaxWait);
    }
    if (!request->buffer) return FILE_READ_FAILED;
    const uint64_t want = std::min<uint64_t>(request->capacity, size_ - offset_);
    const int n = evbuffer_remove(buffer_.get(), request->buffer, static_cast<size_t>(want));
    if (n <= 0) return FILE_READ_FAILED;
    offset_ += static_cast<uint64_t>(n);
    request->count = static_cast<uint32_t>(n);
    lock.unlock();
    changed_.notify_all();
    return SUCCESS;
  } catch (...) {
    return FILE_READ_FAILED;
  }
}

int EvCache::Write(_CACHE_READ *chunk) {
  try {
    if (!chunk) return FILE_WRITE_FAILED;
    chunk->count = 0;
    const int result = Append(chunk->buffer, chunk->offset, chunk->capacity, false);
    if (result == SUCCESS) chunk->count = chunk->capacity;
    return result;
  } catch (...) {
    return FILE_WRITE_FAILED;
  }
}

int EvCache::Append(const void *data, uint64_t offset, uint32_t len, bool lend) {
  std::unique_lock<std::mutex> lock(lock_);
  for (;;) {
    if (CancelledLocked() || readerClosed_ || broken_) return FILE_WRITE_FAILED;
    if (evbuffer_get_length(buffer_.get()) < kMaxBuffered) break;
    changed_.wait_for(lock, kMaxWait);
  }
  // More bytes than the file has would be dropped silently by the reader.
  if (len > size_ - received_) return FILE_WRITE_FAILED;
  // A block out of stream order (a gap or a repeat after a plug-in's own
  // retry) would corrupt the copy: refuse it, so the copy ends short and fails.
  if (offset != received_) return FILE_WRITE_FAILED;
  if (len == 0) return SUCCESS;
  if (!data) return FILE_WRITE_FAILED;
  const int added = lend ? evbuffer_add_reference(buffer_.get(), data, len, nullptr, nullptr)
                         : evbuffer_add(buffer_.get(), data, len);
  if (added != 0) return FILE_WRITE_FAILED;
  received_ += len;
  peak_ = std::max<uint64_t>(peak_, evbuffer_get_length(buffer_.get()));
  if (lend) {
    // The block is the caller's only until this call returns: wait until the
    // reader has copied all of it out.
    changed_.notify_all();
    while (offset_ < received_) {
      if (CancelledLocked() || readerClosed_) {
        // Nothing of the buffer may point at the block any more; the bytes
        // buffered before it go too, and the reader fails instead of waiting.
        evbuffer_drain(buffer_.get(), evbuffer_get_length(buffer_.get()));
        broken_ = true;
        lock.unlock();
        changed_.notify_all();
        return FILE_WRITE_FAILED;
      }
      changed_.wait_for(lock, kMaxWait);
    }
  }
  lock.unlock();
  changed_.notify_all();
  return SUCCESS;
}

int EvCache::OnData(uint64_t offset, const void *data, uint32_t len, uint32_t *written) {
  try {
    const int result = Append(data, offset, len, len >= kLendAtLeast);
    if (written) *written = result == SUCCESS ? len : 0;
  } catch (...) {
    if (written) *written = 0;
  }
  return SUCCESS;
}

void EvCache::CloseWriter() {
  {
    std::lock_guard<std::mutex> lock(lock_);
    writerClosed_ = true;
  }
  changed_.notify_all();
}

void EvCache::CloseReader() {
  {
    std::lock_guard<std::mutex> lock(lock_);
    readerClosed_ = true;
  }
  changed_.notify_all();
}

void EvCache::Wake() {
  { std::lock_guard<std::mutex> lock(lock_); }
  changed_.notify_all();
}

uint64_t EvCache::Delivered() const {
  std::lock_guard<std::mutex> lock(lock_);
  return offset_;
}

uint64_t EvCache::Received() const {
  std::lock_guard<std::mutex> lock(lock_);
  return received_;
}

uint64_t EvCache::PeakBuffered() const {
  std::lock_guard<std::mutex> lock(lock_);
  return peak_;
}
