/*
 * Builds symlink test trees and writes them to disk. Each LinkTree pairs what is written (files,
 * links) with what a copy should hold (copied, where folders end in "/" and map to ""). It also
 * holds lists of link paths grouped as nowhere, loops and absolute. The generators share Join and
 * AddFoldersOf. WriteLinkTree writes files, then links, then empty folders, then dates folders,
 * then locks unreadable ones; PutLinkTree then gives the whole tree to the test account.
 */
#include "tests/kit/fileservers/link_tree.h"

#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>

namespace {

bool Write(const std::string &path, const std::string &bytes) {
  std::error_code ec;
  std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
  {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
    if (!out) return false;
  }
  // Every file gets one fixed access and modification time, so two writes of a tree carry equal
  // dates.
  const timeval times[2] = {{1600000000, 0}, {1600000000, 0}};
  return utimes(path.c_str(), times) == 0;
}

void Join(LinkTree *into, const LinkTree &part) {
  // std::map insert keeps an existing key's value, while the lists below are appended, duplicates
  // included.
  into->files.insert(part.files.begin(), part.files.end());
  into->links.insert(part.links.begin(), part.links.end());
  into->copied.insert(part.copied.begin(), part.copied.end());
  into->nowhere.insert(into->nowhere.end(), part.nowhere.begin(), part.nowhere.end());
  into->loops.insert(into->loops.end(), part.loops.begin(), part.loops.end());
  into->absolute.insert(into->absolute.end(), part.absolute.begin(), part.absolute.end());
}

}  // namespace

LinkTree FileAndFolderLinks() {
  LinkTree tree;
  tree.files = {{"b.txt", "bee"}, {"sub/c.txt", "sea"}};
  tree.links = {{"flink", "b.txt"}, {"dlink", "sub"}};
  // flink is copied as the file it points to, and dlink as a folder holding sub's contents.
  tree.copied = {{"b.txt", "bee"}, {"flink", "bee"},    {"sub/", ""},
                 {"sub/c.txt", "sea"}, {"dlink/", ""}, {"dlink/c.txt", "sea"}};
  return tree;
}

LinkTree DanglingLink() {
  LinkTree tree;
  tree.files = {{"kept.txt", "kept"}};
  tree.links = {{"dangling", "nowhere"}};
  tree.copied = {{"kept.txt", "kept"}};
  tree.nowhere = {"dangling"};
  return tree;
}

LinkTree LoopLinks() {
  LinkTree tree;
  tree.files = {{"d/a.txt", "ay"}, {"e/x.txt", "ex"}};
  // Each of these points back to a folder the walk is already inside, so none is copied.
  tree.links = {{"d/loop", "."}, {"d/up", ".."}, {"e/l1", "."}, {"e/l2", "."}};
  tree.copied = {{"d/", ""}, {"d/a.txt", "ay"}, {"e/", ""}, {"e/x.txt", "ex"}};
  tree.loops = {"d/loop", "d/up", "e/l1", "e/l2"};
  return tree;
}

LinkTree DeepLoopLinks(const std::string &root) {
  LinkTree tree;
  tree.files = {{"d/deep/f.txt", "deep"}};
  // root is an absolute path, so "top" is listed as absolute rather than as a loop.
  tree.links = {{"d/deep/up2", "../.."}, {"d/deep/top", root}};
  tree.copied = {{"d/", ""}, {"d/deep/", ""}, {"d/deep/f.txt", "deep"}};
  tree.loops = {"d/deep/up2"};
  tree.absolute = {"d/deep/top"};
  return tree;
}

LinkTree EveryLink() {
  LinkTree tree;
  // The three parts share no path, so joining them drops nothing.
  for (const LinkTree &part : {FileAndFolderLinks(), DanglingLink(), LoopLinks()}) Join(&tree, part);
  return tree;
}

