// The copy pipe on its own: order, bounds, waking and cancellation.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <future>
#include <string>
#include <unistd.h>
#include <random>
#include <thread>
#include <vector>

#include "common/aerror.h"
#include "core/sync/ev_cache.h"
#include "tests/kit/temp_dir.h"

namespace {

using Clock = std::chrono::steady_clock;

// Long enough for any loaded machine: a side that exceeds it hangs. How soon a
// waiting side wakes is the benchmark's to measure, not a test's.
constexpr int64_t kHangMs = 30000;

int64_t MsSince(Clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count();
}

// FNV-1a over a byte stream, fed in pieces.
struct Checksum {
  uint64_t value = 1469598103934665603ull;
  void Add(const uint8_t *p, size_t n) {
    for (size_t i = 0; i < n; ++i) value = (value ^ p[i]) * 1099511628211ull;
  }
};

// Writes the next block of the stream (at the offset the pipe has received).
int WriteBlock(EvCache &pipe, const void *data, uint32_t len) {
  _CACHE_READ chunk;
  chunk.buffer = const_cast<void *>(data);
  chunk.offset = pipe.Received();
  chunk.capacity = len;
  return pipe.Write(&chunk);
}

struct ReadOutcome {
  int result;
  uint32_t count;
};

ReadOutcome ReadBlock(EvCache &pipe, uint64_t offset, void *buf, uint32_t capacity) {
  _CACHE_READ req;
  req.buffer = buf;
  req.offset = offset;
  req.capacity = capacity;
  req.count = 12345;
  const int r = pipe.Read(&req);
  return {r, req.count};
}

std::shared_ptr<_FS_HANDLE> Handle(int32_t state) {
  auto h = std::make_shared<_FS_HANDLE>();
  h->state = state;
  return h;
}

}  // namespace

// Both writer entries: Write copies each block; OnData lends the large ones,
// and the writer refills its one buffer as soon as a call returns, so a block
// still read from after the call would corrupt the stream.
TEST(EvCache, MovesHundredMebibytesInOrderWithinTheBound) {
  for (const bool onData : {false, true}) {
    SCOPED_TRACE(onData ? "OnData" : "Write");
    constexpr uint64_t kSize = 100ull * 1024 * 1024;
    constexpr uint32_t kMaxBlock = 1024 * 1024;
    EvCache pipe(kSize);
    pipe.AddHandle(Handle(FS_STATE_DOWNLOAD));
    pipe.AddHandle(Handle(FS_STATE_UPLOAD));

    Checksum written;
    std::thread writer([&] {
      std::mt19937_64 rng(7);
      std::vector<uint8_t> block(kMaxBlock);
      uint64_t done = 0;
      while (done < kSize) {
        // Half the blocks below the lending size, half above.
        uint32_t n = rng() % 2 ? static_cast<uint32_t>(rng() % EvCache::kLendAtLeast) + 1
                               : static_cast<uint32_t>(rng() % kMaxBlock) + 1;
        n = static_cast<uint32_t>(std::min<uint64_t>(n, kSize - done));
        for (uint32_t i = 0; i < n; i += 8) {
          const uint64_t v = rng();
          std::memcpy(block.data() + i, &v, std::min<uint32_t>(8, n - i));
        }
        written.Add(block.data(), n);
        if (onData) {
          uint32_t taken = 0;
          ASSERT_EQ(pipe.OnData(done, block.data(), n, &taken), SUCCESS);
          ASSERT_EQ(taken, n);
        } else {
          ASSERT_EQ(WriteBlock(pipe, block.data(), n), SUCCESS);
        }
        std::memset(block.data(), 0xee, n);  // the buffer is the writer's again
        done += n;
      }
      pipe.CloseWriter();
    });

    Checksum read;
    std::mt19937 rng(11);
    std::vector<uint8_t> buf(2 * kMaxBlock);
    uint64_t offset = 0;
    for (;;) {
      const uint32_t cap = static_cast<uint32_t>(rng() % buf.size()) + 1;
      const ReadOutcome r = ReadBlock(pipe, offset, buf.data(), cap);
      ASSERT_EQ(r.result, SUCCESS);
      if (r.count == 0) break;
      ASSERT_LE(r.count, cap);
      read.Add(buf.data(), r.count);
      offset += r.count;
    }
    writer.join();
    EXPECT_EQ(offset, kSize);
    EXPECT_EQ(read.value, written.value);
    EXPECT_LE(pipe.PeakBuffered(), EvCache::kMaxBuffered + kMaxBlock);
    // After the end every read keeps answering "no more bytes".
    EXPECT_EQ(ReadBlock(pipe, offset, buf.data(), 10).count, 0u);
  }
}

