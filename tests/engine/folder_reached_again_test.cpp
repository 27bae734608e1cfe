// The walk's rule for a folder it reaches again where the storage shows a
// link to a folder as the folder it leads to: what two listings show, entry
// for entry, and which folders of a walk are reached again, on a storage of
// paths whose links the test lays out.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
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
    bool shaped = alike;  // alike but for the times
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
      {"another time", changed([](auto &e) { e[1].modtime = kT2; }), false, true},
      {"no time", changed([](auto &e) { e[1].modtime.clear(); }), false, true},
      {"one entry more", changed([](auto &e) { e.push_back(Entry("c", FS_ATTR_FILE, 0, kT1)); }),
       false},
      {"one entry less", {base[0]}, false},
      {"an entry twice", {base[0], base[0], base[1]}, false},
      {"empty", {}, false},
      {"names cut elsewhere",
       changed([](auto &e) { e[0].filename = "a.tx", e[1].filename = "tsub"; }), false},
  };
  const ListingDigest digest = DigestOf(base);
  for (const auto &c : cases) {
    EXPECT_EQ(c.alike, DigestOf(c.entries).Matches(digest)) << c.what;
    EXPECT_EQ(c.shaped, DigestOf(c.entries).SameShape(digest)) << c.what;
  }
  EXPECT_TRUE(DigestOf({}).Matches(DigestOf({})));
  EXPECT_FALSE(ListingDigest().Matches(ListingDigest())) << "a folder never listed matches none";
}