LinkTree FoldersLinkingToEachOther(int count) {
  std::vector<std::string> names;
  // Names are single letters from 'a': count 3 gives a, b, c.
  for (int i = 0; i < count; ++i) names.push_back(std::string(1, static_cast<char>('a' + i)));
  LinkTree tree;
  for (const std::string &name : names) {
    tree.files[name + "/f" + name + ".txt"] = "file " + name;
    for (const std::string &other : names)
      if (other != name) tree.links[name + "/to" + other] = "../" + other;
  }
  // Down from each folder through the links to folders the walk is not yet
  // inside; a link to one it is inside is not followed.
  struct Way {
    std::string path;                // as copied
    std::vector<std::string> inside;  // the folders the walk is inside, the last its own
  };
  // Worked with count 2: the walk from a copies a/ and a/fa.txt, then a/tob/ and a/tob/fb.txt, and
  // lists a/tob/toa as a loop because a is already inside.
  std::vector<Way> ways;
  for (const std::string &name : names) ways.push_back({name, {name}});
  while (!ways.empty()) {
    const Way way = ways.back();
    ways.pop_back();
    const std::string &here = way.inside.back();
    tree.copied[way.path + "/"] = "";
    tree.copied[way.path + "/f" + here + ".txt"] = "file " + here;
    for (const std::string &other : names) {
      if (other == here) continue;
      const std::string link = way.path + "/to" + other;
      if (std::find(way.inside.begin(), way.inside.end(), other) != way.inside.end()) {
        tree.loops.push_back(link);
        continue;
      }
      Way deeper{link, way.inside};
      deeper.inside.push_back(other);
      ways.push_back(deeper);
    }
  }
  return tree;
}

LinkTree LinkTwoUp() {
  LinkTree tree;
  tree.files = {{"d1/f1.txt", "one"}, {"d1/d2/f2.txt", "two"}, {"d1/d2/d3/f3.txt", "three"}};
  tree.links = {{"d1/d2/d3/up2", "../.."}};
  tree.copied = {{"d1/", ""},    {"d1/f1.txt", "one"},    {"d1/d2/", ""},
                 {"d1/d2/f2.txt", "two"}, {"d1/d2/d3/", ""}, {"d1/d2/d3/f3.txt", "three"}};
  tree.loops = {"d1/d2/d3/up2"};
  return tree;
}

LinkTree RepeatingPlainTrees() {
  LinkTree tree;
  tree.files = {{"chain/x/x/x/x/x/x/f.txt", "at the end of a chain"},
                {"Downloads/Archive/Archive/Archive/a.txt", "ay"},
                {"Downloads/Archive/Archive/Archive/b.txt", "bee"},
                {"Downloads/Archive/Archive/Archive/c.txt", "sea"}};
  std::string level = "y";
  // Five levels: y, y/y, ... y/y/y/y/y, each with its own b.txt.
  for (int i = 0; i < 5; ++i, level += "/y") tree.files[level + "/b.txt"] = "one name, one text";
  level = "k";
  // Four levels: k, k/c, k/c/c, k/c/c/c, each with f.txt.
  for (int i = 0; i < 4; ++i, level += "/c") tree.files[level + "/f.txt"] = "copied into itself";
  for (const auto &file : tree.files) {
    tree.copied[file.first] = file.second;
    // Adds each ancestor folder: "y/y/b.txt" adds "y/" and "y/y/".
    for (size_t slash = file.first.find('/'); slash != std::string::npos;
         slash = file.first.find('/', slash + 1))
      tree.copied[file.first.substr(0, slash + 1)] = "";
  }
  tree.foldersAlike = true;
  return tree;
}

namespace {

// Every folder on the way to each copied path is a folder of the copy.
void AddFoldersOf(LinkTree *tree) {
  // Walks a copy, so the folder entries added during the loop are not walked themselves.
  for (const auto &file : std::map<std::string, std::string>(tree->copied))
    for (size_t slash = file.first.find('/'); slash != std::string::npos;
         slash = file.first.find('/', slash + 1))
      tree->copied[file.first.substr(0, slash + 1)] = "";
}

}  // namespace

