// One file copy through FSFileFetch: between two memstore plug-in objects,
// and with scripted plug-ins that end early, restart or hang.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QObject>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <future>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>

#include "common/aerror.h"
#include "common/qt_formatting.h"
#include "core/events/posted_events.h"
#include "core/plugins/protocol_manager_ext.h"
#include "core/sync/bind_handle_impl.h"
#include "core/sync/fs_file_fetch.h"
#include "tests/kit/conformance/contract_doubles.h"
#include "tests/kit/conformance/plugin_library.h"
#include "tests/kit/memstore/memstore_control.h"
#include "tests/kit/scripted_protocol.h"
#include "tests/kit/temp_dir.h"

namespace {

using Clock = std::chrono::steady_clock;

// Long enough for any loaded machine: a side that exceeds it hangs; how fast
// the pipe is belongs to the benchmark, not here.
constexpr int64_t kHangMs = 30000;

int64_t MsSince(Clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count();
}

// Collects the transfer events posted to it.
class Receiver : public QObject {
 public:
  std::vector<_TRANSFER_STATUS> events;
  bool event(QEvent *e) override {
    if (!SyncTransferEvent::Is(e)) return QObject::event(e);
    events.push_back(static_cast<SyncTransferEvent *>(e)->payload);
    return true;
  }
  std::vector<_TRANSFER_STATUS> Of(uint8_t download) {
    QCoreApplication::processEvents();
    std::vector<_TRANSFER_STATUS> out;
    for (const auto &s : events)
      if (s.download == download) out.push_back(s);
    return out;
  }
};

// A new protocol object of the plug-in at `path` (loaded once per path).
std::shared_ptr<IProtocol_V2> PluginObject(const std::string &path) {
  static std::mutex lock;
  static std::map<std::string, PluginExports> loaded;
  static ProtocolManagerExt manager;
  PluginExports *exports;
  {
    std::lock_guard<std::mutex> guard(lock);
    exports = &loaded[path];
    std::string error;
    if (!exports->GetProtocol && !LoadPlugin(path, exports, &error))
      throw std::runtime_error(path + ": " + error);
  }
  IProtocol_V2 *object = nullptr;
  if (!exports->GetProtocol("", &manager, &object) || !object)
    throw std::runtime_error("no protocol object from " + path);
  return std::shared_ptr<IProtocol_V2>(object, [](IProtocol_V2 *p) { p->Release(); });
}

// A protocol object of the memstore plug-in, bound to a named store.
std::shared_ptr<IProtocol_V2> MemstoreObject(const std::string &store) {
  auto object = PluginObject(memstore::PluginPath());
  object->SetOpt(memstore::kOptStore, store.c_str());
  return object;
}

_FS_FILE_V2 InfoOf(IProtocol_V2 &p, const std::string &id) {
  _FS_FILE_V2 info;
  char *extra = nullptr;
  EXPECT_EQ(p.GetFileInfo(id.c_str(), &info, &extra), 0) << id;
  p.FreeMem(extra);
  return info;
}

struct CopyResult {
  int read = -1, upload = -1;
};

// Runs one copy the way a transfer worker does: Start on a download thread,
// Upload here, Cancel when either fails, then join.
CopyResult Copy(FSFileFetch &fetch, IProtocol_V2 *source, IProtocol_V2 *target) {
  CopyResult r;
  std::thread download([&] {
    char *extra = nullptr;
    r.read = fetch.Start(&extra);
    if (r.read != 0) fetch.Cancel();
    if (source) source->FreeMem(extra);
  });
  char *extra = nullptr;
  r.upload = fetch.Upload(&extra);
  if (r.upload != 0 && r.upload != RETRY_UPLOAD) fetch.Cancel();
  if (target) target->FreeMem(extra);
  download.join();
  return r;
}

class MemstoreCopy : public ::testing::Test {
 protected:
  void SetUp() override {
    from.Reset();
    to.Reset();
    to.AddFolder("/dst");
    source = MemstoreObject("fetch-from");
    target = MemstoreObject("fetch-to");
  }
  memstore::Control from{"fetch-from"};
  memstore::Control to{"fetch-to"};
  std::shared_ptr<IProtocol_V2> source, target;
  BindHandleImpl binder;
  std::atomic<uint64_t> uploaded{0};
  Receiver receiver;
  const std::string parent = "/dst";
};

}  // namespace

