// The notes of upload attempts cut while their bytes were on the way, as the
// host keeps and hands them back, and how an attempt is judged at a listing
// of its folder by the server's clock.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "plugins/frame/cut_attempts.h"

namespace {

TEST(CutAttemptNotes, ComeBackAsTheyWentAndOthersArePassedOver) {
  const CutAttempt attempt{"/a b/.qf-0000abcd-0123456789abcdef.part", 1700000000};
  CutAttempt back;
  ASSERT_TRUE(ParseCutAttemptNote(CutAttemptNote(attempt), &back));
  EXPECT_EQ(back.temporary, attempt.temporary);
  EXPECT_EQ(back.at, attempt.at);
  for (const char *note : {"", "cut", "cut ", "cut 12", "cut 12 ", "cut  /a", "cut 1x /a",
                           "cut -1 /a", "cut 99999999999999999999 /a", "aside 1 /a", "CUT 1 /a",
                           "cut%", "cut% 1 ", "cut%  /a", "cut% 1 /a%4", "cut% 1 /a%41",
                           "cut% 1 /a%e9", "cut% 1 /a%G0", "cut% 1 /caf\xe9", "cut% 1 /a\tb",
                           "seen% 1 /a", "seen% 1 x /a", "seen% 1 -1 /a", "seen% 1 2 ",
                           "seen 1 2 /a", "kept%  /a", "kept% x /a", "kept% 1 /a",
                           "kept% 1 2 /a%G0"})
    EXPECT_FALSE(ParseCutAttemptNote(note, &back)) << note;

  // The host's array: texts of other forms, other values and broken JSON
  // are passed over.
  const std::vector<CutAttempt> read =
      ReadCutAttempts("[\"cut 0 /x/.qf-1.part\", \"other\", 5, null, {\"a\":1}, \"cut 7 /y\"]");
  ASSERT_EQ(read.size(), 2u);
  EXPECT_EQ(read[0].temporary, "/x/.qf-1.part");
  EXPECT_EQ(read[0].at, 0);
  EXPECT_EQ(read[1].temporary, "/y");
  EXPECT_EQ(read[1].at, 7);
  for (const char *value : {"", "[", "{\"cut 1 /a\":1}", "\"cut 1 /a\"", "nonsense"})
    EXPECT_TRUE(ReadCutAttempts(value).empty()) << value;
  EXPECT_TRUE(ReadCutAttempts(nullptr).empty());
}

// The host keeps notes as Unicode text and hands them back in JSON: a
// temporary's path in any bytes (a folder named in a code page, "%",
// control bytes, UTF-8) comes back byte for byte from a note of ASCII.
TEST(CutAttemptNotes, KeepTheServersBytesWhateverTheyAre) {
  const std::string paths[] = {
      "/caf\xe9/.qf-88cbb20e-f6cd88e5c628163c.part",  // Latin-1: E9 then "/."
      "/caf\xe9",
      "/\xe9\xe9\xe9/x",
      "/a%b/%41%/.qf-1.part",
      "/line\nbreak\r/tab\t/\x7f/.qf-1.part",
      "/caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x99\x82/.qf-1.part",  // UTF-8
      "/\xc3/\xed\xa0\x80/\xf8\x88\x80\x80\x80/.qf-1.part",  // broken UTF-8
      "/a b  c /.qf-1.part",
      std::string("/nul\0byte/.qf-1.part", 20),
  };
  for (const std::string &path : paths) {
    const std::string note = CutAttemptNote({path, 1700000000});
    for (const char c : note)
      EXPECT_TRUE(c >= 0x20 && c < 0x7f) << "not ASCII: " << note;
    CutAttempt back;
    ASSERT_TRUE(ParseCutAttemptNote(note, &back)) << note;
    EXPECT_EQ(back.temporary, path) << note;
    EXPECT_EQ(back.at, 1700000000);
    // With a size, and kept: the same bytes.
    for (const CutAttempt &more : {CutAttempt{path, 5, 0}, CutAttempt{path, 5, 10800000},
                                   CutAttempt{path, 5, 0, true}, CutAttempt{path, 5, 7, true}}) {
      ASSERT_TRUE(ParseCutAttemptNote(CutAttemptNote(more), &back)) << CutAttemptNote(more);
      EXPECT_EQ(back.temporary, path);
      EXPECT_EQ(back.size, more.size);
      EXPECT_EQ(back.kept, more.kept);
    }
    // As the host hands it back.
    const std::vector<CutAttempt> read = ReadCutAttempts(("[\"" + note + "\"]").c_str());
    ASSERT_EQ(read.size(), 1u) << note;
    EXPECT_EQ(read[0].temporary, path) << note;
  }
  // A note of the older form keeps its bytes as they stand.
  CutAttempt older;
  ASSERT_TRUE(ParseCutAttemptNote("cut 5 /a%41/.qf-1.part", &older));
  EXPECT_EQ(older.temporary, "/a%41/.qf-1.part");
  EXPECT_EQ(older.at, 5);
}

// A kept temporary in a folder that refuses renames says so in its note, and
// a file written straight to its name has a note of its own form, which
// ReadCutAttempts passes over as ReadDirectWrites passes over the others.
TEST(CutAttemptNotes, KeptInAFolderRefusingRenamesAndDirectWritesComeBack) {
  CutAttempt kept{"/in/.qf-0000abcd-0123456789abcdef.part", 1700000000, 42, true, true};
  EXPECT_EQ(CutAttemptNote(kept).rfind("kept-no-rename% 1700000000 42 /in/", 0), 0u);
  CutAttempt back;
  ASSERT_TRUE(ParseCutAttemptNote(CutAttemptNote(kept), &back));
  EXPECT_TRUE(back.kept && back.noRenames);
  EXPECT_EQ(back.size, 42);
  kept.noRenames = false;
  ASSERT_TRUE(ParseCutAttemptNote(CutAttemptNote(kept), &back));
  EXPECT_TRUE(back.kept);
  EXPECT_FALSE(back.noRenames);

  const DirectWrite write{"/in/caf\xe9 big.bin", 1700000001, 31457280};
  const std::string note = DirectWriteNote(write);
  EXPECT_EQ(note, "direct% 1700000001 31457280 /in/caf%E9 big.bin");
  DirectWrite read;
  ASSERT_TRUE(ParseDirectWriteNote(note, &read));
  EXPECT_EQ(read.target, write.target);
  EXPECT_EQ(read.at, write.at);
  EXPECT_EQ(read.size, write.size);
  for (const char *other : {"direct% 1 /a", "direct% x 1 /a", "direct% 1 2 ", "direct 1 2 /a",
                            "direct% 1 2 /a%G0", "kept% 1 2 /a"})
    EXPECT_FALSE(ParseDirectWriteNote(other, &read)) << other;
  EXPECT_FALSE(ParseCutAttemptNote(note, &back));
  const std::string both = "[\"" + note + "\", \"" + CutAttemptNote(kept) + "\"]";
  ASSERT_EQ(ReadDirectWrites(both.c_str()).size(), 1u);
  ASSERT_EQ(ReadCutAttempts(both.c_str()).size(), 1u);
}

// Notes of one temporary handed back together (the host keeps a set): the
// kept one's size is the one it was found with, whichever comes first.
TEST(CutAttemptNotes, AKeptNoteKeepsItsSizeBesideACutNoteOfTheSameTime) {
  const std::string temporary = "/in/.qf-0000abcd-0123456789abcdef.part";
  for (const bool keptFirst : {false, true}) {
    CutAttempts attempts;
    const std::string cut = CutAttemptNote({temporary, 1700000000});
    const std::string kept = CutAttemptNote({temporary, 1700000000, 326629, true});
    const std::string notes =
        keptFirst ? "[\"" + kept + "\", \"" + cut + "\"]" : "[\"" + cut + "\", \"" + kept + "\"]";
    attempts.Take(notes.c_str(), [](const std::string &) { return true; });
    const std::vector<CutAttempt> all = attempts.Kept([](const std::string &) { return true; });
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].size, 326629) << keptFirst;
  }
}

