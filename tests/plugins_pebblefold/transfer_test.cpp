// Reading into the copy pipe, writing from it, and file times.
#include <fcntl.h>
#include <linux/capability.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <thread>

#include "common/aerror.h"
#include "common/iso_time.h"
#include "tests/plugins_pebblefold/pebblefold_fixture.h"
#include "core/sync/bind_handle_impl.h"
#include "core/sync/fs_file_fetch.h"

namespace {

// 512 KiB, the chunk size in which reads reach the sink.
constexpr uint64_t kChunk = 524288;

TEST_F(PebblefoldTest, ReadHandsChunksOf512KiBWithOffsetsAndProgress) {
  // Two full chunks plus 1000 bytes, so the file ends on a partial chunk.
  const std::string content = PatternBytes(2 * kChunk + 1000, 1);
  const std::string path = WriteFile("src.bin", content);

  // Each row gives the offset, the length and every expected sink call; e.g. offset 1000 with
  // length 524298 gives a full chunk at 1000 and then 10 bytes at 525288.
  struct Row {
    uint64_t offset, length;
    std::vector<std::pair<uint64_t, uint32_t>> calls;
  } rows[] = {
      {0, 2 * kChunk, {{0, kChunk}, {kChunk, kChunk}}},
      {0, content.size(), {{0, kChunk}, {kChunk, kChunk}, {2 * kChunk, 1000}}},
      {1000, kChunk + 10, {{1000, kChunk}, {1000 + kChunk, 10}}},
      {content.size() - 5, 5, {{content.size() - 5, 5}}},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.offset);
    ChunkSink sink;
    ProgressLog progress;
    ASSERT_EQ(fs_->Read(path.c_str(), row.offset, row.length, MakeHandle(1, &progress), &sink, nullptr), 0);
    EXPECT_EQ(sink.calls, row.calls);
    EXPECT_EQ(sink.bytes, content.substr(row.offset, row.length));
    ASSERT_EQ(progress.calls.size(), row.calls.size());
    uint64_t done = 0;
    for (size_t i = 0; i < row.calls.size(); ++i) {
      done += row.calls[i].second;
      // Each progress call holds the total asked for and the bytes handed over so far, e.g. for
      // the third row (524298, 524288) and then (524298, 524298).
      EXPECT_EQ(progress.calls[i], std::make_pair(row.length, done));
    }
  }
}

TEST_F(PebblefoldTest, ReadEdgeCases) {
  const std::string path = WriteFile("src.bin", PatternBytes(1000, 1));
  ChunkSink sink;
  // A zero length succeeds without a single sink call.
  EXPECT_EQ(fs_->Read(path.c_str(), 0, 0, MakeHandle(1), &sink, nullptr), 0);
  EXPECT_TRUE(sink.calls.empty());
  // A handle already in the cancel state ends the read before any byte is handed over.
  EXPECT_EQ(fs_->Read(path.c_str(), 0, 10, MakeHandle(FS_STATE_CANCEL), &sink, nullptr), READ_CANCELED);
  EXPECT_TRUE(sink.calls.empty());
  EXPECT_EQ(fs_->Read((dir_ / "missing").c_str(), 0, 10, MakeHandle(1), &sink, nullptr), FILE_NOT_FOUND);
  // A folder cannot be read as a file and reports FILE_NOT_FOUND.
  EXPECT_EQ(fs_->Read(dir_.path().c_str(), 0, 10, MakeHandle(1), &sink, nullptr), FILE_NOT_FOUND);
  // A file shorter than asked for (it shrank while being read) ends with 8, not a loop.
  EXPECT_EQ(fs_->Read(path.c_str(), 0, 5000, MakeHandle(1), &sink, nullptr), FILE_READ_FAILED);
  // The 1000 bytes that exist are handed over before the shortfall is reported.
  EXPECT_EQ(sink.bytes.size(), 1000u);
  // An offset past the end fails the same way.
  EXPECT_EQ(fs_->Read(path.c_str(), 2000, 10, MakeHandle(1), &sink, nullptr), FILE_READ_FAILED);
}