// A lent block is withdrawn when the copy ends before the reader took it all:
// the writer gets its buffer back (freed here, so a later read of it would be
// a use after free), and the reader fails instead of getting a stream with a
// hole in it.
TEST(EvCache, LentBlockIsWithdrawnWhenTheCopyEnds) {
  for (const bool cancel : {true, false}) {
    SCOPED_TRACE(cancel ? "cancelled" : "reader ended");
    const uint32_t len = EvCache::kLendAtLeast * 2;
    EvCache pipe(len * 2ull);
    auto down = Handle(FS_STATE_DOWNLOAD);
    pipe.AddHandle(down);
    auto lent = std::async(std::launch::async, [&] {
      std::vector<char> block(len, 'l');
      uint32_t taken = 99;
      pipe.OnData(0, block.data(), len, &taken);
      return taken;
    });
    // The reader takes part of the block; the writer keeps waiting.
    char part[16];
    ASSERT_EQ(ReadBlock(pipe, 0, part, sizeof part).count, sizeof part);
    EXPECT_EQ(std::string(part, 4), "llll");
    EXPECT_EQ(lent.wait_for(std::chrono::milliseconds(30)), std::future_status::timeout);
    if (cancel) {
      down->Cancel();
    } else {
      pipe.CloseReader();
    }
    EXPECT_EQ(lent.get(), 0u);
    if (cancel) {
      std::vector<char> rest(len);
      EXPECT_EQ(ReadBlock(pipe, sizeof part, rest.data(), len).result, FILE_READ_FAILED);
    }
    uint32_t taken = 99;
    pipe.OnData(len, "x", 1, &taken);
    EXPECT_EQ(taken, 0u);
  }
}

TEST(EvCache, ReaderGetsWhatIsBufferedAndMustCallAgain) {
  EvCache pipe(20);
  const char data[] = "0123456789";
  ASSERT_EQ(WriteBlock(pipe, data, 10), SUCCESS);
  char buf[100];
  ReadOutcome r = ReadBlock(pipe, 0, buf, sizeof buf);
  EXPECT_EQ(r.result, SUCCESS);
  EXPECT_EQ(r.count, 10u);
  EXPECT_EQ(std::string(buf, 10), "0123456789");
  ASSERT_EQ(WriteBlock(pipe, data, 10), SUCCESS);
  r = ReadBlock(pipe, 10, buf, 4);
  EXPECT_EQ(r.count, 4u);
  EXPECT_EQ(pipe.Delivered(), 14u);
}

TEST(EvCache, OutOfOrderReadFailsAtOnceEvenWithDataBuffered) {
  EvCache pipe(100);
  const char data[10] = {};
  ASSERT_EQ(WriteBlock(pipe, data, 10), SUCCESS);
  char buf[10];
  for (uint64_t wrong : {uint64_t{5}, uint64_t{11}, uint64_t{99}}) {
    const auto t = Clock::now();
    EXPECT_EQ(ReadBlock(pipe, wrong, buf, 10).result, FILE_READ_FAILED) << wrong;
    EXPECT_LT(MsSince(t), kHangMs);
  }
  EXPECT_EQ(ReadBlock(pipe, 0, buf, 10).count, 10u);  // the stream is untouched
}

TEST(EvCache, ZeroByteFileEndsAtOnce) {
  EvCache pipe(0);
  char buf[4];
  const auto t = Clock::now();
  for (int i = 0; i < 3; ++i) {
    const ReadOutcome r = ReadBlock(pipe, 0, buf, sizeof buf);
    EXPECT_EQ(r.result, SUCCESS);
    EXPECT_EQ(r.count, 0u);
  }
  EXPECT_LT(MsSince(t), kHangMs);
}