// A server as the looks see it: its clock, and the temporaries it holds
// (name -> time written, kUnknown: no time told; their sizes, unknown when
// not set); `answers` false: it answers no look; `clock` false: its clock
// cannot be read; `refusal` set: it refuses every removal with these
// words. This machine's clock lies `skew` seconds ahead of the server's.
constexpr int64_t kUnknown = -1;
struct Server {
  int64_t now = 1700000000;
  int64_t skew = 0;
  std::map<std::string, int64_t> files;
  std::map<std::string, int64_t> sizes;
  bool answers = true;
  bool clock = true;
  std::string refusal;
  std::map<std::string, int64_t> listing;  // what the listing just made shows: name -> size
  int looks = 0;
  int removals = 0;
  int clockReadings = 0;
  TemporaryLooks Looks() {
    TemporaryLooks looks;
    looks.look = [this](const std::string &name, bool timed, TemporaryLook *seen) {
      ++this->looks;
      const auto file = files.find(name);
      seen->present = file != files.end();
      seen->modified = timed && seen->present && file->second != kUnknown ? file->second : 0;
      seen->size = seen->present && sizes.count(name) ? sizes.at(name) : -1;
      return answers;
    };
    looks.now = [this](int64_t *at) {
      ++clockReadings;
      *at = now;
      return clock;
    };
    looks.remove = [this](const std::string &name, std::string *why) {
      ++removals;
      if (!refusal.empty() && files.count(name)) {
        *why = refusal;
        return false;
      }
      files.erase(name);
      return true;
    };
    looks.listed = [this](const std::string &name, int64_t *size) {
      const auto shown = listing.find(name);
      if (shown == listing.end()) return false;
      *size = shown->second;
      return true;
    };
    looks.here = [this] { return now + skew; };
    return looks;
  }
};

