// What the ftp and sftp objects must get right against real servers beyond
// the shared suite: outside names that would change a command, quoting,
// refused sign-ins, certificates and host keys, secrets kept out of the log,
// uploads that fail halfway, file times, item information and links.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "common/iso_time.h"
#include "plugins/frame/frame_log.h"
#include "tests/kit/conformance/conformance_support.h"
#include "tests/kit/conformance/contract_doubles.h"
#include "tests/kit/memory_logger.h"
#include "tests/kit/temp_dir.h"
#include "tests/plugins_ftp/ftp_test_support.h"

namespace {

using conformance::ReadBytes;
using conformance::UploadBytes;

// Reads a file straight from the server's disk, bypassing the protocol, so tests can check what
// the server really stored. A file that cannot be opened gives an empty string, because the stream
// buffer yields no characters.
std::string DiskBytes(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// One server kind: how to sign in and where its files lie on disk.
struct ServerKind {
  // Becomes the suffix of each test's name through the lambda in INSTANTIATE_TEST_SUITE_P, giving
  // "proftpd" or "sshd".
  const char *name;
  // When true, the SFTP object talks to the shared sshd; when false, the FTP object talks to the
  // shared proftpd.
  bool sftp;
};

// Runs each test once per ServerKind. Every test starts with a connected object and a folder of
// its own, and folderDisk maps that folder's id onto the server's disk so results can be checked
// without the protocol.
class ServerDecisions : public ::testing::TestWithParam<ServerKind> {
 protected:
  void SetUp() override {
    // The skip comes before anything else, so a run that is not root touches neither the logger
    // nor any server.
    if (!RunningAsRoot()) GTEST_SKIP() << "proftpd and sshd are started as root only";
    // The logger is installed before connecting so the whole dialogue, including the sign-in, is
    // captured in log.
    SetFrameLogger(&log);
    if (GetParam().sftp) {
      SshdServer *server = SharedSshd();
      ASSERT_NE(server, nullptr);
      disk = server->home();
      // The SFTP url ends in the home path, so ids are relative to home, and disk + id is the
      // file's disk path for both kinds.
      auth = SftpAuth(server->Url() + server->home(), server->account().name,
                      server->account().password);
    } else {
      ProftpdServer *server = SharedProftpd();
      ASSERT_NE(server, nullptr);
      disk = server->home();
      auth = FtpAuth(server->Url(), server->account().name, server->account().password);
    }
    // Connected returns null on any failed sign-in, so ASSERT_TRUE ends the test there instead of
    // dereferencing it later.
    object = Connected(auth);
    ASSERT_TRUE(object);
    // A folder of this test's own.
    _FS_FILE_V2 folder;
    // A unique name keeps tests and repeated runs from sharing files. CreateDirectoryW fills
    // folder.id, and folderDisk is home followed by that id, for example home + "/case…".
    folder.filename = conformance::UniqueName("case");
    ASSERT_EQ(0, object->CreateDirectoryW("/", &folder, nullptr));
    folderId = folder.id;
    folderDisk = disk + folderId;
  }
  // The global logger must be cleared here because log is destroyed with the fixture, and a
  // pointer left behind would outlive it.
  void TearDown() override { SetFrameLogger(nullptr); }

  // Builds a fresh object with this fixture's known_hosts file, so each fixture meets host keys
  // anew. ca_file is set whenever SharedProftpd() exists, for SFTP objects as well. The return
  // code goes to *result when one is given.
  ProtocolHolder Connected(const std::string &authText, int *result = nullptr) {
    ProtocolHolder o = NewFtpObject(GetParam().sftp);
    o->SetOpt("known_hosts", (knownHosts / "known_hosts").c_str());
    if (SharedProftpd()) o->SetOpt("ca_file", SharedProftpd()->caFile().c_str());
    const int rc = o->Connect(nullptr, authText.c_str());
    if (result) *result = rc;
    if (rc != 0) return nullptr;
    return o;
  }

  MemoryLogger log;
  // A temporary folder holding the known_hosts file that Connected points each object at.
  TempDir knownHosts;
  // auth is kept so later tests can open further objects with the same sign-in; folderId is the
  // test's folder as the protocol names it.
  std::string disk, auth, folderId, folderDisk;
  ProtocolHolder object;
};

// Every name containing a line break, a NUL, nothing, ".", "..", or a slash must be refused with
// 23 by upload, folder creation and move. Ids with CRLF must be refused by delete and item
// information. The final disk check proves no DELE reached the server.
TEST_P(ServerDecisions, NamesThatWouldChangeACommandAreRefusedBeforeAnythingIsSent) {
  _FS_FILE_V2 victim;
  ASSERT_EQ(0, UploadBytes(object.get(), folderId, "victim.txt", "keep me", &victim));
  const std::string injected[] = {"x\r\nDELE victim.txt", "x\nDELE victim.txt",
                                  std::string("x\0DELE victim.txt", 17), "", ".", "..", "a/b"};
  for (const std::string &name : injected) {
    SCOPED_TRACE(name);
    _FS_FILE_V2 record;
    EXPECT_EQ(23, UploadBytes(object.get(), folderId, name, "bytes", &record));
    _FS_FILE_V2 folder;
    folder.filename = name;
    EXPECT_EQ(23, object->CreateDirectoryW(folderId.c_str(), &folder, nullptr));
    _FS_FILE_V2 moved;
    moved.filename = name;
    EXPECT_EQ(23, object->Move(victim.id.c_str(), folderId.c_str(), &moved, nullptr));
  }
  // Here the injection sits in an id rather than a name, covering the calls that take only an id.
  const std::string unsafeId = folderId + "/x\r\nDELE victim.txt";
  EXPECT_EQ(23, object->Delete(unsafeId.c_str(), nullptr));
  _FS_FILE_V2 info;
  EXPECT_EQ(23, object->GetFileInfo(unsafeId.c_str(), &info, nullptr));
  EXPECT_EQ("keep me", DiskBytes(folderDisk + "/victim.txt"));
}

TEST_P(ServerDecisions, QuotesAndBackslashesAreStoredLiterally) {
  // Each name is copied into a std::string, so the concatenations below build strings rather than
  // adding to pointers. "ends with \\" is a name ending in one backslash.
  for (const std::string name : {"q\"uote.txt", "back\\slash.txt", "both \\\" mixed.txt",
                                 "ends with \\"}) {
    SCOPED_TRACE(name);
    _FS_FILE_V2 record;
    ASSERT_EQ(0, UploadBytes(object.get(), folderId, name, "literal " + name, &record));
    // The record must come back with the exact name, not an escaped form; the disk check then
    // shows the server stored it literally.
    EXPECT_EQ(name, record.filename);
    EXPECT_EQ("literal " + name, DiskBytes(folderDisk + "/" + name));
    std::string back;
    EXPECT_EQ(0, ReadBytes(object.get(), record.id, 0, record.size, &back));
    EXPECT_EQ("literal " + name, back);
    _FS_FILE_V2 renamed;
    renamed.filename = "renamed " + name;
    ASSERT_EQ(0, object->Rename(record.id.c_str(), folderId.c_str(), &renamed, nullptr));
    // Checks the rename on disk, and after the delete confirms the renamed file is gone, so each
    // name goes through the whole create, read, rename and delete cycle.
    EXPECT_TRUE(std::filesystem::exists(folderDisk + "/renamed " + name));
    EXPECT_EQ(0, object->Delete(renamed.id.c_str(), nullptr));
    EXPECT_FALSE(std::filesystem::exists(folderDisk + "/renamed " + name));
  }
}

TEST_P(ServerDecisions, NamesWithSemicolonsAreTakenWhole) {
  // Unix-style listings (MLSD, SFTP's "ls -l" lines) have no version suffix:
  // "a" and "a;1600000000" are two files, "char_;_x" is not "char_".
  const std::map<std::string, std::string> files = {
      {"a", "plain a"}, {"a;1600000000", "a with a suffix"}, {"char_;_x", "semicolon inside"},
      {";lead", "leading"}, {"trail;", "trailing"}};
  // The files are written on disk, not through the object, so the listing parser meets names it
  // did not create. Each temporary stream is closed at the end of its statement, before the
  // listing.
  for (const auto &file : files) std::ofstream(folderDisk + "/" + file.first) << file.second;
  RecordingFileList list;
  ASSERT_EQ(0, object->GetFileList(folderId.c_str(), &list, nullptr));
  // An equal count shows no two names were merged into one entry, as "a" and "a;1600000000" would
  // be if the suffix were stripped.
  EXPECT_EQ(files.size(), list.Count());
  for (const auto &file : files) {
    SCOPED_TRACE(file.first);
    const _FS_FILE_V2 *entry = list.Find(file.first);
    ASSERT_NE(entry, nullptr);
    // The id keeps the whole name, semicolon part included, and the read below proves that id
    // reaches the right file.
    EXPECT_EQ(folderId + "/" + file.first, entry->id);
    EXPECT_EQ(static_cast<int64_t>(file.second.size()), entry->size);
    std::string back;
    EXPECT_EQ(0, ReadBytes(object.get(), entry->id, 0, entry->size, &back));
    EXPECT_EQ(file.second, back);
  }
}

TEST_P(ServerDecisions, AnUploadFailingHalfwayKeepsTheOldFileAndLeavesNoTemporary) {
  _FS_FILE_V2 old;
  ASSERT_EQ(0, UploadBytes(object.get(), folderId, "kept.bin", "the old contents", &old));
  // Failing at request 0, 1 and 3 covers a failure before any data and failures part-way through
  // the 2 MiB source.
  for (int failAt : {0, 1, 3}) {
    SCOPED_TRACE(failAt);
    BufferSource source(PatternBytes(2 * 1024 * 1024, 4));
    source.FailAtRequest(failAt);
    _FS_FILE_V2 record;
    record.filename = "kept.bin";
    // The declared size matches the source here, so only the injected failure makes the upload
    // fail.
    record.size = 2 * 1024 * 1024;
    EXPECT_EQ(9, object->Upload(folderId.c_str(), MakeHandle(FS_STATE_UPLOAD), &source, &record,
                                1, nullptr));
    // A source that ends early is no complete copy either.
    BufferSource shorter(PatternBytes(1000, 4));
    // The record is reused with filename "kept.bin", now declaring 5000 bytes while the source has
    // only 1000. The shortfall alone must fail with 9.
    record.size = 5000;
    EXPECT_EQ(9, object->Upload(folderId.c_str(), MakeHandle(FS_STATE_UPLOAD), &shorter, &record,
                                1, nullptr));
  }
  EXPECT_EQ("the old contents", DiskBytes(folderDisk + "/kept.bin"));
  std::vector<std::string> names;
  // Only one entry is expected, so the unspecified iteration order needs no sort.
  for (auto &e : std::filesystem::directory_iterator(folderDisk))
    names.push_back(e.path().filename().string());
  EXPECT_EQ(std::vector<std::string>{"kept.bin"}, names) << "a temporary file was left";
}

TEST_P(ServerDecisions, ItemInformationIsFilledWhateverWasPreset) {
  _FS_FILE_V2 file, folder;
  ASSERT_EQ(0, UploadBytes(object.get(), folderId, "info.txt", "12345", &file));
  folder.filename = "sub";
  ASSERT_EQ(0, object->CreateDirectoryW(folderId.c_str(), &folder, nullptr));
  // Each case lists an id, the attr preset before the call, the expected return, and the fields
  // expected afterwards.
  struct Case {
    std::string id;
    uint32_t preset;
    int result;
    uint32_t attr;
    int64_t size;
    std::string filename;
  } cases[] = {
      {folderId + "/info.txt", 0, 0, FS_ATTR_FILE, 5, "info.txt"},
      {folderId + "/info.txt", FS_ATTR_FOLDER, 0, FS_ATTR_FILE, 5, "info.txt"},
      {folderId + "/sub", 0, 0, FS_ATTR_FOLDER, 0, "sub"},
      {folderId + "/sub", FS_ATTR_FILE, 0, FS_ATTR_FOLDER, 0, "sub"},
      {folderId + "/absent.txt", 0, 17, 0, 0, ""},
      {folderId + "/absent", FS_ATTR_FOLDER, 17, 0, 0, ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.id + " preset " + std::to_string(c.preset));
    _FS_FILE_V2 info;
    info.attr = c.preset;
    // A stale name and size, like the opposite attr preset, reveal any field the call leaves
    // unfilled instead of overwriting.
    info.filename = "stale";
    info.size = 99;
    ASSERT_EQ(c.result, object->GetFileInfo(c.id.c_str(), &info, nullptr));
    // For absent items, 17, only the return code is checked, whatever was preset.
    if (c.result != 0) continue;
    EXPECT_EQ(c.attr, info.attr);
    EXPECT_EQ(c.size, info.size);
    EXPECT_EQ(c.filename, info.filename);
    EXPECT_EQ(c.id, info.id);
    EXPECT_FALSE(info.modtime.empty());
  }
  _FS_FILE_V2 root;
  // An empty id names the root, which must come back as a folder.
  ASSERT_EQ(0, object->GetFileInfo("", &root, nullptr));
  EXPECT_TRUE(root.IsFolder());
}

TEST_P(ServerDecisions, RootMovesAndTimesWithoutSixNumbersAreRefused) {
  _FS_FILE_V2 file;
  ASSERT_EQ(0, UploadBytes(object.get(), folderId, "t.txt", "t", &file));
  _FS_FILE_V2 entry;
  entry.filename = "elsewhere";
  // Moving the root, whether named "/" or "", is refused with 4.
  EXPECT_EQ(4, object->Move("/", folderId.c_str(), &entry, nullptr));
  EXPECT_EQ(4, object->Move("", folderId.c_str(), &entry, nullptr));
  _FS_FILE_V2 out;
  // The last time argument lacks some of year, month, day, hour, minute and second, or is not a
  // time at all; each must give 4.
  for (const char *bad : {"", "2021-03-04", "2021-03-04T05:06", "yesterday"}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(4, object->SetFileTime(file.id.c_str(), "", "", bad, &out, nullptr));
  }
}

TEST_P(ServerDecisions, TimesAreSetAndReadToTheSecond) {
  // MFMT on proftpd, the SFTP attributes on sshd; read back exact from the
  // listing (MLSD facts, SFTP attributes) and from the item's information,
  // for an old file (the listing text would show only its day) and a recent one.
  const int64_t now = static_cast<int64_t>(time(nullptr));
  // One hour and seventeen seconds back: a past time recent enough that a listing text would not
  // show only its day. UnixToIsoTime gives it the same ISO form as the fixed date.
  const std::string recent = UnixToIsoTime(now - 3600 - 17);
  for (const std::string when : {std::string("2019-05-06T05:06:06.000Z"), recent}) {
    SCOPED_TRACE(when);
    _FS_FILE_V2 file, out;
    // Each pass uploads timed.txt again, so every check sees the time set in that pass.
    ASSERT_EQ(0, UploadBytes(object.get(), folderId, "timed.txt", "timed", &file));
    ASSERT_EQ(0, object->SetFileTime(file.id.c_str(), when, when, when, &out, nullptr));
    struct stat st {};
    ASSERT_EQ(0, stat((folderDisk + "/timed.txt").c_str(), &st));
    // The disk modification time must equal the ISO time parsed back, to the second.
    EXPECT_EQ(IsoTimeToUnix(when), st.st_mtime);
    RecordingFileList list;
    ASSERT_EQ(0, object->GetFileList(folderId.c_str(), &list, nullptr));
    ASSERT_NE(list.Find("timed.txt"), nullptr);
    // Exact string equality also pins the ".000Z" form the listing reports.
    EXPECT_EQ(when, list.Find("timed.txt")->modtime);
    _FS_FILE_V2 info;
    ASSERT_EQ(0, object->GetFileInfo(file.id.c_str(), &info, nullptr));
    EXPECT_EQ(when, info.modtime);
  }
}

TEST_P(ServerDecisions, SizesAndTimesBeyondThirtyTwoBits) {
  // A sparse file of 5 GiB dated 2040, made on the server's disk.
  const int64_t size = 5LL << 30;
  const std::string path = folderDisk + "/huge.bin";
  {
    // Creates an empty file and closes it at the end of the block, before truncate extends it.
    std::ofstream(path) << "";
  }
  // Extending with truncate makes a sparse file whose bytes read as zeros, so 5 GiB costs no disk.
  ASSERT_EQ(0, truncate(path.c_str(), size));
  const TestAccount &account =
      GetParam().sftp ? SharedSshd()->account() : SharedProftpd()->account();
  // The file was made as root, so it is handed to the account the server runs the session as.
  ASSERT_EQ(0, chown(path.c_str(), account.uid, account.gid));
  // 2040 lies past the largest second count a signed 32-bit value holds, which falls in 2038.
  const int64_t when = IsoTimeToUnix("2040-06-07T08:09:10.000Z");
  // Access and modification times both get the same whole second, with zero nanoseconds.
  const struct timespec times[2] = {{when, 0}, {when, 0}};
  ASSERT_EQ(0, utimensat(AT_FDCWD, path.c_str(), times, 0));

  const std::string id = folderId + "/huge.bin";
  _FS_FILE_V2 info;
  ASSERT_EQ(0, object->GetFileInfo(id.c_str(), &info, nullptr));
  EXPECT_EQ(size, info.size);
  EXPECT_EQ(when, IsoTimeToUnix(info.modtime)) << info.modtime;
  RecordingFileList list;
  ASSERT_EQ(0, object->GetFileList(folderId.c_str(), &list, nullptr));
  ASSERT_NE(list.Find("huge.bin"), nullptr);
  EXPECT_EQ(size, list.Find("huge.bin")->size);
  // MLSD facts and SFTP attributes give the second.
  const std::string listed = list.Find("huge.bin")->modtime;
  EXPECT_EQ(when, IsoTimeToUnix(listed)) << listed;
  // The last bytes, past 4 GiB (zeros of the sparse file).
  std::string tail;
  // The offset is 5368709110, so the read position itself needs more than 32 bits.
  ASSERT_EQ(0, ReadBytes(object.get(), id, size - 10, 10, &tail));
  EXPECT_EQ(std::string(10, '\0'), tail);
}

// Folders named with a pattern's characters (or a leading "-") list their
// own entries, although proftpd reads LIST's argument as a pattern (the
// LIST that a name with "[" gets: "br [1]" would list "br 1") and a leading
// "-" as options; a folder the account cannot read fails its listing with a
// reason, whichever command its name is listed with, also one it may enter
// but not read (which proftpd lists with 150 and 226 and no line at all).
TEST_P(ServerDecisions, PatternNamedFoldersListTheirOwnEntriesAndUnreadableOnesFail) {
  const TestAccount account =
      GetParam().sftp ? SharedSshd()->account() : SharedProftpd()->account();
  // Each pattern name sits beside a plain name it would match: "br [1]" with "br 1", "st*r" with
  // "star", "q?m" with "qam", "{c,d}" with "c".
  const std::vector<std::string> names = {"br [1]", "br 1", "st*r", "star", "q?m", "qam",
                                          "{c,d}",  "c",    "~t",   "-dash", "x]y", "a}b"};
  for (size_t i = 0; i < names.size(); ++i) {
    std::filesystem::create_directory(folderDisk + "/" + names[i]);
    // Folder i holds the single file "in i.txt", so a listing shows which folder was actually
    // read.
    std::ofstream(folderDisk + "/" + names[i] + "/in " + std::to_string(i) + ".txt") << names[i];
  }
  // Folders without any right, and with the right to enter only.
  const std::map<std::string, mode_t> locked = {
      {"locked", 0}, {"locked [2]", 0}, {"enter only", 0111}, {"enter only [3]", 0111}};
  for (const auto &[name, mode] : locked) {
    std::filesystem::create_directory(folderDisk + "/" + name);
    std::ofstream(folderDisk + "/" + name + "/secret.txt") << "secret";
  }
  ASSERT_TRUE(GiveToAccount(folderDisk, account));
  // The locks come after GiveToAccount, so they are the last change to those folders' modes.
  for (const auto &[name, mode] : locked) chmod((folderDisk + "/" + name).c_str(), mode);
  // A fresh object, whose first listing is the unreadable folder, and the
  // one that listed the folders above.
  ProtocolHolder fresh = Connected(auth);
  ASSERT_TRUE(fresh);
  // Both objects must fail alike, whatever state an earlier listing left in the connection.
  for (IProtocol_V2 *o : {fresh.get(), object.get()}) {
    for (const auto &[name, mode] : locked) {
      SCOPED_TRACE(name);
      RecordingFileList list;
      // Extra collects the reason text the object reports beside its return code.
      conformance::Extra extra(o);
      // A nonzero return with no entries separates a refused folder from an empty one.
      EXPECT_NE(0, o->GetFileList((folderId + "/" + name).c_str(), &list, &extra))
          << "taken for an empty folder";
      EXPECT_EQ(0u, list.Count());
      // sshd's refusal is reported word for word with its status; for proftpd only the presence of
      // some reason is required.
      if (GetParam().sftp)
        EXPECT_EQ("the folder cannot be read: permission denied (SFTP status 3)", extra.Text());
      else
        EXPECT_NE("", extra.Text()) << "no reason";
    }
  }
  // For i = 0, "br [1]" must list "in 0.txt"; had the server matched it as a pattern, it would
  // have listed "br 1" and its "in 1.txt".
  for (size_t i = 0; i < names.size(); ++i) {
    SCOPED_TRACE(names[i]);
    RecordingFileList list;
    ASSERT_EQ(0, object->GetFileList((folderId + "/" + names[i]).c_str(), &list, nullptr));
    ASSERT_EQ(1u, list.Count());
    EXPECT_EQ("in " + std::to_string(i) + ".txt", list.Entries()[0].filename);
  }
  // Readable modes are restored at the end, because the locked folders would otherwise keep mode 0
  // or 0111.
  for (const auto &[name, mode] : locked) chmod((folderDisk + "/" + name).c_str(), 0755);
}

// Runs every ServerDecisions test once per server, named for example
// Servers/ServerDecisions.NamesWithSemicolonsAreTakenWhole/sshd.
INSTANTIATE_TEST_SUITE_P(Servers, ServerDecisions,
                         ::testing::Values(ServerKind{"proftpd", false}, ServerKind{"sshd", true}),
                         [](const auto &info) { return std::string(info.param.name); });

class ProftpdCases : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!RunningAsRoot()) GTEST_SKIP() << "proftpd is started as root only";
    server = SharedProftpd();
    ASSERT_NE(server, nullptr);
    SetFrameLogger(&log);
  }
  void TearDown() override { SetFrameLogger(nullptr); }
  // Returns the object whether or not the sign-in worked and writes the code through rc, which
  // must not be null. withCa false leaves out the authority file, so the server's certificate is
  // unknown to the object.
  ProtocolHolder Object(const std::string &url, const std::string &password, int *rc,
                        bool withCa = true) {
    ProtocolHolder o = NewFtpObject(false);
    if (withCa) o->SetOpt("ca_file", server->caFile().c_str());
    *rc = o->Connect(nullptr, FtpAuth(url, server->account().name, password).c_str());
    return o;
  }
  ProftpdServer *server = nullptr;
  MemoryLogger log;
};