TEST(EvCache, WriterWaitsWhileFullAndWakesAsSoonAsTheReaderDrains) {
  const uint64_t size = EvCache::kMaxBuffered + 100;
  EvCache pipe(size);
  std::vector<char> big(EvCache::kMaxBuffered, 'x');
  ASSERT_EQ(WriteBlock(pipe, big.data(), static_cast<uint32_t>(big.size())), SUCCESS);
  auto second = std::async(std::launch::async, [&] { return WriteBlock(pipe, "tail", 4); });
  EXPECT_EQ(second.wait_for(std::chrono::milliseconds(60)), std::future_status::timeout);
  char one;
  ASSERT_EQ(ReadBlock(pipe, 0, &one, 1).count, 1u);
  const auto t = Clock::now();
  EXPECT_EQ(second.get(), SUCCESS);
  EXPECT_LT(MsSince(t), kHangMs);
}

TEST(EvCache, ReaderWakesAsSoonAsDataArrives) {
  EvCache pipe(4);
  auto reader = std::async(std::launch::async, [&] {
    char buf[4];
    const ReadOutcome r = ReadBlock(pipe, 0, buf, 4);
    return std::make_pair(r, Clock::now());
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  const auto written = Clock::now();
  ASSERT_EQ(WriteBlock(pipe, "abcd", 4), SUCCESS);
  const auto [r, woke] = reader.get();
  EXPECT_EQ(r.count, 3u) << "all but the file's last byte, which waits for the writer to close";
  EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(woke - written).count(), kHangMs);
}

// A handle set to 4 from another thread, without anyone waking the pipe,
// releases a waiting side.
TEST(EvCache, CancelledHandleReleasesBothWaitingSides) {
  struct Case {
    const char *name;
    bool fillFirst;   // writer case: the pipe is full
    int handleIndex;  // which handle is cancelled
  };
  for (const Case c : {Case{"reader, download cancelled", false, 0},
                       Case{"reader, upload cancelled", false, 1},
                       Case{"writer, download cancelled", true, 0},
                       Case{"writer, upload cancelled", true, 1}}) {
    SCOPED_TRACE(c.name);
    EvCache pipe(EvCache::kMaxBuffered * 2);
    auto down = Handle(FS_STATE_DOWNLOAD), up = Handle(FS_STATE_UPLOAD);
    pipe.AddHandle(down);
    pipe.AddHandle(up);
    std::vector<char> big(EvCache::kMaxBuffered, 'y');
    if (c.fillFirst) {
      ASSERT_EQ(WriteBlock(pipe, big.data(), static_cast<uint32_t>(big.size())), SUCCESS);
    }
    auto waiter = std::async(std::launch::async, [&] {
      char buf[8];
      if (c.fillFirst) return WriteBlock(pipe, "more", 4);
      return ReadBlock(pipe, 0, buf, sizeof buf).result;
    });
    EXPECT_EQ(waiter.wait_for(std::chrono::milliseconds(40)), std::future_status::timeout);
    const auto t = Clock::now();
    (c.handleIndex == 0 ? down : up)->Cancel();
    EXPECT_EQ(waiter.get(), c.fillFirst ? FILE_WRITE_FAILED : FILE_READ_FAILED);
    EXPECT_LT(MsSince(t), kHangMs);
    // Later calls fail at once too.
    uint32_t written = 99;
    EXPECT_EQ(pipe.OnData(0, "z", 1, &written), SUCCESS);
    EXPECT_EQ(written, 0u);
  }
}

TEST(EvCache, StateAboveThreeButNotFourDoesNotStopThePipe) {
  EvCache pipe(4);
  auto h = Handle(5);
  pipe.AddHandle(h);
  EXPECT_EQ(WriteBlock(pipe, "abcd", 4), SUCCESS);
}

TEST(EvCache, ShortDownloadFailsTheReaderInsteadOfHanging) {
  EvCache pipe(100);
  auto reader = std::async(std::launch::async, [&] {
    char buf[100];
    uint64_t offset = 0;
    for (;;) {
      const ReadOutcome r = ReadBlock(pipe, offset, buf, sizeof buf);
      if (r.result != SUCCESS || r.count == 0) return std::make_pair(r.result, offset);
      offset += r.count;
    }
  });
  ASSERT_EQ(WriteBlock(pipe, "0123456789", 10), SUCCESS);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  const auto t = Clock::now();
  pipe.CloseWriter();
  const auto [result, got] = reader.get();
  EXPECT_EQ(result, FILE_READ_FAILED);
  EXPECT_EQ(got, 10u);  // the buffered bytes were still handed out first
  EXPECT_LT(MsSince(t), kHangMs);
}

TEST(EvCache, EndedReaderReleasesAWriterWaitingOnAFullPipe) {
  EvCache pipe(EvCache::kMaxBuffered * 2);
  std::vector<char> big(EvCache::kMaxBuffered, 'q');
  ASSERT_EQ(WriteBlock(pipe, big.data(), static_cast<uint32_t>(big.size())), SUCCESS);
  auto writer = std::async(std::launch::async, [&] { return WriteBlock(pipe, "x", 1); });
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  const auto t = Clock::now();
  pipe.CloseReader();
  EXPECT_EQ(writer.get(), FILE_WRITE_FAILED);
  EXPECT_LT(MsSince(t), kHangMs);
}

TEST(EvCache, RefusesBytesBeyondTheFileSize) {
  EvCache pipe(6);
  EXPECT_EQ(WriteBlock(pipe, "abcd", 4), SUCCESS);
  EXPECT_EQ(WriteBlock(pipe, "efg", 3), FILE_WRITE_FAILED);
  EXPECT_EQ(WriteBlock(pipe, "ef", 2), SUCCESS);
  EXPECT_EQ(pipe.Received(), 6u);
}

TEST(EvCache, BlocksOutOfStreamOrderAreRefused) {
  EvCache pipe(6);
  uint32_t written = 99;
  EXPECT_EQ(pipe.OnData(2, "cd", 2, &written), SUCCESS);
  EXPECT_EQ(written, 0u) << "a gap";
  EXPECT_EQ(pipe.OnData(0, "ab", 2, &written), SUCCESS);
  EXPECT_EQ(written, 2u);
  EXPECT_EQ(pipe.OnData(0, "ab", 2, &written), SUCCESS);
  EXPECT_EQ(written, 0u) << "a repeat";
  EXPECT_EQ(pipe.Received(), 2u);
  char buf[8];
  EXPECT_EQ(ReadBlock(pipe, 0, buf, sizeof buf).count, 2u);
  pipe.CloseWriter();
  EXPECT_EQ(ReadBlock(pipe, 2, buf, sizeof buf).result, FILE_READ_FAILED) << "the copy ends short";
}

TEST(EvCache, NullRequestsFail) {
  EvCache pipe(4);
  EXPECT_EQ(pipe.Read(nullptr), FILE_READ_FAILED);
  EXPECT_EQ(pipe.Write(nullptr), FILE_WRITE_FAILED);
  EXPECT_EQ(WriteBlock(pipe, nullptr, 4), FILE_WRITE_FAILED);
  EXPECT_EQ(pipe.OnData(0, "ab", 2, nullptr), SUCCESS);  // a null `written` is allowed
  EXPECT_EQ(pipe.Received(), 2u);
}

// The file's last byte reaches the reader only once the writer has closed
// with the whole file, however it came (copied, lent from memory, lent from
// a file); a lending writer is released before it, so it can close.
TEST(EvCache, TheLastByteWaitsUntilTheWriterClosesWhole) {
  const uint32_t big = EvCache::kLendAtLeast + 5;
  const std::string bytes = std::string(big - 1, 'b') + "!";
  TempDir dir;
  const std::string path = dir / "from.bin";
  { std::ofstream(path, std::ios::binary) << bytes; }
  struct Case {
    const char *name;
    uint32_t size;
    int (*write)(EvCache &, const std::string &, int fd);
  } cases[] = {
      {"Write", 10, [](EvCache &p, const std::string &b, int) { return WriteBlock(p, b.data(), 10); }},
      {"OnData copied", 10,
       [](EvCache &p, const std::string &b, int) -> int {
         uint32_t taken = 0;
         p.OnData(0, b.data(), 10, &taken);
         return taken == 10 ? SUCCESS : FILE_WRITE_FAILED;
       }},
      {"OnData lent", big,
       [](EvCache &p, const std::string &b, int) -> int {
         uint32_t taken = 0;
         p.OnData(0, b.data(), static_cast<uint32_t>(b.size()), &taken);
         return taken == b.size() ? SUCCESS : FILE_WRITE_FAILED;
       }},
      {"OnFile lent", big, [](EvCache &p, const std::string &b, int fd) { return p.OnFile(0, fd, b.size()); }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    const std::string data = c.size == 10 ? std::string("0123456789") : bytes;
    EvCache pipe(c.size);
    auto writer = std::async(std::launch::async, [&] { return c.write(pipe, data, fd); });
    std::string got(c.size, '\0');
    uint64_t offset = 0;
    while (offset + 1 < c.size) {
      const ReadOutcome r = ReadBlock(pipe, offset, &got[offset], c.size);
      ASSERT_EQ(r.result, SUCCESS);
      offset += r.count;
    }
    EXPECT_EQ(offset, c.size - 1u) << "all but the last byte";
    ASSERT_EQ(writer.wait_for(std::chrono::milliseconds(kHangMs)), std::future_status::ready);
    EXPECT_EQ(writer.get(), SUCCESS) << "the writer is released before its last byte is read";
    auto last = std::async(std::launch::async, [&] { return ReadBlock(pipe, offset, &got[offset], 10); });
    EXPECT_EQ(last.wait_for(std::chrono::milliseconds(40)), std::future_status::timeout);
    pipe.CloseWriter();
    const ReadOutcome r = last.get();
    EXPECT_EQ(r.result, SUCCESS);
    EXPECT_EQ(r.count, 1u);
    EXPECT_EQ(got, data);
    EXPECT_TRUE(pipe.Whole());
    EXPECT_EQ(ReadBlock(pipe, c.size, &got[0], 10).count, 0u) << "then the end";
    close(fd);
  }
}

// A stream that cannot end whole fails the reader at its last byte at the
// latest: a block offered past the size (the source holds more than the
// file as listed), or a length the source tells other than the size (at
// once, even with bytes buffered). The length the pipe carries told again
// changes nothing.
TEST(EvCache, AStreamThatCannotEndWholeNeverGivesItsLastByte) {
  {
    SCOPED_TRACE("more than the size offered");
    EvCache pipe(6);
    EXPECT_EQ(WriteBlock(pipe, "abcdef", 6), SUCCESS);
    EXPECT_EQ(WriteBlock(pipe, "gh", 2), FILE_WRITE_FAILED);
    pipe.CloseWriter();
    char buf[8];
    EXPECT_EQ(ReadBlock(pipe, 0, buf, sizeof buf).count, 5u);
    EXPECT_EQ(ReadBlock(pipe, 5, buf, sizeof buf).result, FILE_READ_FAILED);
    EXPECT_FALSE(pipe.Whole());
    EXPECT_TRUE(pipe.Overflowed());
  }
  {
    SCOPED_TRACE("another length told");
    EvCache pipe(6);
    EXPECT_EQ(WriteBlock(pipe, "abc", 3), SUCCESS);
    pipe.OnFileLength(6);
    uint64_t length = 0;
    EXPECT_FALSE(pipe.OtherLength(&length));
    pipe.OnFileLength(12);
    EXPECT_TRUE(pipe.OtherLength(&length));
    EXPECT_EQ(length, 12u);
    char buf[8];
    EXPECT_EQ(ReadBlock(pipe, 0, buf, sizeof buf).result, FILE_READ_FAILED);
    EXPECT_EQ(WriteBlock(pipe, "def", 3), FILE_WRITE_FAILED);
    pipe.CloseWriter();
    EXPECT_FALSE(pipe.Whole());
  }
}
