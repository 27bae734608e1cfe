// Whole runs through the real loader, engine and ftp and local-folder
// plug-ins against the older FTP servers an inetd starts once per
// connection, GNU inetutils ftpd and linux-ftpd, and against vsftpd, as a
// user meets them:
// - folders named with a blank (which both older servers' LIST splits, one
//   word per folder) come down and go up whole, as the root too;
// - an upload whose path linux-ftpd would expand as a glob ("*" or "[...]"
//   before a name starting with "~") never lands on another folder's file;
// - a name the server stores in Latin-1, or that the plug-in wrote in a
//   code page, is copied once;
// - a root that is not there (vsftpd lists such a folder as empty) is "not
//   found", either way;
// - a folder named with a backslash (which "\" quotes in both older
//   servers' LIST: "a\b" reads as "ab") comes down whole;
// - proftpd and pure-ftpd as Debian ships them do not lock their users
//   into their home folder ("/" is the machine's root): the top of the
//   address is the login folder, down and up, and a folder one below it
//   serves as the sync folder; a folder named "~" at the top (proftpd reads
//   "~/" as the login folder) comes down as itself, also on pure-ftpd
//   chrooted; on pure-ftpd folders named with a blank come down and go up
//   whole, and a file named from its folder comes with its time;
// - pure-ftpd stores a new name that begins a write command's argument with
//   a blank (or ends with one) with "_" in its place: no upload ever writes
//   onto the item named so, at the top of the login folder or beside it in
//   a folder named from within, and none into the "_" form of a sync folder
//   named with a blank;
// - a name beside its twin with a trailing CR (which libcurl's reading of
//   listings as text turns into an empty line) comes down and goes up as
//   itself, only the CR name a row;
// - an upload under a name that two items show (one in Latin-1, one in
//   UTF-8) on a server without UTF8 writes neither and is a row;
// and a tree goes up and comes back byte for byte on both older servers
// and on pure-ftpd, as it ships and chrooted.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/engine/old_ftpd_sync.h"

namespace {

// A tree of plain names with a dotfile, an empty file, a deep file and a
// folder holding a folder of its own name goes up and comes back whole.
using OldFtpdUpAndBack = OldFtpdSync;

TEST_P(OldFtpdUpAndBack, ATreeGoesUpAndComesBackByteForByte) {
  const std::map<std::string, std::string> files = {
      {"top.txt", "top"},           {".dotfile", "dot"},
      {"empty.dat", ""},            {"a/b/deep.txt", PatternBytes(200000, 9)},
      {"same/same/x.txt", "same"},  {"br [1]/inside.txt", "inside"}};
  const std::string src = dir / "src";
  WriteFiles(src, files);
  ExpectCopiedOnce(Up(src, ""), files.size());
  ExpectSameFiles(src, disk, false);
  const std::string back = dir / "back";
  ExpectCopiedOnce(Down("", back), files.size());
  ExpectSameFiles(src, back, false);
  ExpectSameFiles(back, src, false);
}

INSTANTIATE_TEST_SUITE_P(Servers, OldFtpdUpAndBack,
                         ::testing::Values("inetutils", "linux-ftpd", "pure-ftpd",
                                           "pure-ftpd-chrooted"),
                         ServerParamName);

using FolderNamedWithABlank = OldFtpdSync;

// Down: each folder comes whole, whatever stands beside it.
TEST_P(FolderNamedWithABlank, ComesDownWhole) {
  const struct {
    const char *what;
    std::map<std::string, std::string> tree;
  } cases[] = {
      {"beside an empty Photos", {{"Photos/", ""}, {"Photos 2020/beach.jpg", "sand"}}},
      {"beside a Photos holding old.jpg",
       {{"Photos/old.jpg", "old"}, {"Photos 2020/beach.jpg", "sand"}}},
      {"no sibling named by its first word", {{"My Documents/letter.txt", "dear"}}},
  };
  int n = 0;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    const std::string root = "/case" + std::to_string(++n);
    std::map<std::string, std::string> onServer;
    for (const auto &[path, bytes] : c.tree) onServer["case" + std::to_string(n) + "/" + path] = bytes;
    Put(onServer);
    const std::string back = dir / ("down" + std::to_string(n));
    size_t files = 0;
    for (const auto &entry : c.tree) files += entry.first.back() != '/';
    ExpectCopiedOnce(Down(root, back), files);
    EXPECT_EQ(Held(disk + root), Held(back));
  }
}