TEST_F(ProftpdCases, MfmtTimeIsWhatTheListingAndTheDiskShow) {
  int rc = -1;
  ProtocolHolder o = Object(server->Url("ftps"), server->account().password, &rc);
  ASSERT_EQ(0, rc);
  _FS_FILE_V2 file;
  const std::string name = conformance::UniqueName("mfmt") + ".txt";
  ASSERT_EQ(0, UploadBytes(o.get(), "/", name, "timed", &file));
  _FS_FILE_V2 out;
  // The first time argument is left empty while the next two carry the time, matching the MFMT the
  // log must show.
  ASSERT_EQ(0, o->SetFileTime(file.id.c_str(), "", "2021-03-04T05:06:07.000Z",
                              "2021-03-04T05:06:07.000Z", &out, nullptr));
  // MFMT carries the time as YYYYMMDDHHMMSS: 2021-03-04T05:06:07 becomes 20210304050607.
  EXPECT_TRUE(log.Contains("MFMT 20210304050607 " + name));
  RecordingFileList list;
  ASSERT_EQ(0, o->GetFileList("/", &list, nullptr));
  const _FS_FILE_V2 *listed = list.Find(name);
  ASSERT_NE(listed, nullptr);
  EXPECT_EQ("2021-03-04T05:06:07.000Z", listed->modtime);  // the MLSD "modify" fact
  struct stat st {};
  ASSERT_EQ(0, stat((server->home() + "/" + name).c_str(), &st));
  EXPECT_EQ(IsoTimeToUnix("2021-03-04T05:06:07.000Z"), st.st_mtime);
}