TEST_F(PebblefoldTest, ReadStopsWhenCancelledBetweenChunks) {
  const std::string path = WriteFile("src.bin", PatternBytes(3 * kChunk, 1));
  auto handle = MakeHandle(1);
  ChunkSink sink;
  // Cancels once the first chunk is delivered, so only one of the three chunks reaches the sink.
  sink.after_call = [&] { handle->Cancel(); };
  EXPECT_EQ(fs_->Read(path.c_str(), 0, 3 * kChunk, handle, &sink, nullptr), READ_CANCELED);
  EXPECT_EQ(sink.calls.size(), 1u);
}

TEST_F(PebblefoldTest, UploadWritesTheFileAndFillsTheRecord) {
  const std::string content = PatternBytes(kChunk + 77, 1);
  ScriptedSource source(content);
  ProgressLog progress;
  _FS_FILE_V2 record;
  record.filename = "new.bin";
  // The record's size tells the upload how many bytes to expect: 524365 here.
  record.size = static_cast<int64_t>(content.size());
  ASSERT_EQ(fs_->Upload(dir_.path().c_str(), MakeHandle(2, &progress), &source, &record, 1, nullptr), 0);
  EXPECT_EQ(ReadFileText(dir_ / "new.bin"), content);
  EXPECT_EQ(record.id, dir_ / "new.bin");
  EXPECT_EQ(record.attr, FS_ATTR_FILE);
  EXPECT_EQ(record.size, static_cast<int64_t>(content.size()));
  EXPECT_FALSE(record.modtime.empty());
  // Progress follows the chunks, a full chunk and then the remainder, each paired with the total.
  EXPECT_EQ(progress.calls, (std::vector<std::pair<uint64_t, uint64_t>>{
                                {content.size(), kChunk}, {content.size(), content.size()}}));
  EXPECT_TRUE(log_.Contains("[PROTOCOL  ] Upload " + dir_.path() + "/new.bin")) << log_.Text();

  RecordingFileList list;
  ASSERT_EQ(fs_->GetFileList(dir_.path().c_str(), &list, nullptr), 0);
  // The bytes go to a temporary file first, and only new.bin remains afterwards.
  EXPECT_EQ(SortedNames(list), std::vector<std::string>{"new.bin"});  // no temporary file left
}

TEST_F(PebblefoldTest, UploadReplacesAnExistingFileOnlyWhenComplete) {
  const std::string old_content = "the good old copy";
  const std::string content = PatternBytes(2 * kChunk + 5, 1);

  // Each row gives the source's limits, the handle state and the expected result; in every case
  // the old copy and the single name must survive.
  struct Row {
    const char *what;
    size_t fail_after, dry_after;
    int32_t state;
    int result;
  } rows[] = {
      {"source fails halfway", kChunk, SIZE_MAX, 2, FAILED},
      {"source runs dry before the size", SIZE_MAX, kChunk, 2, FAILED},
      {"cancelled before the first chunk", SIZE_MAX, SIZE_MAX, FS_STATE_CANCEL, READ_CANCELED},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.what);
    // Rewritten for each row so that every row starts from the old copy.
    const std::string target = WriteFile("keep.bin", old_content);
    ScriptedSource source(content);
    source.fail_after = row.fail_after;
    source.dry_after = row.dry_after;
    _FS_FILE_V2 record;
    record.filename = "keep.bin";
    record.size = static_cast<int64_t>(content.size());
    EXPECT_EQ(fs_->Upload(dir_.path().c_str(), MakeHandle(row.state), &source, &record, 1, nullptr),
              row.result);
    EXPECT_EQ(ReadFileText(target), old_content);
    RecordingFileList list;
    ASSERT_EQ(fs_->GetFileList(dir_.path().c_str(), &list, nullptr), 0);
    EXPECT_EQ(SortedNames(list), std::vector<std::string>{"keep.bin"});
  }

  // With no limits the same upload replaces the file.
  ScriptedSource source(content);
  _FS_FILE_V2 record;
  record.filename = "keep.bin";
  record.size = static_cast<int64_t>(content.size());
  ASSERT_EQ(fs_->Upload(dir_.path().c_str(), MakeHandle(2), &source, &record, 1, nullptr), 0);
  EXPECT_EQ(ReadFileText(dir_ / "keep.bin"), content);
}

