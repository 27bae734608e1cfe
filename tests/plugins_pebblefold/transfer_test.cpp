// Reading into the copy pipe, writing from it, and file times.
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <thread>

#include "common/aerror.h"
#include "common/iso_time.h"
#include "tests/plugins_pebblefold/pebblefold_fixture.h"
#include "tests/plugins_pebblefold/test_pipe.h"

namespace {

constexpr uint64_t kChunk = 524288;

std::string Pattern(size_t size) {
  std::string s(size, '\0');
  for (size_t i = 0; i < size; ++i) s[i] = static_cast<char>((i * 131 + i / 7) & 0xFF);
  return s;
}

TEST_F(PebblefoldTest, ReadHandsChunksOf512KiBWithOffsetsAndProgress) {
  const std::string content = Pattern(2 * kChunk + 1000);
  const std::string path = WriteFile("src.bin", content);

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
      EXPECT_EQ(progress.calls[i], std::make_pair(row.length, done));
    }
  }
}

TEST_F(PebblefoldTest, ReadEdgeCases) {
  const std::string path = WriteFile("src.bin", Pattern(1000));
  ChunkSink sink;
  EXPECT_EQ(fs_->Read(path.c_str(), 0, 0, MakeHandle(1), &sink, nullptr), 0);
  EXPECT_TRUE(sink.calls.empty());
  EXPECT_EQ(fs_->Read(path.c_str(), 0, 10, MakeHandle(FS_STATE_CANCEL), &sink, nullptr), READ_CANCELED);
  EXPECT_TRUE(sink.calls.empty());
  EXPECT_EQ(fs_->Read((dir_ / "missing").c_str(), 0, 10, MakeHandle(1), &sink, nullptr), FILE_NOT_FOUND);
  EXPECT_EQ(fs_->Read(dir_.path().c_str(), 0, 10, MakeHandle(1), &sink, nullptr), FILE_NOT_FOUND);
  // A file shorter than asked for (it shrank while being read) ends with 8, not a loop.
  EXPECT_EQ(fs_->Read(path.c_str(), 0, 5000, MakeHandle(1), &sink, nullptr), FILE_READ_FAILED);
  EXPECT_EQ(sink.bytes.size(), 1000u);
  EXPECT_EQ(fs_->Read(path.c_str(), 2000, 10, MakeHandle(1), &sink, nullptr), FILE_READ_FAILED);
}

TEST_F(PebblefoldTest, ReadStopsWhenCancelledBetweenChunks) {
  const std::string path = WriteFile("src.bin", Pattern(3 * kChunk));
  auto handle = MakeHandle(1);
  ChunkSink sink;
  sink.after_call = [&] { handle->Cancel(); };
  EXPECT_EQ(fs_->Read(path.c_str(), 0, 3 * kChunk, handle, &sink, nullptr), READ_CANCELED);
  EXPECT_EQ(sink.calls.size(), 1u);
}

TEST_F(PebblefoldTest, UploadWritesTheFileAndFillsTheRecord) {
  const std::string content = Pattern(kChunk + 77);
  ScriptedSource source(content);
  ProgressLog progress;
  _FS_FILE_V2 record;
  record.filename = "new.bin";
  record.size = static_cast<int64_t>(content.size());
  ASSERT_EQ(fs_->Upload(dir_.path().c_str(), MakeHandle(2, &progress), &source, &record, 1, nullptr), 0);
  EXPECT_EQ(ReadFileText(dir_ / "new.bin"), content);
  EXPECT_EQ(record.id, dir_ / "new.bin");
  EXPECT_EQ(record.attr, FS_ATTR_FILE);
  EXPECT_EQ(record.size, static_cast<int64_t>(content.size()));
  EXPECT_FALSE(record.modtime.empty());
  EXPECT_EQ(progress.calls, (std::vector<std::pair<uint64_t, uint64_t>>{
                                {content.size(), kChunk}, {content.size(), content.size()}}));
  EXPECT_TRUE(log_.Contains("[PROTOCOL  ] Upload " + dir_.path() + "/new.bin")) << log_.Text();

  RecordingFileList list;
  ASSERT_EQ(fs_->GetFileList(dir_.path().c_str(), &list, nullptr), 0);
  EXPECT_EQ(SortedNames(list), std::vector<std::string>{"new.bin"});  // no temporary file left
}

TEST_F(PebblefoldTest, UploadReplacesAnExistingFileOnlyWhenComplete) {
  const std::string old_content = "the good old copy";
  const std::string content = Pattern(2 * kChunk + 5);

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

  ScriptedSource source(content);
  _FS_FILE_V2 record;
  record.filename = "keep.bin";
  record.size = static_cast<int64_t>(content.size());
  ASSERT_EQ(fs_->Upload(dir_.path().c_str(), MakeHandle(2), &source, &record, 1, nullptr), 0);
  EXPECT_EQ(ReadFileText(dir_ / "keep.bin"), content);
}

