// memstore's fault hooks, as the engine tests use them: each one fires as
// often as asked, exactly, then the store behaves again.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "tests/plugins_memstore/memstore_fixture.h"

using conformance::Extra;

namespace {
// 3 * 65536 - 7 = 196,601 bytes, which at a chunk size of 65536 is two full chunks and a third
// chunk of 65,529 bytes.
const std::string kThreeChunks = PatternBytes(3 * 65536 - 7, 21);
}

TEST_F(MemstoreTest, FailedAndRetriedUploadsTakeOneChunkAndStoreNothing) {
  struct Case {
    const char *label;
    // A pointer to a Control member lets one loop body arm either fault kind; the fault kind
    // decides the code, 1 for fail and 13 for retry.
    void (memstore::Control::*arm)(int);
    int rc;
  } cases[] = {{"fail", &memstore::Control::FailUploads, 1},
               {"retry", &memstore::Control::RetryUploads, 13}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.label);
    // Reset also zeroes the counters, which is why both cases can expect the same totals at the
    // end.
    control_.Reset();
    control_.ChunkSize(65536);
    (control_.*c.arm)(2);
    auto o = NewObject();
    for (int i = 0; i < 2; ++i) {
      BufferSource source(kThreeChunks);
      EXPECT_EQ(c.rc, Upload(o.get(), "/", "f.bin", source, kThreeChunks.size()));
      EXPECT_EQ(1, source.Calls()) << "the fault fires after the first chunk";
      EXPECT_FALSE(control_.Exists("/f.bin"));
    }
    // A one-chunk file is pulled whole and still not stored.
    control_.Set(c.label == std::string("fail") ? "fault_upload_fail" : "fault_upload_retry", "1");
    EXPECT_EQ(c.rc, Upload(o.get(), "/", "small", "tiny"));
    EXPECT_FALSE(control_.Exists("/small"));
    EXPECT_EQ(0, Upload(o.get(), "/", "f.bin", kThreeChunks));
    EXPECT_EQ(kThreeChunks, control_.Contents("/f.bin"));
    const auto s = control_.GetStats();
    // Four uploads in total: the two faulted ones, the small one and the final one, of which only
    // the final one succeeds.
    EXPECT_EQ(4u, s.uploads);
    EXPECT_EQ(1u, s.uploadsOk);
  }
}

TEST_F(MemstoreTest, FailedReadHandsTheFirstChunkOfALongFileAndNothingOfAShortOne) {
  control_.ChunkSize(65536);
  control_.AddFile("/long", kThreeChunks);
  control_.AddFile("/short", "short");
  control_.FailReads(2);
  auto o = NewObject();
  std::string bytes;
  // The failed read still delivers the first full chunk (65536 bytes) before returning 8, while
  // the five-byte file, smaller than one chunk, delivers nothing.
  EXPECT_EQ(8, Read(o.get(), "/long", 0, kThreeChunks.size(), &bytes));
  EXPECT_EQ(kThreeChunks.substr(0, 65536), bytes);
  EXPECT_EQ(8, Read(o.get(), "/short", 0, 5, &bytes));
  EXPECT_TRUE(bytes.empty());
  // Both faults are used up, so the third read returns every byte.
  EXPECT_EQ(0, Read(o.get(), "/long", 0, kThreeChunks.size(), &bytes));
  EXPECT_EQ(kThreeChunks, bytes);
  // Reads of length 0 neither fire nor use up a fault.
  control_.FailReads(1);
  // This zero-length read succeeds and leaves the armed fault in place for the five-byte read that
  // follows.
  EXPECT_EQ(0, Read(o.get(), "/short", 0, 0, &bytes));
  EXPECT_EQ(8, Read(o.get(), "/short", 0, 5, &bytes));
}

TEST_F(MemstoreTest, DelayPerChunkSlowsHostTransfersButNotTheControl) {
  control_.ChunkSize(65536);
  control_.AddFile("/slow", kThreeChunks);
  control_.DelayPerChunk(200);
  auto o = NewObject();
  std::string bytes;
  auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(0, Read(o.get(), "/slow", 0, kThreeChunks.size(), &bytes));
  // Three chunks at 200 ms each give at least 600 ms.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(600));

  start = std::chrono::steady_clock::now();
  EXPECT_EQ(kThreeChunks, control_.Contents("/slow"));
  // The control's own read of the same file skips the delay, so it stays well under two chunks'
  // worth of time.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(400));
}

