// Listing and describing items, the root of the computer, and the object's
// small operations.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <thread>

#include "common/aerror.h"
#include "common/iso_time.h"
#include "tests/plugins_pebblefold/pebblefold_fixture.h"

namespace {

// The root id of the computer, four characters long: GetRootId below reports a length of 4.
const char kRoot[] = "\\\\?\\";

TEST_F(PebblefoldTest, ListsHiddenFilesAndSubfoldersWithoutDotEntries) {
  WriteFile("visible.txt", "abc");
  WriteFile(".hidden", "12345");
  ASSERT_EQ(mkdir((dir_ / "sub").c_str(), 0755), 0);

  RecordingFileList list;
  ASSERT_EQ(fs_->GetFileList(dir_.path().c_str(), &list, nullptr), 0);
  // No "." or ".." entries, and a dot-file is listed like any other name.
  EXPECT_EQ(SortedNames(list), (std::vector<std::string>{".hidden", "sub", "visible.txt"}));

  // Expected attribute and size for each name; a folder reports size 0.
  struct Row {
    const char *name;
    uint32_t attr;
    int64_t size;
  } rows[] = {{".hidden", FS_ATTR_FILE, 5}, {"visible.txt", FS_ATTR_FILE, 3}, {"sub", FS_ATTR_FOLDER, 0}};
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    const _FS_FILE_V2 *e = list.Find(row.name);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->attr, row.attr);
    EXPECT_EQ(e->size, row.size);
    // The id is the full path, and the only parent is the folder that was listed.
    EXPECT_EQ(e->id, dir_ / row.name);
    ASSERT_EQ(e->parents.size(), 1u);
    EXPECT_EQ(e->parents[0], dir_.path());
    // 24 characters is the exact length of the pattern shown.
    EXPECT_EQ(e->modtime.size(), 24u) << e->modtime;  // yyyy-mm-ddThh:mm:ss.mmmZ
    // The milliseconds are the file system's, so a change within a second shows.
    struct stat st {};
    ASSERT_EQ(stat((dir_ / row.name).c_str(), &st), 0);
    // tv_nsec / 1000000 truncates to whole milliseconds, e.g. 123456789 ns gives 123.
    EXPECT_EQ(e->modtime, UnixToIsoTimeMs(st.st_mtim.tv_sec, static_cast<int>(st.st_mtim.tv_nsec / 1000000)));
  }
}

TEST_F(PebblefoldTest, ReportsTheFull64BitSizeOfALargeSparseFile) {
  const std::string path = dir_ / "big.bin";
  // 5 times 2^30 is 5368709120 bytes, more than 32 bits hold, so a size cut to 32 bits would show.
  const int64_t size = 5LL << 30;
  {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    // ftruncate grows the file without writing any data, leaving it sparse so the test needs
    // little disk.
    ASSERT_EQ(ftruncate(fd, size), 0);
    close(fd);
  }
  RecordingFileList list;
  ASSERT_EQ(fs_->GetFileList(dir_.path().c_str(), &list, nullptr), 0);
  ASSERT_NE(list.Find("big.bin"), nullptr);
  // The listing and GetFileInfo must both report the full size.
  EXPECT_EQ(list.Find("big.bin")->size, size);
  _FS_FILE_V2 info;
  ASSERT_EQ(fs_->GetFileInfo(path.c_str(), &info, nullptr), 0);
  EXPECT_EQ(info.size, size);
}

TEST_F(PebblefoldTest, MissingOrUnusablePathsGiveAnErrorAndNoEntry) {
  WriteFile("file.txt", "x");
  // Rows: a missing folder, a path under a missing folder and a relative path are FILE_NOT_FOUND;
  // a file given as a folder is INVALID_DIRECTORY.
  struct Row {
    std::string id;
    int result;
  } rows[] = {{dir_ / "missing", FILE_NOT_FOUND},
              {dir_ / "missing/deeper", FILE_NOT_FOUND},
              {"relative/path", FILE_NOT_FOUND},
              {dir_ / "file.txt", INVALID_DIRECTORY}};
  for (const Row &row : rows) {
    SCOPED_TRACE(row.id);
    RecordingFileList list;
    EXPECT_EQ(fs_->GetFileList(row.id.c_str(), &list, nullptr), row.result);
    // No entry may be recorded on any failure.
    EXPECT_EQ(list.Count(), 0u);
    _FS_FILE_V2 info;
    // GetFileInfo is checked only on the not-found rows, since a file is a proper target for
    // GetFileInfo.
    if (row.result == FILE_NOT_FOUND) {
      EXPECT_EQ(fs_->GetFileInfo(row.id.c_str(), &info, nullptr), FILE_NOT_FOUND);
    }
  }
  // A null id with a null list is reported as not found.
  EXPECT_EQ(fs_->GetFileList(nullptr, nullptr, nullptr), FILE_NOT_FOUND);
}