TEST_F(ProftpdCases, RefusedSignInsAndCertificates) {
  int rc = -1;
  // The returned object is dropped at once; only the code matters. 22 is a refused password on
  // plain FTP and on FTPS alike.
  Object(server->Url(), "wrong password", &rc);
  EXPECT_EQ(22, rc);
  Object(server->Url("ftps"), "wrong password", &rc);
  EXPECT_EQ(22, rc);
  // A certificate from an authority the program does not know.
  Object(server->Url("ftps"), server->account().password, &rc, false);
  EXPECT_EQ(1, rc);
  // A known authority, but the certificate names 127.0.0.1, not this host name.
  Object("ftps://localhost:" + std::to_string(server->port()), server->account().password, &rc);
  EXPECT_EQ(1, rc);
  // Nobody listens: unreachable.
  Object("ftp://127.0.0.1:" + std::to_string(FreeLoopbackPort()), "x", &rc);
  EXPECT_EQ(18, rc);
}

TEST_F(ProftpdCases, ImplicitTlsAfterTheExplicitAttemptFails) {
  int rc = -1;
  ProtocolHolder o = Object(server->ImplicitUrl(), server->account().password, &rc);
  ASSERT_EQ(0, rc);
  // The log line shows that the object moved to implicit FTPS after the explicit attempt, and the
  // listing proves the resulting connection works.
  EXPECT_TRUE(log.Contains("with implicit FTPS url:ftps://127.0.0.1:"));
  RecordingFileList list;
  EXPECT_EQ(0, o->GetFileList("/", &list, nullptr));
}

