// Storage sides and lazily listed folder trees.
#include <gtest/gtest.h>

#include <QApplication>

#include <map>

#include "common/qt_formatting.h"
#include "core/sync/cloud_file_system.h"
#include "core/sync/find_files.h"
#include "core/sync/fs_object.h"
#include "core/sync/protocol_item.h"
#include "tests/kit/scripted_protocol.h"

namespace {

// Members other than id, name and kind keep their defaults.
_FS_FILE_V2 Entry(const std::string &id, const std::string &name, bool folder) {
  _FS_FILE_V2 f;
  f.id = id;
  f.filename = name;
  f.attr = folder ? FS_ATTR_FOLDER : FS_ATTR_FILE;
  return f;
}

// A storage whose folders list what the test puts in `listing`.
struct Storage {
  ScriptedProtocol protocol;
  std::map<std::string, std::vector<_FS_FILE_V2>> listing;
  int result = 0;
  Storage() {
    protocol.onList = [this](const char *id, IFileList *list) {
      for (const _FS_FILE_V2 &e : listing[id]) list->Add(&e);
      return result;
    };
  }
};

// The root mark makes GetPath start at "/", as PathsRunUpToTheRoot shows.
_FS_FILE_V2 Root() {
  _FS_FILE_V2 r = Entry("/r", "r", true);
  r.attr |= FS_ATTR_ROOT;
  return r;
}

// A file a malformed answer gave a negative size.
_FS_FILE_V2 Negative() {
  _FS_FILE_V2 e = Entry("/r/neg", "neg", false);
  e.size = -5;
  return e;
}

// Sorted so the checks do not depend on the order nodes were stored in.
QStringList Names(const QList<FSObject *> &nodes) {
  QStringList names;
  for (FSObject *n : nodes) names << QString::fromStdString(n->GetFile().filename);
  names.sort();
  return names;
}

}  // namespace

// Of the eight entries, only "a", "b.txt" and "c" are expected to stay. The two dot entries, the
// one with an empty name, the name holding a NUL and the negative size are all dropped.
TEST(FolderTree, ListingSkipsDotEntriesAndSplitsFolders) {
  Storage s;
  s.listing["/r"] = {Entry("/r/.", ".", true), Entry("/r/..", "..", true), Entry("/r/x", "", false),
                     Entry("/r/a", "a", true), Entry("/r/b.txt", "b.txt", false),
                     Entry("/r/c", "c", true),
                     // A name cut short at the NUL would be another file's
                     // ("b.txt"); a negative size is a malformed answer.
                     Entry("/r/n", std::string("b.txt\0.exe", 9), false), Negative()};
  FSObject root(Root(), nullptr);
  EXPECT_EQ(root.GetFolderCount(), 1);  // an expander before the first listing
  EXPECT_EQ(root.GetFolder(0), nullptr);
  { FindFiles f(&root, Borrow(s.protocol)); }
  EXPECT_TRUE(root.IsFetched());
  EXPECT_EQ(Names(root.GetChildren()), QStringList({"a", "b.txt", "c"}));
  EXPECT_EQ(Names(root.GetFolders()), QStringList({"a", "c"}));
  EXPECT_EQ(root.GetFolderCount(), 2);
  // `freed` counts the plug-in's free calls; exactly one is expected.
  EXPECT_EQ(s.protocol.freed, 1);  // the extra text went back to the plug-in
  FSObject *a = root.FindChild("a");
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->GetParent(), &root);
  // A node's row is its index among its parent's folders, not among all its children.
  EXPECT_EQ(a->RowInParent(), root.GetFolders().indexOf(a));
  EXPECT_EQ(root.FindChild("A"), nullptr);  // names compare byte for byte
  // The listed folder's id is added to each entry's parents.
  EXPECT_EQ(a->GetFile().parents, std::deque<std::string>({"/r"}));
}

TEST(FolderTree, EmptyFolderAndMissingProtocol) {
  Storage s;
  FSObject empty(Root(), nullptr);
  { FindFiles f(&empty, Borrow(s.protocol)); }
  EXPECT_TRUE(empty.GetChildren().isEmpty());
  EXPECT_EQ(empty.GetFolderCount(), 0);

  FSObject none(Root(), nullptr);
  { FindFiles f(&none, nullptr); }
  EXPECT_TRUE(none.IsFetched());
  EXPECT_EQ(none.GetFolderCount(), 0);
}