LinkTree OneNameChain(int levels, bool fileInEach, bool lastUnreadable, const std::string &name) {
  LinkTree tree;
  std::string level;
  for (int i = 1; i <= levels; ++i) {
    level += name + "/";
    tree.copied[level] = "";
    // With lastUnreadable the deepest f.txt is still written but left out of copied, since its
    // folder gets mode 0: levels 3 and name "x" lock "x/x/x/" and leave out "x/x/x/f.txt".
    if (fileInEach && !(lastUnreadable && i == levels)) tree.copied[level + "f.txt"] = "one name, one text";
    if (fileInEach) tree.files[level + "f.txt"] = "one name, one text";
  }
  if (lastUnreadable) tree.unreadable.push_back(level);
  tree.foldersAlike = true;
  return tree;
}

LinkTree CopiedIntoItself(int rounds) {
  const std::map<std::string, std::string> project = {{"readme", "read me"}, {"src/main.c", "int main;"}};
  const std::string down = "1/2/3/4/5/6/7/";
  LinkTree tree;
  std::string top;
  // Each round nests the project one "1/2/3/4/5/6/7/copy/" deeper. The chain down to "7/" is also
  // an expected folder, and it stays empty in the last round.
  for (int round = 0; round <= rounds; ++round, top += down + "copy/") {
    for (const auto &[path, bytes] : project) tree.files[top + path] = bytes;
    tree.copied[top + down] = "";
  }
  tree.copied.insert(tree.files.begin(), tree.files.end());
  AddFoldersOf(&tree);
  tree.foldersAlike = true;
  return tree;
}

LinkTree FoldersCopiedIntoItself(int rounds) {
  LinkTree tree;
  std::string top;
  // Round 0 sits at "", round 1 at "a1/a2/bk/", and so on; each round's "a1/a2/bk/" is expected
  // even where empty.
  for (int round = 0; round <= rounds; ++round, top += "a1/a2/bk/") {
    tree.files[top + "src/main.c"] = "int main;";
    tree.files[top + "docs/guide.txt"] = "read me";
    tree.copied[top + "a1/a2/bk/"] = "";
  }
  tree.copied.insert(tree.files.begin(), tree.files.end());
  AddFoldersOf(&tree);
  tree.foldersAlike = true;
  return tree;
}

LinkTree LoopBelowLinks(int links) {
  auto name = [](int i) {
    char text[8];
    // 0 gives "g00" and 12 gives "g12".
    std::snprintf(text, sizeof text, "g%02d", i);
    return std::string(text);
  };
  LinkTree tree;
  const std::string loop = name(links);
  // A chain g00/n -> ../g01 ... up to the last folder, which holds the files and a self link; g00
  // exists only as a link's parent.
  for (int i = 0; i < links; ++i) tree.links[name(i) + "/n"] = "../" + name(i + 1);
  std::map<std::string, std::string> files;
  // f1.bin to f8.bin hold 64*f bytes of one letter each, e.g. f3.bin holds 192 'd's.
  for (int f = 1; f <= 8; ++f) files["f" + std::to_string(f) + ".bin"] = std::string(64 * f, 'a' + f);
  for (const auto &[file, bytes] : files) tree.files[loop + "/" + file] = bytes;
  tree.links[loop + "/self"] = ".";
  for (int i = 0; i <= links; ++i) {
    std::string way = name(i) + "/";
    // With links 2, i=0 gives "g00/n/n/", reaching g02 through both links, and i=2 gives "g02/".
    for (int k = i; k < links; ++k) way += "n/";
    for (const auto &[file, bytes] : files) tree.copied[way + file] = bytes;
    tree.loops.push_back(way + "self");
  }
  AddFoldersOf(&tree);
  return tree;
}