// The root itself named with a blank, down and up.
TEST_P(FolderNamedWithABlank, AsTheRootComesDownAndGoesUp) {
  Put({{"My Documents/letter.txt", "dear"}, {"Up Here/old.txt", "old"}});
  const std::string back = dir / "root down";
  ExpectCopiedOnce(Down("/My Documents", back), 1);
  EXPECT_EQ(Held(disk + "/My Documents"), Held(back));
  const std::string src = dir / "root up";
  WriteFiles(src, {{"old.txt", "old"}, {"new.txt", "new"}, {"sub dir/deeper.txt", "deeper"}});
  const RunResult up = RunEngine(Up(src, "/Up Here"), window, services);
  ASSERT_EQ(0, up.run);
  EXPECT_TRUE(up.outcome.Success()) << "failed " << up.outcome.failed << ", problems "
                                    << up.outcome.problems;
  EXPECT_EQ(Held(src), Held(disk + "/Up Here"));
}

// Up, with a fresh history, into a "My Documents/" the server holds already.
TEST_P(FolderNamedWithABlank, TakesAnUploadIntoItWithAFreshHistory) {
  Put({{"My Documents/kept.txt", "kept"}});
  const std::string src = dir / "up";
  WriteFiles(src, {{"My Documents/kept.txt", "kept"}, {"My Documents/new.txt", "new"}});
  const RunResult up = RunEngine(Up(src, ""), window, services);
  ASSERT_EQ(0, up.run);
  EXPECT_TRUE(up.outcome.Success()) << "failed " << up.outcome.failed << ", problems "
                                    << up.outcome.problems;
  EXPECT_EQ(0u, up.outcome.problems);
  EXPECT_EQ(Held(src), Held(disk));
}

INSTANTIATE_TEST_SUITE_P(Servers, FolderNamedWithABlank,
                         ::testing::Values("inetutils", "linux-ftpd", "pure-ftpd"),
                         ServerParamName);

// A folder whose name linux-ftpd expands as a glob ("Photos [2020]" matches
// "Photos 2", "*" matches "other") before a name starting with "~": the
// upload lands on its own path or is a row with a reason and no success;
// the other folder's file stays byte for byte; a second run copies only
// what failed.
using AnUploadByAGlobPath = OldFtpdSync;

TEST_P(AnUploadByAGlobPath, NeverLandsOnAnotherFoldersFile) {
  const std::map<std::string, std::string> theirs = {
      {"Photos 2/~$report.docx", "the user's own lock file"}, {"other/~f.txt", "other's"}};
  Put(theirs);
  const std::map<std::string, std::string> mine = {{"Photos [2020]/~$report.docx", "mine"},
                                                   {"*/~f.txt", "star"}};
  const std::string src = dir / "globs";
  WriteFiles(src, mine);
  const auto profile = Up(src, "");
  size_t notStored = 0;
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run == 0 ? "first run" : "second run");
    RowRecorder rows;
    const RunResult result = RunEngine(profile, window, services, &rows);
    ASSERT_EQ(0, result.run);
    for (const auto &[path, bytes] : theirs)
      EXPECT_EQ(bytes, ReadFile(disk + "/" + path)) << path << " was overwritten";
    const std::vector<RowRecorder::Row> told = rows.Rows();
    size_t landed = 0;
    for (const auto &[path, bytes] : mine) {
      if (std::filesystem::exists(disk + "/" + path) && ReadFile(disk + "/" + path) == bytes) {
        ++landed;
        continue;
      }
      bool said = false;
      for (const auto &row : told)
        said = said || (row.path.toStdString() == "/" + path && row.reason.contains(" : "));
      EXPECT_TRUE(said) << path << " neither landed nor is a row with a reason";
      EXPECT_FALSE(result.outcome.Success()) << "never ok with " << path << " not stored";
    }
    if (run == 1) EXPECT_LE(result.outcome.files, notStored) << "copies only what failed";
    notStored = mine.size() - landed;
    EXPECT_EQ(std::vector<std::string>(), rows.RowsWithoutReason());
  }
}