TEST_F(PebblefoldTest, FolderLinksAreSkippedAndFileLinksShowTheirTarget) {
  WriteFile("target.txt", "0123456789");
  ASSERT_EQ(mkdir((dir_ / "sub").c_str(), 0755), 0);
  ASSERT_EQ(symlink((dir_ / "target.txt").c_str(), (dir_ / "filelink").c_str()), 0);
  // loop points back at the temporary folder; a listing that followed it would descend without
  // end.
  ASSERT_EQ(symlink(dir_.path().c_str(), (dir_ / "sub/loop").c_str()), 0);  // would loop forever
  ASSERT_EQ(symlink((dir_ / "nowhere").c_str(), (dir_ / "broken").c_str()), 0);
  ASSERT_EQ(mkfifo((dir_ / "fifo").c_str(), 0644), 0);

  RecordingFileList top;
  ASSERT_EQ(fs_->GetFileList(dir_.path().c_str(), &top, nullptr), 0);
  // Only filelink, sub and target.txt are listed: the dangling link and the FIFO are dropped.
  EXPECT_EQ(SortedNames(top), (std::vector<std::string>{"filelink", "sub", "target.txt"}));
  const _FS_FILE_V2 *link = top.Find("filelink");
  ASSERT_NE(link, nullptr);
  EXPECT_EQ(link->attr, FS_ATTR_FILE);
  // The link is described by its target, with the file attribute and the target's 10 bytes, but
  // keeps its own id.
  EXPECT_EQ(link->size, 10);
  EXPECT_EQ(link->id, dir_ / "filelink");

  RecordingFileList sub;
  ASSERT_EQ(fs_->GetFileList((dir_ / "sub").c_str(), &sub, nullptr), 0);
  // The only entry in sub is the folder link, so its listing is empty and the skip is logged.
  EXPECT_EQ(sub.Count(), 0u);
  EXPECT_TRUE(log_.Contains("Skipped folder link")) << log_.Text();
}

TEST_F(PebblefoldTest, NamesThatAreNotUtf8AreHandedOverAsTheDiskHoldsThem) {
  // The host reports them as files it cannot copy: dropped here, they would
  // vanish without a word.
  WriteFile("good.txt", "x");
  // The bytes \xff\xfe make this name invalid UTF-8; it is written to disk as is.
  WriteFile(std::string("bad\xff\xfe.txt"), "y");
  ASSERT_EQ(mkdir((dir_ / "dir\xff").c_str(), 0755), 0);
  RecordingFileList list;
  ASSERT_EQ(fs_->GetFileList(dir_.path().c_str(), &list, nullptr), 0);
  // Both odd names come back byte for byte, neither dropped nor replaced, and the folder is still
  // a folder.
  EXPECT_EQ(SortedNames(list),
            (std::vector<std::string>{"bad\xff\xfe.txt", "dir\xff", "good.txt"}));
  const _FS_FILE_V2 *bad = list.Find("bad\xff\xfe.txt");
  ASSERT_NE(bad, nullptr);
  EXPECT_EQ(bad->id, dir_ / "bad\xff\xfe.txt");
  EXPECT_EQ(bad->size, 1);
  const _FS_FILE_V2 *folder = list.Find("dir\xff");
  ASSERT_NE(folder, nullptr);
  EXPECT_TRUE(folder->IsFolder());
}

