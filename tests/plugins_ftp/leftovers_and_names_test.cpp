// Against proftpd and sshd: what cut uploads leave goes once a listing shows
// it stale, a replace never loses the old file, and a name that could not
// come back from the server is refused before anything is written, with its
// reason, in both directions.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <set>

#include "plugins/frame/frame_log.h"
#include "plugins/ftp/temporary_names.h"
#include "tests/kit/conformance/conformance_support.h"
#include "tests/kit/conformance/contract_doubles.h"
#include "tests/kit/memory_logger.h"
#include "tests/kit/read_file.h"
#include "tests/kit/temp_dir.h"
#include "tests/plugins_ftp/ftp_test_support.h"

namespace {

using conformance::ReadBytes;
using conformance::UploadBytes;

// The names in a folder on the server's disk, sorted.
std::vector<std::string> DiskNames(const std::string &folder) {
  std::vector<std::string> names;
  for (auto &e : std::filesystem::directory_iterator(folder))
    names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::string> Sorted(std::vector<std::string> names) {
  std::sort(names.begin(), names.end());
  return names;
}

// A file on the server's disk, the account's, written `age` seconds ago.
void PutOnDisk(const std::string &path, const std::string &bytes, int64_t age,
               const TestAccount &account) {
  std::ofstream(path, std::ios::binary) << bytes;
  const time_t when = time(nullptr) - static_cast<time_t>(age);
  const struct timespec times[2] = {{when, 0}, {when, 0}};
  utimensat(AT_FDCWD, path.c_str(), times, 0);
  GiveToAccount(path, account);
}

class OnServer : public ::testing::TestWithParam<bool> {
 protected:
  bool sftp() const { return GetParam(); }
  void SetUp() override {
    if (!RunningAsRoot()) GTEST_SKIP() << "proftpd and sshd are started as root only";
    SetFrameLogger(&log);
    SharedSide side;
    ASSERT_TRUE(SignInSide(sftp(), &side));
    account = side.account;
    auth = side.auth;
    const std::string home = side.home;
    folderId = "/" + conformance::UniqueName("case");
    folderDisk = home + folderId;
    std::filesystem::create_directory(folderDisk);
    GiveToAccount(folderDisk, account);
  }
  void TearDown() override { SetFrameLogger(nullptr); }

  // A new object, as a new run makes one.
  ProtocolHolder Run() {
    ProtocolHolder o = NewFtpObject(sftp());
    o->SetOpt("known_hosts", (knownHosts / "known_hosts").c_str());
    EXPECT_EQ(0, o->Connect(nullptr, auth.c_str()));
    return o;
  }

  std::vector<std::string> Listed(IProtocol_V2 *o, const std::string &folder) {
    RecordingFileList list;
    EXPECT_EQ(0, o->GetFileList(folder.c_str(), &list, nullptr));
    std::vector<std::string> names;
    for (const auto &e : list.Entries()) names.push_back(e.filename);
    return Sorted(names);
  }

  MemoryLogger log;
  TempDir knownHosts;
  TestAccount account;
  std::string auth, folderId, folderDisk;
};

// Leftovers of cut uploads, an hour old, of files this run never uploads:
// the run that lists the folder removes them. One written a moment ago
// (another upload may be writing it) stays, and a file that merely looks
// like the older form of our names is an ordinary file, listed and kept.
TEST_P(OnServer, StaleTemporariesGoWhenAListingShowsThem) {
  const std::string stale = ftp::TemporaryName("video.mp4");
  const std::string staleOther = ftp::TemporaryName("photo.jpg");
  const std::string fresh = ftp::TemporaryName("video.mp4");
  const std::string lookalike = ".qf-0123456789abcdef.part";
  PutOnDisk(folderDisk + "/" + stale, "part of it", 3600, account);
  PutOnDisk(folderDisk + "/" + staleOther, "part of it", 3600, account);
  PutOnDisk(folderDisk + "/" + fresh, "being written", 5, account);
  PutOnDisk(folderDisk + "/" + lookalike, "a user's own", 3600, account);
  PutOnDisk(folderDisk + "/kept.txt", "kept", 3600, account);
  ProtocolHolder o = Run();
  EXPECT_EQ((std::vector<std::string>{lookalike, "kept.txt"}), Listed(o.get(), folderId));
  EXPECT_EQ(Sorted({fresh, lookalike, "kept.txt"}), DiskNames(folderDisk));
  EXPECT_EQ("a user's own", ReadFileText(folderDisk + "/" + lookalike));
}

// A listing that leaves something of ours in place tells the host, which
// lists the folder again on a later run; one that removed everything (or
// found nothing of ours) tells nothing. Each case in a fresh folder, listed
// by a new object as a new run's.
TEST_P(OnServer, AListingThatLeavesSomethingOfOursTellsTheHostOfTheFolder) {
  struct Case {
    const char *what;
    std::vector<std::pair<std::string, int64_t>> files;  // name, age in seconds
    bool reported;
    bool readOnly = false;  // the account may not remove anything there
  };
  const std::string temporary = ftp::TemporaryName("video.mp4");
  const std::string aside = ftp::AsideName("doc.txt");
  const Case cases[] = {
      {"nothing of ours", {{"kept.txt", 3600}}, false},
      {"a stale temporary", {{temporary, 3600}, {"kept.txt", 3600}}, false},
      {"a young temporary", {{temporary, 5}, {"kept.txt", 3600}}, true},
      {"an old file aside, its name empty", {{aside, 3600}}, true},
      {"an old file aside, its name holding a file", {{aside, 3600}, {"doc.txt", 60}}, false},
      {"a stale temporary in a folder the account cannot change", {{temporary, 3600}}, true, true},
  };
  int n = 0;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const std::string id = folderId + "/" + std::to_string(++n);
    const std::string disk = folderDisk + "/" + std::to_string(n);
    std::filesystem::create_directory(disk);
    for (const auto &[name, age] : c.files) PutOnDisk(disk + "/" + name, "bytes", age, account);
    if (!c.readOnly) GiveToAccount(disk, account);  // else root's: nothing goes
    RecordingManager manager;
    ProtocolHolder o = NewFtpObject(sftp(), &manager);
    o->SetOpt("known_hosts", (knownHosts / "known_hosts").c_str());
    ASSERT_EQ(0, o->Connect(nullptr, auth.c_str()));
    RecordingFileList list;
    ASSERT_EQ(0, o->GetFileList(id.c_str(), &list, nullptr));
    std::string pid, folder;
    EXPECT_EQ(c.reported, manager.LastSet(kLeftoverFolderKey, &pid, &folder));
    if (c.reported) {
      EXPECT_EQ(folder, id) << "the id as it was asked for";
      ASSERT_FALSE(manager.IssuedIds().empty());
      EXPECT_EQ(pid, manager.IssuedIds().back());
    }
    // Looking up a folder on FTP lists its parent without a list: nothing is told.
    RecordingManager quiet;
    ProtocolHolder lookup = NewFtpObject(sftp(), &quiet);
    lookup->SetOpt("known_hosts", (knownHosts / "known_hosts").c_str());
    ASSERT_EQ(0, lookup->Connect(nullptr, auth.c_str()));
    _FS_FILE_V2 info;
    info.attr = FS_ATTR_FOLDER;
    lookup->GetFileInfo((id + "/x").c_str(), &info, nullptr);
    EXPECT_FALSE(quiet.LastSet(kLeftoverFolderKey, &pid, &folder));
  }
}

// A folder the account may not write into: the server's clock, read from a
// file of ours written there, cannot be read, so a stale temporary there
// stays. The first listing tries once; the later listings of the same run
// write nothing more into the folder.
TEST_P(OnServer, AFolderThatRefusesTheClocksFileIsWrittenIntoOnce) {
  const std::string stale = ftp::TemporaryName("video.mp4");
  const std::string id = folderId + "/locked";
  const std::string disk = folderDisk + "/locked";
  std::filesystem::create_directory(disk);  // root's: the account writes nothing there
  PutOnDisk(disk + "/" + stale, "part of it", 3600, account);
  ProtocolHolder o = Run();
  for (int listing = 0; listing < 3; ++listing)
    EXPECT_TRUE(Listed(o.get(), id).empty()) << "listing " << listing;
  EXPECT_EQ(std::vector<std::string>{stale}, DiskNames(disk));
  EXPECT_EQ(1u, log.Count("the server's clock cannot be read")) << log.Text();
}

// Replacing a file (sshd renames over nothing, so its old file moves aside
// first): the name holds the new bytes and nothing else is left.
TEST_P(OnServer, AReplacedFileLeavesOnlyItself) {
  ProtocolHolder o = Run();
  _FS_FILE_V2 record;
  for (const std::string bytes : {"first version", "second, longer version", "third"}) {
    ASSERT_EQ(0, UploadBytes(o.get(), folderId, "doc.txt", bytes, &record));
    EXPECT_EQ(bytes, ReadFileText(folderDisk + "/doc.txt"));
    EXPECT_EQ(std::vector<std::string>{"doc.txt"}, DiskNames(folderDisk));
  }
}

struct NameCase {
  const char *label;
  std::string name;
  bool ftpKeeps, sftpKeeps;  // stored and read back; else refused
  const char *reason;        // part of the refusal's reason
};

const NameCase kNames[] = {
    {"Tab", "tab\there.txt", false, true, "control character"},
    {"Bell", "bell\a.txt", false, true, "control character"},
    {"Newline", "new\nline.txt", false, false, "line break"},
    {"CarriageReturn", "cr\rname.txt", false, false, "line break"},
    {"Blanks", "  blanks  inside .txt", true, true, ""},
};

// Each name either goes up, is listed and reads back, or is refused before
// anything reaches the server, with its reason (for files and folders).
TEST_P(OnServer, ANameIsStoredOnlyWhereItComesBack) {
  ProtocolHolder o = Run();
  std::vector<std::string> kept;
  for (const NameCase &c : kNames) {
    SCOPED_TRACE(c.label);
    _FS_FILE_V2 record;
    std::string reason;
    const int rc = UploadBytes(o.get(), folderId, c.name, "bytes of " + c.name, &record, nullptr,
                               nullptr, false, &reason);
    _FS_FILE_V2 folder;
    folder.filename = c.name + " dir";
    conformance::Extra folderReason(o.get());
    const int made = o->CreateDirectoryW(folderId.c_str(), &folder, &folderReason);
    if (sftp() ? c.sftpKeeps : c.ftpKeeps) {
      ASSERT_EQ(0, rc) << reason;
      ASSERT_EQ(0, made) << folderReason.Text();
      std::string back;
      EXPECT_EQ(0, ReadBytes(o.get(), record.id, 0, record.size, &back));
      EXPECT_EQ("bytes of " + c.name, back);
      EXPECT_EQ(0, Listed(o.get(), folder.id).size());
      kept.push_back(c.name);
      kept.push_back(c.name + " dir");
      continue;
    }
    EXPECT_EQ(23, rc);
    EXPECT_NE(std::string::npos, reason.find(c.reason)) << reason;
    EXPECT_EQ(23, made);
    EXPECT_NE(std::string::npos, folderReason.Text().find(c.reason)) << folderReason.Text();
  }
  EXPECT_EQ(Sorted(kept), DiskNames(folderDisk)) << "nothing else reached the server";
  EXPECT_EQ(Sorted(kept), Listed(o.get(), folderId));
}

// A user's file named in the form of our temporaries (or of an old file
// kept aside) would be hidden by the next listing and removed as ours,
// while the history says it was copied: it is refused before anything is
// written, with its reason, and a name that only resembles ours goes up.
TEST_P(OnServer, AFileNamedLikeOurTemporariesIsRefusedWithItsReason) {
  ProtocolHolder o = Run();
  for (const std::string name :
       {".qf-0123abcd-0123456789abcdef.part", ".qf-0123456789abcdef-01234567.aside"}) {
    SCOPED_TRACE(name);
    _FS_FILE_V2 record;
    std::string reason;
    EXPECT_EQ(23, UploadBytes(o.get(), folderId, name, "a user's file", &record, nullptr, nullptr,
                              false, &reason));
    EXPECT_NE(std::string::npos, reason.find("upload temporaries")) << reason;
    EXPECT_NE(std::string::npos, reason.find(name)) << reason;
  }
  EXPECT_TRUE(DiskNames(folderDisk).empty()) << "nothing reached the server";
  _FS_FILE_V2 record;
  ASSERT_EQ(0, UploadBytes(o.get(), folderId, ".qf-0123456789abcdef.part", "a user's file",
                           &record));
  EXPECT_EQ((std::vector<std::string>{".qf-0123456789abcdef.part"}), Listed(o.get(), folderId));
}

// The other direction: items made on the server with such names are listed;
// what FTP cannot name is refused when read or listed, with its reason,
// while SFTP reads it.
TEST_P(OnServer, ItemsNamedWithControlCharactersAreReadOrRefusedWithTheirReason) {
  const std::string file = "tab\tfile.txt", folder = "tab\tfolder";
  PutOnDisk(folderDisk + "/" + file, "tabbed", 60, account);
  std::filesystem::create_directory(folderDisk + "/" + folder);
  GiveToAccount(folderDisk + "/" + folder, account);
  PutOnDisk(folderDisk + "/" + folder + "/inner.txt", "inner", 60, account);
  ProtocolHolder o = Run();
  EXPECT_EQ((std::vector<std::string>{file, folder}), Listed(o.get(), folderId));
  const std::string fileId = folderId + "/" + file, folderIdWithTab = folderId + "/" + folder;
  std::string bytes;
  const int read = ReadBytes(o.get(), fileId, 0, 6, &bytes);
  const std::string readReason = conformance::LastExtraText();
  RecordingFileList list;
  conformance::Extra listReason(o.get());
  const int listed = o->GetFileList(folderIdWithTab.c_str(), &list, &listReason);
  if (sftp()) {
    EXPECT_EQ(0, read);
    EXPECT_EQ("tabbed", bytes);
    EXPECT_EQ(0, listed);
    ASSERT_EQ(1u, list.Count());
    EXPECT_EQ("inner.txt", list.Entries()[0].filename);
    return;
  }
  EXPECT_EQ(23, read);
  EXPECT_NE(std::string::npos, readReason.find("control character")) << readReason;
  EXPECT_EQ(23, listed);
  EXPECT_NE(std::string::npos, listReason.Text().find("control character")) << listReason.Text();
}

// A folder and a file named in Latin-1 on the server's disk: their ids are
// UTF-8 (the name FTP shows, the bytes read as Latin-1 on SFTP, whose names
// keep their bytes), and the next run's object reaches them by those ids.
TEST_P(OnServer, IdsOfNamesNotInUtf8ReachTheirItemsInTheNextRun) {
  const std::string folder = folderDisk + "/d\xe9p\xf4t";
  std::filesystem::create_directory(folder);
  GiveToAccount(folder, account);
  PutOnDisk(folder + "/caf\xe9.txt", "latin", 60, account);
  const std::string folderShown = folderId + "/d\xc3\xa9p\xc3\xb4t";
  const std::string fileId = folderShown + "/caf\xc3\xa9.txt";
  {
    ProtocolHolder o = Run();
    RecordingFileList top, inner;
    ASSERT_EQ(0, o->GetFileList(folderId.c_str(), &top, nullptr));
    ASSERT_EQ(1u, top.Count());
    EXPECT_EQ(folderShown, top.Entries()[0].id);
    ASSERT_EQ(0, o->GetFileList(folderShown.c_str(), &inner, nullptr));
    ASSERT_EQ(1u, inner.Count());
    EXPECT_EQ(fileId, inner.Entries()[0].id);
    EXPECT_EQ(sftp() ? "caf\xe9.txt" : "caf\xc3\xa9.txt", inner.Entries()[0].filename);
  }
  ProtocolHolder next = Run();
  std::string bytes;
  EXPECT_EQ(0, ReadBytes(next.get(), fileId, 0, 5, &bytes));
  EXPECT_EQ("latin", bytes);
  _FS_FILE_V2 info;
  info.attr = 1;
  ASSERT_EQ(0, next->GetFileInfo(fileId.c_str(), &info, nullptr));
  EXPECT_EQ(fileId, info.id);
  EXPECT_EQ(5, info.size);
}

// One name in Latin-1 and in UTF-8 beside it, which show alike in ids (the
// Latin-1 one takes another id): in this run and the next, each file's id
// reaches that file, its information and its bytes.
TEST_P(OnServer, TwinNamesEachReachTheirOwnFile) {
  PutOnDisk(folderDisk + "/caf\xe9.txt", "latin", 60, account);
  PutOnDisk(folderDisk + "/caf\xc3\xa9.txt", "utf-8 bytes", 60, account);
  std::vector<std::string> ids;
  {
    ProtocolHolder o = Run();
    RecordingFileList list;
    ASSERT_EQ(0, o->GetFileList(folderId.c_str(), &list, nullptr));
    ASSERT_EQ(2u, list.Count());
    for (const auto &entry : list.Entries()) ids.push_back(entry.id);
    EXPECT_NE(ids[0], ids[1]);
  }
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run);
    ProtocolHolder o = Run();
    if (run == 1) Listed(o.get(), folderId);
    std::set<std::string> reached;
    for (const std::string &id : ids) {
      SCOPED_TRACE(id);
      _FS_FILE_V2 info;
      info.attr = 1;
      ASSERT_EQ(0, o->GetFileInfo(id.c_str(), &info, nullptr));
      std::string bytes;
      EXPECT_EQ(0, ReadBytes(o.get(), id, 0, static_cast<uint64_t>(info.size), &bytes));
      EXPECT_EQ(static_cast<size_t>(info.size), bytes.size());
      reached.insert(bytes);
    }
    EXPECT_EQ((std::set<std::string>{"latin", "utf-8 bytes"}), reached);
  }
}

