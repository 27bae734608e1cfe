#include "core/sync/ev_cache.h"

#include <algorithm>
#include <cerrno>
#include <sys/uio.h>
#include <unistd.h>

#include "common/aerror.h"

namespace {

// Bytes copied through user memory at a time where copy_file_range cannot.
constexpr uint64_t kScratchSize = 512u * 1024u;
constexpr int kMaxVectors = 16;

// copy_file_range refuses this pair of files (other file systems, an old
// kernel, special files): the bytes go through a buffer instead.
bool CannotCopyInKernel(int error) {
  return error == EXDEV || error == EINVAL || error == ENOSYS || error == EOPNOTSUPP ||
         error == EBADF;
}

}  // namespace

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
    if (!WaitForBytes(lock)) return FILE_READ_FAILED;
    if (!request->buffer) return FILE_READ_FAILED;
    const uint64_t want = std::min<uint64_t>(request->capacity, TakeableLocked());
    int64_t n;
    if (evbuffer_get_length(buffer_.get()) > 0) {
      n = evbuffer_remove(buffer_.get(), request->buffer, static_cast<size_t>(want));
    } else {
      n = ReadLent(request->buffer, want);
      if (n > 0) TookLent(static_cast<uint64_t>(n));
    }
    if (n > 0) {
      offset_ += static_cast<uint64_t>(n);
      request->count = static_cast<uint32_t>(n);
    }
    lock.unlock();
    changed_.notify_all();
    return n > 0 ? SUCCESS : FILE_READ_FAILED;
  } catch (...) {
    return FILE_READ_FAILED;
  }
}

int EvCache::ReadToFile(uint64_t offset, int fd, uint64_t max, uint64_t *count) {
  try {
    if (!count) return FILE_READ_FAILED;
    *count = 0;
    std::unique_lock<std::mutex> lock(lock_);
    if (offset_ == size_) return SUCCESS;
    if (offset != offset_ || max == 0) return FILE_READ_FAILED;
    if (!WaitForBytes(lock)) return FILE_READ_FAILED;
    const uint64_t want = std::min<uint64_t>(max, TakeableLocked());
    int result = SUCCESS;
    int64_t n;
    if (evbuffer_get_length(buffer_.get()) > 0) {
      n = WriteBuffered(fd, want);
      if (n < 0) result = FILE_WRITE_FAILED;
    } else {
      n = CopyLent(fd, want, &result);
    }
    const int error = errno;
    if (n > 0) {
      offset_ += static_cast<uint64_t>(n);
      *count = static_cast<uint64_t>(n);
    }
    lock.unlock();
    changed_.notify_all();
    errno = error;
    return result;
  } catch (...) {
    return FILE_READ_FAILED;
  }
}

uint64_t EvCache::TakeableLocked() const {
  uint64_t ready = evbuffer_get_length(buffer_.get()) + lentLeft_;
  if (ready > 0 && !whole_ && offset_ + ready == size_) --ready;  // the last byte waits
  return ready;
}

bool EvCache::WaitForBytes(std::unique_lock<std::mutex> &lock) {
  for (;;) {
    if (CancelledLocked() || broken_) return false;
    if (TakeableLocked() > 0) return true;
    // The download ended without the whole file (short, longer than listed,
    // or failed): the copy fails, its last byte never delivered.
    if (writerClosed_) return false;
    changed_.wait_for(lock, kMaxWait);
  }
}

void EvCache::TookLent(uint64_t n) {
  lentLeft_ -= n;
  if (lentLeft_ == 0) lentFd_ = -1;
}

void EvCache::LentFailed(int error) {
  sourceFailed_ = true;
  sourceError_ = error;
  broken_ = true;
  lentFd_ = -1;
  lentLeft_ = 0;
}

int64_t EvCache::ReadLent(void *buffer, uint64_t want) {
  const size_t chunk = static_cast<size_t>(std::min(want, lentLeft_));
  ssize_t got;
  do {
    got = pread(lentFd_, buffer, chunk, static_cast<off_t>(offset_));
  } while (got < 0 && errno == EINTR);
  if (got <= 0) {
    // An error, or the file ended before the range it lent.
    const int error = got < 0 ? errno : 0;
    LentFailed(error);
    errno = error;
    return -1;
  }
  return got;
}