bool Stays(CutAttempt *attempt, const TemporaryLooks &looks, std::string *left = nullptr) {
  std::string refusal;
  return CutAttemptStays(attempt, looks, "Test", &refusal, left);
}

// Times by the server's clock are set against it, the attempt's own time
// against this machine's, which can always be read: an attempt whose
// temporary is gone ends also where the server's clock cannot be read, and
// so does one whose temporary is there with no time to judge it by. Where
// a file may stay under the name, nothing having refused its removal, the
// judgement says why it is left for a later run (the run's row).
TEST(CutAttemptJudgement, StaysUntilNothingIsThereAndTheAttemptLiesTheStaleLimitBack) {
  unsetenv("QF_STALE_TEMPORARY_SECONDS");
  const std::string name = "/f/.qf-1.part";
  // Why a file of it is left: none (nothing there, or removed), young by
  // the server's clock, its age unknown to that clock, the look unanswered.
  enum Left { kNone, kYoung, kUnclocked, kUnanswered };
  struct Case {
    const char *what;
    int64_t at;                   // the attempt's time (this machine's clock)
    int64_t written;              // the temporary's time (the server's), 0: none there
    bool answers, clock;
    bool stays;
    int64_t atAfter;              // the attempt's time afterwards
    int removals;
    Left left;
    int64_t skew = 0;             // this machine's clock ahead of the server's
  };
  const int64_t now = 1700000000;
  const Case cases[] = {
      {"young temporary", now - 5, now - 2, true, true, true, now - 2, 0, kYoung},
      {"temporary just under the limit", now - 500, now - 179, true, true, true, now - 179, 0,
       kYoung},
      {"stale temporary, attempt as old", now - 190, now - 180, true, true, false, now - 180, 1,
       kNone},
      {"stale temporary written back later than a young attempt time", now - 10, now - 600,
       true, true, true, now - 10, 1, kNone},
      {"nothing there, young attempt", now - 100, 0, true, true, true, now - 100, 0, kNone},
      {"nothing there, attempt at the limit", now - 180, 0, true, true, false, now - 180, 0,
       kNone},
      {"nothing there, attempt time unknown: now serves", 0, 0, true, true, true, now, 0, kNone},
      {"no answer to the look", now - 999, now - 999, false, true, true, now - 999, 0,
       kUnanswered},
      {"nothing there, no server clock: this machine's serves", now - 999, 0, true, false, false,
       now - 999, 0, kNone},
      {"nothing there, young attempt, no server clock", now - 100, 0, true, false, true,
       now - 100, 0, kNone},
      {"no server clock, temporary of an attempt at the limit", now - 180, now - 999, true,
       false, false, now - 180, 1, kNone},
      {"no server clock, temporary of a young attempt", now - 10, now - 999, true, false, true,
       now - 10, 0, kUnclocked},
      {"temporary without a time, attempt at the limit", now - 180, kUnknown, true, true, false,
       now - 180, 1, kNone},
      {"temporary without a time, attempt first seen here", 0, kUnknown, true, true, true, now, 0,
       kUnclocked},
      {"nothing there, attempt ahead of this machine's clock", 9999999999, 0, true, true, true,
       now, 0, kNone},
      {"nothing there, attempt a minute ahead", now + 60, 0, true, false, true, now, 0, kNone},
      {"stale temporary of an attempt ahead: removed, the attempt waits", 9999999999, now - 999,
       true, true, true, now, 1, kNone},
      {"this machine an hour ahead, young temporary", now + 3600 - 10, now - 2, true, true, true,
       now + 3600 - 2, 0, kYoung, 3600},
      {"this machine an hour behind, young temporary", now - 3600 - 10, now - 2, true, true,
       true, now - 3600 - 2, 0, kYoung, -3600},
      {"this machine an hour ahead, stale temporary", now + 3600 - 10, now - 200, true, true,
       true, now + 3600 - 10, 1, kNone, 3600},
  };
  for (const Case &c : cases) {
    Server server;
    server.now = now;
    server.skew = c.skew;
    if (c.written) server.files[name] = c.written;
    server.answers = c.answers;
    server.clock = c.clock;
    CutAttempt attempt{name, c.at};
    std::string left = "not told";
    EXPECT_EQ(Stays(&attempt, server.Looks(), &left), c.stays) << c.what;
    EXPECT_EQ(attempt.at, c.atAfter) << c.what;
    EXPECT_EQ(server.removals, c.removals) << c.what;
    const std::string why = c.left == kYoung       ? YoungTemporaryReason(now - c.written)
                            : c.left == kUnclocked  ? UnclockedTemporaryReason()
                            : c.left == kUnanswered ? UnansweredTemporaryReason()
                                                    : std::string();
    EXPECT_EQ(left, why) << c.what;
  }
}