INSTANTIATE_TEST_SUITE_P(Servers, OnServer, ::testing::Values(false, true),
                         [](const auto &info) { return info.param ? "sshd" : "proftpd"; });

// An SFTP server that refuses every rename: the upload's temporary cannot
// take the name, and the old file is neither removed nor replaced; the
// caller is asked to upload again, which then goes straight to the name.
TEST(SftpWithoutRenames, TheOldFileStaysWhenTheRenameIsRefused) {
  if (!RunningAsRoot()) GTEST_SKIP() << "sshd is started as root only";
  SshdServer *server = SharedSshd();
  ASSERT_NE(server, nullptr);
  const std::string folderId = "/" + conformance::UniqueName("norename");
  const std::string folderDisk = server->home() + folderId;
  std::filesystem::create_directory(folderDisk);
  GiveToAccount(folderDisk, server->account());
  PutOnDisk(folderDisk + "/kept.txt", "the old contents", 60, server->account());
  TempDir dir;
  ProtocolHolder o = NewFtpObject(true);
  o->SetOpt("known_hosts", (dir / "known_hosts").c_str());
  const std::string url =
      "sftp://127.0.0.1:" + std::to_string(server->noRenamePort()) + server->home();
  ASSERT_EQ(0, o->Connect(nullptr, SftpAuth(url, server->account().name,
                                            server->account().password)
                                       .c_str()));
  _FS_FILE_V2 record;
  EXPECT_EQ(13, UploadBytes(o.get(), folderId, "kept.txt", "new contents", &record));
  EXPECT_EQ("the old contents", ReadFileText(folderDisk + "/kept.txt"));
  EXPECT_EQ(std::vector<std::string>{"kept.txt"}, DiskNames(folderDisk))
      << "a temporary file was left";
  ASSERT_EQ(0, UploadBytes(o.get(), folderId, "kept.txt", "new contents", &record));
  EXPECT_EQ("new contents", ReadFileText(folderDisk + "/kept.txt"));
}

}  // namespace