TEST_F(MemstoreCopy, CopiesAFileWithProgressEvents) {
  const uint64_t size = 2 * 1024 * 1024 + 17;
  from.Generate("/src", 1, size, 5);
  from.DelayPerChunk(10);  // 33 chunks: long enough for throttled progress
  const _FS_FILE_V2 file = InfoOf(*source, "/src/file0.bin");
  {
    FSFileFetch fetch(&binder, &file, &parent, nullptr, source, target, &uploaded, &receiver);
    EXPECT_EQ(binder.BoundCount(), 2u);
    EXPECT_EQ(fetch.DownloadHandle()->state.load(), FS_STATE_DOWNLOAD);
    EXPECT_EQ(fetch.UploadHandle()->state.load(), FS_STATE_UPLOAD);
    const auto t = Clock::now();
    const CopyResult r = Copy(fetch, source.get(), target.get());
    const int64_t elapsed = MsSince(t);
    EXPECT_EQ(r.read, 0);
    EXPECT_EQ(r.upload, 0);
    EXPECT_EQ(fetch.ReadResult(), 0);
    EXPECT_EQ(fetch.UploadResult(), 0);
    EXPECT_EQ(fetch.GetTargetFile().id, "/dst/file0.bin");
    EXPECT_EQ(fetch.GetTargetFile().size, static_cast<int64_t>(size));

    for (uint8_t download : {uint8_t{1}, uint8_t{0}}) {
      SCOPED_TRACE(download ? "download" : "upload");
      const auto events = receiver.Of(download);
      ASSERT_GE(events.size(), 2u);
      EXPECT_EQ(events.front().transferred, 0);  // the "started" event
      EXPECT_EQ(events.back().transferred, static_cast<int64_t>(size));  // the end, never held back
      EXPECT_LE(events.size(), 2u + static_cast<size_t>(elapsed / 300) + 1);
      for (const auto &e : events) {
        EXPECT_EQ(e.flag, 0);
        EXPECT_EQ(e.total, static_cast<int64_t>(size));
        EXPECT_EQ(e.first, "file0.bin");
        EXPECT_EQ(e.second, "/src/file0.bin");
      }
    }
  }
  EXPECT_EQ(binder.BoundCount(), 0u);
  EXPECT_EQ(uploaded.load(), size);
  EXPECT_EQ(to.Contents("/dst/file0.bin"), memstore::Control::GeneratedBytes(size, 5));
}

TEST_F(MemstoreCopy, ZeroByteFilePostsOnlyTheStartedEvents) {
  from.AddFile("/src/empty", "");
  const _FS_FILE_V2 file = InfoOf(*source, "/src/empty");
  FSFileFetch fetch(&binder, &file, &parent, nullptr, source, target, &uploaded, &receiver);
  const CopyResult r = Copy(fetch, source.get(), target.get());
  EXPECT_EQ(r.read, 0);
  EXPECT_EQ(r.upload, 0);
  EXPECT_EQ(receiver.Of(1).size(), 1u);
  EXPECT_EQ(receiver.Of(0).size(), 1u);
  EXPECT_EQ(to.Contents("/dst/empty"), "");
}

