// The walk's rule for a folder it reaches again where the storage shows a
// link to a folder as the folder it leads to: what two listings show, entry
// for entry, and which folders of a walk are reached again, on a storage of
// paths whose links the test lays out.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "common/aerror.h"
#include "core/engine/file_tree.h"
#include "core/engine/folder_reached_again.h"
#include "core/engine/listing_digest.h"
#include "tests/kit/scripted_protocol.h"

namespace {

_FS_FILE_V2 Entry(const std::string &name, uint32_t attr, int64_t size, const std::string &modtime,
                  const std::string &id = "") {
  _FS_FILE_V2 entry;
  entry.id = id.empty() ? "/" + name : id;
  entry.filename = name;
  entry.attr = attr;
  entry.size = size;
  entry.crtime = entry.lasttime = entry.modtime = modtime;
  return entry;
}

const char kT1[] = "2020-09-13T12:26:40.000Z";
const char kT2[] = "2020-09-13T12:26:41.000Z";  // a second later

TEST(ListingDigest, ListingsAreAlikeOnlyEntryForEntry) {
  const std::deque<_FS_FILE_V2> base = {Entry("a.txt", FS_ATTR_FILE, 3, kT1),
                                        Entry("sub", FS_ATTR_FOLDER, 0, kT1)};
  auto changed = [&](auto change) {
    std::deque<_FS_FILE_V2> entries = base;
    change(entries);
    return entries;
  };
  const struct {
    const char *what;
    std::deque<_FS_FILE_V2> entries;
    bool alike;
  } cases[] = {
      {"the same", base, true},
      {"another order", {base[1], base[0]}, true},
      {"other ids (paths through a link)",
       changed([](auto &e) { e[0].id = "/x/y/a.txt", e[1].id = "/x/y/sub"; }), true},
      {"another creation and access time", changed([](auto &e) { e[0].crtime = e[0].lasttime = kT2; }),
       true},
      {"another name", changed([](auto &e) { e[0].filename = "b.txt"; }), false},
      {"another kind", changed([](auto &e) { e[0].attr = FS_ATTR_FOLDER; }), false},
      {"another size", changed([](auto &e) { e[0].size = 4; }), false},
      {"another time", changed([](auto &e) { e[1].modtime = kT2; }), false},
      {"no time", changed([](auto &e) { e[1].modtime.clear(); }), false},
      {"one entry more", changed([](auto &e) { e.push_back(Entry("c", FS_ATTR_FILE, 0, kT1)); }),
       false},
      {"one entry less", {base[0]}, false},
      {"an entry twice", {base[0], base[0], base[1]}, false},
      {"empty", {}, false},
      {"names cut elsewhere",
       changed([](auto &e) { e[0].filename = "a.tx", e[1].filename = "tsub"; }), false},
  };
  const ListingDigest digest = DigestOf(base);
  for (const auto &c : cases) EXPECT_EQ(c.alike, DigestOf(c.entries).Matches(digest)) << c.what;
  EXPECT_TRUE(DigestOf({}).Matches(DigestOf({})));
  EXPECT_FALSE(ListingDigest().Matches(ListingDigest())) << "a folder never listed matches none";
}

// A storage of paths: folders of entries, and links to folders that it
// shows as the folder they lead to (with its time), under the link's path.
class LinkedStorage {
 public:
  struct Item {
    std::string name;
    bool folder;
    std::string bytes, modtime, link;  // link: the folder it leads to ("/b"; "/" the top)
  };
  std::map<std::string, std::vector<Item>> folders;  // "/a" -> its items ("" the top)
  std::map<std::string, std::string> times;          // folder -> its time
  int listings = 0;

  // The folder a path leads to, links followed; "" with *found false.
  std::string Resolve(const std::string &path, bool *found) const {
    std::string at;
    *found = true;
    for (size_t from = 1; from <= path.size() && !path.empty();) {
      size_t slash = path.find('/', from);
      if (slash == std::string::npos) slash = path.size();
      const std::string name = path.substr(from, slash - from);
      from = slash + 1;
      const Item *item = Find(at, name);
      if (!item || !item->folder) {
        *found = false;
        return std::string();
      }
      at = Led(at, *item);
    }
    return at;
  }

  int List(const char *id, IFileList *list) {
    ++listings;
    bool found = false;
    const std::string at = Resolve(id, &found);
    if (!found) return FAILED;
    for (const Item &item : folders.at(at)) {
      const std::string led = Led(at, item);
      _FS_FILE_V2 entry = Entry(item.name, item.folder ? FS_ATTR_FOLDER : FS_ATTR_FILE,
                                static_cast<int64_t>(item.bytes.size()),
                                item.folder ? times.at(led) : item.modtime,
                                std::string(id) + "/" + item.name);
      if (item.folder) entry.size = 0;
      list->Add(&entry);
    }
    return SUCCESS;
  }

