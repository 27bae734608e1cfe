#pragma once
// Folder trees holding links as people make them on their own servers, put
// on a server's disk for whole runs: links to a file and to a folder beside
// them, a link that leads nowhere, links back into their own path (to
// the folder itself, twice in one folder, and to the folder above), and
// folders linking to each other.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "tests/kit/fileservers/test_account.h"

struct LinkTree {
  // Files (relative path -> bytes) and links (relative path -> the target
  // as the link holds it) on the server.
  std::map<std::string, std::string> files, links;
  // What a copy of the tree holds, links followed where they lead
  // (relative path -> bytes; "x/" a folder).
  std::map<std::string, std::string> copied;
  // The links that lead nowhere, and those that lead back into their own
  // path (relative paths): neither is copied.
  std::vector<std::string> nowhere, loops;
  // Links that hold the absolute path of a folder on the disk, which lead
  // back into their own path where the server shows the disk's paths, and
  // nowhere where it locks the account into its home folder.
  std::vector<std::string> absolute;
  // Every folder of the tree dated as its files, as folders made within one
  // clock tick (mkdir -p) or copied with their times (cp -a).
  bool foldersAlike = false;
  // The time they are dated with (Unix seconds).
  int64_t foldersTime = 1600000000;
  // Folders no one but root may read (relative paths, "x/"): the tree's
  // folders ("x/" in copied) are made whether or not a file is in them.
  std::vector<std::string> unreadable;
};

// "flink" -> "b.txt" and "dlink" -> "sub" (a folder beside it).
LinkTree FileAndFolderLinks();
// "dangling" -> "nowhere", beside a file.
LinkTree DanglingLink();
// "d/loop" -> "." and "d/up" -> "..", and "e/l1" and "e/l2" both -> ".".
LinkTree LoopLinks();
// "d/deep/up2" -> "../.." (two folders up) and "d/deep/top" -> `root`, the
// absolute path on the disk of the folder the tree is put in.
LinkTree DeepLoopLinks(const std::string &root);
// All of the above but DeepLoopLinks in one tree.
LinkTree EveryLink();
// `count` folders "a", "b", ... each holding a file ("a/fa.txt" ...) and a
// link to each of the others ("a/tob" -> "../b"): each link comes down as
// the folder it leads to, and within it the links lead back to a folder
// the walk came through, the last one by another link.
LinkTree FoldersLinkingToEachOther(int count);

// "d1/d2/d3/up2" -> "../.." (d1, a folder the walk came through, not the
// top), with a file in each folder.
LinkTree LinkTwoUp();

// Plain trees without a link whose folders repeat one above, each dated
// alike (foldersAlike): "chain/x/x/x/x/x/x/f.txt" (mkdir -p), a folder
// "Downloads/Archive" holding only one of its name, three deep, with
// "a.txt", "b.txt" and "c.txt" at the bottom, a file "b.txt" of one name
// and bytes in each of five levels of "y", and "k" (a file and "c")
// copied into "k/c" three times ("k/c/c/c" holds the file alone). Each
// comes down whole.
LinkTree RepeatingPlainTrees();

// A chain of `levels` folders of one name ("x/x/.../x"), each dated alike,
// holding the next and, with `fileInEach`, a file "f.txt" of one text: the
// last one lacks the next folder (the end of every such chain). With
// `lastUnreadable` the last folder cannot be read (its file not copied).
LinkTree OneNameChain(int levels, bool fileInEach, bool lastUnreadable = false,
                      const std::string &name = "x");
// A project ("readme", "src/main.c" and seven folders "1/2/.../7") copied
// into a sub-folder "copy" of its folder "7" (eight levels below itself)
// `rounds` times, the last copy's "7" empty, as `cp -a` makes it within one
// clock tick: each copy lists as the project.
LinkTree CopiedIntoItself(int rounds);
// A project whose top holds only folders ("src/main.c", "docs/guide.txt"
// and "a1/a2/bk", empty) copied `rounds` times into its own "a1/a2/bk" as
// `cp -a` makes it (each copy into the last one's "bk"), the last "bk"
// empty: each copy lists as the project.
LinkTree FoldersCopiedIntoItself(int rounds);
// A folder "gK" (K = `links`) holding eight files and "self" -> ".", reached
// from "g00" through `links` links to sibling folders ("g00/n" -> "../g01",
// ...): each of the K + 1 ways to it ("g00/n/.../n", "g01/n/...", "gK")
// comes down as the folder, whose "self" leads back.
LinkTree LoopBelowLinks(int links);
// `count` folders "r1", "r2", ... each holding "fN.txt" and "next" -> the
// next folder ("r<count>/next" -> "../r1"): from each one the ring comes
// down once, and its way back to the folder it began at leads back.
LinkTree RingOfFolders(int count);
// "self" -> "." beside "t.txt", and "a/l" -> ".." beside "a/ta.txt".
LinkTree SelfAndParentLinks();
// "sub/loop" -> ".." beside "sub/deeper/up2" -> "../..", with a file in
// each folder.
LinkTree LinkBackBesideADeeperOne();

// Writes the tree into the existing folder `root` (files dated
// 2020-09-13 12:26:40 UTC): false with *error.
bool WriteLinkTree(const std::string &root, const LinkTree &tree, std::string *error);
// WriteLinkTree, then gives the tree to the account.
bool PutLinkTree(const std::string &root, const LinkTree &tree, const TestAccount &account,
                 std::string *error);