TEST_F(PebblefoldTest, UploadOfAnEmptyFileDoesNotAskTheSource) {
  ScriptedSource source("");
  _FS_FILE_V2 record;
  record.filename = "empty";
  record.size = 0;
  ASSERT_EQ(fs_->Upload(dir_.path().c_str(), MakeHandle(2), &source, &record, 1, nullptr), 0);
  EXPECT_EQ(source.reads, 0);
  EXPECT_TRUE(Exists(dir_ / "empty"));
  EXPECT_EQ(ReadFileText(dir_ / "empty"), "");
}

TEST_F(PebblefoldTest, UploadDoesNotWriteThroughAPlantedLink) {
  const std::string outside = WriteFile("outside.txt", "must stay");
  ASSERT_EQ(mkdir((dir_ / "in").c_str(), 0755), 0);
  ASSERT_EQ(symlink(outside.c_str(), (dir_ / "in/name.txt").c_str()), 0);
  ScriptedSource source("new bytes");
  _FS_FILE_V2 record;
  record.filename = "name.txt";
  record.size = 9;
  ASSERT_EQ(fs_->Upload((dir_ / "in").c_str(), MakeHandle(2), &source, &record, 1, nullptr), 0);
  EXPECT_EQ(ReadFileText(outside), "must stay");
  struct stat st {};
  ASSERT_EQ(lstat((dir_ / "in/name.txt").c_str(), &st), 0);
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
  EXPECT_EQ(fs_->Upload(dir_.path().c_str(), MakeHandle(2), &source, &record, 1, nullptr), ACCESS_DENIED);
  record.size = -1;
  record.filename = "negative";
  EXPECT_EQ(fs_->Upload(dir_.path().c_str(), MakeHandle(2), &source, &record, 1, nullptr), INVALID_PARAMETER);
  EXPECT_FALSE(Exists(dir_ / "negative"));
}

TEST_F(PebblefoldTest, SetFileTimeRoundTripsThroughGetFileInfo) {
  const std::string path = WriteFile("t.txt", "x");
  _FS_FILE_V2 out;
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
  ASSERT_EQ(fs_->GetFileInfo(path.c_str(), &info, nullptr), 0);
  EXPECT_EQ(info.modtime, "2021-06-07T08:09:10.000Z");
  EXPECT_EQ(info.lasttime, "2010-11-12T13:14:15.000Z");

  ASSERT_EQ(mkdir((dir_ / "folder").c_str(), 0755), 0);
  EXPECT_EQ(fs_->SetFileTime((dir_ / "folder").c_str(), "", "", "2020-01-02T03:04:05Z", &out, nullptr), FILE_NOT_FOUND);
  EXPECT_EQ(fs_->SetFileTime((dir_ / "missing").c_str(), "", "", "2020-01-02T03:04:05Z", &out, nullptr), FILE_NOT_FOUND);
}

// The host's path for one file: the source's Read on a download thread feeds
// the target's Upload on this thread, then the times are carried over.
TEST_F(PebblefoldTest, CopiesAFileBetweenTwoFoldersThroughReadAndUpload) {
  TempDir source_dir, target_dir;
  const std::string content = Pattern(3 * kChunk + 12345);
  const std::string source_path = source_dir / "photo.raw";
  {
    std::ofstream(source_path, std::ios::binary) << content;
  }
  IProtocol_V2 *raw = nullptr;
  ASSERT_TRUE(lib_.GetProtocol("", nullptr, &raw));
  ProtocolPtr target(raw);
  ASSERT_EQ(fs_->SetFileTime(source_path.c_str(), "", "2019-05-05T05:05:05Z", "2019-04-04T04:04:04Z",
                             nullptr, nullptr), 0);

  _FS_FILE_V2 source_info;
  ASSERT_EQ(fs_->GetFileInfo(source_path.c_str(), &source_info, nullptr), 0);

  TestPipe pipe;
  int read_result = -1;
  std::thread download([&] {
    read_result = fs_->Read(source_info.id.c_str(), 0, static_cast<uint64_t>(source_info.size),
                            MakeHandle(FS_STATE_DOWNLOAD), &pipe, nullptr);
    pipe.Finish(read_result);
  });
  _FS_FILE_V2 record = source_info;
  const int upload_result =
      target->Upload(target_dir.path().c_str(), MakeHandle(FS_STATE_UPLOAD), &pipe, &record, 1, nullptr);
  download.join();
  ASSERT_EQ(read_result, 0);
  ASSERT_EQ(upload_result, 0);
  EXPECT_EQ(record.id, target_dir / "photo.raw");

  _FS_FILE_V2 timed;
  ASSERT_EQ(target->SetFileTime(record.id.c_str(), source_info.crtime, source_info.lasttime,
                                source_info.modtime, &timed, nullptr), 0);
  EXPECT_EQ(timed.modtime, "2019-04-04T04:04:04.000Z");
  EXPECT_EQ(ReadFileText(target_dir / "photo.raw"), content);
}

}  // namespace