TEST_F(ProftpdCases, NoPasswordOrProxyPasswordInTheLog) {
  log.SetMask(0x1F);
  int rc = -1;
  ProtocolHolder o = NewFtpObject(false);
  o->SetOpt("ca_file", server->caFile().c_str());
  // The option fields give a proxy host, user and password under proxy type None. The sign-in must
  // still succeed, and the proxy password must never reach the log.
  o->SetOpt("option_fields",
            "[{\"data\":[{\"proxy_type\":{\"value\":\"None\"}},{\"proxy_host\":{\"value\":"
            "\"127.0.0.1\"}},{\"proxy_user\":{\"value\":\"pu\"}},{\"proxy_password\":{\"value\":"
            "\"proxy-secret-9\"}}]}]");
  rc = o->Connect(nullptr,
                  FtpAuth(server->Url("ftps"), server->account().name, server->account().password)
                      .c_str());
  ASSERT_EQ(0, rc) << "a proxy type of None sets no proxy, host or not";
  RecordingFileList list;
  EXPECT_EQ(0, o->GetFileList("/", &list, nullptr));
  // Because USER is logged, the dialogue is known to be recorded, which gives meaning to the
  // absence of the password and of any "PASS " line.
  EXPECT_TRUE(log.Contains("USER " + server->account().name)) << "the dialogue is logged";
  EXPECT_FALSE(log.Contains(server->account().password));
  EXPECT_FALSE(log.Contains("proxy-secret-9"));
  EXPECT_FALSE(log.Contains("PASS "));
}