// With "durability" "batch" a new file skips its own flush (one that replaces
// another is flushed before the rename as always) and the folder of every
// stored file waits for "flush", which makes the names durable. A folder that
// cannot be opened at "flush" time fails it (so the host does not record its
// files), which shows what was noted.
TEST_F(PebblefoldTest, BatchDurabilityDefersOnlyNewFilesUntilFlush) {
  const std::string content = PatternBytes(1000, 3);
  // Stores the 1000 bytes of content under the given folder and name and returns the result.
  auto upload = [&](const std::string &folder, const std::string &name) {
    ScriptedSource source(content);
    _FS_FILE_V2 record;
    record.filename = name;
    record.size = static_cast<int64_t>(content.size());
    return fs_->Upload(folder.c_str(), MakeHandle(2), &source, &record, 1, nullptr);
  };
  auto folder = [&](const std::string &name) {
    const std::string path = dir_ / name;
    EXPECT_EQ(mkdir(path.c_str(), 0755), 0);
    return path;
  };
  // Removing the file and then its folder makes a later flush fail to open the folder if it was
  // still waiting.
  auto removeAll = [](const std::string &path, const std::string &file) {
    unlink((path + "/" + file).c_str());
    rmdir(path.c_str());
  };
  EXPECT_EQ(fs_->SetOpt("flush", ""), 0);  // nothing noted

  // Off by default: nothing waits for a flush.
  const std::string plain = folder("plain");
  ASSERT_EQ(upload(plain, "a.bin"), 0);
  removeAll(plain, "a.bin");
  // Without batch the removed folder was never noted, so this flush succeeds.
  EXPECT_EQ(fs_->SetOpt("flush", ""), 0);

  // The option name is accepted with a capital letter here.
  ASSERT_EQ(fs_->SetOpt("Durability", "batch"), 0);
  const std::string fresh = folder("fresh");
  ASSERT_EQ(upload(fresh, "a.bin"), 0);
  ASSERT_EQ(upload(fresh, "b.bin"), 0);
  EXPECT_EQ(ReadFileText(fresh + "/a.bin"), content);
  EXPECT_EQ(fs_->SetOpt("flush", ""), 0);  // made durable
  EXPECT_EQ(fs_->SetOpt("flush", ""), 0);  // and no longer waiting

  const std::string gone = folder("gone");
  ASSERT_EQ(upload(gone, "a.bin"), 0);
  removeAll(gone, "a.bin");
  EXPECT_EQ(fs_->SetOpt("flush", ""), FAILED);  // it was waiting
  EXPECT_TRUE(log_.Contains("[PROTOCOL  ] Flush cannot open " + gone)) << log_.Text();
  EXPECT_EQ(fs_->SetOpt("flush", ""), 0);

  // A replacement's rename waits for the flush as well.
  const std::string replaced = folder("replaced");
  WriteFile("replaced/a.bin", "old");
  ASSERT_EQ(upload(replaced, "a.bin"), 0);
  EXPECT_EQ(ReadFileText(replaced + "/a.bin"), content);
  removeAll(replaced, "a.bin");
  // The folder of a replaced file was noted as well, so removing it fails the flush.
  EXPECT_EQ(fs_->SetOpt("flush", ""), FAILED);

  // Any other value ends deferring.
  ASSERT_EQ(fs_->SetOpt("durability", "file"), 0);
  const std::string after = folder("after");
  ASSERT_EQ(upload(after, "a.bin"), 0);
  removeAll(after, "a.bin");
  // After "file" the removed folder was never noted, so the flush succeeds.
  EXPECT_EQ(fs_->SetOpt("flush", ""), 0);
}