int64_t EvCache::WriteBuffered(int fd, uint64_t want) {
  evbuffer_iovec pieces[kMaxVectors];
  int n = evbuffer_peek(buffer_.get(), static_cast<ssize_t>(want), nullptr, pieces, kMaxVectors);
  n = std::min(n, kMaxVectors);
  iovec vectors[kMaxVectors];
  uint64_t left = want;
  int used = 0;
  for (; used < n && left > 0; ++used) {
    const size_t len = static_cast<size_t>(std::min<uint64_t>(pieces[used].iov_len, left));
    vectors[used].iov_base = pieces[used].iov_base;
    vectors[used].iov_len = len;
    left -= len;
  }
  ssize_t done;
  do {
    done = pwritev(fd, vectors, used, static_cast<off_t>(offset_));
  } while (done < 0 && errno == EINTR);
  if (done <= 0) {
    if (done == 0) errno = EIO;
    return -1;
  }
  evbuffer_drain(buffer_.get(), static_cast<size_t>(done));
  return done;
}

int64_t EvCache::CopyLent(int fd, uint64_t want, int *result) {
  const uint64_t chunk = std::min(want, lentLeft_);
  loff_t in = static_cast<loff_t>(offset_);
  loff_t out = static_cast<loff_t>(offset_);
  ssize_t done;
  do {
    done = copy_file_range(lentFd_, &in, fd, &out, static_cast<size_t>(chunk), 0);
  } while (done < 0 && errno == EINTR);
  if (done > 0) {
    TookLent(static_cast<uint64_t>(done));
    return done;
  }
  // 0 is an early end, or a file system that copies nothing in the kernel:
  // the buffer below tells which.
  if (done < 0 && !CannotCopyInKernel(errno)) {
    *result = FILE_WRITE_FAILED;
    return -1;
  }
  if (!scratch_) scratch_.reset(new char[kScratchSize]);
  const int64_t got = ReadLent(scratch_.get(), std::min(chunk, kScratchSize));
  if (got < 0) {
    *result = FILE_READ_FAILED;
    return -1;
  }
  const char *data = scratch_.get();
  uint64_t left = static_cast<uint64_t>(got);
  uint64_t at = offset_;
  while (left > 0) {
    const ssize_t put = pwrite(fd, data, static_cast<size_t>(left), static_cast<off_t>(at));
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) {
      // Nothing is taken from the lent file: the host ends the copy.
      if (put == 0) errno = EIO;
      *result = FILE_WRITE_FAILED;
      return -1;
    }
    data += put;
    left -= static_cast<uint64_t>(put);
    at += static_cast<uint64_t>(put);
  }
  TookLent(static_cast<uint64_t>(got));
  return got;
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

int EvCache::WaitForRoom(std::unique_lock<std::mutex> &lock, uint64_t offset, uint64_t len) {
  for (;;) {
    if (CancelledLocked() || readerClosed_ || broken_) return FILE_WRITE_FAILED;
    if (evbuffer_get_length(buffer_.get()) < kMaxBuffered) break;
    changed_.wait_for(lock, kMaxWait);
  }
  // A block out of stream order (a gap or a repeat after a plug-in's own
  // retry) would corrupt the copy: refuse it, so the copy ends short and fails.
  if (offset != received_) return FILE_WRITE_FAILED;
  // More bytes than the file has: the source holds another file than the one
  // listed, so the copy can no longer end whole.
  if (len > size_ - received_) {
    overflow_ = true;
    return FILE_WRITE_FAILED;
  }
  return SUCCESS;
}

int EvCache::WaitUntilTaken(std::unique_lock<std::mutex> &lock, uint64_t until) {
  changed_.notify_all();
  while (offset_ < until) {
    if (sourceFailed_) {
      errno = sourceError_;
      return FILE_READ_FAILED;
    }
    if (CancelledLocked() || readerClosed_ || broken_) {
      // Nothing of the buffer may point at the lent bytes any more; the bytes
      // buffered before them go too, and the reader fails instead of waiting.
      evbuffer_drain(buffer_.get(), evbuffer_get_length(buffer_.get()));
      lentFd_ = -1;
      lentLeft_ = 0;
      broken_ = true;
      lock.unlock();
      changed_.notify_all();
      return FILE_WRITE_FAILED;
    }
    changed_.wait_for(lock, kMaxWait);
  }
  return SUCCESS;
}

