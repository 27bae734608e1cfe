// Uploads cut short against a server that writes a PUT body straight into
// its name: the name keeps the old whole file whether the server goes or
// this program is killed, and the temporaries such uploads leave are hidden
// from listings and removed once stale by the server's own clock.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include "common/aerror.h"
#include "plugins/frame/frame_log.h"
#include "tests/kit/conformance/contract_doubles.h"
#include "tests/kit/memory_logger.h"
#include "tests/plugins_webdav/fake_dav_server.h"
#include "tests/plugins_webdav/webdav_test_support.h"

namespace {

constexpr size_t kStallAt = 1 << 20;

std::string Pattern(size_t n, int seed) {
  std::string bytes(n, '\0');
  for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<char>((i * 13 + seed + i / 509) & 0xFF);
  return bytes;
}

// Gives the first kStallAt bytes of `bytes`, then waits until Release and
// fails: the program's side of an upload the server stops in the middle of.
class StallingSource final : public ICacheIO {
 public:
  explicit StallingSource(std::string bytes) : bytes_(std::move(bytes)) {}
  int Read(_CACHE_READ *request) override {
    if (request->offset >= kStallAt) {
      std::unique_lock<std::mutex> lock(mutex_);
      released_.wait(lock, [&] { return released; });
      return 8;
    }
    const size_t n = std::min<size_t>(request->capacity, kStallAt - request->offset);
    memcpy(request->buffer, bytes_.data() + request->offset, n);
    request->count = static_cast<uint32_t>(n);
    return 0;
  }
  int Write(_CACHE_READ *) override { return 6; }
  void Release() {
    std::lock_guard<std::mutex> lock(mutex_);
    released = true;
    released_.notify_all();
  }