TEST_F(PebblefoldTest, UploadOfAnEmptyFileDoesNotAskTheSource) {
  ScriptedSource source("");
  _FS_FILE_V2 record;
  record.filename = "empty";
  record.size = 0;
  // A size of 0 creates an empty file without a single read from the source.
  ASSERT_EQ(fs_->Upload(dir_.path().c_str(), MakeHandle(2), &source, &record, 1, nullptr), 0);
  EXPECT_EQ(source.reads, 0);
  EXPECT_TRUE(Exists(dir_ / "empty"));
  EXPECT_EQ(ReadFileText(dir_ / "empty"), "");
}

TEST_F(PebblefoldTest, UploadDoesNotWriteThroughAPlantedLink) {
  const std::string outside = WriteFile("outside.txt", "must stay");
  ASSERT_EQ(mkdir((dir_ / "in").c_str(), 0755), 0);
  // A link to a file outside in stands where the upload will store its file.
  ASSERT_EQ(symlink(outside.c_str(), (dir_ / "in/name.txt").c_str()), 0);
  ScriptedSource source("new bytes");
  _FS_FILE_V2 record;
  record.filename = "name.txt";
  record.size = 9;
  // The upload succeeds and puts a regular file where the link was.
  ASSERT_EQ(fs_->Upload((dir_ / "in").c_str(), MakeHandle(2), &source, &record, 1, nullptr), 0);
  EXPECT_EQ(ReadFileText(outside), "must stay");
  struct stat st {};
  ASSERT_EQ(lstat((dir_ / "in/name.txt").c_str(), &st), 0);
  // lstat describes the name itself, not what it points to.
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(ReadFileText(dir_ / "in/name.txt"), "new bytes");
}

TEST_F(PebblefoldTest, UploadIntoAMissingFolderOrOverAFolderFails) {
  ASSERT_EQ(mkdir((dir_ / "taken").c_str(), 0755), 0);
  ScriptedSource source("abc");
  _FS_FILE_V2 record;
  record.filename = "x";
  record.size = 3;
  EXPECT_EQ(fs_->Upload((dir_ / "missing").c_str(), MakeHandle(2), &source, &record, 1, nullptr), FILE_NOT_FOUND);
  record.filename = "taken";
  // An existing folder of that name is refused with ACCESS_DENIED.
  EXPECT_EQ(fs_->Upload(dir_.path().c_str(), MakeHandle(2), &source, &record, 1, nullptr), ACCESS_DENIED);
  record.size = -1;
  record.filename = "negative";
  // A negative size is INVALID_PARAMETER and nothing is created.
  EXPECT_EQ(fs_->Upload(dir_.path().c_str(), MakeHandle(2), &source, &record, 1, nullptr), INVALID_PARAMETER);
  EXPECT_FALSE(Exists(dir_ / "negative"));
}

