// The keeping of the files of ours that runs leave on a server, against a
// server of the test's own that holds files by id and refuses removals in
// the folders it is told to: what it asks of the server, what stays, and
// what it tells the host.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "common/aerror.h"
#include "common/json_object.h"
#include "plugins/frame/leftover_report.h"
#include "plugins/ftp/our_files.h"
#include "plugins/ftp/server_path.h"
#include "plugins/ftp/temporary_names.h"

namespace {

using namespace ftp;

// Files by id (size, time written), a clock, and folders that refuse to
// remove: their answer names the file, as proftpd's does.
class Server final : public OurFilesServer {
 public:
  struct File {
    int64_t size = 0;
    int64_t written = 0;
  };
  std::map<std::string, File> files;
  std::set<std::string> refusing;  // folders
  int64_t now = 1700000000;
  std::vector<std::string> stores, removals;

  Removal RemoveOurs(const std::string &id, bool, std::string *reply) override {
    removals.push_back(id);
    if (refusing.count(ParentId(id))) {
      if (reply) *reply = "550 " + id + ": Operation not permitted";
      return Removal::kRefused;
    }
    files.erase(id);
    return Removal::kDone;
  }
  int LookAt(const std::string &id, _FS_FILE_V2 *record) override {
    const auto file = files.find(id);
    if (file == files.end()) return FILE_NOT_FOUND;
    record->size = file->second.size;
    return SUCCESS;
  }
  bool ModifiedAt(const std::string &id, int64_t *modified) override {
    const auto file = files.find(id);
    if (file == files.end()) return false;
    *modified = file->second.written;
    return true;
  }
  bool StoreEmpty(const std::string &id, const std::string &, bool *started) override {
    stores.push_back(id);
    *started = true;
    files[id] = {0, now};
    return true;
  }
  bool RenameOurs(const std::string &from, const std::string &to) override {
    if (refusing.count(ParentId(from))) return false;
    files[to] = files[from];
    files.erase(from);
    return true;
  }
  std::string LoginFolder() override { return "/"; }
  std::string HostFolderId(const std::string &folder) override { return folder; }
  std::string ShownName(const std::string &name) override { return name; }
  // It holds files only: a name bearing the mark is no empty folder.
  ProbeShape ProbeStanding(const std::string &folder, const std::string &mark,
                           std::string *) override {
    for (const auto &[id, file] : files)
      if (ParentId(id) == folder && LastName(id).find(mark) != std::string::npos) return kProbeHolds;
    return kProbeGone;
  }

  // Our files in `folder`.
  size_t OursIn(const std::string &folder) const {
    size_t ours = 0;
    for (const auto &[id, file] : files) ours += ParentId(id) == folder ? 1 : 0;
    return ours;
  }
};

// Every report, in order, as (key, value).
class Manager final : public IProtocolManager {
 public:
  int SetName(const char *, char *, int *) override { return SUCCESS; }
  int SetValue(const char *, const char *key, const char *value) override {
    std::lock_guard<std::mutex> lock(mutex_);
    reports.emplace_back(key, value ? value : "");
    return SUCCESS;
  }
  int GetValue(const char *, const char *, char *, int *) override { return FAILED; }

  // The values reported under `key`.
  std::vector<std::string> Under(const char *key) {
    std::vector<std::string> values;
    for (const auto &[reported, value] : reports)
      if (reported == key) values.push_back(value);
    return values;
  }
  // The notes reported, as the host would hand them back.
  std::string Notes() {
    JsonObject notes("[]");
    for (const std::string &value : Under(kLeftoverNoteKey))
      notes.Append(JsonObject(value.c_str()).Get("/note").AsString());
    return notes.ToString();
  }
  // The reasons of the rows reported for `name`.
  std::vector<std::string> ReasonsFor(const char *key, const std::string &name) {
    std::vector<std::string> reasons;
    for (const std::string &value : Under(key)) {
      JsonObject report(value.c_str());
      if (report.Get("/name").AsString() == name) reasons.push_back(report.Get("/reason").AsString());
    }
    return reasons;
  }

  std::vector<std::pair<std::string, std::string>> reports;

