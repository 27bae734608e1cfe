// What only the real store shows: listing pages at its own limit, names
// that need encoding, ranges, the copy of a name holding "%41", and folder
// moves with sub-folders.
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/kit/conformance/conformance_support.h"
#include "tests/kit/memory_logger.h"
#include "tests/vessora_swift/swift_world.h"

namespace {

using conformance::Extra;
using conformance::ReadBytes;
using conformance::UploadBytes;

// Each test gets a session on the plug-in with moves allowed and a folder name unique to the test
// under the run folder; TearDown removes that folder with everything below it.
class RealStore : public ::testing::Test {
 protected:
  void SetUp() override {
    // Without a store URL every test stops here and reports why the store is missing.
    ASSERT_FALSE(World().storageUrl.empty()) << World().why;
    options = VessoraOptions();
    session = std::make_unique<conformance::Session>(options);
    ASSERT_TRUE(session->object);
    // The raw pointer is owned by the session, which outlives it until the fixture is destroyed.
    object = session->get();
    // Move and MoveDir need this option; when moves are refused, the plug-in answers 22 before
    // sending any request.
    ASSERT_EQ(object->SetOpt("allow_move", "true"), 0);
    // Only the name is built here; each test creates the folder itself, usually with
    // MakeFolder(runFolder, folder.substr(runFolder.size() + 1)), which strips the run folder and
    // its slash.
    folder = World().runFolder + "/" + conformance::UniqueName(
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
  }
  void TearDown() override {
    // Folder ids end with "/", as the id MoveDir returns shows, so the slash is appended to the
    // name.
    if (object) object->DeleteDirectory((folder + "/").c_str(), nullptr);
  }

  // A folder under this test's folder; its id.
  std::string MakeFolder(const std::string &parent, const std::string &name) {
    // EXPECT rather than ASSERT: on failure the test is marked failed and carries on with whatever
    // id the entry holds.
    _FS_FILE_V2 entry;
    entry.filename = name;
    EXPECT_EQ(object->CreateDirectoryW(parent.c_str(), &entry, nullptr), 0) << parent << " " << name;
    return entry.id;
  }
  std::string Put(const std::string &parent, const std::string &name, const std::string &bytes) {
    _FS_FILE_V2 record;
    EXPECT_EQ(UploadBytes(object, parent, name, bytes, &record), 0) << name;
    return record.id;
  }
  // Folders get a trailing "/", and the names are sorted byte-wise so comparisons do not depend on
  // the store's order; "sub/" sorts after "f111".
  std::vector<std::string> Names(const std::string &id) {
    RecordingFileList list;
    EXPECT_EQ(object->GetFileList(id.c_str(), &list, nullptr), 0) << id;
    std::vector<std::string> names;
    for (const auto &e : list.Entries()) names.push_back(e.filename + (e.IsFolder() ? "/" : ""));
    std::sort(names.begin(), names.end());
    return names;
  }

  ConformanceOptions options;
  std::unique_ptr<conformance::Session> session;
  IProtocol_V2 *object = nullptr;
  std::string folder;
};

TEST_F(RealStore, ListingsComeInPagesOfTheStoresLimitUntilAnEmptyOne) {
  // The folder is created under the run folder with the unique part of the fixture's name.
  const std::string dir = MakeFolder(World().runFolder, folder.substr(World().runFolder.size() + 1));
  std::vector<std::string> expected;
  // Three-digit names f100 to f111 keep byte order equal to creation order.
  for (int i = 0; i < 12; ++i) {
    const std::string name = "f" + std::to_string(100 + i);
    Put(dir, name, name);
    expected.push_back(name);
  }
  // nested.txt lies below "sub", so only "sub/" may appear in this level's listing.
  const std::string sub = MakeFolder(dir, "sub");
  Put(sub, "nested.txt", "below");
  expected.push_back("sub/");

  MemoryLogger log;
  // The logger is bound only around the listing, so the counts cover only its requests.
  ASSERT_TRUE(session->e.BindLogger(&log));
  EXPECT_EQ(Names(dir), expected);
  session->e.UnbindLogger();
  // 13 names at 5 a page: 5, 5, 3, then the empty page that ends the listing.
  EXPECT_EQ(log.Count("Swift::GetFileListInternal json body ["), 4u);
  // Of the four logged bodies, exactly one is the empty page that ends the listing.
  EXPECT_EQ(log.Count("Swift::GetFileListInternal json body [[]]"), 1u);
  size_t afterFifth = 0;  // request lines of the second page (the marker is escaped)
  // The second page's marker is the fifth name, f104, after its escaped folder path; the "&" that
  // follows shows the marker ends there.
  for (const auto &line : log.Lines())
    if (line.text.find("GET ") != std::string::npos && line.text.find("marker=") != std::string::npos &&
        line.text.find("%2Ff104&") != std::string::npos)
      ++afterFifth;
  EXPECT_EQ(afterFifth, 1u) << "the second page starts after the fifth name";
}

TEST_F(RealStore, TheRootListsItsOwnLevelPagingPastWhatLiesBelow) {
  // This folder is made at the store's root rather than under the run folder.
  const std::string top = MakeFolder("default/", folder.substr(World().runFolder.size() + 1));
  for (int i = 0; i < 7; ++i) Put(top, "below" + std::to_string(i), "x");
  MemoryLogger log;
  ASSERT_TRUE(session->e.BindLogger(&log));
  RecordingFileList root;
  const int listed = object->GetFileList("default/", &root, nullptr);
  session->e.UnbindLogger();
  // The folder is deleted before the asserts, so a failed ASSERT cannot leave it at the root.
  object->DeleteDirectory(top.c_str(), nullptr);
  ASSERT_EQ(listed, 0);
  // top is "default/<name>/": dropping the 8-character prefix and the trailing slash gives the
  // name, so "default/abc/" (12 characters) becomes substr(8, 3), "abc".
  const _FS_FILE_V2 *entry = root.Find(top.substr(8, top.size() - 9));
  ASSERT_NE(entry, nullptr) << "the new folder is at the root";
  EXPECT_TRUE(entry->IsFolder());
  for (const auto &e : root.Entries()) {
    const std::string below = e.id.substr(8);  // after "default/"
    // A folder's id has exactly one '/', at its end, and a file's id has none; "run-1-2/" gives
    // find('/') == 7 == size - 1.
    EXPECT_EQ(below.find('/'), e.IsFolder() ? below.size() - 1 : std::string::npos) << e.id;
  }
  // Items below a folder are left out, yet a page may end on one: the next
  // page then starts after it.
  bool skippedMarker = false;
  // A marker naming a "below" item means a page ended on an item that the root listing skips.
  for (const auto &line : log.Lines())
    if (line.text.find("GET ") != std::string::npos && line.text.find("marker=") != std::string::npos &&
        line.text.find("below") != std::string::npos)
      skippedMarker = true;
  EXPECT_TRUE(skippedMarker) << "no page ended on an item below a folder";
  // Each of the seven items under the new folder is skipped at least once.
  EXPECT_GE(log.Count("subdirectory item found. skip."), 7u);
}

TEST_F(RealStore, NamesThatNeedEncodingRangesAndThePercent41Copy) {
  const std::string dir = MakeFolder(World().runFolder, folder.substr(World().runFolder.size() + 1));
  std::string bytes(300, '\0');
  // Byte i is i*3 truncated to a char, so the values vary and include zero; byte 100 is 300 mod
  // 256 = 44.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 3);
  const std::string spaced = Put(dir, "a b+c.txt", bytes);
  // Percent-decoding "%41" would give "A", so these two names would collide if the copy decoded
  // the name.
  const std::string percent = Put(dir, "x%41.txt", "percent forty-one");
  const std::string letter = Put(dir, "xA.txt", "the letter A");
  const std::string accented = Put(dir, "\xC3\xA9t\xC3\xA9 \xE2\x82\xAC.txt", "summer");
  const std::string empty = Put(dir, "empty", "");
  // The non-ASCII name sorts last because its first byte is above every ASCII byte.
  EXPECT_EQ(Names(dir), (std::vector<std::string>{"a b+c.txt", "empty", "x%41.txt", "xA.txt",
                                                  "\xC3\xA9t\xC3\xA9 \xE2\x82\xAC.txt"}));

  _FS_FILE_V2 info;
  ASSERT_EQ(object->GetFileInfo(spaced.c_str(), &info, nullptr), 0);
  // The '+' stays a plus and the space stays a space after the round trip.
  EXPECT_EQ(info.filename, "a b+c.txt");
  EXPECT_EQ(info.size, 300);
  ASSERT_EQ(object->GetFileInfo(empty.c_str(), &info, nullptr), 0);
  EXPECT_EQ(info.size, 0);
  std::string part;
  // Range read: 10 bytes from offset 100, checked against the same slice of the source.
  ASSERT_EQ(ReadBytes(object, spaced, 100, 10, &part), 0);
  EXPECT_EQ(part, bytes.substr(100, 10));
  ASSERT_EQ(ReadBytes(object, accented, 0, 6, &part), 0);
  EXPECT_EQ(part, "summer");

  // The copy of "x%41.txt" takes that object, not "xA.txt".
  const std::string sub = MakeFolder(dir, "moved");
  // The name the copy takes; Move writes the new id into file.id.
  _FS_FILE_V2 file;
  file.filename = "x%41.txt";
  ASSERT_EQ(object->Move(percent.c_str(), sub.c_str(), &file, nullptr), 0);
  std::string back;
  // 17 is the length of "percent forty-one"; reading it back from the new id proves the right
  // object was copied.
  ASSERT_EQ(ReadBytes(object, file.id, 0, 17, &back), 0);
  EXPECT_EQ(back, "percent forty-one");
  // The object "xA.txt" (12 bytes) is untouched by the move.
  ASSERT_EQ(ReadBytes(object, letter, 0, 12, &back), 0);
  EXPECT_EQ(back, "the letter A");
  EXPECT_NE(object->GetFileInfo(percent.c_str(), &info, nullptr), 0) << "the source is gone";
}

TEST_F(RealStore, AFolderMovesWithItsSubFolders) {
  const std::string dir = MakeFolder(World().runFolder, folder.substr(World().runFolder.size() + 1));
  const std::string src = MakeFolder(dir, "src");
  Put(src, "a.txt", "a");
  const std::string sub = MakeFolder(src, "sub");
  Put(sub, "b.txt", "b");
  const std::string deeper = MakeFolder(sub, "deeper");
  Put(deeper, "c.txt", "c");
  const std::string dst = MakeFolder(dir, "dst");

  _FS_FILE_V2 moved;
  moved.filename = "moved";
  // The filename names the new folder, and its id is the destination id followed by "moved/".
  ASSERT_EQ(object->MoveDir(src.c_str(), dst.c_str(), &moved, nullptr), 0);
  EXPECT_EQ(moved.id, dst + "moved/");
  // Only dst remains at this level, so the source folder is gone after the move.
  EXPECT_EQ(Names(dir), (std::vector<std::string>{"dst/"}));
  EXPECT_EQ(Names(moved.id), (std::vector<std::string>{"a.txt", "sub/"}));
  EXPECT_EQ(Names(moved.id + "sub/"), (std::vector<std::string>{"b.txt", "deeper/"}));
  std::string back;
  // Ids are paths, so the deepest file can be read by appending its path to the moved folder's id.
  ASSERT_EQ(ReadBytes(object, moved.id + "sub/deeper/c.txt", 0, 1, &back), 0);
  EXPECT_EQ(back, "c");
}

}  // namespace