INSTANTIATE_TEST_SUITE_P(Servers, AnUploadByAGlobPath, ::testing::Values("linux-ftpd", "inetutils"),
                         ServerParamName);

// "café.txt" stored in Latin-1 by another client comes down once.
using ACodePageName = OldFtpdSync;

TEST_P(ACodePageName, StoredInLatin1IsCopiedOnce) {
  Put({{"caf\xe9.txt", "latin"}});
  const std::string back = dir / "latin";
  ExpectCopiedOnce(Down("", back), 1);
  EXPECT_EQ(1u, Held(back).size());
}

INSTANTIATE_TEST_SUITE_P(Servers, ACodePageName,
                         ::testing::Values("vsftpd", "inetutils", "linux-ftpd"), ServerParamName);

// Names the plug-in writes in a code page (servers without UTF8 in FEAT)
// are found again: the second run copies nothing, and they come back whole.
using OddNames = OldFtpdSync;

TEST_P(OddNames, WrittenInACodePageAreCopiedOnce) {
  const std::map<std::string, std::string> files = {
      {"caf\xc3\xa9 \xe2\x82\xac.txt", "euro"},
      {"na\xc3\xafve/\xc3\xbc" "bung.txt", "umlaut"},
      {"100% & done.txt", "percent"},
      {"\xe2\x80\x9cquoted\xe2\x80\x9d.txt", "quotes"},
      {"plain.txt", "plain"}};
  const std::string src = dir / "odd";
  WriteFiles(src, files);
  ExpectCopiedOnce(Up(src, ""), files.size());
  const std::string back = dir / "odd back";
  ExpectCopiedOnce(Down("", back), files.size());
  EXPECT_EQ(Held(src), Held(back));
}

INSTANTIATE_TEST_SUITE_P(Servers, OddNames, ::testing::Values("inetutils", "linux-ftpd"),
                         ServerParamName);

// vsftpd answers a LIST of a folder that is not there with an empty "226":
// a root that is missing (its parent too, or only itself), given in the
// server's address or as the profile's folder id, is "not found" in both
// directions, and the run no success.
using AMissingRoot = OldFtpdSync;

TEST_P(AMissingRoot, IsNotFoundEitherWay) {
  Put({{"here.txt", "here"}});
  const std::string local = dir / "local";
  WriteFiles(local, {{"a.txt", "a"}});
  for (const bool inAddress : {true, false}) {
    for (const std::string root : {"/gone/deeper", "/nothere"}) {
      for (const bool source : {true, false}) {
        SCOPED_TRACE(root + (inAddress ? " in the address" : " as the folder id") +
                     (source ? " as the source" : " as the target"));
        RowRecorder rows;
        const RunResult result = RunEngine(
            source ? Down(root, dir / "empty", inAddress) : Up(local, root, inAddress), window,
            services, &rows);
        EXPECT_FALSE(result.outcome.Success());
        EXPECT_EQ(0u, result.outcome.files);
        const std::vector<std::string> told = rows.Reasons();
        EXPECT_EQ(1u, told.size());
        const std::string said = told.empty() ? "no row" : told[0];
        EXPECT_EQ(0u, said.find(source ? "Source folder is not found" : "Target folder is not found"))
            << said;
      }
    }
  }
  EXPECT_FALSE(std::filesystem::exists(disk + "/gone")) << "nothing made for a missing root";
  EXPECT_FALSE(std::filesystem::exists(disk + "/nothere"));
}

INSTANTIATE_TEST_SUITE_P(Servers, AMissingRoot, ::testing::Values("vsftpd"), ServerParamName);

// "a\b" beside "ab", and "x\y" alone: each comes down with its own files,
// nothing of "ab" in "a\b".
using ABackslashFolder = OldFtpdSync;

