// The copy pipe's file side: a source that lends ranges of a local file and a
// target that has them written into its own file, each mixed with the byte
// side of the other end, on real files.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <future>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "common/aerror.h"
#include "core/sync/ev_cache.h"
#include "tests/kit/temp_dir.h"

namespace {

// Long enough for any loaded machine: a side that exceeds it hangs.
constexpr auto kHang = std::chrono::seconds(30);

std::string Bytes(size_t n, unsigned seed) {
  std::string s(n, '\0');
  uint32_t v = seed * 2654435761u + 1;
  for (size_t i = 0; i < n; ++i) {
    v = v * 1103515245u + 12345u;
    s[i] = static_cast<char>(v >> 16);
  }
  return s;
}

std::string Contents(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream all;
  all << in.rdbuf();
  return all.str();
}

struct Fd {
  int fd;
  explicit Fd(int f) : fd(f) {}
  ~Fd() {
    if (fd >= 0) close(fd);
  }
};

std::shared_ptr<_FS_HANDLE> Handle(int32_t state) {
  auto h = std::make_shared<_FS_HANDLE>();
  h->state = state;
  return h;
}

// How the source hands its bytes and how the target takes them.
struct Way {
  const char *name;
  uint64_t range;     // OnFile ranges of this size; 0: OnData blocks only
  uint64_t bytesFirst;  // this many bytes go through OnData before the ranges
  bool toFile;        // target takes with ReadToFile, else with Read
  uint32_t take;      // the target's buffer or max per call
};

}  // namespace