TEST_F(ProftpdCases, WithoutTheRightToRenameUploadsGoStraightToTheName) {
  int rc = -1;
  ProtocolHolder o = Object(server->Url(), server->account().password, &rc);
  ASSERT_EQ(0, rc);
  // A folder under the server's no-rename folder, where renaming the stored temporary is refused.
  const std::string folderId = server->noRenameFolder() + "/" + conformance::UniqueName("case");
  std::filesystem::create_directories(server->home() + folderId);
  const std::string folderDisk = server->home() + folderId;
  std::ofstream(folderDisk + "/kept.txt") << "the old contents";
  ASSERT_TRUE(GiveToAccount(folderDisk, server->account()));
  // The names are sorted so the comparisons do not depend on directory order.
  auto names = [&] {
    std::vector<std::string> found;
    for (auto &e : std::filesystem::directory_iterator(folderDisk))
      found.push_back(e.path().filename().string());
    std::sort(found.begin(), found.end());
    return found;
  };

  // The rename of the stored temporary is refused: it is removed, the old
  // file stays untouched, and the caller is asked to upload again.
  _FS_FILE_V2 record;
  // The first upload stores a temporary, fails to rename it, removes it and answers 13. The old
  // file stays untouched.
  EXPECT_EQ(13, UploadBytes(o.get(), folderId, "kept.txt", "new contents", &record));
  EXPECT_EQ("the old contents", DiskBytes(folderDisk + "/kept.txt"));
  EXPECT_EQ(std::vector<std::string>{"kept.txt"}, names()) << "a temporary file was left";

  // From now on uploads go straight to the name.
  ASSERT_EQ(0, UploadBytes(o.get(), folderId, "kept.txt", "new contents", &record));
  EXPECT_EQ("new contents", DiskBytes(folderDisk + "/kept.txt"));
  // 12 is the length of "new contents".
  EXPECT_EQ(12, record.size);

  // A direct upload that fails part-way leaves no partial file behind.
  BufferSource source(PatternBytes(2 * 1024 * 1024, 4));
  source.FailAtRequest(3);
  _FS_FILE_V2 partial;
  partial.filename = "partial.bin";
  partial.size = 2 * 1024 * 1024;
  // Failing at the third request with the name written directly must still answer 9 and leave no
  // partial.bin behind.
  EXPECT_EQ(9, o->Upload(folderId.c_str(), MakeHandle(FS_STATE_UPLOAD), &source, &partial, 1,
                         nullptr));
  EXPECT_EQ(std::vector<std::string>{"kept.txt"}, names()) << "a partial file was left";
}