int EvCache::Append(const void *data, uint64_t offset, uint32_t len, bool lend) {
  std::unique_lock<std::mutex> lock(lock_);
  if (WaitForRoom(lock, offset, len) != SUCCESS) return FILE_WRITE_FAILED;
  if (len == 0) return SUCCESS;
  if (!data) return FILE_WRITE_FAILED;
  // The file's last byte is copied, never lent: the reader gets it only once
  // the writer has closed, which it could not while it waited for the byte.
  const uint32_t lent = !lend ? 0 : received_ + len == size_ ? len - 1 : len;
  if (lent > 0 && evbuffer_add_reference(buffer_.get(), data, lent, nullptr, nullptr) != 0)
    return FILE_WRITE_FAILED;
  if (lent < len && evbuffer_add(buffer_.get(), static_cast<const char *>(data) + lent, len - lent) != 0) {
    if (lent > 0) {
      // Nothing of the buffer may point at the caller's block once it returns.
      evbuffer_drain(buffer_.get(), evbuffer_get_length(buffer_.get()));
      broken_ = true;
    }
    return FILE_WRITE_FAILED;
  }
  received_ += len;
  peak_ = std::max<uint64_t>(peak_, evbuffer_get_length(buffer_.get()));
  // A lent block is the caller's only until this call returns: wait until the
  // reader has copied all of it out.
  if (lent > 0 && WaitUntilTaken(lock, received_ - (len - lent)) != SUCCESS) return FILE_WRITE_FAILED;
  if (lock.owns_lock()) lock.unlock();
  changed_.notify_all();
  return SUCCESS;
}

int EvCache::Released(std::unique_lock<std::mutex> &lock, int result) {
  const int error = errno;
  if (lock.owns_lock()) lock.unlock();
  changed_.notify_all();
  errno = error;
  return result;
}

int EvCache::OnFile(uint64_t offset, int fd, uint64_t len) {
  try {
    if (fd < 0) return FILE_READ_FAILED;
    std::unique_lock<std::mutex> lock(lock_);
    if (WaitForRoom(lock, offset, len) != SUCCESS) return FILE_WRITE_FAILED;
    if (len == 0) return SUCCESS;
    if (len >= kLendAtLeast) {
      // The file's last byte is read into the buffer once the rest is taken
      // (the reader gets it only after the writer has closed).
      const uint64_t lent = offset + len == size_ ? len - 1 : len;
      lentFd_ = fd;
      lentLeft_ = lent;
      received_ += lent;
      int result = WaitUntilTaken(lock, received_);
      if (result == SUCCESS && lent < len) result = BufferFileRange(lock, fd, offset + lent, len - lent);
      return Released(lock, result);
    }
    return Released(lock, BufferFileRange(lock, fd, offset, len));
  } catch (...) {
    return FILE_WRITE_FAILED;
  }
}

int EvCache::BufferFileRange(std::unique_lock<std::mutex> &lock, int fd, uint64_t offset, uint64_t len) {
  // A short range is read at once into the buffer's own space.
  evbuffer_iovec space;
  if (evbuffer_reserve_space(buffer_.get(), static_cast<ssize_t>(len), &space, 1) < 1)
    return FILE_WRITE_FAILED;
  uint64_t got = 0;
  while (got < len) {
    const ssize_t n = pread(fd, static_cast<char *>(space.iov_base) + got,
                            static_cast<size_t>(len - got), static_cast<off_t>(offset + got));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // The stream cannot go on: the reader fails at once too.
      const int error = n < 0 ? errno : 0;  // 0: the file ended early
      LentFailed(error);
      lock.unlock();
      changed_.notify_all();
      errno = error;
      return FILE_READ_FAILED;
    }
    got += static_cast<uint64_t>(n);
  }
  space.iov_len = static_cast<size_t>(len);
  if (evbuffer_commit_space(buffer_.get(), &space, 1) != 0) return FILE_WRITE_FAILED;
  received_ += len;
  peak_ = std::max<uint64_t>(peak_, evbuffer_get_length(buffer_.get()));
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

void EvCache::OnFileLength(uint64_t length) {
  try {
    {
      std::lock_guard<std::mutex> lock(lock_);
      toldLength_ = length;
      if (length == size_) return;
      toldOther_ = true;
      broken_ = true;
    }
    changed_.notify_all();
  } catch (...) {
  }
}

void EvCache::CloseWriter() {
  {
    std::lock_guard<std::mutex> lock(lock_);
    whole_ = CompleteLocked();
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

uint64_t EvCache::Delivered() const { return Locked(offset_); }

uint64_t EvCache::Received() const { return Locked(received_); }

uint64_t EvCache::PeakBuffered() const { return Locked(peak_); }

bool EvCache::Whole() const { return Locked(whole_); }

bool EvCache::CompleteLocked() const {
  return received_ == size_ && !overflow_ && !toldOther_ && !broken_;
}

bool EvCache::Complete() const {
  std::lock_guard<std::mutex> lock(lock_);
  return CompleteLocked();
}

bool EvCache::Overflowed() const { return Locked(overflow_); }

bool EvCache::OtherLength(uint64_t *length) const {
  std::lock_guard<std::mutex> lock(lock_);
  if (toldOther_ && length) *length = toldLength_;
  return toldOther_;
}