// A second listing merges by id: a known id keeps its node, a missing id is removed, and a new id
// is added.
TEST(FolderTree, RelistingMergesByIdentifier) {
  Storage s;
  s.listing["/r"] = {Entry("/r/a", "a", true), Entry("/r/b", "b", true),
                     Entry("/r/f", "f", false)};
  FSObject root(Root(), nullptr);
  { FindFiles f(&root, Borrow(s.protocol)); }
  FSObject *a = root.FindChild("a");

  // "a" renamed on the storage (same id), "b" deleted, "n" new.
  s.listing["/r"] = {Entry("/r/a", "renamed", true), Entry("/r/f", "f", false),
                     Entry("/r/n", "n", true)};
  { FindFiles f(&root, Borrow(s.protocol)); }
  EXPECT_EQ(root.FindChild("a"), a);  // the old node and record stay
  EXPECT_EQ(root.FindChild("renamed"), nullptr);
  // "a" keeps its old name although the storage now calls it "renamed".
  EXPECT_EQ(Names(root.GetChildren()), QStringList({"a", "f", "n"}));
  EXPECT_EQ(Names(root.GetFolders()), QStringList({"a", "n"}));
  EXPECT_EQ(root.FindChild("b"), nullptr);
}

TEST(FolderTree, AFailedListingKeepsTheChildren) {
  Storage s;
  s.listing["/r"] = {Entry("/r/a", "a", true)};
  FSObject root(Root(), nullptr);
  { FindFiles f(&root, Borrow(s.protocol)); }
  s.listing["/r"] = {Entry("/r/z", "z", true)};
  // A nonzero code makes the listing count as failed, so "z" is ignored and "a" stays.
  s.result = 8;
  { FindFiles f(&root, Borrow(s.protocol)); }
  EXPECT_EQ(Names(root.GetChildren()), QStringList({"a"}));
  EXPECT_EQ(root.GetFolderCount(), 1);
}

TEST(FolderTree, PathsRunUpToTheRoot) {
  Storage s;
  s.listing["/r"] = {Entry("/r/a", "a", true)};
  s.listing["/r/a"] = {Entry("/r/a/b", "b", true)};
  s.listing["/r/a/b"] = {Entry("/r/a/b/c.txt", "c.txt", false)};
  FSObject root(Root(), nullptr);
  { FindFiles f(&root, Borrow(s.protocol)); }
  FSObject *a = root.FindChild("a");
  { FindFiles f(a, Borrow(s.protocol)); }
  FSObject *b = a->FindChild("b");
  { FindFiles f(b, Borrow(s.protocol)); }
  // Paths are built from names, not ids, with the root giving "/".
  EXPECT_EQ(root.GetPath(), "/");
  EXPECT_EQ(a->GetPath(), "/a");
  EXPECT_EQ(b->GetPath(), "/a/b");
  EXPECT_EQ(b->FindChild("c.txt")->GetPath(), "/a/b/c.txt");
  // Without a root mark the path has no leading "/".
  FSObject loose(Entry("/x", "x", true), nullptr);
  FSObject child(Entry("/x/y", "y", false), &loose);
  EXPECT_EQ(child.GetPath(), "x/y");
}

TEST(FolderTree, CreateFolderAsksThePluginAndLeavesTheChildren) {
  Storage s;
  std::string parentSeen, nameSeen;
  s.protocol.onCreateDirectory = [&](const char *parent, _FS_FILE_V2 *entry) {
    parentSeen = parent;
    nameSeen = entry->filename;
    // Any nonzero return from the plug-in makes CreateFolder return false.
    return nameSeen == "bad" ? 5 : 0;
  };
  FSObject root(Root(), nullptr);
  EXPECT_TRUE(root.CreateFolder("new", Borrow(s.protocol)));
  EXPECT_EQ(parentSeen, "/r");
  EXPECT_EQ(nameSeen, "new");
  EXPECT_FALSE(root.CreateFolder("bad", Borrow(s.protocol)));
  EXPECT_FALSE(root.CreateFolder("x", nullptr));
  // Creating a folder adds no child; only a new listing shows it.
  EXPECT_TRUE(root.GetChildren().isEmpty());
}