// Every mix of the two sides carries the file whole and in order: small ranges
// read into the buffer, large ones lent, bytes buffered ahead of a lent range,
// and a lent range taken in pieces smaller than itself.
TEST(FilePipe, EverySideCarriesTheFileWhole) {
  const uint64_t kLarge = 3 * EvCache::kLendAtLeast + 17;
  const Way ways[] = {
      {"lent ranges to file", 1024 * 1024, 0, true, 1 << 20},
      {"lent ranges to bytes", 1024 * 1024, 0, false, 100000},
      {"small ranges to file", 1000, 0, true, 1 << 20},
      {"small ranges to bytes", 1000, 0, false, 4096},
      {"bytes then a lent range to file", kLarge, 5000, true, 70000},
      {"bytes to file", 0, 0, true, 65536},
  };
  for (const uint64_t size : {uint64_t{1}, uint64_t{4096}, kLarge, uint64_t{5 * 1024 * 1024 + 3}}) {
    for (const Way &way : ways) {
      SCOPED_TRACE(std::string(way.name) + ", size " + std::to_string(size));
      TempDir dir;
      const std::string bytes = Bytes(size, static_cast<unsigned>(size));
      std::ofstream(dir / "from.bin", std::ios::binary) << bytes;
      Fd from(open((dir / "from.bin").c_str(), O_RDONLY | O_CLOEXEC));
      Fd to(open((dir / "to.bin").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
      ASSERT_GE(from.fd, 0);
      ASSERT_GE(to.fd, 0);
      EvCache pipe(size);
      pipe.AddHandle(Handle(FS_STATE_DOWNLOAD));
      auto writer = std::async(std::launch::async, [&]() -> int {
        uint64_t done = 0;
        const uint64_t first = way.range == 0 ? size : std::min(way.bytesFirst, size);
        while (done < first) {
          const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(first - done, 40000));
          uint32_t taken = 0;
          pipe.OnData(done, bytes.data() + done, n, &taken);
          if (taken != n) return FILE_WRITE_FAILED;
          done += n;
        }
        while (done < size) {
          const uint64_t n = std::min(way.range, size - done);
          const int rc = pipe.OnFile(done, from.fd, n);
          if (rc != SUCCESS) return rc;
          done += n;
        }
        pipe.CloseWriter();
        return SUCCESS;
      });
      std::string got;
      std::vector<char> buffer(way.take);
      uint64_t offset = 0;
      for (;;) {
        uint64_t count = 0;
        if (way.toFile) {
          ASSERT_EQ(pipe.ReadToFile(offset, to.fd, way.take, &count), SUCCESS);
        } else {
          _CACHE_READ request;
          request.buffer = buffer.data();
          request.offset = offset;
          request.capacity = way.take;
          request.count = 0;
          ASSERT_EQ(pipe.Read(&request), SUCCESS);
          count = request.count;
          got.append(buffer.data(), count);
        }
        if (count == 0) break;
        ASSERT_LE(count, way.take);
        offset += count;
      }
      ASSERT_EQ(writer.wait_for(kHang), std::future_status::ready);
      EXPECT_EQ(writer.get(), SUCCESS);
      EXPECT_EQ(offset, size);
      EXPECT_EQ(pipe.Delivered(), size);
      if (way.toFile) got = Contents(dir / "to.bin");
      EXPECT_TRUE(got == bytes) << "the copy differs from the source";
    }
  }
}

// A file that ends before the range it lent fails both sides at once (the
// bytes it did have are no copy), whichever way the target takes them.
TEST(FilePipe, AFileShorterThanItsRangeFailsBothSides) {
  for (const bool toFile : {true, false}) {
    for (const uint64_t range : {uint64_t{1000}, uint64_t{4 * EvCache::kLendAtLeast}}) {
      SCOPED_TRACE(std::string(toFile ? "to file" : "to bytes") + ", range " + std::to_string(range));
      TempDir dir;
      std::ofstream(dir / "from.bin", std::ios::binary) << Bytes(range / 2, 3);
      Fd from(open((dir / "from.bin").c_str(), O_RDONLY | O_CLOEXEC));
      Fd to(open((dir / "to.bin").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
      EvCache pipe(range);
      auto writer = std::async(std::launch::async, [&] {
        errno = 12345;
        const int rc = pipe.OnFile(0, from.fd, range);
        return std::make_pair(rc, errno);
      });
      int result = SUCCESS;
      uint64_t offset = 0;
      std::vector<char> buffer(range);
      while (result == SUCCESS && offset < range) {
        uint64_t count = 0;
        if (toFile) {
          result = pipe.ReadToFile(offset, to.fd, range, &count);
        } else {
          _CACHE_READ request;
          request.buffer = buffer.data();
          request.offset = offset;
          request.capacity = static_cast<uint32_t>(range);
          request.count = 0;
          result = pipe.Read(&request);
          count = request.count;
        }
        if (result == SUCCESS && count == 0) break;
        offset += count;
      }
      EXPECT_EQ(result, FILE_READ_FAILED);
      ASSERT_EQ(writer.wait_for(kHang), std::future_status::ready);
      const auto [rc, error] = writer.get();
      EXPECT_EQ(rc, FILE_READ_FAILED);
      EXPECT_EQ(error, 0) << "an early end, not an error of the file";
      EXPECT_LT(pipe.Delivered(), range);
    }
  }
}

// A lent range still being taken when the copy is cancelled or the target
// gives up: the source gets its file back (it closes it next) and the target
// fails instead of reading a file that is no longer lent.
TEST(FilePipe, LentRangeIsWithdrawnWhenTheCopyEnds) {
  for (const bool cancel : {true, false}) {
    SCOPED_TRACE(cancel ? "cancelled" : "reader ended");
    const uint64_t range = 4 * EvCache::kLendAtLeast;
    TempDir dir;
    std::ofstream(dir / "from.bin", std::ios::binary) << Bytes(range, 5);
    Fd from(open((dir / "from.bin").c_str(), O_RDONLY | O_CLOEXEC));
    Fd to(open((dir / "to.bin").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
    EvCache pipe(range);
    auto down = Handle(FS_STATE_DOWNLOAD);
    pipe.AddHandle(down);
    auto writer = std::async(std::launch::async, [&] { return pipe.OnFile(0, from.fd, range); });
    uint64_t count = 0;
    ASSERT_EQ(pipe.ReadToFile(0, to.fd, 1000, &count), SUCCESS);
    EXPECT_EQ(count, 1000u);
    EXPECT_EQ(writer.wait_for(std::chrono::milliseconds(30)), std::future_status::timeout);
    if (cancel)
      down->Cancel();
    else
      pipe.CloseReader();
    ASSERT_EQ(writer.wait_for(kHang), std::future_status::ready);
    EXPECT_EQ(writer.get(), FILE_WRITE_FAILED);
    EXPECT_EQ(pipe.ReadToFile(1000, to.fd, range, &count), FILE_READ_FAILED);
    EXPECT_EQ(count, 0u);
  }
}

// A target file that cannot be written fails the target's call with the
// reason and takes nothing from the lent range: the source waits for the
// host's cancellation instead of failing first (the report names the upload).
TEST(FilePipe, ATargetThatCannotWriteTakesNothing) {
  for (const uint64_t size : {uint64_t{1000}, uint64_t{4 * EvCache::kLendAtLeast}}) {
    SCOPED_TRACE(size);
    TempDir dir;
    std::ofstream(dir / "from.bin", std::ios::binary) << Bytes(size, 9);
    std::ofstream(dir / "to.bin", std::ios::binary) << "";
    Fd from(open((dir / "from.bin").c_str(), O_RDONLY | O_CLOEXEC));
    Fd readOnly(open((dir / "to.bin").c_str(), O_RDONLY | O_CLOEXEC));
    EvCache pipe(size);
    auto down = Handle(FS_STATE_DOWNLOAD);
    pipe.AddHandle(down);
    auto writer = std::async(std::launch::async, [&] { return pipe.OnFile(0, from.fd, size); });
    uint64_t count = 99;
    errno = 0;
    EXPECT_EQ(pipe.ReadToFile(0, readOnly.fd, size, &count), FILE_WRITE_FAILED);
    EXPECT_EQ(errno, EBADF);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(pipe.Delivered(), 0u);
    if (size >= EvCache::kLendAtLeast) {
      EXPECT_EQ(writer.wait_for(std::chrono::milliseconds(30)), std::future_status::timeout);
    }
    down->Cancel();
    ASSERT_EQ(writer.wait_for(kHang), std::future_status::ready);
    EXPECT_EQ(writer.get(), size >= EvCache::kLendAtLeast ? FILE_WRITE_FAILED : SUCCESS);
  }
}
