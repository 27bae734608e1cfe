// Creating, moving and deleting items, and names from other storages that
// must never leave their folder.
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "common/aerror.h"
#include "tests/plugins_pebblefold/pebblefold_fixture.h"

namespace {

// Every entry below `path`, as relative paths, to prove nothing was touched.
std::vector<std::string> Tree(IProtocol_V2 *fs, const std::string &path, const std::string &prefix = "") {
  // Walks depth first, so each name is followed at once by everything beneath it, prefixed with
  // its path; two trees compare equal only if both the names and their nesting match.
  std::vector<std::string> out;
  RecordingFileList list;
  // The result is ignored, so a folder that cannot be listed adds no entries instead of stopping
  // the walk.
  fs->GetFileList(path.c_str(), &list, nullptr);
  for (const std::string &name : SortedNames(list)) {
    out.push_back(prefix + name);
    const _FS_FILE_V2 *e = list.Find(name);
    // The recursion lists by the entry's id, the absolute path the plug-in reports, while the
    // prefix builds the relative name kept in the result.
    if (e->IsFolder())
      for (const std::string &child : Tree(fs, e->id, prefix + name + "/")) out.push_back(child);
  }
  return out;
}

// Every operation that takes a name from the record is tried with each bad name: upload, create,
// rename, move and folder move.
TEST_F(PebblefoldTest, NamesThatWouldLeaveTheirFolderAreRefused) {
  ASSERT_EQ(mkdir((dir_ / "a").c_str(), 0755), 0);
  ASSERT_EQ(mkdir((dir_ / "a/b").c_str(), 0755), 0);
  WriteFile("a/file.txt", "content");
  const std::vector<std::string> before = Tree(fs_.get(), dir_.path());
  const std::string folder = dir_ / "a/b";
  const std::string file = dir_ / "a/file.txt";

  // The last name is built with an explicit length of 5 so the embedded NUL byte is kept; a plain
  // literal would end at "nul".
  const std::string bad_names[] = {"", ".", "..", "../escape", "x/y", "/abs", std::string("nul\0x", 5)};
  for (const std::string &name : bad_names) {
    SCOPED_TRACE("name [" + name + "]");
    _FS_FILE_V2 record;
    record.filename = name;
    record.size = 3;
    ScriptedSource source("abc");
    EXPECT_EQ(fs_->Upload(folder.c_str(), MakeHandle(2), &source, &record, 1, nullptr), INVALID_NAME);
    // No read from the source shows that the name is checked before any byte is asked for.
    EXPECT_EQ(source.reads, 0);
    EXPECT_EQ(fs_->CreateDirectoryW(folder.c_str(), &record, nullptr), INVALID_NAME);
    EXPECT_EQ(fs_->Rename(file.c_str(), folder.c_str(), &record, nullptr), INVALID_NAME);
    EXPECT_EQ(fs_->Move(file.c_str(), folder.c_str(), &record, nullptr), INVALID_NAME);
    EXPECT_EQ(fs_->MoveDir(folder.c_str(), dir_.path().c_str(), &record, nullptr), INVALID_NAME);
  }
  // The snapshot taken before the loop must still match, so a side effect from any of the 7 names
  // times 5 calls would show here.
  EXPECT_EQ(Tree(fs_.get(), dir_.path()), before);
}

TEST_F(PebblefoldTest, CreateDirectoryMakesAFolderOnceAndFillsTheRecord) {
  _FS_FILE_V2 record;
  record.filename = "made";
  // The record goes in with only a filename and comes back with the parent joined to the name as
  // its id and the folder attribute.
  ASSERT_EQ(fs_->CreateDirectoryW(dir_.path().c_str(), &record, nullptr), 0);
  EXPECT_EQ(record.id, dir_ / "made");
  EXPECT_EQ(record.attr, FS_ATTR_FOLDER);
  _FS_FILE_V2 again;
  again.filename = "made";
  // A second create of an existing name is ACCESS_DENIED, not a silent success; a missing parent
  // is FILE_NOT_FOUND.
  EXPECT_EQ(fs_->CreateDirectoryW(dir_.path().c_str(), &again, nullptr), ACCESS_DENIED);
  EXPECT_EQ(fs_->CreateDirectoryW((dir_ / "missing").c_str(), &again, nullptr), FILE_NOT_FOUND);
}

TEST_F(PebblefoldTest, MovesNeverReplaceAnExistingItem) {
  ASSERT_EQ(mkdir((dir_ / "to").c_str(), 0755), 0);
  WriteFile("from.txt", "moving");
  WriteFile("to/taken.txt", "already here");

  _FS_FILE_V2 record;
  record.filename = "taken.txt";
  // The chosen name already exists in the target folder, so the move is refused and both files
  // keep their text.
  EXPECT_EQ(fs_->Move((dir_ / "from.txt").c_str(), (dir_ / "to").c_str(), &record, nullptr), ACCESS_DENIED);
  EXPECT_EQ(ReadFileText(dir_ / "to/taken.txt"), "already here");
  EXPECT_EQ(ReadFileText(dir_ / "from.txt"), "moving");

  record.filename = "free.txt";
  ASSERT_EQ(fs_->Move((dir_ / "from.txt").c_str(), (dir_ / "to").c_str(), &record, nullptr), 0);
  EXPECT_EQ(record.id, dir_ / "to/free.txt");
  // The size is filled in from the moved file: "moving" is 6 bytes.
  EXPECT_EQ(record.size, 6);
  EXPECT_FALSE(Exists(dir_ / "from.txt"));

  // Rename takes its text as the destination folder, as Move does.
  record.filename = "renamed.txt";
  ASSERT_EQ(fs_->Rename((dir_ / "to/free.txt").c_str(), dir_.path().c_str(), &record, nullptr), 0);
  EXPECT_EQ(ReadFileText(dir_ / "renamed.txt"), "moving");

  ASSERT_EQ(mkdir((dir_ / "dir").c_str(), 0755), 0);
  ASSERT_EQ(mkdir((dir_ / "to/dir").c_str(), 0755), 0);
  record.filename = "dir";
  // Folders follow the same rule: to/dir exists, so only the free name dir2 succeeds.
  EXPECT_EQ(fs_->MoveDir((dir_ / "dir").c_str(), (dir_ / "to").c_str(), &record, nullptr), ACCESS_DENIED);
  record.filename = "dir2";
  ASSERT_EQ(fs_->MoveDir((dir_ / "dir").c_str(), (dir_ / "to").c_str(), &record, nullptr), 0);
  EXPECT_EQ(record.attr, FS_ATTR_FOLDER);
  // The record still holds "dir2"; the missing source alone decides the result.
  EXPECT_EQ(fs_->Move((dir_ / "missing").c_str(), (dir_ / "to").c_str(), &record, nullptr), FILE_NOT_FOUND);
}

TEST_F(PebblefoldTest, DeleteRemovesFilesOnly) {
  WriteFile("f.txt", "x");
  ASSERT_EQ(mkdir((dir_ / "d").c_str(), 0755), 0);
  EXPECT_EQ(fs_->Delete((dir_ / "f.txt").c_str(), nullptr), 0);
  EXPECT_FALSE(Exists(dir_ / "f.txt"));
  EXPECT_EQ(fs_->Delete((dir_ / "f.txt").c_str(), nullptr), FILE_NOT_FOUND);
  // Delete refuses a folder with ACCESS_DENIED and leaves it in place.
  EXPECT_EQ(fs_->Delete((dir_ / "d").c_str(), nullptr), ACCESS_DENIED);
  EXPECT_TRUE(Exists(dir_ / "d"));
}

TEST_F(PebblefoldTest, DeleteDirectoryRemovesATreeButNeverFollowsLinks) {
  TempDir outside;
  const std::string precious = outside / "precious.txt";
  std::ofstream(precious) << "keep me";
  ASSERT_EQ(mkdir((dir_ / "tree").c_str(), 0755), 0);
  ASSERT_EQ(mkdir((dir_ / "tree/sub").c_str(), 0755), 0);
  ASSERT_EQ(mkdir((dir_ / "tree/sub/deeper").c_str(), 0755), 0);
  WriteFile("tree/a.txt", "a");
  WriteFile("tree/sub/deeper/b.txt", "b");
  // Two links inside the tree point outside it, one to a folder and one to a file; removing the
  // tree must remove the links themselves, never go through them.
  ASSERT_EQ(symlink(outside.path().c_str(), (dir_ / "tree/sub/link").c_str()), 0);
  ASSERT_EQ(symlink(precious.c_str(), (dir_ / "tree/filelink").c_str()), 0);

  ASSERT_EQ(symlink((dir_ / "tree").c_str(), (dir_ / "treelink").c_str()), 0);
  // A link to the tree does not count as a directory here, so it is refused and the tree stays
  // whole.
  EXPECT_EQ(fs_->DeleteDirectory((dir_ / "treelink").c_str(), nullptr), INVALID_DIRECTORY);
  EXPECT_TRUE(Exists(dir_ / "tree/a.txt"));

  EXPECT_EQ(fs_->DeleteDirectory((dir_ / "tree").c_str(), nullptr), 0);
  EXPECT_FALSE(Exists(dir_ / "tree"));
  // precious lies outside the temporary folder and is reachable only through the links, so its
  // unchanged text proves nothing was followed.
  EXPECT_EQ(ReadFileText(precious), "keep me");
  EXPECT_EQ(fs_->DeleteDirectory((dir_ / "tree").c_str(), nullptr), FILE_NOT_FOUND);
}

TEST_F(PebblefoldTest, DeleteDirectoryThatFailsReportsAnError) {
  // Root may delete anything: act as an ordinary user for the deletion.
  const bool as_root = geteuid() == 0;
  // The uid the test switches to when it runs as root.
  const uid_t nobody = 65534;
  // Opens the top folder to everyone so the switched user can still reach tree.
  ASSERT_EQ(chmod(dir_.path().c_str(), 0777), 0);
  ASSERT_EQ(mkdir((dir_ / "tree").c_str(), 0755), 0);
  ASSERT_EQ(mkdir((dir_ / "tree/locked").c_str(), 0755), 0);
  WriteFile("tree/locked/inside.txt", "x");
  WriteFile("tree/loose.txt", "y");
  if (as_root) {
    // Under root, tree and loose.txt go to the switched user, who can then remove loose.txt but
    // not the entries of locked.
    ASSERT_EQ(chown((dir_ / "tree").c_str(), nobody, nobody), 0);
    ASSERT_EQ(chown((dir_ / "tree/loose.txt").c_str(), nobody, nobody), 0);
  }
  ASSERT_EQ(chmod((dir_ / "tree/locked").c_str(), 0555), 0);  // its entries cannot be removed

  if (as_root) {
    // seteuid changes the whole process, so the id is restored straight after the call, before the
    // checks below.
    ASSERT_EQ(seteuid(nobody), 0);
  }
  const int result = fs_->DeleteDirectory((dir_ / "tree").c_str(), nullptr);
  if (as_root) {
    ASSERT_EQ(seteuid(0), 0);
  }

  // The entry that could not be removed comes back as ACCESS_DENIED, and the file inside locked is
  // still there.
  EXPECT_EQ(result, ACCESS_DENIED);
  EXPECT_TRUE(Exists(dir_ / "tree/locked/inside.txt"));
  // Restores write permission so the temporary folder can be removed at teardown.
  chmod((dir_ / "tree/locked").c_str(), 0755);
}

}  // namespace