TEST_F(PebblefoldTest, GetFileInfoDescribesFilesAndFolders) {
  WriteFile("a.txt", "hello");
  _FS_FILE_V2 info;
  // A parent is set beforehand to show that GetFileInfo leaves parents alone.
  info.parents.push_back("kept");
  ASSERT_EQ(fs_->GetFileInfo((dir_ / "a.txt").c_str(), &info, nullptr), 0);
  EXPECT_EQ(info.id, dir_ / "a.txt");
  EXPECT_EQ(info.filename, "a.txt");
  EXPECT_EQ(info.attr, FS_ATTR_FILE);
  EXPECT_EQ(info.size, 5);
  EXPECT_EQ(info.parents.size(), 1u);  // left as it was

  _FS_FILE_V2 folder;
  // A trailing slash is accepted and left out of the returned id.
  ASSERT_EQ(fs_->GetFileInfo((dir_.path() + "/").c_str(), &folder, nullptr), 0);
  EXPECT_EQ(folder.attr, FS_ATTR_FOLDER);
  EXPECT_EQ(folder.size, 0);
  EXPECT_EQ(folder.id, dir_.path());

  _FS_FILE_V2 slash;
  // "/" is both the id and the filename of the file system root.
  ASSERT_EQ(fs_->GetFileInfo("/", &slash, nullptr), 0);
  EXPECT_EQ(slash.id, "/");
  EXPECT_EQ(slash.filename, "/");
}

TEST_F(PebblefoldTest, TheRootListsMountedFileSystemsAndDescribesThem) {
  RecordingFileList list;
  ASSERT_EQ(fs_->GetFileList(kRoot, &list, nullptr), 0);
  const std::vector<_FS_FILE_V2> entries = list.Entries();
  ASSERT_FALSE(entries.empty());
  // "/" is the first entry among the mount points.
  EXPECT_EQ(entries[0].id, "/");
  for (const auto &e : entries) {
    SCOPED_TRACE(e.id);
    EXPECT_EQ(e.attr, FS_ATTR_FOLDER);
    EXPECT_EQ(e.size, 0);
    // Each mount point is named by its full path and has a single empty parent.
    EXPECT_EQ(e.filename, e.id);
    EXPECT_FALSE(e.modtime.empty());
    ASSERT_EQ(e.parents.size(), 1u);
    EXPECT_EQ(e.parents[0], "");
    // rfind(prefix, 0) == 0 is a prefix test, so no entry may start with /proc or /sys.
    EXPECT_NE(e.id.rfind("/proc", 0), 0u);
    EXPECT_NE(e.id.rfind("/sys", 0), 0u);
    _FS_FILE_V2 info;
    // Every listed mount point can also be described on its own.
    EXPECT_EQ(fs_->GetFileInfo(e.id.c_str(), &info, nullptr), 0);
    EXPECT_EQ(info.attr, FS_ATTR_FOLDER);
  }

  _FS_FILE_V2 root;
  ASSERT_EQ(fs_->GetFileInfo(kRoot, &root, nullptr), 0);
  // A 257-byte buffer with a limit of 256 keeps a terminating NUL even if gethostname fills the
  // limit.
  char host[257] = {};
  gethostname(host, 256);
  EXPECT_EQ(root.id, kRoot);
  EXPECT_EQ(root.attr, FS_ATTR_FOLDER);
  // The root is named after the host and carries no times.
  EXPECT_EQ(root.filename, host);
  EXPECT_TRUE(root.crtime.empty() && root.lasttime.empty() && root.modtime.empty());
}

TEST_F(PebblefoldTest, RootIdFollowsTheCallerBufferRule) {
  char buf[8];
  // The id needs 4 characters plus its NUL, so a length of 4 is too small and 5 is enough.
  unsigned len = 4;
  EXPECT_EQ(fs_->GetRootId(buf, &len), INSUFFICIENT_BUFFER);
  len = 5;
  ASSERT_EQ(fs_->GetRootId(buf, &len), 0);
  // On success the length written back excludes the NUL.
  EXPECT_EQ(len, 4u);
  EXPECT_STREQ(buf, kRoot);
  // A null length pointer is refused with ACCESS_DENIED.
  EXPECT_EQ(fs_->GetRootId(buf, nullptr), ACCESS_DENIED);
}

TEST_F(PebblefoldTest, DisplayNameIsTheLoginName) {
  char buf[512];
  // Filled with 'x' first, so a zero in the last byte shows that the plug-in cleared the whole
  // buffer.
  std::memset(buf, 'x', sizeof buf);
  int len = sizeof buf;
  ASSERT_EQ(fs_->GetDisplayName(buf, &len), 0);
  // The returned length is that of the string, not of the buffer.
  EXPECT_EQ(len, static_cast<int>(std::strlen(buf)));
  EXPECT_GT(len, 0);
  EXPECT_EQ(buf[sizeof buf - 1], '\0');  // the rest is cleared
  // A null buffer is INVALID_PARAMETER.
  EXPECT_EQ(fs_->GetDisplayName(nullptr, &len), INVALID_PARAMETER);
}