// The server's clock is asked for only to judge a temporary that is there
// with its time: where nothing is there, and where the server tells no
// time, nothing is written to read it.
TEST(CutAttemptJudgement, AsksTheServersClockOnlyForATemporaryWithItsTime) {
  const std::string name = "/f/.qf-1.part";
  const struct {
    const char *what;
    int64_t written;
    int readings;
  } cases[] = {{"nothing there", 0, 0}, {"no time told", kUnknown, 0}, {"a time told", 1, 1}};
  for (const auto &c : cases) {
    Server server;
    if (c.written) server.files[name] = c.written == kUnknown ? kUnknown : server.now - 5;
    server.clock = false;
    CutAttempt attempt{name, server.now - 5};
    Stays(&attempt, server.Looks());
    EXPECT_EQ(server.clockReadings, c.readings) << c.what;
  }
}

TEST(CutAttempts, AListingJudgesOnlyItsFolderReportsWhatStaysAndForgetsWhatSettled) {
  setenv("QF_STALE_TEMPORARY_SECONDS", "60", 1);
  Server server;
  CutAttempts attempts;
  attempts.Add({"/a/.qf-young.part", server.now - 10});
  attempts.Take("[\"cut 1 /a/.qf-settled.part\", \"cut 1 /b/.qf-other.part\"]",
                [](const std::string &) { return true; });
  attempts.Add({"/a/.qf-young.part", server.now - 20});  // an earlier time does not win
  const auto inA = [](const std::string &t) { return t.rfind("/a/", 0) == 0; };
  std::vector<std::string> reported;
  const auto noteOf = [&](const CutAttempt &a, const std::string &, const std::string &) {
    reported.push_back(CutAttemptNote(a));
  };
  attempts.Check(inA, server.Looks(), "Test", noteOf);
  EXPECT_EQ(reported,
            std::vector<std::string>{CutAttemptNote({"/a/.qf-young.part", server.now - 10})});
  reported.clear();
  attempts.Check(inA, server.Looks(), "Test", noteOf);
  EXPECT_EQ(reported.size(), 1u) << "the settled attempt is forgotten";
  server.now += 60;
  reported.clear();
  attempts.Check(inA, server.Looks(), "Test", noteOf);
  EXPECT_TRUE(reported.empty());
  attempts.Check([](const std::string &t) { return t.rfind("/b/", 0) == 0; }, server.Looks(),
                 "Test", [&](const CutAttempt &a, const std::string &, const std::string &) {
                   reported.push_back(a.temporary);
                 });
  EXPECT_TRUE(reported.empty()) << "the other folder's, long settled";
  unsetenv("QF_STALE_TEMPORARY_SECONDS");
}