TEST_F(PebblefoldTest, SetFileTimeRoundTripsThroughGetFileInfo) {
  const std::string path = WriteFile("t.txt", "x");
  _FS_FILE_V2 out;
  // The second text becomes lasttime and the third modtime, and the out record shows both.
  ASSERT_EQ(fs_->SetFileTime(path.c_str(), "2001-02-03T04:05:06.000Z", "2010-11-12T13:14:15.000Z",
                             "2020-01-02T03:04:05.000Z", &out, nullptr), 0);
  EXPECT_EQ(out.modtime, "2020-01-02T03:04:05.000Z");
  EXPECT_EQ(out.lasttime, "2010-11-12T13:14:15.000Z");
  _FS_FILE_V2 info;
  ASSERT_EQ(fs_->GetFileInfo(path.c_str(), &info, nullptr), 0);
  EXPECT_EQ(info.modtime, "2020-01-02T03:04:05.000Z");
  EXPECT_EQ(info.lasttime, "2010-11-12T13:14:15.000Z");

  // An unreadable text leaves that time as it was.
  ASSERT_EQ(fs_->SetFileTime(path.c_str(), "", "garbage", "2021-06-07T08:09:10Z", &out, nullptr), 0);
  // A modtime given without milliseconds is stored and reported as .000.
  ASSERT_EQ(fs_->GetFileInfo(path.c_str(), &info, nullptr), 0);
  EXPECT_EQ(info.modtime, "2021-06-07T08:09:10.000Z");
  EXPECT_EQ(info.lasttime, "2010-11-12T13:14:15.000Z");

  ASSERT_EQ(mkdir((dir_ / "folder").c_str(), 0755), 0);
  // SetFileTime takes files only: a folder gets FILE_NOT_FOUND, the same as a missing path.
  EXPECT_EQ(fs_->SetFileTime((dir_ / "folder").c_str(), "", "", "2020-01-02T03:04:05Z", &out, nullptr), FILE_NOT_FOUND);
  EXPECT_EQ(fs_->SetFileTime((dir_ / "missing").c_str(), "", "", "2020-01-02T03:04:05Z", &out, nullptr), FILE_NOT_FOUND);
}

TEST_F(PebblefoldTest, TimesKeepTheirMillisecondsAndNeverGoThroughALink) {
  const std::string path = WriteFile("ms.txt", "x");
  _FS_FILE_V2 out;
  ASSERT_EQ(fs_->SetFileTime(path.c_str(), "", "2010-11-12T13:14:15.250Z", "2020-01-02T03:04:05.123Z",
                             &out, nullptr), 0);
  EXPECT_EQ(out.modtime, "2020-01-02T03:04:05.123Z");
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  // .123Z is stored as 123000000 ns, so the milliseconds survive on disk and in the listing.
  EXPECT_EQ(st.st_mtim.tv_nsec, 123000000);
  RecordingFileList list;
  ASSERT_EQ(fs_->GetFileList(dir_.path().c_str(), &list, nullptr), 0);
  ASSERT_NE(list.Find("ms.txt"), nullptr);
  EXPECT_EQ(list.Find("ms.txt")->modtime, "2020-01-02T03:04:05.123Z");
  EXPECT_EQ(list.Find("ms.txt")->lasttime, "2010-11-12T13:14:15.250Z");

  // A link in a copied file's place: refused, and what it points to keeps its times.
  const std::string link = dir_ / "link.txt";
  ASSERT_EQ(symlink(path.c_str(), link.c_str()), 0);
  // The link is refused, and the file it points to keeps the modtime set above.
  EXPECT_EQ(fs_->SetFileTime(link.c_str(), "", "", "2001-01-01T00:00:00.000Z", &out, nullptr),
            FILE_NOT_FOUND);
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mtim.tv_sec, IsoTimeToUnix("2020-01-02T03:04:05Z"));
}