 private:
  std::string bytes_;
  std::mutex mutex_;
  std::condition_variable released_;
  bool released = false;
};

bool WaitForBody(const FakeDavServer &dav, int64_t bytes) {
  for (int i = 0; i < 3000 && dav.BodyBytesArrived() < bytes; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  return dav.BodyBytesArrived() >= bytes;
}

_FS_FILE_V2 FileRecord(const std::string &name, size_t size) {
  _FS_FILE_V2 record;
  record.attr = FS_ATTR_FILE;
  record.filename = name;
  record.size = static_cast<int64_t>(size);
  return record;
}

std::vector<std::string> Listed(IProtocol_V2 *object, const std::string &folder) {
  RecordingFileList list;
  EXPECT_EQ(0, object->GetFileList(folder.c_str(), &list, nullptr));
  std::vector<std::string> ids;
  for (const _FS_FILE_V2 &entry : list.Entries()) ids.push_back(entry.id);
  return ids;
}

class CutUpload : public ::testing::Test {
 protected:
  void SetUp() override { SetFrameLogger(&log); }
  void TearDown() override { SetFrameLogger(nullptr); }
  MemoryLogger log;
};

// The server stopped in the middle of the body, or failing the PUT once
// the body has been written (a disk that filled up): the name keeps the old
// file, and a temporary the server can still delete goes at once.
TEST_F(CutUpload, AnUploadTheServerDoesNotFinishLeavesTheOldWholeFileUnderItsName) {
  const std::string old = Pattern(3 * kStallAt, 1), fresh = Pattern(4 * kStallAt, 2);
  enum How { kDiskFull, kServerStopped };
  for (How how : {kDiskFull, kServerStopped}) {
    SCOPED_TRACE(how == kDiskFull ? "disk full" : "server stopped");
    FakeDavServer dav;
    FakeDavServer::Mode inPlace;
    inPlace.putInPlace = true;
    DavObject object = NewDavObject();
    ASSERT_EQ(0, object->Connect(nullptr, DavAuth(dav.Url(), "u", "p").c_str()));
    dav.PutFile("/f.bin", old);
    _FS_FILE_V2 record = FileRecord("f.bin", fresh.size());
    char *extra = nullptr;
    int rc = 0;
    if (how == kDiskFull) {
      inPlace.putStatus = 507;
      dav.SetMode(inPlace);
      BufferSource source(fresh);
      rc = object->Upload("", MakeHandle(FS_STATE_UPLOAD), &source, &record, 1, &extra);
      EXPECT_EQ(std::vector<std::string>{"/f.bin"}, dav.Paths());
    } else {
      dav.SetMode(inPlace);
      StallingSource source(fresh);
      std::thread upload([&] {
        rc = object->Upload("", MakeHandle(FS_STATE_UPLOAD), &source, &record, 1, &extra);
      });
      EXPECT_TRUE(WaitForBody(dav, kStallAt));
      dav.Http().Stop();
      source.Release();
      upload.join();
    }
    EXPECT_EQ(9, rc);
    ASSERT_NE(nullptr, extra);
    EXPECT_STRNE("", extra);
    object->FreeMem(extra);
    EXPECT_TRUE(dav.Bytes("/f.bin") == old)
        << dav.Bytes("/f.bin").size() << " bytes under the name";
  }
}

// The program killed (kill -9) in the middle of an upload; the next run's
// listing hides what it left and removes it once the server's clock says
// nothing wrote it for minutes.
TEST_F(CutUpload, AKilledClientLeavesTheOldFileAndALeftoverALaterListingRemoves) {
  const std::string old = Pattern(3 * kStallAt, 3), fresh = Pattern(4 * kStallAt, 4);
  // The child is made before any server thread runs here.
  int urlPipe[2];
  ASSERT_EQ(0, pipe(urlPipe));
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(urlPipe[1]);
    char url[256] = {};
    if (read(urlPipe[0], url, sizeof url - 1) <= 0) _exit(2);
    DavObject object = NewDavObject();
    if (object->Connect(nullptr, DavAuth(url, "u", "p").c_str()) != 0) _exit(3);
    StallingSource source(fresh);  // never released: the process dies waiting
    _FS_FILE_V2 record = FileRecord("f.bin", fresh.size());
    object->Upload("", MakeHandle(FS_STATE_UPLOAD), &source, &record, 1, nullptr);
    _exit(4);
  }
  close(urlPipe[0]);
  // Ends the child when the test stops early. Only ever a real child's id:
  // kill() of 0 or -1 would signal a whole group or every process.
  struct Reaper {
    pid_t pid;
    ~Reaper() {
      if (pid <= 0) return;
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
  } reaper{child};

  FakeDavServer dav;
  FakeDavServer::Mode inPlace;
  inPlace.putInPlace = true;
  dav.SetMode(inPlace);
  dav.PutFile("/f.bin", old);
  const std::string url = dav.Url();
  ASSERT_EQ(static_cast<ssize_t>(url.size()), write(urlPipe[1], url.data(), url.size()));
  close(urlPipe[1]);
  ASSERT_TRUE(WaitForBody(dav, kStallAt)) << "the child's upload did not start";
  ASSERT_GT(child, 0);
  kill(child, SIGKILL);
  int status = 0;
  ASSERT_EQ(child, waitpid(child, &status, 0));
  reaper.pid = 0;  // reaped
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_TRUE(dav.Bytes("/f.bin") == old) << dav.Bytes("/f.bin").size() << " bytes under the name";

  std::vector<std::string> left;
  for (const std::string &path : dav.Paths())
    if (path != "/f.bin") left.push_back(path);
  ASSERT_EQ(1u, left.size()) << "the cut upload's temporary";
  EXPECT_EQ(kStallAt, dav.Bytes(left[0]).size());

  DavObject object = NewDavObject();
  ASSERT_EQ(0, object->Connect(nullptr, DavAuth(dav.Url(), "u", "p").c_str()));
  EXPECT_EQ(std::vector<std::string>{"/f.bin"}, Listed(object.get(), ""));
  EXPECT_TRUE(dav.Has(left[0])) << "just written: maybe another upload's, it stays";
  inPlace.clockOffset = 600;  // ten minutes on, by the server's clock
  dav.SetMode(inPlace);
  EXPECT_EQ(std::vector<std::string>{"/f.bin"}, Listed(object.get(), ""));
  EXPECT_FALSE(dav.Has(left[0]));
  EXPECT_TRUE(log.Contains("removes a stale temporary file: [" + left[0] + "]"));
}

// Whose clock judges: the server's, here three hours behind the computer's
// (a temporary written half a minute ago looks hours old by ours). Only
// files of the full temporary form are hidden and removed.
TEST_F(CutUpload, OnlyStaleFilesOfTheFullTemporaryFormAreHiddenAndRemoved) {
  FakeDavServer dav;
  FakeDavServer::Mode behind;
  behind.clockOffset = -3 * 3600;
  dav.SetMode(behind);
  const int64_t now = dav.Now();
  struct Case {
    const char *path;
    int64_t age;  // seconds before the server's now
    bool folder, listed, kept;
  } cases[] = {
      {"/.qf-0123abcd-0123456789abcdef.part", 600, false, false, false},
      {"/.qf-0123abcd-fedcba9876543210.part", 30, false, false, true},
      {"/.qf-0123456789abcdef.part", 600, false, true, true},  // the older form
      {"/.qf-0123ABCD-0123456789ABCDEF.part", 600, false, true, true},
      {"/.qf-notes.part", 600, false, true, true},
      {"/.qf-0123abcd-1111111111111111.part", 600, true, true, true},
      {"/sub/.qf-0123abcd-2222222222222222.part", 600, false, false, false},
  };
  dav.PutFolder("/sub");
  for (const Case &c : cases) {
    if (c.folder)
      dav.PutFolder(c.path);
    else
      dav.PutFile(c.path, "part of a file", now - c.age);
  }
  DavObject object = NewDavObject();
  ASSERT_EQ(0, object->Connect(nullptr, DavAuth(dav.Url(), "u", "p").c_str()));
  std::vector<std::string> listed = Listed(object.get(), "");
  for (const std::string &id : Listed(object.get(), "/sub")) listed.push_back(id);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(c.listed, std::find(listed.begin(), listed.end(), c.path) != listed.end());
    EXPECT_EQ(c.kept, dav.Has(c.path));
  }
}

// A temporary the listing shows stale is read again just before it would
// go: one written since (another client's upload going on) stays.
TEST_F(CutUpload, ATemporaryWrittenSinceTheListingStays) {
  FakeDavServer dav;
  const std::string temp = "/.qf-0123abcd-0123456789abcdef.part";
  dav.PutFile(temp, "part of a file", dav.Now() - 600);
  FakeDavServer::Mode mode;
  mode.writtenBeforeDepth0 = true;
  dav.SetMode(mode);
  DavObject object = NewDavObject();
  ASSERT_EQ(0, object->Connect(nullptr, DavAuth(dav.Url(), "u", "p").c_str()));
  EXPECT_TRUE(Listed(object.get(), "").empty());
  EXPECT_TRUE(dav.Has(temp));
  mode.writtenBeforeDepth0 = false;
  dav.SetMode(mode);
  dav.PutFile(temp, "part of a file", dav.Now() - 600);
  EXPECT_TRUE(Listed(object.get(), "").empty());
  EXPECT_FALSE(dav.Has(temp)) << "untouched since: it goes";
}

// A listing that leaves a temporary of ours in place (young, written since,
// or one the server will not delete) tells the host of the folder, which
// lists it again on a later run; one that removed it tells nothing. Each
// step is a new object, as a new run's.
TEST_F(CutUpload, AListingThatLeavesATemporaryTellsTheHostOfTheFolder) {
  FakeDavServer dav;
  dav.PutFolder("/box");
  const std::string temp = "/box/.qf-0123abcd-0123456789abcdef.part";
  dav.PutFile("/box/kept.txt", "kept");
  FakeDavServer::Mode mode;
  FakeDavServer::Refusal noDelete;
  noDelete.method = "DELETE";
  noDelete.about = FakeDavServer::Refusal::kTemporary;
  noDelete.status = 403;
  noDelete.scope = FakeDavServer::Refusal::kSameMethod;
  struct Step {
    const char *what;
    int64_t age;  // of the temporary, by the server's clock
    bool written, refuseDelete;
    bool reported;
  } steps[] = {
      {"young", 30, false, false, true},
      {"stale, but written since the listing", 600, true, false, true},
      {"stale, its DELETE refused", 600, false, true, true},
      {"stale", 600, false, false, false},
  };
  for (const Step &step : steps) {
    SCOPED_TRACE(step.what);
    mode.writtenBeforeDepth0 = step.written;
    mode.refusals.clear();
    if (step.refuseDelete) mode.refusals.push_back(noDelete);
    dav.SetMode(mode);
    dav.PutFile(temp, "part of a file", dav.Now() - step.age);
    RecordingManager manager;
    DavObject object = NewDavObject(&manager);
    ASSERT_EQ(0, object->Connect(nullptr, DavAuth(dav.Url(), "u", "p").c_str()));
    EXPECT_EQ(std::vector<std::string>{"/box/kept.txt"}, Listed(object.get(), "/box"));
    EXPECT_EQ(step.reported, dav.Has(temp)) << "told exactly when it stays";
    std::string pid, folder;
    EXPECT_EQ(step.reported, manager.LastSet(kLeftoverFolderKey, &pid, &folder));
    if (!step.reported) continue;
    EXPECT_EQ("/box", folder) << "the id as it was asked for";
    ASSERT_FALSE(manager.IssuedIds().empty());
    EXPECT_EQ(manager.IssuedIds().back(), pid);
  }
}

TEST_F(CutUpload, NamesThatCouldNotBeListedBackAreRefusedWithTheirReason) {
  FakeDavServer dav;
  DavObject object = NewDavObject();
  ASSERT_EQ(0, object->Connect(nullptr, DavAuth(dav.Url(), "u", "p").c_str()));
  dav.Http().ClearRequests();
  for (const std::string &name :
       {std::string(".qf-0123abcd-0123456789abcdef.part"), std::string("a/b"), std::string("..")}) {
    SCOPED_TRACE(name);
    BufferSource source("abc");
    _FS_FILE_V2 record = FileRecord(name, 3);
    char *extra = nullptr;
    EXPECT_EQ(23, object->Upload("", MakeHandle(FS_STATE_UPLOAD), &source, &record, 1, &extra));
    ASSERT_NE(nullptr, extra);
    EXPECT_NE(std::string::npos, std::string(extra).find(name)) << extra;
    object->FreeMem(extra);
    EXPECT_EQ(0, source.Calls());
  }
  EXPECT_EQ(0u, dav.Http().RequestCount());
}

// A name the server will not take in request paths (lighttpd and control
// bytes; it takes them as a MOVE destination all the same, so a file could
// be moved there that nothing reads again) is refused before anything is
// written; where the server takes it, it is stored and comes back.
TEST_F(CutUpload, ADoubtfulNameIsStoredOnlyWhereTheServerTakesIt) {
  for (bool refuse : {true, false}) {
    SCOPED_TRACE(refuse ? "server refuses" : "server takes it");
    FakeDavServer dav;
    FakeDavServer::Mode mode;
    mode.refuseControlPaths = refuse;
    dav.SetMode(mode);
    DavObject object = NewDavObject();
    ASSERT_EQ(0, object->Connect(nullptr, DavAuth(dav.Url(), "u", "p").c_str()));
    BufferSource source("abc");
    _FS_FILE_V2 record = FileRecord("tab\tname", 3);
    char *extra = nullptr;
    const int rc = object->Upload("", MakeHandle(FS_STATE_UPLOAD), &source, &record, 1, &extra);
    const std::string reason = extra ? extra : "";
    object->FreeMem(extra);
    if (refuse) {
      EXPECT_EQ(23, rc);
      EXPECT_NE(std::string::npos, reason.find("tab\\x09name")) << reason;
      EXPECT_NE(std::string::npos, reason.find("400")) << reason;
      EXPECT_TRUE(dav.Paths().empty());
      EXPECT_EQ(0, source.Calls());
    } else {
      ASSERT_EQ(0, rc) << reason;
      EXPECT_EQ(std::vector<std::string>{"/tab\tname"}, Listed(object.get(), ""));
      EXPECT_EQ("abc", dav.Bytes("/tab\tname"));
    }
  }
}

// A check that gets no answer at all is no word of the server's on the
// name: the upload fails as one that may be tried again, not as a refusal.
TEST_F(CutUpload, ADoubtfulNameWhoseCheckGetsNoAnswerMayBeTriedAgain) {
  FakeDavServer dav;
  DavObject object = NewDavObject();
  ASSERT_EQ(0, object->Connect(nullptr, DavAuth(dav.Url(), "u", "p").c_str()));
  FakeReply dropped;
  dropped.drop = true;
  dav.Http().Script("PROPFIND", "/dav/tab%09name", {dropped});
  BufferSource source("abc");
  _FS_FILE_V2 record = FileRecord("tab\tname", 3);
  char *extra = nullptr;
  const int rc = object->Upload("", MakeHandle(FS_STATE_UPLOAD), &source, &record, 1, &extra);
  const std::string reason = extra ? extra : "";
  object->FreeMem(extra);
  EXPECT_EQ(FILE_WRITE_FAILED, rc) << reason;
  EXPECT_EQ(std::string::npos, reason.find("does not take the name")) << reason;
  EXPECT_TRUE(dav.Paths().empty());
  EXPECT_EQ(0, source.Calls());
}

}  // namespace