TEST_P(ABackslashFolder, ComesDownWholeBesideItsUnquotedName) {
  Put({{"a\\b/own.txt", "own"}, {"ab/other.txt", "other"}, {"x\\y/only.txt", "only"}});
  const std::string back = dir / "backslash";
  ExpectCopiedOnce(Down("", back), 3);
  EXPECT_EQ(Held(disk), Held(back));
}

INSTANTIATE_TEST_SUITE_P(Servers, ABackslashFolder, ::testing::Values("inetutils", "linux-ftpd"),
                         ServerParamName);

// Runs at the top of the server's address rather than in a folder of the
// test's own.
class AtTheTop : public OldFtpdSync {
 protected:
  void SetUp() override {
    OldFtpdSync::SetUp();
    folder.clear();
    disk = server->home();
  }

  static size_t FilesIn(const std::map<std::string, std::string> &held) {
    size_t files = 0;
    for (const auto &entry : held) files += entry.first.back() != '/';
    return files;
  }
};

using AnUnjailedTop = AtTheTop;

// The top comes down whole (a folder named "~" in it as itself, beside a
// folder of its inner folder's name), and a local tree goes up into it
// with a new folder at the top.
TEST_P(AnUnjailedTop, ComesDownAndTakesANewFolderUp) {
  const std::string id = NewGuid().substr(1, 8);
  Put({{"top-" + id + ".txt", "at the top"},
       {"deep-" + id + "/a/b.txt", "deep"},
       {"~/other-" + id + "/t.txt", "tilde's own"},
       {"other-" + id + "/r.txt", "the top's other"}});
  const std::string back = dir / "down";
  const std::map<std::string, std::string> before = Held(disk);
  ExpectCopiedOnce(Down("/", back), FilesIn(before));
  EXPECT_EQ(before, Held(back));

  const std::map<std::string, std::string> mine = {{"newtop-" + id + "/inside/x.txt", "x"},
                                                   {"up-" + id + ".txt", "up"}};
  const std::string src = dir / "up";
  WriteFiles(src, mine);
  ExpectCopiedOnce(Up(src, "/"), mine.size());
  for (const auto &[path, bytes] : mine) EXPECT_EQ(bytes, ReadFile(disk + "/" + path)) << path;
}

// A folder one below the top as the profile's folder: down and up.
TEST_P(AnUnjailedTop, AFolderBelowItServesAsTheSyncFolder) {
  const std::string docs = "docs-" + NewGuid().substr(1, 8);
  const std::string target = "target-" + NewGuid().substr(1, 8);
  Put({{docs + "/letter.txt", "dear"}, {docs + "/sub/deeper.txt", "deeper"}, {target + "/", ""}});
  const std::string back = dir / "docs down";
  ExpectCopiedOnce(Down("/" + docs, back), 2);
  EXPECT_EQ(Held(disk + "/" + docs), Held(back));

  const std::string src = dir / "docs up";
  WriteFiles(src, {{"new.txt", "new"}, {"new dir/inner.txt", "inner"}});
  ExpectCopiedOnce(Up(src, "/" + target), 2);
  EXPECT_EQ(Held(src), Held(disk + "/" + target));
}

INSTANTIATE_TEST_SUITE_P(Servers, AnUnjailedTop,
                         ::testing::Values("proftpd-unjailed", "pure-ftpd"), ServerParamName);

// "~/<x>" beside "<x>" at the top of a server that locks its users in.
using ATildeFolderAtTheTop = AtTheTop;

TEST_P(ATildeFolderAtTheTop, ComesDownAsItself) {
  const std::string other = "other-" + NewGuid().substr(1, 8);
  Put({{"~/" + other + "/t.txt", "tilde's own"}, {other + "/r.txt", "the top's"}});
  const std::string back = dir / "tilde";
  ExpectCopiedOnce(Down("/~/" + other, back), 1);
  EXPECT_EQ(Held(disk + "/~/" + other), Held(back));
}