// The target asks for the whole file again: both handles are cancelled, the
// download stops, and a fresh fetch copies the file; the job's byte counter
// keeps what the first attempt sent.
TEST_F(MemstoreCopy, RetryUploadStopsBothSidesAndTheNextAttemptCopies) {
  const uint64_t size = 40u * 1024 * 1024;  // more than the pipe holds
  from.Generate("/src", 1, size, 9);
  to.RetryUploads(1);
  const _FS_FILE_V2 file = InfoOf(*source, "/src/file0.bin");
  {
    FSFileFetch fetch(&binder, &file, &parent, nullptr, source, target, &uploaded, &receiver);
    const auto t = Clock::now();
    const CopyResult r = Copy(fetch, source.get(), target.get());
    EXPECT_EQ(r.upload, RETRY_UPLOAD);
    EXPECT_NE(r.read, 0);
    EXPECT_LT(MsSince(t), kHangMs);
    EXPECT_EQ(fetch.DownloadHandle()->state.load(), FS_STATE_CANCEL);
    EXPECT_EQ(fetch.UploadHandle()->state.load(), FS_STATE_CANCEL);
    EXPECT_FALSE(to.Exists("/dst/file0.bin"));
  }
  const uint64_t firstAttempt = uploaded.load();
  EXPECT_GT(firstAttempt, 0u);
  FSFileFetch again(&binder, &file, &parent, nullptr, source, target, &uploaded, &receiver);
  const CopyResult r = Copy(again, source.get(), target.get());
  EXPECT_EQ(r.read, 0);
  EXPECT_EQ(r.upload, 0);
  EXPECT_EQ(uploaded.load(), firstAttempt + size);
  EXPECT_EQ(to.Contents("/dst/file0.bin"), memstore::Control::GeneratedBytes(size, 9));
}

// A source that reports success after half the file: the upload fails at
// once instead of waiting for bytes that never come.
TEST_F(MemstoreCopy, ShortDownloadFailsTheUploadAndIsNeverDone) {
  ScriptedProtocol shortSource;
  shortSource.onRead = [](const char *, uint64_t, uint64_t length, std::shared_ptr<_FS_HANDLE>,
                          IFetchCallback *sink) {
    std::string half(length / 2, 'h');
    uint32_t written = 0;
    sink->OnData(0, half.data(), static_cast<uint32_t>(half.size()), &written);
    return 0;
  };
  _FS_FILE_V2 file;
  file.id = "/s";
  file.filename = "short.bin";
  file.size = 1000;
  FSFileFetch fetch(&binder, &file, &parent, nullptr, Borrow(shortSource), target, &uploaded,
                    &receiver);
  const auto t = Clock::now();
  const CopyResult r = Copy(fetch, nullptr, target.get());
  EXPECT_LT(MsSince(t), kHangMs);
  EXPECT_EQ(r.read, FILE_READ_FAILED);
  EXPECT_NE(r.upload, 0);
  EXPECT_FALSE(to.Exists("/dst/short.bin"));
}

// A download that returns 0 without the whole file (short, or more bytes
// than asked) fails the upload waiting for the last byte: by the time the
// upload sees the pipe fail, the read's failure is kept, so the caller
// reports the read and not an upload "without a reason". The window is a
// race, so each case runs many times.
TEST_F(MemstoreCopy, AnUploadFailedByAnIncompleteDownloadFindsTheReadFailureKept) {
  struct Case {
    const char *name;
    uint64_t sent;  // bytes the source hands over for the 1000 asked
  };
  for (const Case c : {Case{"short", 500}, Case{"more than asked", 1004}}) {
    SCOPED_TRACE(c.name);
    ScriptedProtocol source;
    source.onRead = [&c](const char *, uint64_t, uint64_t, std::shared_ptr<_FS_HANDLE>,
                         IFetchCallback *sink) {
      const std::string bytes(c.sent, 'b');
      uint32_t written = 0;
      sink->OnData(0, bytes.data(), static_cast<uint32_t>(bytes.size()), &written);
      return 0;
    };
    FSFileFetch *current = nullptr;
    int seen = -1;
    ScriptedProtocol taker;
    taker.onUpload = [&](const char *, std::shared_ptr<_FS_HANDLE>, ICacheIO *in, _FS_FILE_V2 *) {
      char buf[4096];
      _CACHE_READ req;
      for (;;) {
        req.buffer = buf;
        req.capacity = sizeof buf;
        req.count = 0;
        if (in->Read(&req) != 0) break;
        if (req.count == 0) return 0;
        req.offset += req.count;
      }
      seen = current->ReadResult();
      return static_cast<int>(FILE_WRITE_FAILED);
    };
    _FS_FILE_V2 file;
    file.id = "/s";
    file.filename = "f.bin";
    file.size = 1000;
    for (int i = 0; i < 200; ++i) {
      FSFileFetch fetch(&binder, &file, &parent, nullptr, Borrow(source), Borrow(taker), &uploaded,
                        &receiver);
      current = &fetch;
      const CopyResult r = Copy(fetch, nullptr, nullptr);
      ASSERT_EQ(r.read, FILE_READ_FAILED);
      ASSERT_EQ(r.upload, FILE_WRITE_FAILED);
      ASSERT_EQ(seen, FILE_READ_FAILED) << "try " << i << ": the upload failed before the read's "
                                           "failure was kept";
    }
  }
}