// Takes CAP_DAC_OVERRIDE and CAP_DAC_READ_SEARCH out of this thread's
// effective set for its lifetime, so permissions apply to root too.
class WithoutAccessOverride {
 public:
  WithoutAccessOverride() {
    header_.version = _LINUX_CAPABILITY_VERSION_3;
    header_.pid = 0;
    // If the capabilities cannot be read, nothing changes and the destructor does nothing.
    if (syscall(SYS_capget, &header_, saved_) != 0) return;
    __user_cap_data_struct lowered[2] = {saved_[0], saved_[1]};
    // Version 3 uses two data words; both capabilities are numbered below 32, so only the first
    // word's effective set is lowered.
    lowered[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
    // active_ records whether the lowering took effect, so only a real change is undone.
    active_ = syscall(SYS_capset, &header_, lowered) == 0;
  }
  ~WithoutAccessOverride() {
    // Puts the saved sets back when the scope ends.
    if (active_) syscall(SYS_capset, &header_, saved_);
  }

 private:
  __user_cap_header_struct header_{};
  __user_cap_data_struct saved_[2]{};
  bool active_ = false;
};

// The extra text of a failed operation, given back through FreeMem.
std::string TakeExtra(IProtocol_V2 &fs, char *&extra) {
  // The text is copied before FreeMem hands the memory back to the plug-in; null gives an empty
  // string.
  std::string text = extra ? extra : "";
  if (extra) fs.FreeMem(extra);
  extra = nullptr;
  return text;
}

TEST_F(PebblefoldTest, ReadRefusesWithItsReasonAndNeverWaitsOnAFifo) {
  const std::string locked = WriteFile("locked.bin", "secret");
  // Mode 0 takes away all access; under root the guard below stops the override from granting it
  // anyway.
  ASSERT_EQ(chmod(locked.c_str(), 0), 0);
  ChunkSink sink;
  char *extra = nullptr;
  {
    WithoutAccessOverride unprivileged;
    EXPECT_EQ(fs_->Read(locked.c_str(), 0, 6, MakeHandle(1), &sink, &extra), ACCESS_DENIED);
  }
  // The extra text is the system's message for the error.
  EXPECT_EQ(TakeExtra(*fs_, extra), "Permission denied");
  EXPECT_EQ(fs_->Read((dir_ / "missing").c_str(), 0, 6, MakeHandle(1), &sink, &extra), FILE_NOT_FOUND);
  EXPECT_EQ(TakeExtra(*fs_, extra), "No such file or directory");
  // A FIFO where the listed file was: no writer will ever come.
  const std::string fifo = dir_ / "swapped";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // The call returns instead of blocking on the FIFO, reporting FILE_NOT_FOUND with a reason text.
  EXPECT_EQ(fs_->Read(fifo.c_str(), 0, 6, MakeHandle(1), &sink, &extra), FILE_NOT_FOUND);
  EXPECT_EQ(TakeExtra(*fs_, extra), "not a regular file");
  EXPECT_TRUE(sink.calls.empty());
}

TEST_F(PebblefoldTest, FileRewrittenWhileReadFailsInsteadOfGivingATornCopy) {
  const std::string content = PatternBytes(3 * kChunk, 1);
  const std::string path = WriteFile("moving.bin", content);
  // An old time, so the rewrite shows whatever the clock's granularity.
  const timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), old, 0), 0);
  ChunkSink sink;
  bool rewritten = false;
  // Rewrites the whole file in place once, after the first chunk is delivered; later calls do
  // nothing.
  sink.after_call = [&] {
    if (rewritten) return;
    rewritten = true;
    const int fd = open(path.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    const std::string other = PatternBytes(3 * kChunk, 2);
    ASSERT_EQ(pwrite(fd, other.data(), other.size(), 0), static_cast<ssize_t>(other.size()));
    close(fd);
  };
  char *extra = nullptr;
  // The change is caught and reported as FILE_READ_FAILED instead of finishing with mixed bytes.
  EXPECT_EQ(fs_->Read(path.c_str(), 0, content.size(), MakeHandle(1), &sink, &extra), FILE_READ_FAILED);
  EXPECT_EQ(TakeExtra(*fs_, extra), "the file changed while it was read");
  // Unchanged, the same read succeeds.
  ChunkSink again;
  // The second read has no hook, so the file stays the same throughout.
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), old, 0), 0);
  EXPECT_EQ(fs_->Read(path.c_str(), 0, content.size(), MakeHandle(1), &again, nullptr), 0);
}