TEST_F(MemstoreTest, SlowUploadIsCancelledFromAnotherThread) {
  control_.ChunkSize(65536);
  // Twenty chunks at 50 ms take at least a second, while the cancel arrives after about 100 ms, in
  // the middle of the transfer.
  control_.DelayPerChunk(50);
  auto o = NewObject();
  const std::string data = PatternBytes(20 * 65536, 3);
  BufferSource source(data);
  auto handle = MakeHandle(FS_STATE_UPLOAD);
  _FS_FILE_V2 record;
  record.size = static_cast<int64_t>(data.size());
  record.filename = "cancelled";
  std::thread canceller([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    handle->Cancel();
  });
  Extra x(o.get());
  // A cancelled upload returns 11, pulls fewer than all 20 chunks, and leaves no file behind.
  EXPECT_EQ(11, o->Upload("/", handle, &source, &record, 1, &x));
  canceller.join();
  EXPECT_LT(source.Calls(), 20);
  EXPECT_FALSE(control_.Exists("/cancelled"));
}

TEST_F(MemstoreTest, MissingModificationTime) {
  control_.AddFile("/a", "a", "2020-01-01T00:00:00.000Z");
  control_.AddFile("/b", "b", "2020-01-01T00:00:00.000Z");
  auto o = NewObject();
  auto modtimeOf = [&](const std::string &id) {
    _FS_FILE_V2 info;
    Extra x(o.get());
    EXPECT_EQ(0, o->GetFileInfo(id.c_str(), &info, &x));
    return info.modtime;
  };
  // DropModTime takes one id, "*" for every item, or "" to clear the fault again; only the times
  // the host sees are blanked.
  control_.DropModTime("/a");
  EXPECT_EQ("", modtimeOf("/a"));
  EXPECT_EQ("2020-01-01T00:00:00.000Z", modtimeOf("/b"));
  RecordingFileList list;
  Extra x(o.get());
  ASSERT_EQ(0, o->GetFileList("/", &list, &x));
  // The listing blanks the modification time too, not just GetFileInfo.
  EXPECT_EQ("", list.Find("a")->modtime);
  EXPECT_FALSE(list.Find("a")->crtime.empty()) << "only the modification time goes";
  control_.DropModTime("*");
  EXPECT_EQ("", modtimeOf("/b"));
  _FS_FILE_V2 truth;
  ASSERT_TRUE(control_.Info("/b", &truth));
  EXPECT_EQ("2020-01-01T00:00:00.000Z", truth.modtime) << "the control sees the real time";
  control_.DropModTime("");
  EXPECT_EQ("2020-01-01T00:00:00.000Z", modtimeOf("/a"));
}

TEST_F(MemstoreTest, ListingFailures) {
  control_.AddFile("/a/x", "x");
  control_.AddFolder("/b");
  auto o = NewObject();
  auto list = [&](const char *id, size_t *count = nullptr) {
    RecordingFileList l;
    Extra x(o.get());
    const int rc = o->GetFileList(id, &l, &x);
    if (count) *count = l.Count();
    return rc;
  };
  // Two listing faults fail the next two listings, whatever folder they are for.
  control_.FailListings(2);
  size_t n = 99;
  EXPECT_EQ(1, list("/", &n));
  // n starts at 99, so a 0 here shows that the failed listing added no entries.
  EXPECT_EQ(0u, n) << "a failed listing adds nothing";
  EXPECT_EQ(1, list("/a"));
  EXPECT_EQ(0, list("/", &n));
  // The listing of the root has two entries: folders a and b.
  EXPECT_EQ(2u, n);

  // FailListingOf fails every listing of that one folder until it is cleared with "", and it does
  // not use up a count.
  control_.FailListingOf("/a");
  for (int i = 0; i < 3; ++i) EXPECT_EQ(1, list("/a"));
  EXPECT_EQ(0, list("/b"));
  EXPECT_EQ(0, list("/"));
  control_.FailListingOf("");
  EXPECT_EQ(0, list("/a"));
}

TEST_F(MemstoreTest, MissingRootHidesTheFolderAndEverythingBelow) {
  control_.AddFile("/src/a", "a");
  control_.AddFile("/dst/b", "b");
  auto o = NewObject();
  auto exists = [&](const char *id) {
    _FS_FILE_V2 info;
    Extra x(o.get());
    return o->GetFileInfo(id, &info, &x) == 0;
  };
  control_.MissingRoot("/src");
  EXPECT_FALSE(exists("/src"));
  EXPECT_FALSE(exists("/src/a"));
  EXPECT_TRUE(exists("/dst/b"));
  RecordingFileList list;
  Extra x(o.get());
  // Listing a folder under a missing root gives 17, while the control still reaches its contents.
  EXPECT_EQ(17, o->GetFileList("/src", &list, &x));

  EXPECT_EQ("a", control_.Contents("/src/a")) << "the control still sees it";

  // With no argument the fault hides the whole storage; setting fault_missing_root to "0" removes
  // the fault.
  control_.MissingRoot();  // the whole storage
  EXPECT_FALSE(exists("/"));
  EXPECT_FALSE(exists("/dst/b"));
  control_.Set("fault_missing_root", "0");
  EXPECT_TRUE(exists("/src/a"));
}