// A handed-back note is only the history's word: one naming anything but
// a temporary of the plug-in's own is never looked at, so never removed.
TEST(CutAttempts, AHandedBackNoteNamingNoTemporaryOfOursIsPassedOver) {
  Server server;
  server.files = {{"/a/report.doc", server.now - 3600}, {"/a/.qf-ours.part", server.now - 3600}};
  CutAttempts attempts;
  attempts.Take("[\"cut 1 /a/report.doc\", \"cut 1 /a/.qf-ours.part\", \"cut 1 /a/\"]",
                [](const std::string &name) { return name.rfind(".qf-", 0) == 0; });
  std::vector<std::string> reported;
  attempts.Check([](const std::string &) { return true; }, server.Looks(), "Test",
                 [&](const CutAttempt &a, const std::string &, const std::string &) {
                   reported.push_back(a.temporary);
                 });
  EXPECT_TRUE(reported.empty());
  EXPECT_EQ(server.removals, 1);
  EXPECT_EQ(server.files, (std::map<std::string, int64_t>{{"/a/report.doc", server.now - 3600}}));
}

// A temporary whose age the server cannot tell goes by this machine's
// clock from when it was first seen at its size: one that grows in the
// meantime (another client's live upload) starts its time again, and the
// server's clock is never asked for it.
TEST(CutAttemptJudgement, ATemporaryOfUnknownAgeGoesOnceItHeldItsSizeForTheStaleLimit) {
  unsetenv("QF_STALE_TEMPORARY_SECONDS");
  const std::string name = "/f/.qf-1.part";
  const int64_t now = 1700000000;
  const struct {
    const char *what;
    int64_t at, size, seenSize;
    bool stays;
    int64_t atAfter, sizeAfter;
    int removals;
  } cases[] = {
      {"first seen", 0, 10, 10, true, now, 10, 0},
      {"held its size for the limit", now - 180, 10, 10, false, now - 180, 10, 1},
      {"held its size, not for the limit yet", now - 179, 10, 10, true, now - 179, 10, 0},
      {"grew since", now - 999, 10, 11, true, now, 11, 0},
      {"shrank since", now - 999, 10, 0, true, now, 0, 0},
      {"a cut attempt's, the server telling no time: its size taken", now - 999, -1, 7, false,
       now - 999, 7, 1},
  };
  for (const auto &c : cases) {
    Server server;
    server.now = now;
    server.files[name] = now - 1;  // a time the server tells, never asked for
    server.sizes[name] = c.seenSize;
    if (c.size < 0) server.files[name] = kUnknown;
    CutAttempt attempt{name, c.at, c.size};
    if (c.size >= 0) server.listing[name] = c.seenSize;  // the listing tells all that is asked
    EXPECT_EQ(Stays(&attempt, server.Looks()), c.stays) << c.what;
    EXPECT_EQ(server.looks, c.size >= 0 ? 0 : 1) << c.what;
    EXPECT_EQ(attempt.at, c.atAfter) << c.what;
    EXPECT_EQ(attempt.size, c.sizeAfter) << c.what;
    EXPECT_EQ(server.removals, c.removals) << c.what;
    EXPECT_EQ(server.clockReadings, 0) << c.what;
  }
}