// A download that fails keeps the upload waiting until the caller, having
// reported the failure, cancels: the failure is reported once, by its side.
TEST_F(MemstoreCopy, AFailedDownloadLeavesTheReleaseToTheCaller) {
  ScriptedProtocol failing;
  failing.onRead = [](const char *, uint64_t, uint64_t, std::shared_ptr<_FS_HANDLE>,
                      IFetchCallback *sink) {
    sink->OnData(0, "abc", 3, nullptr);
    return FILE_READ_FAILED;
  };
  _FS_FILE_V2 file;
  file.id = "/s";
  file.filename = "f.bin";
  file.size = 100;
  FSFileFetch fetch(&binder, &file, &parent, nullptr, Borrow(failing), target, &uploaded,
                    &receiver);
  auto upload = std::async(std::launch::async, [&] {
    char *extra = nullptr;
    const int r = fetch.Upload(&extra);
    target->FreeMem(extra);
    return r;
  });
  char *extra = nullptr;
  EXPECT_EQ(fetch.Start(&extra), FILE_READ_FAILED);
  EXPECT_EQ(upload.wait_for(std::chrono::milliseconds(60)), std::future_status::timeout);
  fetch.Cancel();
  ASSERT_EQ(upload.wait_for(std::chrono::milliseconds(kHangMs)), std::future_status::ready);
  EXPECT_NE(upload.get(), 0);
  EXPECT_FALSE(to.Exists("/dst/f.bin"));
}

// A target that returns (even with 0) before taking the whole file releases
// the source waiting on a full pipe, and the copy counts as failed.
TEST_F(MemstoreCopy, EarlyUploadReleasesTheWriterAndFails) {
  const uint64_t size = 40u * 1024 * 1024;
  from.Generate("/src", 1, size, 3);
  const _FS_FILE_V2 file = InfoOf(*source, "/src/file0.bin");
  ScriptedProtocol quitter;
  quitter.onUpload = [](const char *, std::shared_ptr<_FS_HANDLE>, ICacheIO *in, _FS_FILE_V2 *) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // let the pipe fill up
    char buf[4096];
    _CACHE_READ req;
    req.buffer = buf;
    req.capacity = sizeof buf;
    in->Read(&req);
    return 0;
  };
  FSFileFetch fetch(&binder, &file, &parent, nullptr, source, Borrow(quitter), &uploaded,
                    &receiver);
  const auto t = Clock::now();
  const CopyResult r = Copy(fetch, source.get(), nullptr);
  EXPECT_LT(MsSince(t), kHangMs);
  EXPECT_EQ(r.upload, FILE_WRITE_FAILED);
  EXPECT_NE(r.read, 0);
  EXPECT_LE(fetch.Pipe().PeakBuffered(), EvCache::kMaxBuffered + memstore::kDefaultChunk);
}

