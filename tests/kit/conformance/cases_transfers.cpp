// Cases that move bytes: folders, uploads, reads, cancellation, file times
// and concurrent transfers on one object.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "common/iso_time.h"
#include "tests/kit/conformance/conformance_cases.h"
#include "tests/kit/conformance/conformance_support.h"

namespace conformance {
namespace {

// Expands to a bare if statement. GTEST_SKIP returns from the calling case, so each case that
// writes puts it first, and nothing after it runs when no writable folder was given.
#define QF_REQUIRE_WRITABLE(o) \
  if ((o).writableFolder.empty()) GTEST_SKIP() << "no writable folder given"

// A connected object with a scratch folder of its own.
struct WritableSession : Session {
  // Declared after the Session base, so it is built once the object exists. It is destroyed before
  // the base, so the folder is deleted while the object is still alive.
  Scratch scratch;
  WritableSession(const ConformanceOptions &o, const std::string &label)
      : Session(o), scratch(object.get(), o, label) {}
  // Cases ASSERT this before touching scratch.id(). It is false when loading or connecting gave no
  // object, or when the scratch reports failure.
  bool ok() const { return object && scratch.ok(); }
};

// A readable file: uploaded into a scratch folder when writes are allowed,
// else the options' readable file.
struct ReadableFile {
  // Null when no writable folder was given. It lives as long as the ReadableFile, so the uploaded
  // file stays in place for the whole case.
  std::unique_ptr<Scratch> scratch;
  // Empty when neither source produced a file or setup failed; each case tests this before
  // reading.
  std::string id;
  std::string bytes;  // known only when uploaded
  // Taken from the upload record or from GetFileInfo; it stays 0 when no file was obtained.
  int64_t size = 0;

  // Any setup failure is recorded with ADD_FAILURE and returns early, leaving id empty.
  ReadableFile(IProtocol_V2 *object, const ConformanceOptions &o, const std::string &label) {
    if (!o.writableFolder.empty()) {
      scratch = std::make_unique<Scratch>(object, o, label);
      if (!scratch->ok()) return;
      // 300000 bytes, well above the 1000 that CheckWholeFileLength needs to read 1000 bytes short
      // of the file.
      bytes = PatternBytes(300000, 11);
      _FS_FILE_V2 record;
      if (UploadBytes(object, scratch->id(), "readable.bin", bytes, &record) != 0) {
        ADD_FAILURE() << "Upload of the readable file failed";
        return;
      }
      id = record.id;
      size = record.size;
    } else if (!o.readableFileId.empty()) {
      _FS_FILE_V2 info;
      Extra x(object);
      if (object->GetFileInfo(o.readableFileId.c_str(), &info, &x) != 0) {
        ADD_FAILURE() << "GetFileInfo(" << o.readableFileId << ") failed";
        return;
      }
      id = o.readableFileId;
      size = info.size;
    }
  }
};

// Each call is a (total, done) pair. Every total must equal the expected total, done may never
// fall, and the last done must reach the total. For 3145851 bytes, done values of 1048576, 2097152
// and 3145851 pass, while ending at 3145728 fails. The ASSERT only returns from this helper, so
// the caller goes on.
void ExpectProgress(ProgressLog &log, uint64_t total, const char *what) {
  SCOPED_TRACE(what);
  const auto calls = log.Calls();
  ASSERT_FALSE(calls.empty()) << "progress is reported after each chunk";
  uint64_t last = 0;
  for (const auto &c : calls) {
    EXPECT_EQ(total, c.first);
    EXPECT_GE(c.second, last) << "done went backwards";
    last = c.second;
  }
  EXPECT_EQ(total, last) << "the last progress call reports everything done";
}

// Callers treat a null result as "not in the listing".
const _FS_FILE_V2 *Listed(const RecordingFileList &list, const std::string &name) {
  return list.Find(name);
}

// A sink that cancels the transfer at its first chunk.
class CancellingSink final : public IFetchCallback {
 public:
  // Shares the very handle passed to Read, so Cancel acts on the running transfer.
  explicit CancellingSink(std::shared_ptr<_FS_HANDLE> h) : handle_(std::move(h)) {}
  // Reports the whole chunk as written and returns 0, so the only thing stopping the transfer is
  // the cancelled handle.
  int OnData(uint64_t, const void *, uint32_t len, uint32_t *written) override {
    ++calls;
    bytes += len;
    handle_->Cancel();
    if (written) *written = len;
    return 0;
  }
  // Public so the case can check that calls stays at 1 and can compare bytes with the file size.
  int calls = 0;
  uint64_t bytes = 0;

