// The walk's rule for a folder it reaches again where the storage shows a
// link to a folder as the folder it leads to: what two listings show, entry
// for entry, and which folders of a walk are reached again, on a storage of
// paths whose links the test lays out.
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <set>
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
// Like a file system, it refuses a path that runs through more than
// `linkLimit` links (none when 0), and folders may be unreadable.
class LinkedStorage {
 public:
  struct Item {
    std::string name;
    bool folder;
    std::string bytes, modtime, link;  // link: the folder it leads to ("/b"; "/" the top)
  };
  std::map<std::string, std::vector<Item>> folders;  // "/a" -> its items ("" the top)
  std::map<std::string, std::string> times;          // folder -> its time
  std::set<std::string> unreadable;                  // folders no listing reads
  int linkLimit = 40;
  // A link it cannot follow within the limit is left out of its folder's
  // listing (rclone), or shown as an empty file (a link an FTP plug-in
  // cannot enter), instead of the folder's listing failing one level down.
  enum class Refused { kListingFails, kLeftOut, kEmptyFile } refused = Refused::kListingFails;
  std::atomic<int> listings{0};  // listings run at once on several threads

  // The folder a path leads to, links followed; "" with *found false.
  std::string Resolve(const std::string &path, bool *found) const {
    std::string at;
    int links = 0;
    *found = true;
    for (size_t from = 1; from <= path.size() && !path.empty();) {
      size_t slash = path.find('/', from);
      if (slash == std::string::npos) slash = path.size();
      const std::string name = path.substr(from, slash - from);
      from = slash + 1;
      const Item *item = Find(at, name);
      if (!item || !item->folder || (!item->link.empty() && linkLimit && ++links > linkLimit)) {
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
    if (!found || unreadable.count(at)) return FAILED;
    for (const Item &item : folders.at(at)) {
      bool enters = true;
      if (!item.link.empty() && refused != Refused::kListingFails)
        Resolve(std::string(id) + "/" + item.name, &enters);
      if (!enters && refused == Refused::kLeftOut) continue;
      if (!enters) {
        const _FS_FILE_V2 shown = Entry(item.name, FS_ATTR_FILE, 0, kT1, std::string(id) + "/" + item.name);
        list->Add(&shown);
        continue;
      }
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
  FollowedListings followed;
  _FS_FILE_V2 top;
  top.attr = FS_ATTR_FOLDER;
  File *folder = tree.NewRoot(top);
  Judged judged;
  for (size_t i = 0;; ++i) {
    FolderListing listing;
    ReadFolder(protocol, folder->record.id, &listing);
    EXPECT_EQ(SUCCESS, listing.result) << folder->AbsolutePath();
    const int before = storage.listings;
    const File *above = FolderReachedAgain(folder, listing, protocol, &followed);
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

using Item = LinkedStorage::Item;
Item Dir(const char *name) { return Item{name, true, "", "", ""}; }
Item FileOf(const char *name, const char *bytes) { return Item{name, false, bytes, kT1, ""}; }
Item LinkTo(const char *name, const char *to) { return Item{name, true, "", "", to}; }

void Fill(LinkedStorage *into) {
  LinkedStorage &storage = *into;
  storage.folders = {
      {"",
       {Dir("a"), Dir("b"), Dir("c"), Dir("d1"), Dir("r"), Dir("z"), Dir("same"), Dir("e"), Dir("q"),
        Dir("y"), Dir("u"), Dir("k")}},
      // Folders linking to each other, and three linking to each other.
      {"/a", {FileOf("fa.txt", "file a"), LinkTo("tob", "/b")}},
      {"/b", {FileOf("fb.txt", "file b"), LinkTo("toa", "/a"), LinkTo("toc", "/c")}},
      {"/c", {FileOf("fc.txt", "file c"), LinkTo("toa", "/a"), LinkTo("tob", "/b")}},
      // A link two folders up, to a folder below the top.
      {"/d1", {Dir("d2")}},
      {"/d1/d2", {Dir("d3")}},
      {"/d1/d2/d3", {LinkTo("up2", "/d1")}},
      // Chains of folders each holding only one of its own name, all alike
      // but the last, ending in a file and in an empty folder.
      {"/r", {Dir("r")}},
      {"/r/r", {Dir("r")}},
      {"/r/r/r", {Dir("r")}},
      {"/r/r/r/r", {Dir("r")}},
      {"/r/r/r/r/r", {FileOf("f.txt", "end")}},
      {"/z", {Dir("z")}},
      {"/z/z", {Dir("z")}},
      {"/z/z/z", {Dir("z")}},
      {"/z/z/z/z", {}},
      // A file of one name in each level of a chain: each level alike.
      {"/y", {Dir("y"), FileOf("b.txt", "bee")}},
      {"/y/y", {Dir("y"), FileOf("b.txt", "bee")}},
      {"/y/y/y", {Dir("y"), FileOf("b.txt", "bee")}},
      {"/y/y/y/y", {FileOf("b.txt", "bee")}},
      // A chain whose last folder cannot be read.
      {"/u", {Dir("u")}},
      {"/u/u", {Dir("u")}},
      {"/u/u/u", {Dir("u")}},
      {"/u/u/u/u", {Dir("u")}},
      {"/u/u/u/u/u", {}},
      // A folder copied into a sub-folder of itself twice: "k/c" and
      // "k/c/c" list as "k" (a file and the copy), "k/c/c/c" holds the file.
      {"/k", {FileOf("f.txt", "eff"), Dir("c")}},
      {"/k/c", {FileOf("f.txt", "eff"), Dir("c")}},
      {"/k/c/c", {FileOf("f.txt", "eff"), Dir("c")}},
      {"/k/c/c/c", {FileOf("f.txt", "eff")}},
      // A folder in a folder of its name, and empty folders.
      {"/same", {Dir("same")}},
      {"/same/same", {FileOf("x.txt", "x")}},
      {"/e", {Dir("e")}},
      {"/e/e", {}},
      // A link to the top.
      {"/q", {LinkTo("top", "/")}},
  };
  for (const auto &folder : storage.folders) storage.times[folder.first] = kT1;
  storage.unreadable = {"/u/u/u/u/u"};
}

// A plain tree is never taken for a loop, however far it repeats (each
// chain costs its listings once); a link back is, where its way repeats
// until the storage refuses the path.
TEST(FolderReachedAgain, AFolderIsReachedAgainOnlyWhereItsWayRepeatsWithoutEnd) {
  const struct {
    std::vector<std::string> way;
    std::string again, as;  // "" when none is reached again
    int more;               // listings beyond the walk's own (-1: some, for a loop)
  } cases[] = {
      {{"a", "tob"}, "", "", 0},  // "b" by a link: not on the way
      {{"a", "tob", "toa"}, "/a/tob/toa", "/a", -1},
      {{"b", "toa", "tob"}, "/b/toa/tob", "/b", -1},
      {{"a", "tob", "toc"}, "", "", 0},
      {{"a", "tob", "toc", "toa"}, "/a/tob/toc/toa", "/a", -1},
      {{"a", "tob", "toc", "tob"}, "/a/tob/toc/tob", "/a/tob", -1},
      {{"d1", "d2", "d3"}, "", "", 0},
      {{"d1", "d2", "d3", "up2"}, "/d1/d2/d3/up2", "/d1", -1},
      {{"q", "top"}, "/q/top", "/", -1},
      // "/r/r" lists as "/r": the way is gone until "/r/r/r/r/r" lists
      // otherwise, and the folders between are known from then on.
      {{"r", "r", "r", "r", "r"}, "", "", 4},  // and one listed ahead, not there
      {{"z", "z", "z", "z"}, "", "", 2},
      {{"y", "y", "y", "y"}, "", "", 2},
      {{"u", "u", "u", "u"}, "", "", 4},  // refused just below (and ahead): no loop
      {{"k", "c", "c", "c"}, "", "", 2},
      {{"same", "same"}, "", "", 0},
      {{"e", "e"}, "", "", 0},
  };
  for (const auto &c : cases) {
    std::string way;
    for (const std::string &name : c.way) way += "/" + name;
    SCOPED_TRACE(way);
    LinkedStorage storage;
    Fill(&storage);
    const Judged judged = WalkDown(storage, c.way);
    EXPECT_EQ(c.again, judged.again);
    EXPECT_EQ(c.as, judged.as);
    if (c.more >= 0) {
      EXPECT_EQ(c.more, judged.more);
    } else {
      EXPECT_GT(judged.more, static_cast<int>(kFollowedBeforeRefusal));
    }
  }
}

// A storage that never refuses a path through links: the repetition is
// followed until its path is longer than any plain folder's, and ends.
TEST(FolderReachedAgain, ALoopOnAStorageThatNeverRefusesEndsPastTheLongestPlainPath) {
  LinkedStorage storage;
  Fill(&storage);
  storage.linkLimit = 0;
  const Judged judged = WalkDown(storage, {"a", "tob", "toa"});
  EXPECT_EQ("/a/tob/toa", judged.again);
  EXPECT_EQ("/a", judged.as);
  // Each name and its "/" for every folder followed past the longest path.
  EXPECT_LE(judged.more, static_cast<int>(kLongestPlainPath / 3));
}

// Where the storage leaves out a link it cannot follow, or shows it as an
// empty file, the repetition ends there as refused, well below the folder:
// the loop is found. A plain chain whose last folder holds what the others
// hold but the next folder ends as plain.
TEST(FolderReachedAgain, ALinkLeftOutOrShownAsAFileDeepDownEndsTheLoop) {
  for (const auto refused : {LinkedStorage::Refused::kLeftOut, LinkedStorage::Refused::kEmptyFile}) {
    LinkedStorage storage;
    Fill(&storage);
    storage.refused = refused;
    Judged judged = WalkDown(storage, {"a", "tob", "toa"});
    EXPECT_EQ("/a/tob/toa", judged.again);
    EXPECT_EQ("/a", judged.as);
    judged = WalkDown(storage, {"q", "top"});
    EXPECT_EQ("/q/top", judged.again);
    EXPECT_EQ("/", judged.as);
    const Judged plain = WalkDown(storage, {"y", "y", "y", "y"});
    EXPECT_EQ("", plain.again);
  }
}

}  // namespace