// The same through the host's pipe, which takes the open file itself: a file
// rewritten while the target copies from it fails the same way.
TEST_F(PebblefoldTest, FileRewrittenWhileLentToThePipeFailsInsteadOfGivingATornCopy) {
  const std::string content = PatternBytes(3 * kChunk, 1);
  const std::string path = WriteFile("lent.bin", content);
  const timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), old, 0), 0);
  TempDir target_dir;
  // The copy target, written by the thread below.
  const int out = open((target_dir / "copy.bin").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(out, 0);
  // The pipe is sized to the whole content.
  EvCache pipe(content.size());
  std::thread target([&] {
    uint64_t count = 0;
    // The target first takes at most 1000 bytes, then rewrites the source while the read is still
    // going.
    ASSERT_EQ(pipe.ReadToFile(0, out, 1000, &count), 0);
    const int fd = open(path.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    const std::string other = PatternBytes(3 * kChunk, 2);
    ASSERT_EQ(pwrite(fd, other.data(), other.size(), 0), static_cast<ssize_t>(other.size()));
    close(fd);
    uint64_t offset = count;
    // Then drains the rest until it has the full size, a call fails or a call returns nothing.
    while (offset < content.size() && pipe.ReadToFile(offset, out, content.size(), &count) == 0 &&
           count > 0)
      offset += count;
  });
  char *extra = nullptr;
  // The pipe is passed as the sink, and the read fails once the change shows.
  EXPECT_EQ(fs_->Read(path.c_str(), 0, content.size(), MakeHandle(1), &pipe, &extra), FILE_READ_FAILED);
  EXPECT_EQ(TakeExtra(*fs_, extra), "the file changed while it was read");
  // Closes the writer side so the target thread's loop ends and join can return.
  pipe.CloseWriter();
  target.join();
  close(out);
}

TEST_F(PebblefoldTest, StaleTemporaryFilesGoLiveOnesStay) {
  // Names as an upload makes them. A live one is locked as a running upload
  // locks it (an open-file-description lock, here held by this test).
  const std::string stale = WriteFile(".qf-upload-00000000000000aa.tmp", "left by a killed run");
  const std::string live = WriteFile(".qf-upload-00000000000000bb.tmp", "being written");
  const std::string other = WriteFile(".qf-upload-notours.tmp", "not our pattern");
  const int liveFd = open(live.c_str(), O_WRONLY);
  ASSERT_GE(liveFd, 0);
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  // F_OFD_SETLK ties the lock to this open file description, not to the process, so it lasts until
  // liveFd is closed.
  ASSERT_EQ(fcntl(liveFd, F_OFD_SETLK, &lock), 0);

  // A reader (a source) never removes anything.
  RecordingFileList list;
  ASSERT_EQ(fs_->GetFileList(dir_.path().c_str(), &list, nullptr), 0);
  EXPECT_TRUE(Exists(stale));

  // The first upload into the folder sweeps it.
  ScriptedSource source("abc");
  _FS_FILE_V2 record;
  record.filename = "new.txt";
  record.size = 3;
  ASSERT_EQ(fs_->Upload(dir_.path().c_str(), MakeHandle(2), &source, &record, 1, nullptr), 0);
  // Only the unlocked name that fits the pattern is removed; the locked one and the foreign name
  // stay.
  EXPECT_FALSE(Exists(stale));
  EXPECT_TRUE(Exists(live));
  EXPECT_TRUE(Exists(other));
  close(liveFd);

  // A target's listing sweeps the folders it lists; a temporary file whose
  // writer was killed (its lock went with the process) is stale.
  ASSERT_EQ(mkdir((dir_ / "sub").c_str(), 0755), 0);
  const std::string orphan = dir_ / "sub/.qf-upload-00000000000000cc.tmp";
  // The child creates and locks the file, then kills itself; its lock goes with it while the file
  // remains.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const int fd = open(orphan.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    struct flock held {};
    held.l_type = F_WRLCK;
    held.l_whence = SEEK_SET;
    // A setup failure exits with 1, which WIFSIGNALED below tells apart from the kill.
    if (fd < 0 || fcntl(fd, F_OFD_SETLK, &held) != 0) _exit(1);
    raise(SIGKILL);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status));
  ASSERT_TRUE(Exists(orphan));
  ProtocolPtr target = NewObject();
  ASSERT_EQ(target->SetOpt("durability", "batch"), 0);
  RecordingFileList targetList;
  ASSERT_EQ(target->GetFileList((dir_ / "sub").c_str(), &targetList, nullptr), 0);
  EXPECT_FALSE(Exists(orphan));
  // The orphan is removed and is not listed.
  EXPECT_EQ(targetList.Count(), 0u);
}