TEST_F(MemstoreTest, ConnectFailuresAndRequiredAuth) {
  auto o = NewObject();
  control_.FailConnects(2);
  // Each of the two armed connect faults returns 7003, and the third connect succeeds.
  EXPECT_EQ(7003, o->Connect(nullptr, ""));
  EXPECT_EQ(7003, o->Connect(nullptr, ""));
  EXPECT_EQ(0, o->Connect(nullptr, ""));

  // With RequireAuth set, a different auth text fails with 7003 and the exact text succeeds.
  control_.RequireAuth("{\"token\":\"good\"}");
  EXPECT_EQ(7003, o->Connect(nullptr, "{\"token\":\"old\"}"));
  EXPECT_EQ(0, o->Connect(nullptr, "{\"token\":\"good\"}"));
  const auto s = control_.GetStats();
  // Five connects are counted, the failed ones included, and lastAuth keeps the text of the most
  // recent connect.
  EXPECT_EQ(5u, s.connects);
  EXPECT_EQ("{\"token\":\"good\"}", s.lastAuth);
}

TEST_F(MemstoreTest, FileTimesUnsupportedAndCapabilities) {
  control_.AddFile("/f", "f");
  control_.FileTimesUnsupported(true);
  control_.Capabilities(CAP_CHANGEID);
  auto o = NewObject();
  _FS_FILE_V2 out;
  Extra x(o.get());
  // With file times marked unsupported, SetFileTime returns 6.
  EXPECT_EQ(6, o->SetFileTime("/f", "2020-01-01T00:00:00Z", "2020-01-01T00:00:00Z",
                              "2020-01-01T00:00:00Z", &out, &x));
  EXPECT_EQ(CAP_CHANGEID, o->GetCapabilities());
  control_.Reset();
  // The object made before the Reset sees the cleared capabilities, so it reads the store's state
  // at each call.
  EXPECT_EQ(0u, o->GetCapabilities()) << "reset clears the faults";
  EXPECT_FALSE(control_.Exists("/f")) << "reset clears the tree";
}

TEST_F(MemstoreTest, FaultCountsHoldUnderConcurrentUploads) {
  // Five upload faults are shared by all threads; out of 20 uploads of 70,000 bytes each, exactly
  // five must fail however the threads interleave, so the store's fault counter cannot lose or
  // repeat a decrement.
  control_.FailUploads(5);
  auto o = NewObject();
  std::atomic<int> failed{0}, stored{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 5; ++i) {
        const std::string name = "t" + std::to_string(t) + "-" + std::to_string(i);
        const int rc = Upload(o.get(), "/", name, PatternBytes(70000, t * 5 + i));
        (rc == 0 ? stored : failed)++;
      }
    });
  }
  for (auto &t : threads) t.join();
  EXPECT_EQ(5, failed.load());
  EXPECT_EQ(15, stored.load());
  // Only the 15 uploads that succeeded leave a file; each thread and index gives a distinct name.
  EXPECT_EQ(15u, control_.List("/").size());
}

TEST_F(MemstoreTest, CountsTheMostTransfersAtOnce) {
  control_.ChunkSize(65536);
  control_.DelayPerChunk(50);
  control_.AddFile("/r", kThreeChunks);
  auto o = NewObject();
  std::vector<std::thread> threads;
  for (int t = 0; t < 3; ++t) {
    threads.emplace_back([&, t] {
      EXPECT_EQ(0, Upload(o.get(), "/", "u" + std::to_string(t), kThreeChunks));
      std::string bytes;
      EXPECT_EQ(0, Read(o.get(), "/r", 0, kThreeChunks.size(), &bytes));
    });
  }
  for (auto &t : threads) t.join();
  const auto s = control_.GetStats();
  // Three transfers of three 50 ms chunks each, started together, overlap.
  EXPECT_GE(s.maxParallelUploads, 2u);
  EXPECT_LE(s.maxParallelUploads, 3u);
  EXPECT_GE(s.maxParallelReads, 1u);
  EXPECT_LE(s.maxParallelReads, 3u);
}