INSTANTIATE_TEST_SUITE_P(Servers, ATildeFolderAtTheTop,
                         ::testing::Values("proftpd", "pure-ftpd-chrooted"), ServerParamName);

// With "Local charset" chosen, a name in Latin-1 and one in UTF-8 that
// would show alike (their ids do) show apart: each file and each folder
// comes down once under the name it shows, every file whole and its own.
using TwinNamesInALocalCharset = OldFtpdSync;

TEST_P(TwinNamesInALocalCharset, EachComesDownOnceAsItself) {
  Put({{"caf\xe9.txt", "latin-1 file"},
       {"caf\xc3\xa9.txt", "utf-8 file"},
       {"d\xe9p/in.txt", "in the latin-1 folder"},
       {"d\xc3\xa9p/in.txt", "in the utf-8 folder"}});
  const std::string back = dir / "twins";
  MakeFolder(back);
  const auto profile =
      MakeProfile(ftp, pebblefold, Settings(LocalCharsetSide(), SideJson("pebblefold", back)));
  ExpectCopiedOnce(profile, 4);
  // CP1252: "\xe9" is "é"; "\xc3\xa9" is "Ã©".
  const std::map<std::string, std::string> shown = {
      {"caf\xc3\xa9.txt", "latin-1 file"},
      {"caf\xc3\x83\xc2\xa9.txt", "utf-8 file"},
      {"d\xc3\xa9p/", ""},
      {"d\xc3\xa9p/in.txt", "in the latin-1 folder"},
      {"d\xc3\x83\xc2\xa9p/", ""},
      {"d\xc3\x83\xc2\xa9p/in.txt", "in the utf-8 folder"}};
  EXPECT_EQ(shown, Held(back));
}

INSTANTIATE_TEST_SUITE_P(Servers, TwinNamesInALocalCharset,
                         ::testing::Values("vsftpd", "proftpd", "inetutils"), ServerParamName);

// A file only its folder can name ("~x" in "[d]": a server that expands
// paths holding "~" would glob the whole path) comes down with the time the
// server keeps, to the second, as its neighbour does; later runs keep it.
using AFileNamedFromItsFolder = OldFtpdSync;

TEST_P(AFileNamedFromItsFolder, ComesDownWithItsTimeToTheSecond) {
  Put({{"[d]/~x", "tilde"}, {"[d]/plain", "plain"}});
  WriteFile(disk + "/[d]/~x", "tilde", 1600000000 - 5 * 3600 - 18 * 60 - 31);  // 07:08:09 UTC
  ASSERT_TRUE(GiveToAccount(disk, server->account()));
  const std::string back = dir / "times";
  ExpectCopiedOnce(Down("", back), 2);
  EXPECT_EQ(1600000000 - 19111, ModTime(back + "/[d]/~x"));
  EXPECT_EQ(1600000000, ModTime(back + "/[d]/plain"));
}

INSTANTIATE_TEST_SUITE_P(Servers, AFileNamedFromItsFolder,
                         ::testing::Values("vsftpd", "inetutils", "linux-ftpd", "proftpd",
                                           "pure-ftpd-chrooted"),
                         ServerParamName);

// A name holding a line break (LF or CR), which these servers list as it
// is, beside a file named as its first part: the file comes down whole,
// never in place of the other, and the name that cannot be read whole is a
// row; no run is a success while it stays, and none copies the file again.
using ANameWithALineBreak = OldFtpdSync;