class SshdCases : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!RunningAsRoot()) GTEST_SKIP() << "sshd is started as root only";
    SetFrameLogger(&log);
  }
  void TearDown() override { SetFrameLogger(nullptr); }
  // Signs in with a password or a key file and passphrase, using the fixture's own known_hosts. It
  // returns the code and hands the object out only when asked.
  int Connect(SshdServer &server, const std::string &password, const std::string &key,
              const std::string &passphrase, ProtocolHolder *out = nullptr) {
    ProtocolHolder o = NewFtpObject(true);
    // All connections in one test share this file, so the first records the host key and later
    // ones are held to it.
    o->SetOpt("known_hosts", (dir / "known_hosts").c_str());
    const int rc = o->Connect(nullptr, SftpAuth(server.Url() + server.home(), server.account().name,
                                                password, key, passphrase)
                                           .c_str());
    if (out) *out = std::move(o);
    return rc;
  }
  MemoryLogger log;
  TempDir dir;
};

TEST_F(SshdCases, PasswordsPassphrasesAndHostKeys) {
  SshdServer server;  // its own: it is restarted with another host key
  std::string error;
  ASSERT_TRUE(server.Start(&error)) << error;
  EXPECT_EQ(22, Connect(server, "wrong password", "", ""));
  // The key file protected by a passphrase, opened with a wrong one, counts as a refused sign-in,
  // 22.
  EXPECT_EQ(22, Connect(server, "", server.protectedKeyFile(), "wrong passphrase"));
  ProtocolHolder o;
  ASSERT_EQ(0, Connect(server, "", server.protectedKeyFile(), server.passphrase(), &o));
  _FS_FILE_V2 root;
  EXPECT_EQ(0, o->GetFileInfo("/", &root, nullptr)) << "the stat session signs in alike";
  // The file must now hold an ssh-ed25519 entry: the key recorded on first contact.
  EXPECT_NE(std::string::npos, DiskBytes(dir / "known_hosts").find("ssh-ed25519"))
      << "the first key is recorded";
  EXPECT_FALSE(log.Contains(server.passphrase()));
  EXPECT_FALSE(log.Contains(server.account().password));
  o.reset();

  // After the restart, known_hosts still holds the old key, so even the right password is refused
  // with 22.
  ASSERT_TRUE(server.RestartWithNewHostKey(&error)) << error;
  EXPECT_EQ(22, Connect(server, server.account().password, "", ""))
      << "a changed host key is refused";
}

