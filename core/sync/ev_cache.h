#pragma once
// The in-memory pipe of one file copy: the source plug-in's Read writes into it
// (IFetchCallback::OnData on the download thread), the target plug-in's Upload
// reads from it (ICacheIO::Read on the worker thread). At most 16 MiB plus one
// block are buffered. A large block from the source plug-in is lent, not
// copied: the reader copies it straight into its own buffer and the writer
// waits until all of it is taken, so each byte is copied once between the two
// plug-ins' buffers. A waiting side wakes as soon as data or room arrives,
// and looks at the transfer handles at least every 10 ms, so a cancellation
// is seen within that time even when nobody wakes it. A source that reads a
// local file may lend the file itself (ILocalFilePipe): a target that writes
// a local file then has the kernel copy the range, and any other target reads
// it in blocks as before.
//
// The file's last byte reaches the reader only once the writer has closed
// with the whole file (CloseWriter): a target never completes a copy the
// source may yet prove cut or longer than listed. That byte is always kept
// in the pipe's own memory, never lent, so a lending writer is released
// before it.
#include <event2/buffer.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>

#include "contract/host_services.h"

class EvCache final : public ICacheIO,
                      public IFetchCallback,
                      public ILocalFilePipe,
                      public IWholeFileSink {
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
  // which must equal the bytes already handed out; the last byte of the file
  // only after CloseWriter with the whole file. 0 with count > 0, or count 0
  // once all `size` bytes were delivered; 8 when cancelled, out of order, or
  // when the writer has ended without delivering the whole file.
  int Read(_CACHE_READ *request) override;
  // Writer (the download's thread): appends the whole block, waiting while
  // 16 MiB or more are buffered. 0 and count = capacity; 9 when cancelled, when
  // the reader has ended, or when the block would carry the stream past `size`
  // (the stream then can no longer end whole).
  int Write(_CACHE_READ *chunk) override;
  // Writer entry of the source plug-in: Write of one chunk, except that a
  // chunk of kLendAtLeast bytes or more is lent and the call returns once the
  // reader has taken all of it (or the copy has failed: then the stream is
  // broken and every later Read fails). *written (when given) = bytes taken,
  // 0 after a failure. Always returns 0.
  int OnData(uint64_t offset, const void *data, uint32_t len, uint32_t *written) override;
  // Writer entry of a source reading a local file: a range below kLendAtLeast
  // is read into the buffer at once; a longer one is lent and the call returns
  // once the reader has taken all of it (or the copy has failed).
  int OnFile(uint64_t offset, int fd, uint64_t len) override;
  // Reader entry of a target writing a local file: buffered bytes are written
  // with pwritev, a lent file range is copied by copy_file_range (pread and
  // pwrite where the file systems cannot).
  int ReadToFile(uint64_t offset, int fd, uint64_t max, uint64_t *count) override;

  // Writer entry of a whole-file read: the source's word on the file's
  // length. One other than `size` breaks the stream: the reader fails at once.
  void OnFileLength(uint64_t length) override;

  // The download has returned: nothing more will be written. The file is
  // whole when all `size` bytes arrived, none was offered past them and the
  // source told no other length; only then does the reader get the last
  // byte, else it fails. Any thread.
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
  // The writer has closed with the whole file. Any thread.
  bool Whole() const;
  // What CloseWriter would find now: all `size` bytes arrived, none past
  // them, no other length told and nothing broken. Any thread.
  bool Complete() const;
  // A block was offered past `size`. Any thread.
  bool Overflowed() const;
  // The source told a length other than `size`: true and *length. Any thread.
  bool OtherLength(uint64_t *length) const;

 private:
  bool CancelledLocked() const;
  // A field's value read under the lock.
  template <typename T>
  T Locked(const T &field) const {
    std::lock_guard<std::mutex> lock(lock_);
    return field;
  }
  // Write's work; lend: add `data` by reference and wait until it is read.
  int Append(const void *data, uint64_t offset, uint32_t len, bool lend);
  // Writer: waits for room, then checks that [offset, offset + len) comes
  // next in the stream: 0, or 9 when it may not be added.
  int WaitForRoom(std::unique_lock<std::mutex> &lock, uint64_t offset, uint64_t len);
  // Writer, after lending: waits until the reader has taken the stream up
  // to `until` (the end of the lent bytes). On a cancellation or a closed
  // reader the lent bytes are withdrawn and the stream is broken. 0, or why
  // the bytes were not taken.
  int WaitUntilTaken(std::unique_lock<std::mutex> &lock, uint64_t until);
  // Writer: [offset, offset + len) of fd into the buffer's own memory; the
  // lock is held. 0, or 8 with the stream broken (errno kept), or 9.
  int BufferFileRange(std::unique_lock<std::mutex> &lock, int fd, uint64_t offset, uint64_t len);
  // Writer: lets go of the lock (when still held) and wakes the reader;
  // result, with errno as it was.
  int Released(std::unique_lock<std::mutex> &lock, int result);
  // Reader: the bytes it may take now: those buffered or lent, less the
  // file's last byte until the writer has closed with the whole file.
  uint64_t TakeableLocked() const;
  bool CompleteLocked() const;
  // Reader: waits until bytes are next; false when the stream cannot go on.
  bool WaitForBytes(std::unique_lock<std::mutex> &lock);
  // Reader, nothing buffered: up to want bytes of the lent file into buffer
  // (not yet taken: TookLent); the count, or -1 after a failure (the stream
  // is broken, errno kept).
  int64_t ReadLent(void *buffer, uint64_t want);
  // Reader: the next buffered bytes (up to want) written into fd at their
  // stream offset; the count, or -1 with errno.
  int64_t WriteBuffered(int fd, uint64_t want);
  // Reader, nothing buffered: up to want bytes of the lent file copied into
  // fd at their stream offset; the count, or -1 with *result 8 (the lent
  // file failed: the stream is broken) or 9 (fd failed: nothing taken),
  // errno kept.
  int64_t CopyLent(int fd, uint64_t want, int *result);
  // Takes n bytes of the lent file as delivered.
  void TookLent(uint64_t n);
  // The source file failed to give its bytes: the stream breaks.
  void LentFailed(int error);

  const uint64_t size_;
  std::unique_ptr<evbuffer, void (*)(evbuffer *)> buffer_;
  uint64_t offset_ = 0;    // bytes handed to the reader
  uint64_t received_ = 0;  // bytes accepted from the writer
  uint64_t peak_ = 0;
  bool writerClosed_ = false;
  bool whole_ = false;  // the writer closed with the whole file
  bool readerClosed_ = false;
  bool overflow_ = false;   // a block was offered past size_
  bool toldOther_ = false;  // the source told a length other than size_
  uint64_t toldLength_ = 0;
  bool broken_ = false;  // a lent block was withdrawn before it was read
  // A lent file range: it follows the buffered bytes in the stream, and its
  // file offsets are the stream's. lentFd_ is -1 when nothing is lent.
  int lentFd_ = -1;
  uint64_t lentLeft_ = 0;
  int sourceError_ = 0;       // errno of the lent file's failure (0: ended early)
  bool sourceFailed_ = false;  // the lent file could not be read
  std::unique_ptr<char[]> scratch_;  // copies where copy_file_range cannot
  mutable std::mutex lock_;
  std::condition_variable changed_;
  std::deque<std::shared_ptr<_FS_HANDLE>> handles_;
};