// A stale temporary whose removal the server refuses stays, kept, with the
// server's words; from then on only its removal is tried, once an object,
// and it goes at the first try the server takes.
TEST(CutAttempts, ARefusedRemovalIsKeptToldAndOnlyTriedAgainOnceARun) {
  unsetenv("QF_STALE_TEMPORARY_SECONDS");
  const std::string name = "/a/.qf-1.part";
  Server server;
  server.files[name] = server.now - 999;
  server.refusal = "550 Permission denied";
  CutAttempt attempt{name, server.now - 999};
  std::string refusal;
  EXPECT_TRUE(CutAttemptStays(&attempt, server.Looks(), "Test", &refusal));
  EXPECT_TRUE(attempt.kept);
  EXPECT_EQ(refusal, "550 Permission denied");
  CutAttempt back;
  ASSERT_TRUE(ParseCutAttemptNote(CutAttemptNote(attempt), &back));
  EXPECT_TRUE(back.kept);

  // The next run, handed the note back: one removal, no look, no clock.
  const auto all = [](const std::string &) { return true; };
  const auto ours = [](const std::string &) { return true; };
  for (int run = 0; run < 2; ++run) {
    server.looks = server.removals = server.clockReadings = 0;
    CutAttempts attempts;
    attempts.Take(("[\"" + CutAttemptNote(back) + "\"]").c_str(), ours);
    std::vector<std::pair<std::string, std::string>> reported;
    for (int listing = 0; listing < 2; ++listing)
      attempts.Check(all, server.Looks(), "Test",
                     [&](const CutAttempt &a, const std::string &why, const std::string &) {
                       reported.emplace_back(CutAttemptNote(a), why);
                     });
    EXPECT_EQ(server.looks, 0);
    EXPECT_EQ(server.clockReadings, 0);
    EXPECT_EQ(server.removals, 1) << "tried once an object";
    if (run == 0) {
      ASSERT_EQ(reported.size(), 2u);
      EXPECT_EQ(reported[0].second, "550 Permission denied");
      EXPECT_EQ(reported[1].second, "") << "told once";
      EXPECT_TRUE(ParseCutAttemptNote(reported[1].first, &back) && back.kept);
      server.refusal.clear();  // the folder is writable again
    } else {
      EXPECT_TRUE(reported.empty());
      EXPECT_TRUE(server.files.empty());
    }
  }

  // The listing shows it, at the size it was kept with or at another one
  // (an upload of ours wrote its body under it since): only its removal is
  // tried, and it stays kept, with the size shown.
  for (const int64_t listedSize : {int64_t{7}, int64_t{8}}) {
    Server listedServer;
    listedServer.files[name] = 1;
    listedServer.listing[name] = listedSize;
    listedServer.refusal = "550 Permission denied";
    CutAttempt kept{name, listedServer.now - 999, 7, true};
    std::string why;
    EXPECT_TRUE(CutAttemptStays(&kept, listedServer.Looks(), "Test", &why));
    EXPECT_EQ(listedServer.looks, 0);
    EXPECT_EQ(listedServer.removals, 1);
    EXPECT_EQ(why, "550 Permission denied");
    EXPECT_TRUE(kept.kept);
    EXPECT_EQ(kept.size, listedSize);
  }

  // One a listing found stale and could not remove: not tried again there.
  server.files[name] = 1;
  server.refusal = "403 Forbidden";
  server.removals = 0;
  CutAttempts attempts;
  attempts.AddRefused(name, 0);
  attempts.Check(all, server.Looks(), "Test",
                 [](const CutAttempt &, const std::string &, const std::string &) {});
  EXPECT_EQ(server.removals, 0);
  EXPECT_TRUE(attempts.Holds(name));
}