TEST_F(SshdCases, ASignInWhoseSftpSessionNeverStartsIsTriedThreeTimes) {
  // The server signs the account in but runs no SFTP there: libcurl reports
  // CURLE_FAILED_INIT for each perform, so the sign-in is tried three times
  // and then answers 1.
  SshdServer *server = SharedSshd();
  ASSERT_NE(server, nullptr);
  ProtocolHolder o = NewFtpObject(true);
  o->SetOpt("known_hosts", (dir / "known_hosts").c_str());
  const std::string url =
      "sftp://127.0.0.1:" + std::to_string(server->brokenSftpPort()) + server->home();
  EXPECT_EQ(1, o->Connect(nullptr, SftpAuth(url, server->account().name,
                                            server->account().password)
                                       .c_str()));
  // The log line appears once per attempt, so exactly three lines mean three attempts and no more.
  EXPECT_EQ(3u, log.Count("Failure initializing sftp session"));
}

TEST_F(SshdCases, LinksAreListedAsWhatTheyPointTo) {
  SshdServer *server = SharedSshd();
  ASSERT_NE(server, nullptr);
  const std::string folder = server->home() + "/" + conformance::UniqueName("links");
  std::filesystem::create_directories(folder + "/real-folder");
  std::ofstream(folder + "/real.txt") << "0123456789";
  // Link targets are absolute disk paths, valid for the server since it reads the same disk.
  std::filesystem::create_directory_symlink(folder + "/real-folder", folder + "/to-folder");
  std::filesystem::create_symlink(folder + "/real.txt", folder + "/to-file");
  std::filesystem::create_symlink(folder + "/nowhere", folder + "/dangling");
  ProtocolHolder o;
  ASSERT_EQ(0, Connect(*server, server->account().password, "", "", &o));
  RecordingFileList list;
  // The url already ends in home, so the id is the folder's path with the home prefix cut off.
  const std::string id = folder.substr(server->home().size());
  ASSERT_EQ(0, o->GetFileList(id.c_str(), &list, nullptr));
  ASSERT_NE(list.Find("to-folder"), nullptr);
  EXPECT_EQ(FS_ATTR_FOLDER, list.Find("to-folder")->attr);
  ASSERT_NE(list.Find("to-file"), nullptr);
  EXPECT_EQ(FS_ATTR_FILE, list.Find("to-file")->attr);
  // 10 is the length of "0123456789", so the size is the target's, not the link's.
  EXPECT_EQ(10, list.Find("to-file")->size);
  // A link that leads nowhere is a file no operation reads: its copy fails
  // with the reason, and nothing is made for it (an empty read would).
  const _FS_FILE_V2 *dangling = list.Find("dangling");
  ASSERT_NE(dangling, nullptr);
  EXPECT_EQ(FS_ATTR_FILE, dangling->attr);
  EXPECT_EQ(0, dangling->size);
  char *extra = nullptr;
  // A zero-length read with no destination still has to reach the missing target and answer 23.
  // The reason is returned in extra, which must then be freed with FreeMem.
  EXPECT_EQ(23, o->Read(dangling->id.c_str(), 0, 0, nullptr, nullptr, &extra));
  ASSERT_NE(extra, nullptr);
  EXPECT_NE(std::string::npos, std::string(extra).find("leads nowhere")) << extra;
  o->FreeMem(extra);
}

}  // namespace