// Cancel while the download waits on a full pipe and while the upload waits
// on an empty one: both return, with a failure each.
TEST_F(MemstoreCopy, CancelFreesBothSides) {
  struct Case {
    const char *name;
    bool writerWaits;
  };
  for (const Case c : {Case{"writer waiting for the reader", true},
                       Case{"reader on an empty pipe", false}}) {
    SCOPED_TRACE(c.name);
    ScriptedProtocol idle;  // waits for the cancellation without touching the pipe
    auto waitForCancel = [](const std::shared_ptr<_FS_HANDLE> &h) {
      while (!h->Cancelled()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      return READ_CANCELED;
    };
    idle.onUpload = [&](const char *, std::shared_ptr<_FS_HANDLE> h, ICacheIO *, _FS_FILE_V2 *) {
      return waitForCancel(h);
    };
    idle.onRead = [&](const char *, uint64_t, uint64_t, std::shared_ptr<_FS_HANDLE> h,
                      IFetchCallback *) { return waitForCancel(h); };
    from.Reset();
    from.Generate("/src", 1, 40u * 1024 * 1024, 4);
    const _FS_FILE_V2 file = InfoOf(*source, "/src/file0.bin");
    auto src = c.writerWaits ? source : Borrow(idle);
    auto dst = c.writerWaits ? Borrow(idle) : target;
    FSFileFetch fetch(&binder, &file, &parent, nullptr, src, dst, &uploaded, &receiver);
    Clock::time_point readDone, uploadDone;
    std::thread download([&] {
      char *extra = nullptr;
      fetch.Start(&extra);
      readDone = Clock::now();
      src->FreeMem(extra);
    });
    std::thread upload([&] {
      char *extra = nullptr;
      fetch.Upload(&extra);
      uploadDone = Clock::now();
      dst->FreeMem(extra);
    });
    if (c.writerWaits) {
      // The source's blocks are lent, so the writer waits with the first one
      // until the reader takes it (a full pipe is the pipe's own test).
      const auto start = Clock::now();
      while (fetch.Pipe().Received() == 0 && MsSince(start) < kHangMs)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      EXPECT_GT(fetch.Pipe().Received(), 0u);
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    const auto cancelled = Clock::now();
    fetch.Cancel();
    download.join();
    upload.join();
    using std::chrono::milliseconds;
    EXPECT_LT(std::chrono::duration_cast<milliseconds>(readDone - cancelled).count(), kHangMs);
    EXPECT_LT(std::chrono::duration_cast<milliseconds>(uploadDone - cancelled).count(), kHangMs);
    EXPECT_NE(fetch.ReadResult(), 0);
    EXPECT_NE(fetch.UploadResult(), 0);
  }
}

// Real files on disk through the local-folder plug-in, both ways.
TEST_F(MemstoreCopy, CopiesBetweenALocalFolderAndMemstore) {
  const std::string pebblefold = std::string(std::getenv("QF_BIN_DIR") ? std::getenv("QF_BIN_DIR") : ".") +
                                 "/libpebblefold.so";
  // The plug-in is built with this program: one that cannot be loaded is a
  // fault of the build, never a reason to pass over the case.
  std::shared_ptr<IProtocol_V2> local;
  try {
    local = PluginObject(pebblefold);
  } catch (const std::exception &e) {
    FAIL() << e.what();
  }
  TempDir dir;
  const std::string bytes = memstore::Control::GeneratedBytes(3 * 1024 * 1024 + 5, 8);
  std::ofstream(dir / "up.bin", std::ios::binary) << bytes;

  // Local file into memstore.
  const _FS_FILE_V2 onDisk = InfoOf(*local, dir / "up.bin");
  {
    FSFileFetch fetch(&binder, &onDisk, &parent, nullptr, local, target, &uploaded, &receiver);
    const CopyResult r = Copy(fetch, local.get(), target.get());
    EXPECT_EQ(r.read, 0);
    EXPECT_EQ(r.upload, 0);
  }
  EXPECT_EQ(to.Contents("/dst/up.bin"), bytes);

  // And back out of memstore into the local folder.
  const _FS_FILE_V2 inStore = InfoOf(*target, "/dst/up.bin");
  const std::string folder = dir.path();
  _FS_FILE_V2 written;
  {
    FSFileFetch fetch(&binder, &inStore, &folder, nullptr, target, local, &uploaded, &receiver);
    const CopyResult r = Copy(fetch, target.get(), local.get());
    EXPECT_EQ(r.read, 0);
    EXPECT_EQ(r.upload, 0);
    written = fetch.GetTargetFile();
  }
  std::ifstream in(written.id, std::ios::binary);
  std::stringstream back;
  back << in.rdbuf();
  EXPECT_EQ(back.str(), bytes);
  EXPECT_EQ(written.size, static_cast<int64_t>(bytes.size()));
}

// A thousand small files copy one after another through fresh pipes (how
// fast is the benchmark's to say).
TEST_F(MemstoreCopy, ManySmallFilesCopyOneAfterAnother) {
  const int kFiles = 1000;
  from.Generate("/src", kFiles, 1024, 2);
  std::vector<_FS_FILE_V2> files;
  for (int i = 0; i < kFiles; ++i)
    files.push_back(InfoOf(*source, "/src/file" + std::to_string(i) + ".bin"));
  const auto t = Clock::now();
  for (const _FS_FILE_V2 &file : files) {
    FSFileFetch fetch(&binder, &file, &parent, nullptr, source, target, &uploaded, nullptr);
    const CopyResult r = Copy(fetch, source.get(), target.get());
    ASSERT_EQ(r.read, 0);
    ASSERT_EQ(r.upload, 0);
  }
  EXPECT_LT(MsSince(t), kHangMs);
  EXPECT_EQ(uploaded.load(), kFiles * 1024u);
}

TEST(FSFileFetch, RecordsHandedToTheTarget) {
  auto secret = std::make_shared<int>(7);
  _FS_FILE_V2 file;
  file.id = "/s/a";
  file.filename = "a";
  file.size = 10;
  file.data = secret;
  ScriptedProtocol src, dst;
  void *downloadData = nullptr;
  src.onRead = [&](const char *, uint64_t, uint64_t len, std::shared_ptr<_FS_HANDLE> h,
                   IFetchCallback *sink) {
    downloadData = h->data;
    std::string bytes(len, 'b');
    return sink->OnData(0, bytes.data(), static_cast<uint32_t>(len), nullptr);
  };
  _FS_FILE_V2 seen;
  dst.onUpload = [&](const char *, std::shared_ptr<_FS_HANDLE> h, ICacheIO *in, _FS_FILE_V2 *rec) {
    seen = *rec;
    EXPECT_EQ(h->data, nullptr);
    char buf[64];
    uint64_t off = 0;
    for (;;) {
      _CACHE_READ req;
      req.buffer = buf;
      req.offset = off;
      req.capacity = sizeof buf;
      if (in->Read(&req) != 0) return 9;
      if (req.count == 0) break;
      off += req.count;
    }
    rec->id = "/t/a";
    return 0;
  };
  BindHandleImpl binder;
  const std::string parent = "/t";
  {
    // A new file: the source's record without its identity or private data.
    FSFileFetch fetch(&binder, &file, &parent, nullptr, Borrow(src), Borrow(dst), nullptr, nullptr);
    EXPECT_EQ(fetch.GetData(), secret.get());
    const CopyResult r = Copy(fetch, nullptr, nullptr);
    EXPECT_EQ(r.read, 0);
    EXPECT_EQ(r.upload, 0);
    EXPECT_EQ(downloadData, secret.get());
    EXPECT_TRUE(seen.id.empty());
    EXPECT_EQ(seen.data, nullptr);
    EXPECT_EQ(seen.filename, "a");
    EXPECT_EQ(fetch.GetTargetFile().id, "/t/a");
    EXPECT_EQ(fetch.GetTargetFile().data, nullptr);
    EXPECT_EQ(secret.use_count(), 2);  // ours and the source record's: the fetch kept none
  }
  {
    // A replaced file: the target's record, carrying the source's size.
    _FS_FILE_V2 existing;
    existing.id = "/t/a";
    existing.filename = "a";
    existing.size = 3;
    FSFileFetch fetch(&binder, &file, &parent, &existing, Borrow(src), Borrow(dst), nullptr,
                      nullptr);
    const CopyResult r = Copy(fetch, nullptr, nullptr);
    EXPECT_EQ(r.upload, 0);
    EXPECT_EQ(seen.id, "/t/a");
    EXPECT_EQ(seen.size, 10);
    EXPECT_EQ(fetch.GetTargetFile().id, "/t/a");
  }
}

TEST(FSFileFetch, RangeReadsThroughFetch) {
  _FS_FILE_V2 file;
  file.id = "/s";
  file.size = 100;
  file.data = std::make_shared<int>(1);
  ScriptedProtocol src;
  uint64_t askedOffset = 0, askedLength = 0;
  src.onRead = [&](const char *, uint64_t offset, uint64_t length, std::shared_ptr<_FS_HANDLE> h,
                   IFetchCallback *) {
    askedOffset = offset;
    askedLength = length;
    if (offset == 66) h->Cancel();
    return 0;
  };
  FSFileFetch fetch(nullptr, &file, nullptr, nullptr, Borrow(src), nullptr, nullptr, nullptr);
  auto handle = std::make_shared<_FS_HANDLE>();
  EXPECT_EQ(fetch.Fetch(10, 0, handle, nullptr), 0);
  EXPECT_EQ(fetch.Fetch(10, ~uint64_t{0}, handle, nullptr), 0);  // "negative" length
  EXPECT_EQ(fetch.Fetch(10, 5, nullptr, nullptr), FAILED);
  EXPECT_EQ(fetch.Fetch(10, 5, handle, nullptr), 0);
  EXPECT_EQ(askedOffset, 10u);
  EXPECT_EQ(askedLength, 5u);
  EXPECT_EQ(handle->data, file.data.get());
  EXPECT_EQ(fetch.Fetch(66, 5, handle, nullptr), INVALID_HANDLE);
  // A whole-file sink is read whatever length is asked: a file listed empty
  // may hold bytes by now. From a later offset it is a range of none.
  WholeFileSink whole;
  auto fresh = std::make_shared<_FS_HANDLE>();
  askedOffset = askedLength = 99;
  EXPECT_EQ(fetch.Fetch(10, 0, fresh, &whole), 0);
  EXPECT_EQ(askedOffset, 99u) << "a range of no bytes asks nothing";
  EXPECT_EQ(fetch.Fetch(0, 0, fresh, &whole), 0);
  EXPECT_EQ(askedOffset, 0u);
  EXPECT_EQ(askedLength, 0u);
}

TEST(FSFileFetch, RefusesANegativeSize) {
  _FS_FILE_V2 file;
  file.size = -1;
  try {
    FSFileFetch fetch(nullptr, &file, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    ADD_FAILURE();
  } catch (AERROR e) {
    EXPECT_EQ(e, INVALID_PARAMETER);
  }
}

// The progress callbacks on their own: restarts, ignored calls, the counter,
// the 300 ms rule and the end event.
TEST(TransferProgress, CountsAcrossRestartsAndHoldsBackEvents) {
  Receiver receiver;
  std::atomic<uint64_t> counter{0};
  _TRANSFER_PROGRESS up;
  up.download = 0;
  up.total = 1000;
  up.receiver = &receiver;
  up.counter = &counter;
  up.timer.start();

  UploadProgressCallback(0, 500, 0, &up);  // total 0: ignored
  UploadProgressCallback(1000, 0, 0, &up);  // done 0: ignored
  EXPECT_EQ(up.transferred, 0u);
  UploadProgressCallback(1000, 300, 5.0, &up);
  UploadProgressCallback(1000, 600, 5.0, &up);
  EXPECT_EQ(up.transferred, 600u);
  UploadProgressCallback(1000, 100, 5.0, &up);  // the plug-in started over
  EXPECT_EQ(up.transferred, 600u);
  UploadProgressCallback(1000, 400, 5.0, &up);
  EXPECT_EQ(up.transferred, 900u);
  EXPECT_EQ(counter.load(), 900u);
  EXPECT_TRUE(receiver.Of(0).empty());  // all within 300 ms
  UploadProgressCallback(1000, 1000, 7.0, &up);  // the end is never held back
  auto events = receiver.Of(0);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].transferred, 1500);
  EXPECT_EQ(events[0].speed, 7.0);

  _TRANSFER_PROGRESS down;
  down.download = 1;
  down.total = 50;
  down.receiver = &receiver;
  down.timer.start();
  FetchProgressCallback(0, 10, 0, &down);  // a download is not filtered by its total
  EXPECT_EQ(down.transferred, 10u);
  std::this_thread::sleep_for(std::chrono::milliseconds(320));
  FetchProgressCallback(0, 20, 0, &down);
  EXPECT_EQ(receiver.Of(1).size(), 1u);
  FetchProgressCallback(0, 50, 0, &down);  // done == the record's total: the end
  EXPECT_EQ(receiver.Of(1).size(), 2u);
}

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  PrimeQtFormatting();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