// The host's path for one file: the source's Read on a download thread feeds
// the target's Upload on this thread through the host's copy pipe, then the
// times are carried over. Once as a new file, once over an older copy.
TEST_F(PebblefoldTest, CopiesAFileBetweenTwoFoldersThroughReadAndUpload) {
  TempDir source_dir, target_dir;
  const std::string content = PatternBytes(3 * kChunk + 12345, 7);
  const std::string source_path = source_dir / "photo.raw";
  std::ofstream(source_path, std::ios::binary) << content;
  // Gives the source a known modtime to check later; a null record pointer is accepted.
  ASSERT_EQ(fs_->SetFileTime(source_path.c_str(), "", "2019-05-05T05:05:05Z", "2019-04-04T04:04:04Z",
                             nullptr, nullptr), 0);
  _FS_FILE_V2 source_info;
  ASSERT_EQ(fs_->GetFileInfo(source_path.c_str(), &source_info, nullptr), 0);

  // fs_ stays owned by the fixture, so this shared_ptr's deleter does nothing; the target's
  // deleter releases its object.
  const std::shared_ptr<IProtocol_V2> source(fs_.get(), [](IProtocol_V2 *) {});
  const std::shared_ptr<IProtocol_V2> target(NewObject().release(), [](IProtocol_V2 *p) { p->Release(); });
  const std::string parent = target_dir.path();
  BindHandleImpl binder;
  for (const bool replace : {false, true}) {
    SCOPED_TRACE(replace ? "over an older copy" : "new file");
    _FS_FILE_V2 existing;
    if (replace) {
      // A short older copy is written and described, then passed as the existing file the fetch
      // replaces.
      std::ofstream(target_dir / "photo.raw", std::ios::binary) << "older copy";
      ASSERT_EQ(target->GetFileInfo((target_dir / "photo.raw").c_str(), &existing, nullptr), 0);
    }
    std::atomic<uint64_t> uploaded{0};
    // The fetch joins source and target: Start reads on the download thread while Upload writes on
    // this one.
    FSFileFetch fetch(&binder, &source_info, &parent, replace ? &existing : nullptr, source, target,
                      &uploaded, nullptr);
    int read_result = -1;
    std::thread download([&] {
      char *extra = nullptr;
      read_result = fetch.Start(&extra);
      source->FreeMem(extra);
    });
    char *extra = nullptr;
    const int upload_result = fetch.Upload(&extra);
    // Each extra text is freed by the object that produced it.
    target->FreeMem(extra);
    download.join();
    ASSERT_EQ(read_result, 0);
    ASSERT_EQ(upload_result, 0);
    const _FS_FILE_V2 stored = fetch.GetTargetFile();
    EXPECT_EQ(stored.id, target_dir / "photo.raw");
    EXPECT_EQ(stored.size, static_cast<int64_t>(content.size()));

    _FS_FILE_V2 timed;
    // The times are carried over after the content, by a separate SetFileTime on the stored id.
    ASSERT_EQ(target->SetFileTime(stored.id.c_str(), source_info.crtime, source_info.lasttime,
                                  source_info.modtime, &timed, nullptr), 0);
    EXPECT_EQ(timed.modtime, "2019-04-04T04:04:04.000Z");
    EXPECT_TRUE(ReadFileText(target_dir / "photo.raw") == content);
    // Only photo.raw remains after both passes: no temporary file and no second copy.
    EXPECT_EQ(Names(target_dir.path()), std::vector<std::string>{"photo.raw"});
  }
}

}  // namespace