TEST_P(ANameWithALineBreak, NeverStandsInForAnotherFile) {
  const std::string whole = "the thirty bytes of the file x";
  for (const std::string brk : {"\n", "\r"}) {
    for (const bool bigger : {false, true}) {
      SCOPED_TRACE(std::string(brk == "\n" ? "LF" : "CR") + (bigger ? ", the bigger file" : ""));
      const std::string sub = std::string(brk == "\n" ? "lf" : "cr") + (bigger ? "big" : "");
      Put({{sub + "/x", whole}, {sub + "/x" + brk + "y.txt", bigger ? whole + "!!" : "four"}});
      const std::string back = dir / sub;
      const auto profile = Down("/" + sub, back);
      for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        ExpectOneFailedRow(profile, run == 0 ? 1u : 0u, "line break");
        EXPECT_EQ(whole, ReadFile(back + "/x"));
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Servers, ANameWithALineBreak,
                         ::testing::Values("vsftpd", "inetutils", "linux-ftpd"), ServerParamName);

// A folder "docs" with three files beside an empty folder "docs<CR>", and a
// file "e" beside "e<CR>", all of another client (the server lists them in
// lines ending "docs\r\n" and "docs\r\r\n", LIST and MLSD alike): "docs"
// and "e" come down whole and the names holding the CR are the only rows;
// a change in "docs" then goes up into "docs" itself, and nothing of the
// other client's changes.
using ANameBesideItsTwinWithATrailingCr = OldFtpdSync;

TEST_P(ANameBesideItsTwinWithATrailingCr, ComesDownAndGoesUpAsItself) {
  Put({{"docs/a.txt", "in docs: a"},
       {"docs/b.txt", "in docs: b"},
       {"docs/c.txt", "in docs: c"},
       {"docs\r/", ""},
       {"e", "the file e"},
       {"e\r", "the other e"}});
  const std::string back = dir / "cr";
  const auto down = Down("", back);
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run == 0 ? "first run down" : "second run down");
    RowRecorder rows;
    const RunResult result = RunEngine(down, window, services, &rows);
    ASSERT_EQ(0, result.run);
    EXPECT_EQ(run == 0 ? 4u : 0u, result.outcome.copied);
    EXPECT_FALSE(result.outcome.Success()) << "the CR names stay behind";
    const std::vector<std::string> reasons = rows.Reasons();
    EXPECT_EQ(2u, reasons.size()) << testing::PrintToString(reasons);
    for (const std::string &reason : reasons)
      EXPECT_NE(std::string::npos, reason.find("line break")) << reason;
    EXPECT_EQ(std::vector<std::string>(), rows.RowsWithoutReason());
  }
  const std::map<std::string, std::string> copied = {{"docs/a.txt", "in docs: a"},
                                                     {"docs/b.txt", "in docs: b"},
                                                     {"docs/c.txt", "in docs: c"},
                                                     {"e", "the file e"}};
  // (The engine makes a folder before it lists the one it copies, so the
  // folder whose listing is refused may stay behind empty.)
  std::map<std::string, std::string> files = Held(back);
  for (auto entry = files.begin(); entry != files.end();)
    entry = entry->first.back() == '/' ? files.erase(entry) : std::next(entry);
  EXPECT_EQ(copied, files);
  if (std::string(GetParam()) == "proftpd") EXPECT_TRUE(log.Contains("type=dir")) << "listed by MLSD";
  WriteFile(back + "/docs/a.txt", "changed locally", 1700000000);
  WriteFile(back + "/e", "e changed locally", 1700000000);
  const auto up = Up(back, "");
  RowRecorder rows;
  const RunResult result = RunEngine(up, window, services, &rows);
  ASSERT_EQ(0, result.run);
  for (const std::string &reason : rows.Reasons())
    EXPECT_NE(std::string::npos, reason.find("line break")) << reason;
  EXPECT_EQ("changed locally", ReadFile(disk + "/docs/a.txt"));
  EXPECT_EQ("in docs: b", ReadFile(disk + "/docs/b.txt"));
  EXPECT_EQ("e changed locally", ReadFile(disk + "/e"));
  EXPECT_EQ("the other e", ReadFile(disk + "/e\r"));
  EXPECT_TRUE(std::filesystem::is_empty(disk + "/docs\r"));
}

INSTANTIATE_TEST_SUITE_P(Servers, ANameBesideItsTwinWithATrailingCr,
                         ::testing::Values("vsftpd", "inetutils", "proftpd", "linux-ftpd"), ServerParamName);

// On servers that do not list UTF8 in FEAT, a folder holds "café.txt" in
// Latin-1 bytes (another client's file) and in UTF-8, which both show as
// "café.txt": an upload of the changed local "café.txt" writes neither, on
// every run, and says so in a row; the run is no success.
using ANameBesideItsLatin1Twin = OldFtpdSync;

