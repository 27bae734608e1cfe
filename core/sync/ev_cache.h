#pragma once
// The in-memory pipe of one file copy: the source plug-in's Read writes into it
// (IFetchCallback::OnData on the download thread), the target plug-in's Upload
// reads from it (ICacheIO::Read on the worker thread). At most 16 MiB plus one
// block are buffered. A large block from the source plug-in is lent, not
// copied: the reader copies it straight into its own buffer and the writer
// waits until all of it is taken, so each byte is copied once between the two
// plug-ins' buffers. A waiting side wakes as soon as data or room arrives,
// and looks at the transfer handles at least every 10 ms, so a cancellation
// is seen within that time even when nobody wakes it.
#include <event2/buffer.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>

#include "contract/host_services.h"

class EvCache final : public ICacheIO, public IFetchCallback {
 public:
  static constexpr uint64_t kMaxBuffered = 16u * 1024u * 1024u;
  static constexpr std::chrono::milliseconds kMaxWait{10};
  // OnData lends blocks of at least this size; smaller ones (a network
  // source's pieces) are copied, so such a source may run ahead of the reader.
  static constexpr uint32_t kLendAtLeast = 64u * 1024u;

  // size: the number of bytes the pipe carries in all (the source file's size).
  explicit EvCache(uint64_t size);
  ~EvCache();
  EvCache(const EvCache &) = delete;
  EvCache &operator=(const EvCache &) = delete;

  // A handle whose cancellation (state 4) ends every wait. Only before the copy starts.
  void AddHandle(std::shared_ptr<_FS_HANDLE> handle);

  // Reader (the upload's thread): up to capacity bytes from request->offset,
  // which must equal the bytes already handed out. 0 with count > 0, or count 0
  // once all `size` bytes were delivered; 8 when cancelled, out of order, or
  // when the writer has ended before delivering everything.
  int Read(_CACHE_READ *request) override;
  // Writer (the download's thread): appends the whole block, waiting while
  // 16 MiB or more are buffered. 0 and count = capacity; 9 when cancelled, when
  // the reader has ended, or when the block would carry the stream past `size`.
  int Write(_CACHE_READ *chunk) override;
  // Writer entry of the source plug-in: Write of one chunk, except that a
  // chunk of kLendAtLeast bytes or more is lent and the call returns once the
  // reader has taken all of it (or the copy has failed: then the stream is
  // broken and every later Read fails). *written (when given) = bytes taken,
  // 0 after a failure. Always returns 0.
  int OnData(uint64_t offset, const void *data, uint32_t len, uint32_t *written) override;

  // The download has returned: nothing more will be written. Any thread.
  void CloseWriter();
  // The upload has returned: nothing more will be read. Any thread.
  void CloseReader();
  // Wakes both sides at once, e.g. after a handle was cancelled. Any thread.
  void Wake();

  uint64_t Size() const { return size_; }
  // Bytes handed to the reader so far. Any thread.
  uint64_t Delivered() const;
  // Bytes accepted from the writer so far. Any thread.
  uint64_t Received() const;
  // The most bytes ever buffered at once (for tests and tuning). Any thread.
  uint64_t PeakBuffered() const;

 private:
  bool CancelledLocked() const;
  // Write's work; lend: add `data` by reference and wait until it is read.
  int Append(const void *data, uint64_t offset, uint32_t len, bool lend);

  const uint64_t size_;
  std::unique_ptr<evbuffer, void (*)(evbuffer *)> buffer_;
  uint64_t offset_ = 0;    // bytes handed to the reader
  uint64_t received_ = 0;  // bytes accepted from the writer
  uint64_t peak_ = 0;
  bool writerClosed_ = false;
  bool readerClosed_ = false;
  bool broken_ = false;  // a lent block was withdrawn before it was read
  mutable std::mutex lock_;
  std::condition_variable changed_;
  std::deque<std::shared_ptr<_FS_HANDLE>> handles_;
};