TEST(ProtocolItem, ReleasesItsObjectAndReadsTheDisplayNameSafely) {
  ScriptedProtocol p;
  {
    ProtocolItem item(nullptr);
    EXPECT_EQ(item.GetProtocol(), nullptr);
    EXPECT_TRUE(item.GetDisplayName().isEmpty());
    // Preset to 9 to show the call writes 0 into both when there is no plug-in.
    uint64_t total = 9, used = 9;
    item.GetQuota(&total, &used);
    EXPECT_EQ(total + used, 0u);

    item.SetInstance(&p);
    p.onDisplayName = [](char *buf, int *len) {
      // The item offers a 512-byte buffer.
      EXPECT_EQ(*len, 512);
      return CopyToCallerBuffer(std::string("me@example.org"), buf, len);
    };
    EXPECT_EQ(item.GetDisplayName(), "me@example.org");
    // A failing plug-in may leave rubbish in the buffer: it is not read.
    p.onDisplayName = [](char *buf, int *) {
      memset(buf, 'x', 512);
      return 3;
    };
    EXPECT_TRUE(item.GetDisplayName().isEmpty());
    p.onQuota = [](uint64_t *t, uint64_t *u) {
      *t = 100;
      *u = 40;
      return 0;
    };
    item.GetQuota(&total, &used);
    EXPECT_EQ(total, 100u);
    EXPECT_EQ(used, 40u);

    EXPECT_EQ(item.GetOptions()->SetValue("pid", "pid", "{x}"), 0);
    // GetInstance hands out a shared owner, so clearing the item does not release the plug-in
    // while `held` lives.
    auto held = item.GetInstance();
    item.SetInstance(nullptr);
    EXPECT_EQ(p.released, 0);  // still held here
    held.reset();
    EXPECT_EQ(p.released, 1);
    item.SetInstance(&p);
  }
  // Two releases: the first instance when `held` was reset, and the second when the item itself
  // was destroyed.
  EXPECT_EQ(p.released, 2);  // the item's own reference went with it
}

TEST(CloudFileSystem, ModelShowsTheFoldersOfTheTree) {
  Storage s;
  s.listing["/r"] = {Entry("/r/a", "a", true), Entry("/r/f", "f", false)};
  s.listing["/r/a"] = {Entry("/r/a/b", "b", true)};
  s.protocol.onDisplayName = [](char *buf, int *len) {
    return CopyToCallerBuffer(std::string("Disk"), buf, len);
  };
  // The model is built over the root entry; its header text is the plug-in's display name.
  CloudFileSystem model(Borrow(s.protocol), 0, Root(), nullptr);
  EXPECT_EQ(model.headerData(0, Qt::Horizontal).toString(), "Disk");
  EXPECT_EQ(model.rowCount(), 1);
  const QModelIndex a = model.index(0, 0);
  ASSERT_TRUE(a.isValid());
  EXPECT_EQ(model.data(a).toString(), "a");
  EXPECT_FALSE(model.parent(a).isValid());
  EXPECT_EQ(model.rowCount(a), 1);  // not listed yet
  EXPECT_FALSE(model.index(0, 0, a).isValid());
  // GetChilds lists "a"; the indexes are fetched again because the listing changed the tree below
  // it.
  model.GetChilds(a);
  const QModelIndex a2 = model.index(0, 0);
  const QModelIndex b = model.index(0, 0, a2);
  ASSERT_TRUE(b.isValid());
  EXPECT_EQ(model.data(b).toString(), "b");
  EXPECT_EQ(model.parent(b), a2);
  // The invisible root index takes no flags.
  EXPECT_EQ(model.flags(QModelIndex()), Qt::NoItemFlags);
  EXPECT_FALSE(model.index(5, 0).isValid());
}

int main(int argc, char **argv) {
  // A QApplication must exist before any widget or model is built; PrimeQtFormatting runs before
  // the tests start.
  QApplication app(argc, argv);
  PrimeQtFormatting();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