LinkTree RingOfFolders(int count) {
  LinkTree tree;
  // Indices wrap: with count 3, member(4) is "r1", so r3/next points back to ../r1.
  auto member = [count](int i) { return "r" + std::to_string((i - 1) % count + 1); };
  for (int i = 1; i <= count; ++i) {
    tree.files[member(i) + "/f" + member(i) + ".txt"] = "file " + member(i);
    tree.links[member(i) + "/next"] = "../" + member(i + 1);
  }
  for (int i = 1; i <= count; ++i) {
    std::string way = member(i) + "/";
    // With count 2 and i=1 this yields r1/fr1.txt and r1/next/fr2.txt, then the loop entry
    // "r1/next/next", which is r1 again.
    for (int k = 0; k < count; ++k, way += "next/")
      tree.copied[way + "f" + member(i + k) + ".txt"] = "file " + member(i + k);
    tree.loops.push_back(way.substr(0, way.size() - 1));
  }
  AddFoldersOf(&tree);
  return tree;
}

LinkTree SelfAndParentLinks() {
  LinkTree tree;
  tree.files = {{"t.txt", "tee"}, {"a/ta.txt", "tee ay"}};
  tree.links = {{"self", "."}, {"a/l", ".."}};
  tree.copied = {{"t.txt", "tee"}, {"a/", ""}, {"a/ta.txt", "tee ay"}};
  tree.loops = {"self", "a/l"};
  return tree;
}

LinkTree LinkBackBesideADeeperOne() {
  LinkTree tree;
  tree.files = {{"top.txt", "top"}, {"sub/s.txt", "ess"}, {"sub/deeper/d.txt", "dee"}};
  tree.links = {{"sub/loop", ".."}, {"sub/deeper/up2", "../.."}};
  // The copy matches the files exactly; AddFoldersOf adds "sub/" and "sub/deeper/".
  tree.copied = tree.files;
  AddFoldersOf(&tree);
  tree.loops = {"sub/loop", "sub/deeper/up2"};
  return tree;
}

bool WriteLinkTree(const std::string &root, const LinkTree &tree, std::string *error) {
  for (const auto &[path, bytes] : tree.files) {
    if (!Write(root + "/" + path, bytes)) {
      *error = "cannot write " + path;
      return false;
    }
  }
  for (const auto &[path, target] : tree.links) {
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(root + "/" + path).parent_path(), ec);
    // The link's parent is made first, because a link may sit in a folder that holds no file, such
    // as g00.
    if (symlink(target.c_str(), (root + "/" + path).c_str()) != 0) {
      *error = "cannot link " + path;
      return false;
    }
  }
  for (const auto &[path, bytes] : tree.copied) {
    std::error_code ec;
    // Makes the expected folders that hold no file or link, such as the empty last chain of
    // CopiedIntoItself.
    if (!path.empty() && path.back() == '/') std::filesystem::create_directories(root + "/" + path, ec);
  }
  if (tree.foldersAlike) {
    // Dated once all is made: making an entry dates its folder anew.
    const timeval times[2] = {{static_cast<time_t>(tree.foldersTime), 0}, {static_cast<time_t>(tree.foldersTime), 0}};
    for (const auto &[path, bytes] : tree.copied) {
      if (path.empty() || path.back() != '/') continue;
      if (utimes((root + "/" + path).c_str(), times) != 0) {
        *error = "cannot date " + path;
        return false;
      }
    }
  }
  for (const std::string &path : tree.unreadable) {
    // Mode 0 is set only after everything below the folder is made and dated.
    if (chmod((root + "/" + path).c_str(), 0) != 0) {
      *error = "cannot lock " + path;
      return false;
    }
  }
  return true;
}

bool PutLinkTree(const std::string &root, const LinkTree &tree, const TestAccount &account,
                 std::string *error) {
  if (!WriteLinkTree(root, tree, error)) return false;
  // Ownership passes to the account only once the whole tree exists.
  if (!GiveToAccount(root, account)) {
    *error = "cannot give the tree to the account";
    return false;
  }
  return true;
}