TEST_P(ANameBesideItsLatin1Twin, IsARowAndWritesNeither) {
  Put({{"caf\xe9.txt", "FOREIGN latin1"}, {"caf\xc3\xa9.txt", "server utf-8"}});
  const std::string local = dir / "latin";
  MakeFolder(local);
  WriteFile(local + "/caf\xc3\xa9.txt", "LOCAL new", 1700000000);
  const auto up = Up(local, "");
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run);
    ExpectOneFailedRow(up, 0, "two items");
    EXPECT_EQ("FOREIGN latin1", ReadFile(disk + "/caf\xe9.txt"));
    EXPECT_EQ("server utf-8", ReadFile(disk + "/caf\xc3\xa9.txt"));
  }
}

INSTANTIATE_TEST_SUITE_P(Servers, ANameBesideItsLatin1Twin,
                         ::testing::Values("inetutils", "linux-ftpd"), ServerParamName);

// pure-ftpd, as it ships and chrooted, beside the user's files named with
// "_" where the local names begin (or end) with a blank: at the top of the
// login folder and in a folder named from within ("Photos [2020]"), and a
// sync folder named with a blank (there, made by another client) beside
// the user's "_" one, given as the folder id or in the address. Run after
// run, each such file is a row with its reason, no run is a success, the
// user's files keep their bytes, and nothing of ours is left anywhere on
// the server (nothing in either folder).
using ALeadingBlank = OldFtpdSync;

TEST_P(ALeadingBlank, NeverWritesOntoTheItemNamedWithUnderscore) {
  const std::string u = NewGuid().substr(1, 8);
  const std::string photos = "Photos [2020]" + u;
  const std::map<std::string, std::string> theirs = {{"_h1lead" + u + ".txt", "theirs 1"},
                                                     {photos + "/_~lead", "theirs 2"},
                                                     {"_r3 root" + u + "/kept.txt", "theirs 3"},
                                                     {"end" + u + "_", "theirs 4"}};
  for (const auto &[path, bytes] : theirs) WriteFile(server->home() + "/" + path, bytes, 1600000000);
  MakeFolder(server->home() + "/ r3 root" + u);
  ASSERT_TRUE(GiveToAccount(server->home(), server->account()));
  const std::map<std::string, std::string> before = Held(server->home());
  const std::string beside = dir / "beside";
  WriteFiles(beside, {{" h1lead" + u + ".txt", "mine 1"},
                      {photos + "/ ~lead", "mine 2"},
                      {"end" + u + " ", "mine 4"}});
  const std::string into = dir / "into";
  WriteFiles(into, {{"x.txt", "mine 3"}, {"sub/y.txt", "mine 4"}});
  auto side = [&](const std::string &id, const std::string &address) {
    return SideJson(kFtpIds, id, "",
                    FtpAuth(server->Url() + address, server->account().name,
                            server->account().password));
  };
  const struct {
    const char *what;
    std::string local, target;
  } cases[] = {
      {"beside, at the top", beside, side("/", "")},
      {"into a folder id", into, side("/ r3 root" + u, "")},
      {"into the address", into, side("/", "/ r3 root" + u)},
  };
  for (const auto &c : cases) {
    const auto profile = MakeProfile(pebblefold, ftp,
                                     Settings(SideJson("pebblefold", c.local), c.target));
    for (int run = 0; run < 2; ++run) {
      SCOPED_TRACE(std::string(c.what) + ", run " + std::to_string(run));
      RowRecorder rows;
      const RunResult result = RunEngine(profile, window, services, &rows);
      EXPECT_FALSE(result.outcome.Success());
      const std::vector<std::string> reasons = rows.Reasons();
      EXPECT_FALSE(reasons.empty());
      EXPECT_EQ(std::vector<std::string>(), rows.RowsWithoutReason());
      EXPECT_EQ(before, Held(server->home())) << "nothing written on the server";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Servers, ALeadingBlank,
                         ::testing::Values("pure-ftpd", "pure-ftpd-chrooted"), ServerParamName);

}  // namespace