// Uploads of ours write their bodies under a kept temporary one after the
// other, several within one second; each write's note is kept by the host,
// which hands them back in no set order. Whichever size the notes and the
// listing give, the temporary stays kept: every listing tries its removal
// and says the refusal, and its note stays of the kept form.
TEST(CutAttempts, AKeptTemporaryWrittenUnderAgainStaysKeptWhateverSizeItsNotesGive) {
  unsetenv("QF_STALE_TEMPORARY_SECONDS");
  const std::string name = "/a/.qf-0000abcd-0123456789abcdef.part";
  const auto all = [](const std::string &) { return true; };

  // This object's own writes under it, within one second: the latest size.
  CutAttempts own;
  own.AddRefused(name, 8388608);
  const CutAttempt last = own.AddRefused(name, 5);
  EXPECT_EQ(last.size, 5);
  ASSERT_EQ(own.Kept(all).size(), 1u);
  EXPECT_EQ(own.Kept(all)[0].size, 5);

  const std::string big = CutAttemptNote({name, 1700000000, 8388608, true});
  const std::string small = CutAttemptNote({name, 1700000000, 5, true});
  const std::string seen = CutAttemptNote({name, 1700000001, 5});
  const std::string cut = CutAttemptNote({name, 1700000002});
  const struct {
    const char *what;
    std::vector<std::string> notes;
  } handedBack[] = {
      {"the big write's note first", {big, small}},
      {"the small write's note first", {small, big}},
      {"a later note of a weaker form beside it", {seen, big, cut}},
  };
  for (const auto &c : handedBack) {
    for (const int64_t listedSize : {int64_t{8388608}, int64_t{5}, int64_t{23}}) {
      const std::string what = std::string(c.what) + ", listed at " + std::to_string(listedSize);
      Server server;
      server.files[name] = server.now - 999;
      server.listing[name] = listedSize;
      server.refusal = "403 Forbidden";
      std::string notes = "[";
      for (const std::string &note : c.notes)
        notes += (notes.size() > 1 ? ", \"" : "\"") + note + "\"";
      CutAttempts attempts;
      attempts.Take((notes + "]").c_str(), [](const std::string &) { return true; });
      std::vector<std::pair<CutAttempt, std::string>> reported;
      attempts.Check(all, server.Looks(), "Test",
                     [&](const CutAttempt &a, const std::string &why, const std::string &) {
                       reported.emplace_back(a, why);
                     });
      EXPECT_EQ(server.removals, 1) << what;
      ASSERT_EQ(reported.size(), 1u) << what;
      EXPECT_EQ(reported[0].second, "403 Forbidden") << what;
      CutAttempt back;
      ASSERT_TRUE(ParseCutAttemptNote(CutAttemptNote(reported[0].first), &back)) << what;
      EXPECT_TRUE(back.kept) << what << ": " << CutAttemptNote(reported[0].first);
      EXPECT_EQ(back.size, listedSize) << what;
      EXPECT_EQ(attempts.Refused(all), std::vector<std::string>{name})
          << what << ": no longer lent to uploads";
    }
  }
}

TEST(StaleLimit, ReadFromItsVariableWithinItsRange) {
  const struct {
    const char *value;
    int64_t seconds;
  } cases[] = {{nullptr, 180}, {"", 180}, {"0", 0}, {"60", 60}, {"180", 180},
               {"181", 180}, {"-1", 180}, {"12s", 180}, {"x", 180}};
  for (const auto &c : cases) {
    if (c.value)
      setenv("QF_STALE_TEMPORARY_SECONDS", c.value, 1);
    else
      unsetenv("QF_STALE_TEMPORARY_SECONDS");
    EXPECT_EQ(StaleTemporarySeconds(), c.seconds) << (c.value ? c.value : "unset");
  }
  unsetenv("QF_STALE_TEMPORARY_SECONDS");
}

}  // namespace