TEST_F(PebblefoldTest, InstanceIdComesFromTheManagerAndTheOptionPid) {
  RecordingManager manager;
  ProtocolPtr object = NewObject(&manager);
  ASSERT_TRUE(object);
  // Creating the object asks the manager for a name once, with the plug-in identity and a length
  // of 256, and the manager issues one id.
  ASSERT_EQ(manager.NameCalls().size(), 1u);
  EXPECT_EQ(manager.NameCalls()[0].identity, "pebblefold.dll_1.0.4.0");
  EXPECT_EQ(manager.NameCalls()[0].length, 256);
  ASSERT_EQ(manager.IssuedIds().size(), 1u);
  const std::string issued = manager.IssuedIds()[0];

  bool found = false;
  // With no pid option set, GetCredential stores the issued id as the "pid" value under that id.
  object->GetCredential(nullptr, nullptr);
  EXPECT_EQ(manager.Value(issued, "pid", &found), issued);
  EXPECT_TRUE(found);
  object->SetOpt("agent", "Quillfern");
  // "PID" in capitals still sets the pid, so the next GetCredential stores its value under "mine".
  object->SetOpt("PID", "mine");
  object->GetCredential(nullptr, nullptr);
  EXPECT_EQ(manager.Value("mine", "pid", &found), "mine");
  EXPECT_TRUE(found);
}

TEST_F(PebblefoldTest, ExportsAndFixedAnswers) {
  char *out = nullptr;
  // The protocol list is both returned and stored through out, as the same pointer.
  char *ids = lib_.GetSupportProtocol(&out);
  ASSERT_NE(ids, nullptr);
  EXPECT_EQ(ids, out);
  EXPECT_STREQ(ids, "pebblefold");
  // FreeP takes the list back and also accepts null.
  lib_.FreeP(ids);
  lib_.FreeP(nullptr);
  EXPECT_EQ(lib_.GetAuthType(), AUTHTYPE_NONE);
  EXPECT_STREQ(lib_.GetProtocolVersion(), "1.0.0");
  EXPECT_EQ(lib_.GetOptFields(nullptr, nullptr), NOT_SUPPORTED);
  char buf[4] = {'a', 'b', 'c', 0};
  unsigned len = 4;
  // GetAuthFields succeeds and leaves the buffer's text as it was.
  EXPECT_EQ(lib_.GetAuthFields(buf, &len), 0);
  EXPECT_STREQ(buf, "abc");
  // BindAsyncQ refuses null and accepts the buffer pointer given here.
  EXPECT_FALSE(lib_.BindAsyncQ(nullptr));
  EXPECT_TRUE(lib_.BindAsyncQ(buf));

  const char *name = nullptr;
  EXPECT_EQ(fs_->GetProtocolName(&name), 0);
  EXPECT_STREQ(name, "pebblefold");
  EXPECT_EQ(fs_->GetCapabilities(), CAP_TELLS_LOOPS);
  EXPECT_EQ(fs_->Connect(nullptr, ""), 0);
  EXPECT_EQ(fs_->SetQuota(1, 2), NOT_SUPPORTED);
  EXPECT_EQ(fs_->GetChanges(nullptr, nullptr), NOT_SUPPORTED);
  EXPECT_EQ(fs_->Reserved(nullptr, nullptr), 0);
}

}  // namespace

namespace {

// The root's entries are kept for GetFileInfo while other threads list the
// root again: one object, many threads.
TEST_F(PebblefoldTest, RootListingAndLookupsRunConcurrently) {
  std::vector<std::thread> threads;
  std::atomic<int> failures{0};
  for (int t = 0; t < 8; ++t) {
    // Four threads of each kind run 50 rounds each; t is captured by value so each thread keeps
    // its own parity.
    threads.emplace_back([&, t] {
      for (int i = 0; i < 50; ++i) {
        if (t % 2 == 0) {
          RecordingFileList list;
          // An error or an empty root counts as a failure; the counter is atomic because all
          // threads add to it.
          if (fs_->GetFileList(kRoot, &list, nullptr) != 0 || list.Count() == 0) ++failures;
        } else {
          _FS_FILE_V2 info;
          if (fs_->GetFileInfo("/", &info, nullptr) != 0 || !info.IsFolder()) ++failures;
        }
      }
    });
  }
  for (auto &th : threads) th.join();
  // Any failure from any round, on either kind of thread, fails the test.
  EXPECT_EQ(failures.load(), 0);
}

}  // namespace