 private:
  std::mutex mutex_;
};

constexpr char kFolder[] = "/in";

// A stale temporary of ours listed in a folder that refuses removals: the
// first run reads the server's clock there once, under the one clock name;
// both files stay, each a row quoting the answer to its own removal. The
// next run, handed the notes, writes nothing there to read the clock and
// says both again; a run without the notes (a download's) writes the clock
// over the one that stayed, never beside it.
TEST(OurFiles, NothingOfOursGrowsInAFolderThatRefusesRemovalsAndEachIsSaid) {
  Server server;
  server.refusing.insert(kFolder);
  const std::string temporary = ChildId(kFolder, TemporaryName("f.txt"));
  server.files[temporary] = {5, server.now - 600};
  ListedOurs listed;
  listed.temporaries[temporary] = 5;

  Manager first;
  {
    OurFiles ours(&server, &first, "pid");
    ours.Listed(kFolder, listed, true);
  }
  const std::string clock = ChildId(kFolder, ClockFileName());
  EXPECT_EQ(server.stores, std::vector<std::string>{clock});
  EXPECT_EQ(server.OursIn(kFolder), 2u);
  for (const std::string &id : {temporary, clock}) {
    const std::vector<std::string> reasons = first.ReasonsFor(kLeftoverRefusedKey, LastName(id));
    ASSERT_EQ(reasons.size(), 1u) << id;
    EXPECT_EQ(reasons[0], "550 " + id + ": Operation not permitted");
  }

  Manager second;
  {
    OurFiles ours(&server, &second, "pid");
    ours.TakeNotes(first.Notes().c_str());
    listed.temporaries[clock] = 0;
    ours.Listed(kFolder, listed, true);
  }
  EXPECT_EQ(server.stores.size(), 1u) << "the clock read again where nothing can be removed";
  EXPECT_EQ(server.OursIn(kFolder), 2u);
  for (const std::string &id : {temporary, clock})
    EXPECT_EQ(second.ReasonsFor(kLeftoverRefusedKey, LastName(id)),
              std::vector<std::string>{"550 " + id + ": Operation not permitted"});

  Manager unnoted;
  {
    OurFiles ours(&server, &unnoted, "pid");
    ours.Listed(kFolder, listed, false);
  }
  EXPECT_EQ(server.stores, (std::vector<std::string>{clock, clock}));
  EXPECT_EQ(server.OursIn(kFolder), 2u);
}

// An upload's temporary that cannot be removed is a row with the answer to
// its own removal, kept for later runs, and a file a later upload into
// the folder writes over rather than beside; once that upload took its
// name, nothing of it is kept.
TEST(OurFiles, AnUploadsTemporaryThatStaysIsSaidAndWrittenOverByTheNextUpload) {
  Server server;
  server.refusing.insert(kFolder);
  Manager manager;
  OurFiles ours(&server, &manager, "pid");
  const std::string temporary = ChildId(kFolder, TemporaryName("f.txt"));
  server.files[temporary] = {3, server.now};
  EXPECT_FALSE(ours.DiscardTemporary(kFolder, temporary));
  EXPECT_EQ(manager.ReasonsFor(kLeftoverRefusedKey, LastName(temporary)),
            std::vector<std::string>{"550 " + temporary + ": Operation not permitted"});
  const std::vector<CutAttempt> noted = ReadCutAttempts(manager.Notes().c_str());
  ASSERT_EQ(noted.size(), 1u);
  EXPECT_TRUE(noted[0].kept);
  EXPECT_EQ(noted[0].size, 3);

  EXPECT_EQ(ours.TakeStuck("/elsewhere"), "");
  const std::string taken = ours.TakeStuck(kFolder);
  EXPECT_EQ(taken, temporary);
  EXPECT_EQ(ours.TakeStuck(kFolder), "") << "one upload at a time writes over it";
  ours.ReturnStuck(taken, false);
  EXPECT_EQ(ours.TakeStuck(kFolder), temporary);
  ours.Reused(temporary);
  EXPECT_EQ(ours.TakeStuck(kFolder), "");

  // Where the server will not write over it, no upload there tries again.
  server.files[temporary] = {3, server.now};
  ours.DiscardTemporary(kFolder, temporary);
  ours.ReturnStuck(ours.TakeStuck(kFolder), true);
  EXPECT_EQ(ours.TakeStuck(kFolder), "");
}

// Where a temporary was kept in a folder that refused the rename of our own
// temporary, later runs handed its note send files there straight to
// their names.
TEST(OurFiles, AKeptTemporaryOfAFolderRefusingRenamesSendsFilesStraightToTheirNames) {
  Server server;
  server.refusing.insert(kFolder);
  Manager manager;
  std::string notes;
  {
    OurFiles ours(&server, &manager, "pid");
    const std::string temporary = ChildId(kFolder, TemporaryName("f.txt"));
    server.files[temporary] = {3, server.now};
    ours.NoteRenamesRefusedIn(kFolder);
    ours.DiscardTemporary(kFolder, temporary);
    notes = manager.Notes();
  }
  OurFiles later(&server, &manager, "pid");
  EXPECT_FALSE(later.RenamesRefusedIn(kFolder));
  later.TakeNotes(notes.c_str());
  EXPECT_TRUE(later.RenamesRefusedIn(kFolder));
  EXPECT_FALSE(later.RenamesRefusedIn("/elsewhere"));
}

// A file written straight to its name is noted; a later run whose listing
// shows it at another size says the copy is incomplete and how much of it
// is there, and keeps the note; one at its size is whole, and the note
// ends.
TEST(OurFiles, AFileWrittenStraightToItsNameIsJudgedByItsListedSize) {
  Server server;
  Manager writing;
  const std::string target = ChildId(kFolder, "big.bin");
  {
    OurFiles ours(&server, &writing, "pid");
    ours.NoteDirectWrite(kFolder, target, 1000);
  }
  const std::string notes = writing.Notes();
  ASSERT_EQ(ReadDirectWrites(notes.c_str()).size(), 1u);

  Manager cut;
  {
    OurFiles ours(&server, &cut, "pid");
    ours.TakeNotes(notes.c_str());
    EXPECT_TRUE(ours.HasDirectWritesIn(kFolder));
    EXPECT_FALSE(ours.HasDirectWritesIn("/elsewhere"));
    server.files[target] = {300, server.now};
    EXPECT_EQ(ours.IncompleteCopy(target),
              "the copy on the server is incomplete (300 of 1000 bytes are there)");
    ListedOurs listed;
    listed.files[target] = 300;
    ours.Listed(kFolder, listed, true);
  }
  EXPECT_EQ(cut.ReasonsFor(kLeftoverIncompleteKey, "big.bin"),
            std::vector<std::string>{"300 of 1000 bytes are there"});
  EXPECT_EQ(cut.Notes(), notes) << "the note stays while the copy is incomplete";

  Manager whole;
  {
    OurFiles ours(&server, &whole, "pid");
    ours.TakeNotes(notes.c_str());
    server.files[target] = {1000, server.now};
    EXPECT_EQ(ours.IncompleteCopy(target), "");
    ListedOurs listed;
    listed.files[target] = 1000;
    ours.Listed(kFolder, listed, true);
    EXPECT_FALSE(ours.HasDirectWritesIn(kFolder));
  }
  EXPECT_TRUE(whole.reports.empty());
}

// A file of ours said to stay (its removal refused) that stays no more by
// the end (an upload wrote over it and put it under its name, or a later
// removal took it) has its row taken back ("gone"); one never said is
// never taken back.
TEST(OurFiles, TheRowOfAFileOfOursThatStaysNoMoreIsTakenBack) {
  Server server;
  server.refusing.insert(kFolder);
  Manager manager;
  OurFiles ours(&server, &manager, "pid");
  auto gone = [&] {
    std::vector<std::string> names;
    for (const std::string &value : manager.Under(kLeftoverRefusedKey)) {
      JsonObject report(value.c_str());
      if (report.Has("/kind") && report.Get("/kind").AsString() == "gone")
        names.push_back(report.Get("/name").AsString());
    }
    return names;
  };
  constexpr char kOther[] = "/other";
  server.refusing.insert(kOther);
  const std::string written = ChildId(kFolder, TemporaryName("f.txt"));
  const std::string removed = ChildId(kOther, TemporaryName("g.txt"));
  for (const std::string &id : {written, removed}) {
    server.files[id] = {3, server.now};
    EXPECT_FALSE(ours.DiscardTemporary(ParentId(id), id));
  }
  EXPECT_EQ(gone(), std::vector<std::string>{});
  ASSERT_EQ(ours.TakeStuck(kFolder), written);
  ours.Reused(written);
  EXPECT_EQ(gone(), std::vector<std::string>{LastName(written)});
  server.refusing.clear();
  ours.RemoveOwnLeftovers(kOther, "g.txt");
  EXPECT_EQ(gone(), (std::vector<std::string>{LastName(written), LastName(removed)}));

  const std::string never = ChildId(kFolder, TemporaryName("h.txt"));
  server.files[never] = {3, server.now};
  EXPECT_TRUE(ours.DiscardTemporary(kFolder, never));
  EXPECT_EQ(gone().size(), 2u);
}

// A copy the server stored under a name of its own for a write of ours
// (a server numbering a file written over another): removed at once where
// it can be; else a row of kind "stored" with the answer to its own
// removal and a note, and the folder takes no more such writes. A later
// run handed the note leaves it out of listings at its size only, tries
// its removal once and says it again; once removed, nothing of it is kept.
TEST(OurFiles, ACopyTheServerStoredUnderANameOfItsOwnIsOursUntilRemoved) {
  Server server;
  server.refusing.insert(kFolder);
  const std::string copy = ChildId(kFolder, "a.txt.1");
  server.files[copy] = {16, server.now};
  Manager first;
  std::string notes;
  {
    OurFiles ours(&server, &first, "pid");
    EXPECT_EQ(ours.OverwriteIn(kFolder), OurFiles::Overwrite::kUnknown);
    std::string reply;
    EXPECT_FALSE(ours.StoredCopyFound(copy, 16, &reply));
    EXPECT_EQ(reply, "550 " + copy + ": Operation not permitted");
    EXPECT_EQ(ours.OverwriteIn(kFolder), OurFiles::Overwrite::kElsewhere);
    EXPECT_EQ(first.ReasonsFor(kLeftoverRefusedKey, "a.txt.1"), std::vector<std::string>{reply});
    notes = first.Notes();
  }
  ASSERT_EQ(ReadStoredCopies(notes.c_str()).size(), 1u);

  Manager later;
  {
    OurFiles ours(&server, &later, "pid");
    ours.TakeNotes(notes.c_str());
    EXPECT_TRUE(ours.HasStoredCopiesIn(kFolder));
    EXPECT_TRUE(ours.IsStoredCopy(copy, 16));
    EXPECT_FALSE(ours.IsStoredCopy(copy, 17)) << "another file now";
    server.removals.clear();
    ListedOurs listed;
    listed.storedCopies[copy] = 16;
    ours.Listed(kFolder, listed, true);
    ours.Listed(kFolder, listed, true);
    EXPECT_EQ(server.removals, std::vector<std::string>{copy}) << "one removal try a run";
    EXPECT_EQ(ours.OverwriteIn(kFolder), OurFiles::Overwrite::kElsewhere);
  }
  EXPECT_EQ(later.ReasonsFor(kLeftoverRefusedKey, "a.txt.1").size(), 1u);
  // Each listing tells the note again, for the runs after it.
  for (const StoredCopy &told : ReadStoredCopies(later.Notes().c_str())) EXPECT_EQ(told.copy, copy);
  EXPECT_EQ(ReadStoredCopies(later.Notes().c_str()).size(), 2u);

  server.refusing.clear();
  Manager removable;
  {
    OurFiles ours(&server, &removable, "pid");
    ours.TakeNotes(notes.c_str());
    ListedOurs listed;
    listed.storedCopies[copy] = 16;
    ours.Listed(kFolder, listed, true);
    EXPECT_FALSE(ours.HasStoredCopiesIn(kFolder));
  }
  EXPECT_TRUE(removable.reports.empty());
  EXPECT_EQ(server.files.count(copy), 0u);
}

// An object serving a run's source writes nothing to read the server's
// clock: a temporary listed there is judged by this machine's clock alone
// (and so stays on its first sight, told as left for a later run).
TEST(OurFiles, ARunsSourceWritesNothingToReadTheClock) {
  Server server;
  Manager manager;
  OurFiles ours(&server, &manager, "pid");
  ours.WriteNothing(true);
  const std::string temporary = ChildId(kFolder, TemporaryName("f.txt"));
  server.files[temporary] = {3, server.now - 3600};
  ListedOurs listed;
  listed.temporaries[temporary] = 3;
  ours.Listed(kFolder, listed, true);
  EXPECT_TRUE(server.stores.empty());
  EXPECT_TRUE(server.removals.empty());
  EXPECT_EQ(manager.ReasonsFor(kLeftoverRefusedKey, LastName(temporary)),
            std::vector<std::string>{UnclockedTemporaryReason()});
}

// The notes of files written straight to their names in a large tree:
// each folder's listing judges those of its own folder alone, whatever
// the notes of the others. The time of one listing per folder is printed
// for two sizes of tree (four times the folders: about four times the
// time where the work grows with the tree).
TEST(OurFiles, EachListingJudgesTheStraightWritesOfItsOwnFolderAlone) {
  Server server;
  Manager manager;
  for (const int folders : {1000, 4000}) {
    JsonObject notes("[]");
    for (int f = 0; f < folders; ++f)
      for (int i = 0; i < 10; ++i)
        notes.Append(DirectWriteNote({"/d" + std::to_string(f) + "/f" + std::to_string(i), 1, 5}));
    OurFiles ours(&server, &manager, "pid");
    ours.TakeNotes(notes.ToString().c_str());
    const auto start = std::chrono::steady_clock::now();
    size_t judged = 0;
    for (int f = 0; f < folders; ++f) {
      const std::string folder = "/d" + std::to_string(f);
      if (!ours.HasDirectWritesIn(folder)) continue;
      ListedOurs listed;
      for (int i = 0; i < 10; ++i) listed.files[folder + "/f" + std::to_string(i)] = 5;
      ours.Listed(folder, listed, true);
      ++judged;
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("listings of %d folders of 10 noted files each: %.3f s\n", folders, seconds);
    EXPECT_EQ(judged, static_cast<size_t>(folders));
    EXPECT_FALSE(ours.HasDirectWritesIn("/d0")) << "whole at their sizes: the notes end";
  }
  EXPECT_TRUE(manager.reports.empty());
}

}  // namespace