 private:
  std::shared_ptr<_FS_HANDLE> handle_;
};

// A source that cancels the transfer after serving its first request.
class CancellingSource final : public ICacheIO {
 public:
  CancellingSource(std::string bytes, std::shared_ptr<_FS_HANDLE> h)
      : inner_(std::move(bytes)), handle_(std::move(h)) {}
  // The request is served before cancelling, so the first request's data is delivered and only
  // later requests should see the cancellation.
  int Read(_CACHE_READ *request) override {
    const int rc = inner_.Read(request);
    handle_->Cancel();
    return rc;
  }
  // Only Read serves an upload from this source; Write always answers 6.
  int Write(_CACHE_READ *) override { return 6; }
  // Public so the case can read Calls() and Delivered().
  BufferSource inner_;

 private:
  std::shared_ptr<_FS_HANDLE> handle_;
};

}  // namespace

void CheckFolders(const ConformanceOptions &o) {
  QF_REQUIRE_WRITABLE(o);
  WritableSession s(o, "folders");
  ASSERT_TRUE(s.ok());
  const Scratch &scratch = s.scratch;

  _FS_FILE_V2 folder;
  // The name contains a space, so names with spaces must survive creation, info and listing.
  folder.filename = "sub folder";
  {
    Extra x(s.get());
    // CreateDirectoryW fills the passed record in place; the checks below read it back.
    ASSERT_EQ(0, s.object->CreateDirectoryW(scratch.id().c_str(), &folder, &x));
  }
  EXPECT_FALSE(folder.id.empty()) << "the record gets the new folder's id";
  EXPECT_TRUE(folder.IsFolder());
  EXPECT_EQ("sub folder", folder.filename);

  _FS_FILE_V2 info;
  // The attr is set before the call as a hint, the way a host queries a folder.
  info.attr = FS_ATTR_FOLDER;  // as the host asks about a folder
  {
    Extra x(s.get());
    ASSERT_EQ(0, s.object->GetFileInfo(folder.id.c_str(), &info, &x));
  }
  EXPECT_TRUE(info.IsFolder());
  EXPECT_EQ("sub folder", info.filename);

  RecordingFileList list;
  {
    Extra x(s.get());
    ASSERT_EQ(0, s.object->GetFileList(scratch.id().c_str(), &list, &x));
  }
  ExpectSaneEntries(list);
  // Exactly one entry, because the scratch folder has a unique name and was just created.
  ASSERT_EQ(1u, list.Count());
  const _FS_FILE_V2 *entry = Listed(list, "sub folder");
  ASSERT_NE(nullptr, entry);
  EXPECT_TRUE(entry->IsFolder());
  EXPECT_EQ(folder.id, entry->id);
  // A folder must list with size 0.
  EXPECT_EQ(0, entry->size);

  RecordingFileList inner;
  Extra x(s.get());
  EXPECT_EQ(0, s.object->GetFileList(folder.id.c_str(), &inner, &x));
  EXPECT_EQ(0u, inner.Count()) << "a new folder is empty";
}

// Uploads 3145851 bytes and checks the record, info, listing, progress and full and partial reads
// against the same bytes.
void CheckRoundTrip(const ConformanceOptions &o) {
  QF_REQUIRE_WRITABLE(o);
  WritableSession s(o, "roundtrip");
  ASSERT_TRUE(s.ok());
  const Scratch &scratch = s.scratch;

  // Several chunks for any plug-in, and not a multiple of a chunk.
  const std::string bytes = PatternBytes(3 * 1024 * 1024 + 123, 1);
  ProgressLog up;
  _FS_FILE_V2 record;
  // The progress log rides on the handle that UploadBytes makes.
  ASSERT_EQ(0, UploadBytes(s.get(), scratch.id(), "round trip.bin", bytes, &record, &up));
  EXPECT_FALSE(record.id.empty()) << "Upload fills the record with the stored file";
  EXPECT_EQ("round trip.bin", record.filename);
  EXPECT_EQ(static_cast<int64_t>(bytes.size()), record.size);
  EXPECT_FALSE(record.IsFolder());
  ExpectProgress(up, bytes.size(), "upload");

  _FS_FILE_V2 info;
  {
    Extra x(s.get());
    ASSERT_EQ(0, s.object->GetFileInfo(record.id.c_str(), &info, &x));
  }
  EXPECT_EQ(static_cast<int64_t>(bytes.size()), info.size);
  EXPECT_EQ("round trip.bin", info.filename);
  EXPECT_FALSE(info.IsFolder());

  RecordingFileList list;
  {
    Extra x(s.get());
    ASSERT_EQ(0, s.object->GetFileList(scratch.id().c_str(), &list, &x));
  }
  const _FS_FILE_V2 *entry = Listed(list, "round trip.bin");
  ASSERT_NE(nullptr, entry);
  EXPECT_EQ(record.id, entry->id);
  EXPECT_EQ(static_cast<int64_t>(bytes.size()), entry->size);

  ProgressLog down;
  std::string back;
  // BufferSink is built with the read offset, so chunks must start exactly there.
  ASSERT_EQ(0, ReadBytes(s.get(), record.id, 0, bytes.size(), &back, &down));
  EXPECT_TRUE(back == bytes) << "read back " << back.size() << " bytes differ from the upload";
  ExpectProgress(down, bytes.size(), "read");

  // Ranges: inside the file, and the last byte alone.
  std::string part;
  // Bytes 1000 through 700999, a range away from both ends of the file.
  ASSERT_EQ(0, ReadBytes(s.get(), record.id, 1000, 700000, &part));
  EXPECT_TRUE(part == bytes.substr(1000, 700000)) << "range read differs";
  // Offset 3145850 with length 1 reads the final byte alone.
  ASSERT_EQ(0, ReadBytes(s.get(), record.id, bytes.size() - 1, 1, &part));
  EXPECT_EQ(bytes.substr(bytes.size() - 1), part);
}

// A 200000-byte f.bin is replaced by 1000 bytes, then an empty file is uploaded.
void CheckReplaceAndEmpty(const ConformanceOptions &o) {
  QF_REQUIRE_WRITABLE(o);
  WritableSession s(o, "replace");
  ASSERT_TRUE(s.ok());
  const Scratch &scratch = s.scratch;

  _FS_FILE_V2 first, second;
  ASSERT_EQ(0, UploadBytes(s.get(), scratch.id(), "f.bin", PatternBytes(200000, 2), &first));
  const std::string shorter = PatternBytes(1000, 3);
  // With the option set, second starts as a copy of first (its id included), and keepRecord keeps
  // UploadBytes from clearing it. Otherwise second carries only attr, size and name.
  if (o.replaceWithListedRecord) second = first;
  ASSERT_EQ(0, UploadBytes(s.get(), scratch.id(), "f.bin", shorter, &second, nullptr, nullptr,
                           o.replaceWithListedRecord));
  EXPECT_EQ(1000, second.size);
  std::string back;
  ASSERT_EQ(0, ReadBytes(s.get(), second.id, 0, shorter.size(), &back));
  EXPECT_TRUE(back == shorter) << "the second upload must replace the first";
  _FS_FILE_V2 info;
  {
    Extra x(s.get());
    ASSERT_EQ(0, s.object->GetFileInfo(second.id.c_str(), &info, &x));
  }
  // The old 199000-byte tail must be gone.
  EXPECT_EQ(1000, info.size) << "a shorter file must not keep the old tail";
  RecordingFileList list;
  {
    Extra x(s.get());
    ASSERT_EQ(0, s.object->GetFileList(scratch.id().c_str(), &list, &x));
  }
  // One entry, since the empty file is not uploaded yet.
  EXPECT_EQ(1u, list.Count()) << "replacing must not leave a second entry";

  _FS_FILE_V2 empty;
  // An empty upload must still yield an id; UploadBytes then expects 0 bytes delivered.
  ASSERT_EQ(0, UploadBytes(s.get(), scratch.id(), "empty", "", &empty));
  EXPECT_FALSE(empty.id.empty());
  EXPECT_EQ(0, empty.size);
  {
    Extra x(s.get());
    ASSERT_EQ(0, s.object->GetFileInfo(empty.id.c_str(), &info, &x));
  }
  EXPECT_EQ(0, info.size);
  EXPECT_FALSE(info.IsFolder());
}

// The engine's restart after 13: an Upload of a new record over a name the
// storage already holds (the engine's listing missed it) may fill the record
// (the clashing item's id, ...) and answer 13; the next Upload of the record
// as it was handed back must then finish and replace that file. A storage
// declared to answer 13 fails on any other answer; others are skipped.
void CheckRestartAfterClash(const ConformanceOptions &o) {
  QF_REQUIRE_WRITABLE(o);
  WritableSession s(o, "clash");
  ASSERT_TRUE(s.ok());  // a library that does not load fails here, whatever it declares
  // Runs only for storages that replace by the listed record.
  if (!o.replaceWithListedRecord) GTEST_SKIP() << "the storage replaces by name, not by record";
  const Scratch &scratch = s.scratch;

  _FS_FILE_V2 first, second;
  ASSERT_EQ(0, UploadBytes(s.get(), scratch.id(), "f.bin", PatternBytes(150000, 7), &first));
  const std::string newer = PatternBytes(3000, 8);
  // second is cleared first (keepRecord defaults off), like a fresh record from the engine.
  int rc = UploadBytes(s.get(), scratch.id(), "f.bin", newer, &second);
  // A storage that fails the clash, or keeps two items of one name, has no
  // restart to check.
  if (o.clashAnswersRetry)
    ASSERT_EQ(13, rc) << "a clash with a stored name must answer 13 to restart the file";
  else if (rc != 13)
    GTEST_SKIP() << "a clash with a stored name answers " << rc << ", not 13";
  // At most three retries, each handing back the record the last attempt filled. Answers 13, 13
  // then 0 pass; four 13s leave rc at 13 and the ASSERT below fails.
  for (int restart = 0; rc == 13 && restart < 3; ++restart)
    rc = UploadBytes(s.get(), scratch.id(), "f.bin", newer, &second, nullptr, nullptr, true);
  ASSERT_EQ(0, rc) << "the restart with the record handed back must finish";
  RecordingFileList list;
  {
    Extra x(s.get());
    ASSERT_EQ(0, s.object->GetFileList(scratch.id().c_str(), &list, &x));
  }
  EXPECT_EQ(1u, list.Count()) << "the clashing file is replaced, not doubled";
  const _FS_FILE_V2 *entry = Listed(list, "f.bin");
  ASSERT_NE(nullptr, entry);
  std::string back;
  // Read through the id from the listing, since second may not hold the surviving item's id.
  ASSERT_EQ(0, ReadBytes(s.get(), entry->id, 0, newer.size(), &back));
  EXPECT_EQ(static_cast<int64_t>(newer.size()), entry->size);
  EXPECT_TRUE(back == newer) << "read back " << back.size() << " bytes";
}

void CheckFailedSource(const ConformanceOptions &o) {
  QF_REQUIRE_WRITABLE(o);
  WritableSession s(o, "failsrc");
  ASSERT_TRUE(s.ok());
  const Scratch &scratch = s.scratch;

  // The source fails at its first request, then (for a plug-in that asks in
  // several chunks) at its second.
  for (int failAt : {0, 1}) {
    // Request indexes are counted from 0.
    SCOPED_TRACE("source fails at request " + std::to_string(failAt));
    const std::string name = "fail" + std::to_string(failAt) + ".bin";
    BufferSource source(PatternBytes(2 * 1024 * 1024, 5));
    source.FailAtRequest(failAt);
    _FS_FILE_V2 record;
    record.attr = FS_ATTR_FILE;
    record.size = 2 * 1024 * 1024;
    record.filename = name;
    Extra x(s.get());
    // Upload is called directly so the failing source can be passed in.
    const int rc = s.object->Upload(scratch.id().c_str(), MakeHandle(FS_STATE_UPLOAD), &source,
                                    &record, 1, &x);
    // The plug-in made no more requests than failAt, so the failure never fired. For example, with
    // failAt 1 a plug-in that took all 2 MiB in one request has Calls() of 1, and the upload must
    // succeed.
    if (source.Calls() <= failAt) {
      EXPECT_EQ(0, rc);  // took the whole file before the failing request
      continue;
    }
    EXPECT_NE(0, rc) << "a failing source must fail the upload";
    // Only storages declared to leave nothing after a failure have their listing checked.
    if (!o.failedUploadLeavesNothing) continue;
    RecordingFileList list;
    Extra lx(s.get());
    ASSERT_EQ(0, s.object->GetFileList(scratch.id().c_str(), &list, &lx));
    EXPECT_EQ(nullptr, Listed(list, name)) << "a failed upload left a file behind";
  }
}

// Works with either a writable folder or a given readable file.
void CheckReadZeroLength(const ConformanceOptions &o) {
  Session s(o);
  ASSERT_TRUE(s.object);
  ReadableFile file(s.get(), o, "zero");
  // Skips only when nothing readable was configured; an empty id otherwise means setup failed.
  if (file.id.empty() && o.writableFolder.empty()) GTEST_SKIP() << "nothing readable given";
  ASSERT_FALSE(file.id.empty());
  for (uint64_t offset : {uint64_t(0), uint64_t(1)}) {
    BufferSink sink(offset);
    ProgressLog log;
    Extra x(s.get());
    // A zero length must return 0 at offset 0 and at offset 1 without calling the sink.
    EXPECT_EQ(0, s.object->Read(file.id.c_str(), offset, 0, MakeHandle(FS_STATE_DOWNLOAD, &log),
                                &sink, &x));
    EXPECT_EQ(0, sink.Calls()) << "length 0 calls no sink (offset " << offset << ")";
  }
}

// A whole-file read must match the file's length exactly; any other length fails with 8 and
// reports the real length.
void CheckWholeFileLength(const ConformanceOptions &o) {
  Session s(o);
  ASSERT_TRUE(s.object);
  ReadableFile file(s.get(), o, "whole");
  if (file.id.empty() && o.writableFolder.empty()) GTEST_SKIP() << "nothing readable given";
  ASSERT_FALSE(file.id.empty());
  const uint64_t size = static_cast<uint64_t>(file.size);
  // Above 1000, so size - 1000 below cannot wrap around as an unsigned value.
  ASSERT_GT(size, 1000u) << "the readable file is too small for this case";
  {
    SCOPED_TRACE("asked for the file's own length");
    WholeFileSink sink;
    Extra x(s.get());
    EXPECT_EQ(0, s.object->Read(file.id.c_str(), 0, size, MakeHandle(FS_STATE_DOWNLOAD), &sink, &x));
    EXPECT_EQ(size, sink.Bytes().size());
    if (!file.bytes.empty()) EXPECT_TRUE(sink.Bytes() == file.bytes) << "the bytes differ";
    // Told() lists lengths the plug-in reported to the sink; a correct length reports none.
    EXPECT_TRUE(sink.Told().empty()) << "no other length told";
  }
  // 0: a file listed empty that holds bytes by the time it is read.
  for (const uint64_t asked : {size - 1000, size + 1000, uint64_t(0)}) {
    // With the uploaded 300000-byte file, the lengths asked for are 299000, 301000 and 0.
    SCOPED_TRACE("asked for " + std::to_string(asked) + " of " + std::to_string(size) + " bytes");
    WholeFileSink sink;
    Extra x(s.get());
    EXPECT_EQ(8, s.object->Read(file.id.c_str(), 0, asked, MakeHandle(FS_STATE_DOWNLOAD), &sink, &x))
        << "a whole-file read of another length than the file's fails";
    const std::string got = sink.Bytes();
    // Asking for 301000 allows at most 300000 bytes, and asking for 0 allows none.
    EXPECT_LE(got.size(), std::min(asked, size)) << "never more than asked";
    EXPECT_FALSE(sink.OutOfOrder());
    // Whatever arrived must be a prefix of the known bytes.
    if (!file.bytes.empty()) EXPECT_TRUE(file.bytes.compare(0, got.size(), got) == 0) << "the bytes differ";
    // The sink must be told the file's real length exactly once.
    EXPECT_EQ(std::vector<uint64_t>{size}, sink.Told()) << "the file's own length is told";
    // The extra text must name both the real length and the asked length.
    EXPECT_NE(std::string::npos, x.Text().find(std::to_string(size))) << x.Text();
    EXPECT_NE(std::string::npos, x.Text().find(std::to_string(asked))) << x.Text();
  }
  {
    // No id names no file: no empty read may stand for one.
    SCOPED_TRACE("a whole-file read naming no file");
    WholeFileSink sink;
    Extra x(s.get());
    // An empty id must fail, even with length 0.
    EXPECT_NE(0, s.object->Read("", 0, 0, MakeHandle(FS_STATE_DOWNLOAD), &sink, &x));
    EXPECT_TRUE(sink.Bytes().empty());
  }
}

void CheckCancelled(const ConformanceOptions &o) {
  Session s(o);
  ASSERT_TRUE(s.object);
  ReadableFile file(s.get(), o, "cancel");
  if (file.id.empty() && o.writableFolder.empty()) GTEST_SKIP() << "nothing readable given";
  ASSERT_FALSE(file.id.empty());
  {
    BufferSink sink;
    Extra x(s.get());
    // A handle created already cancelled must give 11 before any chunk.
    EXPECT_EQ(11, s.object->Read(file.id.c_str(), 0, 2, MakeHandle(FS_STATE_CANCEL), &sink, &x));
    EXPECT_EQ(0, sink.Calls()) << "a cancelled handle reads nothing";
  }
  {
    // Cancelled after the first chunk: no further chunk, result 11.
    auto handle = MakeHandle(FS_STATE_DOWNLOAD);
    // The sink cancels through the handle passed to Read.
    CancellingSink sink(handle);
    Extra x(s.get());
    const int rc = s.object->Read(file.id.c_str(), 0, file.size, handle, &sink, &x);
    EXPECT_EQ(1, sink.calls) << "no chunk after the cancellation";
    // A plug-in that delivers the whole file in its first chunk has nothing left to cancel, so 11
    // is required only when bytes remain.
    if (sink.bytes < static_cast<uint64_t>(file.size)) {
      EXPECT_EQ(11, rc);
    }
  }
  // The upload half needs the scratch folder, which ReadableFile created whenever a writable
  // folder was given.
  if (o.writableFolder.empty()) return;

  const std::string bytes = PatternBytes(2 * 1024 * 1024, 9);
  {
    BufferSource source(bytes);
    _FS_FILE_V2 record;
    record.attr = FS_ATTR_FILE;
    record.size = static_cast<int64_t>(bytes.size());
    record.filename = "cancelled.bin";
    Extra x(s.get());
    // A pre-cancelled upload must answer 11 without pulling any bytes.
    EXPECT_EQ(11, s.object->Upload(file.scratch->id().c_str(), MakeHandle(FS_STATE_CANCEL),
                                   &source, &record, 1, &x));
    EXPECT_EQ(0, source.Calls()) << "a cancelled upload pulls nothing";
  }
  {
    auto handle = MakeHandle(FS_STATE_UPLOAD);
    CancellingSource source(bytes, handle);
    _FS_FILE_V2 record;
    record.attr = FS_ATTR_FILE;
    record.size = static_cast<int64_t>(bytes.size());
    record.filename = "cancelled2.bin";
    Extra x(s.get());
    const int rc =
        s.object->Upload(file.scratch->id().c_str(), handle, &source, &record, 1, &x);
    EXPECT_EQ(1, source.inner_.Calls()) << "no request after the cancellation";
    // As with reads, 11 is required only if the first request did not already deliver all 2 MiB.
    if (source.inner_.Delivered() < bytes.size()) {
      EXPECT_EQ(11, rc);
    }
  }
}

void CheckFileTimes(const ConformanceOptions &o) {
  QF_REQUIRE_WRITABLE(o);
  WritableSession s(o, "times");
  ASSERT_TRUE(s.ok());
  const Scratch &scratch = s.scratch;
  _FS_FILE_V2 record;
  ASSERT_EQ(0, UploadBytes(s.get(), scratch.id(), "timed.bin", "some bytes", &record));

  // A date before and one after 2038 (seconds beyond 32 bits).
  for (const char *modtime : {"2021-03-04T05:06:07.000Z", "2040-07-08T09:10:11.000Z"}) {
    SCOPED_TRACE(modtime);
    _FS_FILE_V2 out;
    Extra x(s.get());
    // Only the last time, modtime, is checked; the two fixed times only fill the other arguments.
    const int rc = s.object->SetFileTime(record.id.c_str(), "2020-01-01T00:00:00.000Z",
                                         "2020-01-02T00:00:00.000Z", modtime, &out, &x);
    // An answer of 6 skips the rest of the case, the second date included.
    if (rc == 6) GTEST_SKIP() << "the storage cannot set times";
    ASSERT_EQ(0, rc);
    // Times are compared after IsoTimeToUnix, not as text, so the stored value is checked rather
    // than its formatting.
    EXPECT_EQ(IsoTimeToUnix(modtime), IsoTimeToUnix(out.modtime))
        << "SetFileTime reports " << out.modtime;
    _FS_FILE_V2 info;
    Extra ix(s.get());
    ASSERT_EQ(0, s.object->GetFileInfo(record.id.c_str(), &info, &ix));
    EXPECT_EQ(IsoTimeToUnix(modtime), IsoTimeToUnix(info.modtime))
        << "GetFileInfo reports " << info.modtime;
    RecordingFileList list;
    Extra lx(s.get());
    ASSERT_EQ(0, s.object->GetFileList(scratch.id().c_str(), &list, &lx));
    // The listing must show the new time too, not just the single-item queries.
    const _FS_FILE_V2 *entry = Listed(list, "timed.bin");
    ASSERT_NE(nullptr, entry);
    EXPECT_EQ(IsoTimeToUnix(modtime), IsoTimeToUnix(entry->modtime))
        << "the listing reports " << entry->modtime;
  }
}

void CheckConcurrent(const ConformanceOptions &o) {
  QF_REQUIRE_WRITABLE(o);
  WritableSession s(o, "threads");
  ASSERT_TRUE(s.ok());
  const Scratch &scratch = s.scratch;

  constexpr int kThreads = 4;
  constexpr int kFiles = 3;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // Captures the session and scratch by reference and t by value. All threads share one object
    // and one folder.
    threads.emplace_back([&, t] {
      for (int f = 0; f < kFiles; ++f) {
        // Seeds run from 100 to 111, each distinct, so each file differs in size and content. For
        // example, t 2 and f 1 give seed 107, a 150107-byte file named t2-1.bin.
        const unsigned seed = static_cast<unsigned>(100 + t * kFiles + f);
        const std::string bytes = PatternBytes(150000 + seed, seed);
        const std::string name = "t" + std::to_string(t) + "-" + std::to_string(f) + ".bin";
        _FS_FILE_V2 record;
        // EXPECT rather than ASSERT, because a fatal assertion would only return from the lambda.
        EXPECT_EQ(0, UploadBytes(s.get(), scratch.id(), name, bytes, &record)) << name;
        std::string back;
        EXPECT_EQ(0, ReadBytes(s.get(), record.id, 0, bytes.size(), &back)) << name;
        EXPECT_TRUE(back == bytes) << name << " differs after concurrent transfers";
        RecordingFileList list;
        Extra x(s.get());
        // Only the result is checked, since other threads are still adding files.
        EXPECT_EQ(0, s.object->GetFileList(scratch.id().c_str(), &list, &x));
      }
    });
  }
  // All threads finish before the final count.
  for (auto &t : threads) t.join();
  RecordingFileList list;
  Extra x(s.get());
  ASSERT_EQ(0, s.object->GetFileList(scratch.id().c_str(), &list, &x));
  // 4 threads times 3 files gives 12 entries.
  EXPECT_EQ(static_cast<size_t>(kThreads * kFiles), list.Count());
}

}  // namespace conformance