// A storage of paths: folders of entries, and links to folders that it
// shows as the folder they lead to (with its time), under the link's path.
// Like a file system, it refuses a path that runs through more than
// `linkLimit` links (none when 0); folders may be unreadable, and listings
// may go unanswered. Each failure answers the code the test sets, as a
// plug-in would.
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
  // What a listing answers for a path that is not there or runs through
  // too many links (nginx: 404), and for a folder it cannot read (nginx:
  // 500); an FTP plug-in answers 1 for both. nginx answers a path one link
  // past the limit as one it cannot read: `overByOne` (0: as `missing`).
  int missing = PATH_NOT_FOUND, cannotRead = FAILED, overByOne = 0;
  // Listings of these folders (by path) that show a file "passing.txt"
  // beside what they hold, as one written and removed while it is listed.
  std::map<std::string, int> passing;
  // Folders (by path) whose listings show every entry with this time, as a
  // cache shows what it read at another moment.
  std::map<std::string, std::string> shownAt;
  // Listings of these ids that go unanswered (a time-out) before one is
  // answered; -1: never answered.
  std::map<std::string, int> unanswered;
  // Items named by ids of their own, not by their paths.
  bool opaqueIds = false;
  int listings = 0;

  // The folder a path leads to, links followed; 0, or why not.
  int Resolve(const std::string &path, std::string *at) const {
    int links = 0;
    at->clear();
    for (size_t from = 1; from <= path.size() && !path.empty();) {
      size_t slash = path.find('/', from);
      if (slash == std::string::npos) slash = path.size();
      const std::string name = path.substr(from, slash - from);
      from = slash + 1;
      const Item *item = Find(*at, name);
      if (!item || !item->folder) return missing;
      if (!item->link.empty() && linkLimit && ++links > linkLimit)
        return overByOne && from > path.size() ? overByOne : missing;
      *at = Led(*at, *item);
    }
    return SUCCESS;
  }

  int List(const char *listed, IFileList *list) {
    ++listings;
    const std::string id = listed;
    auto silent = unanswered.find(id);
    if (silent != unanswered.end() && silent->second != 0) {
      if (silent->second > 0) --silent->second;
      return SOCK_TIMEOUT;
    }
    const std::string path = PathOf(id);
    std::string at;
    const int resolved = Resolve(path, &at);
    if (resolved != SUCCESS) return resolved;
    if (unreadable.count(at)) return cannotRead;
    auto passes = passing.find(path);
    if (passes != passing.end() && passes->second > 0) {
      --passes->second;
      const _FS_FILE_V2 passer = Entry("passing.txt", FS_ATTR_FILE, 7, kT2, IdOf(path + "/passing.txt"));
      list->Add(&passer);
    }
    for (const Item &item : folders.at(at)) {
      std::string led;
      const bool enters = item.link.empty() || refused == Refused::kListingFails ||
                          Resolve(path + "/" + item.name, &led) == SUCCESS;
      if (!enters && refused == Refused::kLeftOut) continue;
      const std::string itemId = IdOf(path + "/" + item.name);
      if (!enters) {
        const _FS_FILE_V2 shown = Entry(item.name, FS_ATTR_FILE, 0, kT1, itemId);
        list->Add(&shown);
        continue;
      }
      led = Led(at, item);
      _FS_FILE_V2 entry = Entry(item.name, item.folder ? FS_ATTR_FOLDER : FS_ATTR_FILE,
                                static_cast<int64_t>(item.bytes.size()),
                                item.folder ? times.at(led) : item.modtime, itemId);
      if (item.folder) entry.size = 0;
      auto at = shownAt.find(path);
      if (at != shownAt.end()) entry.modtime = at->second;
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
  std::string IdOf(const std::string &path) {
    if (!opaqueIds) return path;
    auto known = ids.find(path);
    if (known != ids.end()) return known->second;
    const std::string id = "#" + std::to_string(ids.size() + 1);
    paths[id] = path;
    return ids[path] = id;
  }
  std::string PathOf(const std::string &id) const {
    if (!opaqueIds || id.empty()) return id;
    auto known = paths.find(id);
    return known == paths.end() ? "/not/an/id" : known->second;
  }
  std::map<std::string, std::string> ids, paths;
};

// Walks the storage down one way of names from its top, as the engine
// does: each folder listed, then judged, until one is not plain. What the
// last one judged was, the path of the folder above it names, and the
// listings (and waits between them) that the judgements cost beyond the
// walk's own.
struct Judged {
  Reached::Kind kind = Reached::kNo;
  std::string at, as;  // the folder judged last, and its folder above ("" for plain)
  Reached reached;
  int more = 0, pauses = 0;
};

Judged WalkDown(LinkedStorage &storage, const std::vector<std::string> &names) {
  ScriptedProtocol protocol;
  protocol.onList = [&](const char *id, IFileList *list) { return storage.List(id, list); };
  FileTree tree;
  FollowedListings followed;
  Judged judged;
  JudgeRun run;
  run.pause = [&] { ++judged.pauses; };
  run.tries = 4;
  _FS_FILE_V2 top;
  top.attr = FS_ATTR_FOLDER;
  File *folder = tree.NewRoot(top);
  for (size_t i = 0;; ++i) {
    FolderListing listing;
    ReadFolder(protocol, folder->record.id, &listing);
    EXPECT_EQ(SUCCESS, listing.result) << folder->AbsolutePath();
    const int before = storage.listings;
    judged.reached = FolderReachedAgain(folder, listing, protocol, &followed, run);
    judged.more += storage.listings - before;
    judged.kind = judged.reached.kind;
    judged.at = folder->AbsolutePath();
    if (judged.kind != Reached::kNo) {
      judged.as = judged.reached.above->AbsolutePath();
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

// `levels` folders named `name` below `top`, each holding the next (and
// `file` when given), the last one `last`.
void Chain(LinkedStorage *storage, const std::string &top, const char *name, int levels,
           const char *file, std::vector<Item> last) {
  std::string path = top;
  for (int level = 1; level <= levels; ++level) {
    path += std::string("/") + name;
    std::vector<Item> items;
    if (level < levels) {
      items.push_back(Dir(name));
      if (file) items.push_back(FileOf(file, "in every level"));
    } else {
      items = last;
    }
    storage->folders[path] = items;
  }
}

void Fill(LinkedStorage *into) {
  LinkedStorage &storage = *into;
  storage.folders = {
      {"",
       {Dir("a"), Dir("b"), Dir("c"), Dir("d1"), Dir("r"), Dir("z"), Dir("same"), Dir("e"), Dir("q"),
        Dir("y"), Dir("u"), Dir("k"), Dir("s"), Dir("n18"), Dir("n30"), Dir("f30"), Dir("u30"), Dir("n40"),
        Dir("p")}},
      // Folders linking to each other, and three linking to each other.
      {"/a", {FileOf("fa.txt", "file a"), LinkTo("tob", "/b")}},
      {"/b", {FileOf("fb.txt", "file b"), LinkTo("toa", "/a"), LinkTo("toc", "/c")}},
      {"/c", {FileOf("fc.txt", "file c"), LinkTo("toa", "/a"), LinkTo("tob", "/b")}},
      // A link two folders up, to a folder below the top.
      {"/d1", {Dir("d2")}},
      {"/d1/d2", {Dir("d3")}},
      {"/d1/d2/d3", {LinkTo("up2", "/d1")}},
      // A link to its own folder, beside a file.
      {"/s", {FileOf("s.txt", "ess"), LinkTo("self", "/s")}},
      // A file of one name in each level of a chain: each level alike.
      {"/y", {Dir("y"), FileOf("b.txt", "bee")}},
      {"/y/y", {Dir("y"), FileOf("b.txt", "bee")}},
      {"/y/y/y", {Dir("y"), FileOf("b.txt", "bee")}},
      {"/y/y/y/y", {FileOf("b.txt", "bee")}},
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
  // Chains of folders each holding only one of its own name, all alike
  // but the last: ending in a file, in an empty folder, in a folder that
  // cannot be read; 18 and 30 levels whose last folder lacks only the
  // next; 30 levels with a file in each, the last unreadable; 40 levels
  // (each below a folder holding only the first, which lists as they do).
  Chain(&storage, "", "r", 5, nullptr, {FileOf("f.txt", "end")});
  Chain(&storage, "", "z", 4, nullptr, {});
  Chain(&storage, "", "u", 5, nullptr, {});
  Chain(&storage, "/n18", "x", 18, nullptr, {});
  Chain(&storage, "/n30", "x", 30, nullptr, {});
  Chain(&storage, "/f30", "x", 30, "f.txt", {FileOf("f.txt", "in every level")});
  Chain(&storage, "/u30", "x", 30, "f.txt", {});
  Chain(&storage, "/n40", "x", 40, nullptr, {});
  storage.folders["/n18"] = {Dir("x")};
  storage.folders["/n30"] = {Dir("x")};
  storage.folders["/f30"] = {Dir("x")};
  storage.folders["/u30"] = {Dir("x")};
  storage.folders["/n40"] = {Dir("x")};
  // A project copied twice into a folder eight levels below itself:
  // "p/1/.../7/copy" lists as "p", and so does "copy/1/.../7/copy" inside
  // it; the first copy's "7" was empty when it was made.
  const std::vector<Item> project = {FileOf("readme", "read me"), Dir("1")};
  storage.folders["/p"] = project;
  std::string path = "/p";
  for (int copy = 0; copy < 3; ++copy) {
    for (int level = 1; level <= 7; ++level) {
      path += "/" + std::to_string(level);
      storage.folders[path] = {level < 7 ? Dir(std::to_string(level + 1).c_str()) : Dir("copy")};
    }
    if (copy == 2) storage.folders[path] = {};
    path += "/copy";
    if (copy < 2) storage.folders[path] = project;
  }
  for (const auto &folder : storage.folders) storage.times[folder.first] = kT1;
  storage.unreadable = {"/u/u/u/u/u", "/u30/x/x/x/x/x/x/x/x/x/x/x/x/x/x/x/x/x/x/x/x/x/x/x/x/x/x/x/x/x/x"};
}

std::vector<std::string> Names(const std::string &first, const char *name, int levels) {
  std::vector<std::string> names{first};
  names.insert(names.end(), levels, name);
  return names;
}

std::vector<std::string> CopiedTwice() {
  std::vector<std::string> names{"p"};
  for (int copy = 0; copy < 3; ++copy) {
    for (int level = 1; level <= 7; ++level) names.push_back(std::to_string(level));
    if (copy < 2) names.push_back("copy");
  }
  return names;
}

// A link back is told by one listing of the folder the way reaches gone
// again and again; a plain tree, however far it repeats a folder above,
// is walked whole, each repetition costing a few listings once: on a
// storage that says a path is not there (nginx), and on one that fails
// any listing it cannot make alike (an FTP plug-in), the folder at the end
// of a chain it cannot read (nginx: 500) included. A chain past 31 levels
// is taken for a link back.
TEST(FolderReachedAgain, ALinkBackIsToldByOneListingAndPlainTreesComeDownWhole) {
  const struct {
    std::vector<std::string> way;
    std::string at, as;  // "" when none is reached again
    int most;            // listings beyond the walk's own, at most
  } cases[] = {
      {{"a", "tob"}, "", "", 0},  // "b" by a link: not on the way
      {{"a", "tob", "toa"}, "/a/tob/toa", "/a", 1},
      {{"b", "toa", "tob"}, "/b/toa/tob", "/b", 1},
      {{"a", "tob", "toc"}, "", "", 0},
      {{"a", "tob", "toc", "toa"}, "/a/tob/toc/toa", "/a", 1},
      {{"a", "tob", "toc", "tob"}, "/a/tob/toc/tob", "/a/tob", 1},
      {{"d1", "d2", "d3"}, "", "", 0},
      {{"d1", "d2", "d3", "up2"}, "/d1/d2/d3/up2", "/d1", 1},
      {{"q", "top"}, "/q/top", "/", 1},
      {{"s", "self"}, "/s/self", "/s", 1},
      // Each repetition costs its listings once, however deep it goes.
      {{"r", "r", "r", "r", "r"}, "", "", 12},
      {{"z", "z", "z", "z"}, "", "", 12},
      {{"y", "y", "y", "y"}, "", "", 12},
      {{"u", "u", "u", "u"}, "", "", 12},
      {{"k", "c", "c", "c"}, "", "", 12},
      {{"same", "same"}, "", "", 0},
      {{"e", "e"}, "", "", 0},
      {Names("n18", "x", 18), "", "", 12},
      {Names("n30", "x", 30), "", "", 12},
      {Names("f30", "x", 30), "", "", 12},
      {Names("u30", "x", 29), "", "", 12},
      {CopiedTwice(), "", "", 12},
      {Names("n40", "x", 40), "/n40/x", "/n40", 1},
  };
  for (const int missing : {int(PATH_NOT_FOUND), int(FAILED)}) {
    for (const auto &c : cases) {
      std::string way;
      for (const std::string &name : c.way) way += "/" + name;
      SCOPED_TRACE(way + (missing == FAILED ? " (failures alike)" : ""));
      LinkedStorage storage;
      Fill(&storage);
      storage.missing = missing;
      const Judged judged = WalkDown(storage, c.way);
      EXPECT_EQ(c.at.empty() ? Reached::kNo : Reached::kAgain, judged.kind) << judged.at;
      if (!c.at.empty()) {
        EXPECT_EQ(c.at, judged.at);
        EXPECT_EQ(c.as, judged.as);
      }
      EXPECT_LE(judged.more, c.most);
    }
  }
}

// The repeats a folder reached again was told by: 31 from the folder above
// for a way of one folder, 6 for a longer one.
TEST(FolderReachedAgain, TheWayIsGoneAsOftenAsNoPlainTreeRepeats) {
  LinkedStorage storage;
  Fill(&storage);
  Judged judged = WalkDown(storage, {"s", "self"});
  EXPECT_EQ(kRepeatsOfOneFolder, judged.reached.repeats);
  EXPECT_FALSE(judged.reached.nextLeftOut);
  judged = WalkDown(storage, {"a", "tob", "toa"});
  EXPECT_EQ(kRepeatsOfLongerWay, judged.reached.repeats);
}

// A storage that never refuses a path through links: one listing still
// tells the link back.
TEST(FolderReachedAgain, ALoopOnAStorageThatNeverRefusesCostsOneListing) {
  LinkedStorage storage;
  Fill(&storage);
  storage.linkLimit = 0;
  const Judged judged = WalkDown(storage, {"a", "tob", "toa"});
  EXPECT_EQ("/a/tob/toa", judged.at);
  EXPECT_EQ("/a", judged.as);
  EXPECT_EQ(1, judged.more);
}

// Where links run out exactly at the far folder, the storage leaves the
// next link out of its listing, or shows it as an empty file: as far as
// the way goes it lists the same, and the folder is reached again. A plain
// chain whose last folder holds what the others hold but the next folder
// stays plain.
TEST(FolderReachedAgain, ALinkLeftOutOrShownAsAFileAtTheFarFolderIsWhereItIsRefused) {
  for (const auto refused : {LinkedStorage::Refused::kLeftOut, LinkedStorage::Refused::kEmptyFile}) {
    LinkedStorage storage;
    Fill(&storage);
    storage.refused = refused;
    storage.linkLimit = static_cast<int>(kRepeatsOfOneFolder);
    Judged judged = WalkDown(storage, {"s", "self"});
    EXPECT_EQ("/s/self", judged.at);
    EXPECT_TRUE(judged.reached.nextLeftOut);
    judged = WalkDown(storage, {"q", "top"});
    EXPECT_EQ("/q/top", judged.at);
    EXPECT_EQ(Reached::kNo, WalkDown(storage, {"y", "y", "y", "y"}).kind);
    EXPECT_EQ(Reached::kNo, WalkDown(storage, Names("n30", "x", 30)).kind);
  }
}

// A listing that goes unanswered is no word of the storage's: asked again,
// the far folder tells the link back; a plain chain stays plain. One that
// is never answered leaves the folder untold, naming the folder that could
// not be listed and why, after as many tries as a failed request gets.
TEST(FolderReachedAgain, AnUnansweredListingIsAskedAgainAndNeverDecides) {
  const std::string far = "/s/self" + [] {
    std::string more;
    for (size_t i = 1; i < kRepeatsOfOneFolder; ++i) more += "/self";
    return more;
  }();
  {
    LinkedStorage storage;
    Fill(&storage);
    storage.unanswered[far] = 1;
    const Judged judged = WalkDown(storage, {"s", "self"});
    EXPECT_EQ(Reached::kAgain, judged.kind);
    EXPECT_EQ("/s/self", judged.at);
    EXPECT_EQ(1, judged.pauses);
  }
  {
    LinkedStorage storage;
    Fill(&storage);
    storage.unanswered[far] = -1;
    const Judged judged = WalkDown(storage, {"s", "self"});
    EXPECT_EQ(Reached::kUntold, judged.kind);
    EXPECT_EQ("/s/self", judged.at);
    EXPECT_EQ("/s", judged.as);
    EXPECT_EQ(far, judged.reached.untoldPath);
    EXPECT_EQ(SOCK_TIMEOUT, judged.reached.result);
    EXPECT_EQ(3, judged.pauses);
  }
  {
    // A plain chain whose folders below its end go unanswered: no word on
    // whether they are there, but the chain's end lists otherwise.
    LinkedStorage storage;
    Fill(&storage);
    std::string path = "/n30";
    for (int level = 1; level <= 40; ++level)
      if ((path += "/x"), level > 30) storage.unanswered[path] = -1;
    const Judged judged = WalkDown(storage, Names("n30", "x", 30));
    EXPECT_EQ(Reached::kNo, judged.kind) << judged.at;
  }
}

// A storage of ids: the way is followed by the ids its listings give, and
// tells the same as by path.
TEST(FolderReachedAgain, AStorageOfIdsIsFollowedFolderByFolder) {
  const struct {
    std::vector<std::string> way;
    std::string at;
  } cases[] = {
      {{"s", "self"}, "/s/self"},
      {{"a", "tob", "toa"}, "/a/tob/toa"},
      {{"q", "top"}, "/q/top"},
      {Names("n30", "x", 30), ""},
      {{"k", "c", "c", "c"}, ""},
      {{"u", "u", "u", "u"}, ""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.way.front());
    LinkedStorage storage;
    Fill(&storage);
    storage.opaqueIds = true;
    const Judged judged = WalkDown(storage, c.way);
    EXPECT_EQ(c.at.empty() ? Reached::kNo : Reached::kAgain, judged.kind) << judged.at;
    if (!c.at.empty()) EXPECT_EQ(c.at, judged.at);
  }
}

// Plain trees at the rule's own bounds: a project whose top holds only
// folders copied five times into its own "a1/a2/bk" (the last copy's "bk"
// empty: no file is left to tell it from a link the storage leaves out),
// and one-name chains of long names whose paths near the longest a file
// system serves (250 bytes x 16 levels, 200 x 20), with a file in every
// level or none. On a storage of paths, where the longest path draws the
// far folder in to the chain's own last level, and on one of ids, where no
// path bounds it. Each is walked whole.
TEST(FolderReachedAgain, PlainTreesAtTheRulesBoundsAreWalkedWhole) {
  auto fill = [](LinkedStorage *storage) {
    storage->folders[""] = {Dir("pf"), Dir("ln"), Dir("lf"), Dir("mn")};
    // The project, and five copies of it each in the last one's a1/a2/bk.
    std::string top = "/pf";
    for (int copy = 0; copy <= 5; ++copy) {
      storage->folders[top] = {Dir("src"), Dir("docs"), Dir("a1")};
      storage->folders[top + "/src"] = {FileOf("main.c", "int main;")};
      storage->folders[top + "/docs"] = {FileOf("guide.txt", "read")};
      storage->folders[top + "/a1"] = {Dir("a2")};
      storage->folders[top + "/a1/a2"] = {Dir("bk")};
      top += "/a1/a2/bk";
    }
    storage->folders[top] = {};
    Chain(storage, "/ln", std::string(250, 'n').c_str(), 16, nullptr, {});
    Chain(storage, "/lf", std::string(250, 'f').c_str(), 16, "f.txt", {FileOf("f.txt", "in every level")});
    Chain(storage, "/mn", std::string(200, 'm').c_str(), 20, "f.txt", {FileOf("f.txt", "in every level")});
    storage->folders["/ln"] = {Dir(std::string(250, 'n').c_str())};
    storage->folders["/lf"] = {Dir(std::string(250, 'f').c_str())};
    storage->folders["/mn"] = {Dir(std::string(200, 'm').c_str())};
    for (const auto &folder : storage->folders) storage->times[folder.first] = kT1;
  };
  std::vector<std::string> copies{"pf"};
  for (int copy = 0; copy < 6; ++copy) copies.insert(copies.end(), {"a1", "a2", "bk"});
  const struct {
    const char *what;
    std::vector<std::string> way;
  } cases[] = {
      {"five copies of a project of folders", copies},
      {"250 x 16, no file", Names("ln", std::string(250, 'n').c_str(), 16)},
      {"250 x 16, a file in each", Names("lf", std::string(250, 'f').c_str(), 16)},
      {"200 x 20, a file in each", Names("mn", std::string(200, 'm').c_str(), 20)},
  };
  for (const bool ids : {false, true})
    for (const int missing : {int(PATH_NOT_FOUND), int(FAILED)})
      for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.what) + (ids ? " (ids)" : "") + (missing == FAILED ? " (failures alike)" : ""));
        LinkedStorage storage;
        fill(&storage);
        storage.opaqueIds = ids;
        storage.missing = missing;
        const Judged judged = WalkDown(storage, c.way);
        EXPECT_EQ(Reached::kNo, judged.kind) << judged.at << " as " << judged.as;
      }
}

// A folder linking to itself ("self" -> ".") reached through 8, 10 and 12
// links to sibling folders ("gNN/n" -> "../gNN+1"), and rings of 7 and 8
// folders each linking to the next: past some 9 links before it, the way
// runs out of links before the far folder. Where the storage stops serving
// it at its link limit, failing the path (nginx: 500 one link past it, 404
// further) or leaving the link out (rclone), that is its word: a link back,
// told with where it stopped.
TEST(FolderReachedAgain, ALoopBelowOtherLinksIsToldWhereTheStorageStopsServingIt) {
  // "lK/g00/n" -> "../g01" ... "lK/gK" holding the files and "self".
  auto fill = [](LinkedStorage *storage) {
    storage->folders[""] = {Dir("l8"), Dir("l10"), Dir("l12"), Dir("ring"), Dir("r7")};
    for (const int links : {8, 10, 12}) {
      const std::string group = "/l" + std::to_string(links);
      std::vector<Item> top;
      for (int i = 0; i <= links; ++i) {
        char name[8], next[16];
        std::snprintf(name, sizeof name, "g%02d", i);
        std::snprintf(next, sizeof next, "/g%02d", i + 1);
        top.push_back(Dir(name));
        std::vector<Item> items{LinkTo("n", (group + next).c_str())};
        if (i == links) {
          items.clear();
          for (const char *f : {"f1", "f2", "f3", "f4", "f5", "f6", "f7", "f8"}) items.push_back(FileOf(f, f));
          items.push_back(LinkTo("self", (group + "/" + name).c_str()));
        }
        storage->folders[group + "/" + name] = items;
      }
      storage->folders[group] = top;
    }
    for (const auto &[ring, count] : {std::pair<std::string, int>{"/ring", 8}, {"/r7", 7}}) {
      std::vector<Item> members;
      for (int i = 1; i <= count; ++i) {
        const std::string name = "r" + std::to_string(i);
        members.push_back(Dir(name.c_str()));
        const std::string next = ring + "/r" + std::to_string(i % count + 1);
        storage->folders[ring + "/" + name] = {FileOf(("f" + name + ".txt").c_str(), name.c_str()),
                                               LinkTo("next", next.c_str())};
      }
      storage->folders[ring] = members;
    }
    for (const auto &folder : storage->folders) storage->times[folder.first] = kT1;
  };
  auto below = [](int links) {
    std::vector<std::string> way{"l" + std::to_string(links), "g00"};
    way.insert(way.end(), links, "n");
    way.push_back("self");
    return way;
  };
  auto above = [](int links) {
    std::string path = "/l" + std::to_string(links) + "/g00";
    for (int i = 0; i < links; ++i) path += "/n";
    return path;
  };
  std::vector<std::string> ring8{"ring", "r1"}, ring7{"r7", "r1"};
  ring8.insert(ring8.end(), 8, "next");
  ring7.insert(ring7.end(), 7, "next");
  const struct {
    const char *what;
    std::vector<std::string> way;
    std::string as;
    bool atLimit;
  } cases[] = {
      {"8 links before", below(8), above(8), false},
      {"10 links before", below(10), above(10), true},
      {"12 links before", below(12), above(12), true},
      {"a ring of 8", ring8, "/ring/r1", true},
      {"a ring of 7", ring7, "/r7/r1", true},
  };
  enum Storage { kNginx, kRclone };
  for (const Storage kind : {kNginx, kRclone})
    for (const auto &c : cases) {
      SCOPED_TRACE(std::string(c.what) + (kind == kNginx ? " (nginx)" : " (rclone)"));
      LinkedStorage storage;
      fill(&storage);
      if (kind == kNginx) {
        storage.linkLimit = 39;
        storage.overByOne = FAILED;
      } else {
        storage.refused = LinkedStorage::Refused::kLeftOut;
      }
      const Judged judged = WalkDown(storage, c.way);
      ASSERT_EQ(Reached::kAgain, judged.kind) << judged.at;
      std::string at;
      for (const std::string &name : c.way) at += "/" + name;
      EXPECT_EQ(at, judged.at);
      EXPECT_EQ(c.as, judged.as);
      EXPECT_EQ(c.atLimit, judged.reached.atLinkLimit);
      if (c.atLimit) {
        EXPECT_GE(judged.reached.limitNames, kNamesAtLinkLimit);
        EXPECT_EQ(kind == kRclone, judged.reached.nextLeftOut);
      }
      // The walk down judges every folder of links on the way too.
      EXPECT_LE(judged.more, 24);
    }
}

// A far folder that lists otherwise once (a file passing by while it is
// listed) is asked again, and the link back is told; one that shows a
// passing file every time makes that one folder plain, but not the deeper
// ones: each asks for its own far folder. One that shows its entries at
// other times (a cache) lists the same.
TEST(FolderReachedAgain, AListingThatDiffersOnceIsAskedAgain) {
  std::string far = "/s";
  for (size_t i = 0; i < kRepeatsOfOneFolder; ++i) far += "/self";
  {
    LinkedStorage storage;
    Fill(&storage);
    storage.passing[far] = 1;
    const Judged judged = WalkDown(storage, {"s", "self"});
    EXPECT_EQ(Reached::kAgain, judged.kind);
    EXPECT_EQ("/s/self", judged.at);
  }
  {
    LinkedStorage storage;
    Fill(&storage);
    storage.passing[far] = 1000;
    const Judged judged = WalkDown(storage, {"s", "self", "self"});
    EXPECT_EQ(Reached::kAgain, judged.kind);
    EXPECT_EQ("/s/self/self", judged.at);
    EXPECT_EQ("/s/self", judged.as);
  }
  {
    LinkedStorage storage;
    Fill(&storage);
    storage.shownAt[far] = kT2;
    const Judged judged = WalkDown(storage, {"s", "self"});
    EXPECT_EQ(Reached::kAgain, judged.kind);
    EXPECT_EQ("/s/self", judged.at);
    EXPECT_EQ(1, judged.more);
  }
}

}  // namespace