 private:
  static std::string Led(const std::string &folder, const Item &item) {
    if (item.link.empty()) return folder + "/" + item.name;
    return item.link == "/" ? std::string() : item.link;
  }
  const Item *Find(const std::string &folder, const std::string &name) const {
    auto found = folders.find(folder);
    if (found == folders.end()) return nullptr;
    for (const Item &item : found->second)
      if (item.name == name) return &item;
    return nullptr;
  }
};

// Walks the storage down one way of names from its top, as the engine
// does: each folder listed, then judged. The path of the first folder
// judged reached again and the path of the one it repeats ("" both when
// none is), and the listings that cost beyond the walk's own.
struct Judged {
  std::string again, as;
  int more = 0;
};

Judged WalkDown(LinkedStorage &storage, const std::vector<std::string> &names) {
  ScriptedProtocol protocol;
  protocol.onList = [&](const char *id, IFileList *list) { return storage.List(id, list); };
  FileTree tree;
  _FS_FILE_V2 top;
  top.attr = FS_ATTR_FOLDER;
  File *folder = tree.NewRoot(top);
  Judged judged;
  for (size_t i = 0;; ++i) {
    FolderListing listing;
    ReadFolder(protocol, folder->record.id, &listing);
    EXPECT_EQ(SUCCESS, listing.result) << folder->AbsolutePath();
    const int before = storage.listings;
    const File *above = FolderReachedAgain(folder, listing, protocol);
    judged.more += storage.listings - before;
    if (above) {
      judged.again = folder->AbsolutePath();
      judged.as = above->AbsolutePath();
      return judged;
    }
    if (i == names.size()) return judged;
    _FS_FILE_V2 next;
    for (const _FS_FILE_V2 &entry : listing.entries)
      if (entry.filename == names[i]) next = entry;
    EXPECT_TRUE(next.IsFolder()) << names[i];
    if (!next.IsFolder()) return judged;
    folder = tree.AddChild(folder, next);
  }
}

TEST(FolderReachedAgain, AFolderIsReachedAgainOnlyWhereItsWayRepeats) {
  using Item = LinkedStorage::Item;
  auto dir = [](const char *name) { return Item{name, true, "", "", ""}; };
  auto file = [](const char *name, const char *bytes) { return Item{name, false, bytes, kT1, ""}; };
  auto link = [](const char *name, const char *to) { return Item{name, true, "", "", to}; };
  LinkedStorage storage;
  storage.folders = {
      {"", {dir("a"), dir("b"), dir("c"), dir("d1"), dir("r"), dir("z"), dir("same"), dir("e"), dir("q")}},
      // Folders linking to each other, and three linking to each other.
      {"/a", {file("fa.txt", "file a"), link("tob", "/b")}},
      {"/b", {file("fb.txt", "file b"), link("toa", "/a"), link("toc", "/c")}},
      {"/c", {file("fc.txt", "file c"), link("toa", "/a"), link("tob", "/b")}},
      // A link two folders up, to a folder below the top.
      {"/d1", {dir("d2")}},
      {"/d1/d2", {dir("d3")}},
      {"/d1/d2/d3", {link("up2", "/d1")}},
      // A chain of folders each holding only one of its own name, alike to
      // the second, ending in a file and in an empty folder.
      {"/r", {dir("r")}},
      {"/r/r", {dir("r")}},
      {"/r/r/r", {file("f.txt", "end")}},
      {"/z", {dir("z")}},
      {"/z/z", {dir("z")}},
      {"/z/z/z", {}},
      // A folder in a folder of its name, and empty folders.
      {"/same", {dir("same")}},
      {"/same/same", {file("x.txt", "x")}},
      {"/e", {dir("e")}},
      {"/e/e", {}},
      // A link to the top.
      {"/q", {link("top", "/")}},
  };
  for (const auto &folder : storage.folders) storage.times[folder.first] = kT1;
  const struct {
    std::vector<std::string> way;
    std::string again, as;  // "" when none is reached again
    int more;               // listings beyond the walk's own
  } cases[] = {
      {{"a", "tob"}, "", "", 0},  // "b" by a link: not on the way
      {{"a", "tob", "toa"}, "/a/tob/toa", "/a", 2},
      {{"b", "toa", "tob"}, "/b/toa/tob", "/b", 2},
      {{"a", "tob", "toc"}, "", "", 0},
      {{"a", "tob", "toc", "toa"}, "/a/tob/toc/toa", "/a", 3},
      {{"a", "tob", "toc", "tob"}, "/a/tob/toc/tob", "/a/tob", 2},
      {{"d1", "d2", "d3"}, "", "", 0},
      {{"d1", "d2", "d3", "up2"}, "/d1/d2/d3/up2", "/d1", 3},
      {{"r", "r", "r"}, "", "", 1},  // "/r/r" lists as "/r": one listing tells them apart
      {{"z", "z", "z"}, "", "", 1},
      {{"same", "same"}, "", "", 0},
      {{"e", "e"}, "", "", 0},
      {{"q", "top"}, "/q/top", "/", 2},
  };
  for (const auto &c : cases) {
    std::string way;
    for (const std::string &name : c.way) way += "/" + name;
    SCOPED_TRACE(way);
    const Judged judged = WalkDown(storage, c.way);
    EXPECT_EQ(c.again, judged.again);
    EXPECT_EQ(c.as, judged.as);
    EXPECT_EQ(c.more, judged.more);
  }
}

}  // namespace
