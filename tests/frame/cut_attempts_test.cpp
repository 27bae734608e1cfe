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
                           "cut -1 /a", "cut 99999999999999999999 /a", "aside 1 /a", "CUT 1 /a"})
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

// A server as the looks see it: its clock, and the temporaries it holds
// (name -> time written); `answers` false: it answers no look.
struct Server {
  int64_t now = 1700000000;
  std::map<std::string, int64_t> files;
  bool answers = true;
  bool clock = true;
  int removals = 0;
  TemporaryLooks Looks() {
    TemporaryLooks looks;
    looks.look = [this](const std::string &name, bool *present, int64_t *modified) {
      const auto file = files.find(name);
      *present = file != files.end();
      *modified = *present ? file->second : 0;
      return answers;
    };
    looks.now = [this](int64_t *at) {
      *at = now;
      return clock;
    };
    looks.remove = [this](const std::string &name) {
      ++removals;
      return files.erase(name) > 0;
    };
    return looks;
  }
};

TEST(CutAttemptJudgement, StaysUntilNothingIsThereAndTheAttemptLiesTheStaleLimitBack) {
  unsetenv("QF_STALE_TEMPORARY_SECONDS");
  const std::string name = "/f/.qf-1.part";
  struct Case {
    const char *what;
    int64_t at;                   // the attempt's time
    int64_t written;              // the temporary's time, 0: none there
    bool answers, clock;
    bool stays;
    int64_t atAfter;              // the attempt's time afterwards
    int removals;
  };
  const int64_t now = 1700000000;
  const Case cases[] = {
      {"young temporary", now - 5, now - 2, true, true, true, now - 2, 0},
      {"temporary just under the limit", now - 500, now - 179, true, true, true, now - 179, 0},
      {"stale temporary, attempt as old", now - 190, now - 180, true, true, false, now - 180, 1},
      {"stale temporary written back later than a young attempt time", now - 10, now - 600,
       true, true, true, now - 10, 1},
      {"nothing there, young attempt", now - 100, 0, true, true, true, now - 100, 0},
      {"nothing there, attempt at the limit", now - 180, 0, true, true, false, now - 180, 0},
      {"nothing there, attempt time unknown: now serves", 0, 0, true, true, true, now, 0},
      {"no answer to the look", now - 999, now - 999, false, true, true, now - 999, 0},
      {"no clock", now - 999, 0, true, false, true, now - 999, 0},
      {"no clock, stale temporary", now - 999, now - 999, true, false, true, now - 999, 0},
  };
  for (const Case &c : cases) {
    Server server;
    server.now = now;
    if (c.written) server.files[name] = c.written;
    server.answers = c.answers;
    server.clock = c.clock;
    CutAttempt attempt{name, c.at};
    EXPECT_EQ(CutAttemptStays(&attempt, server.Looks(), "Test"), c.stays) << c.what;
    EXPECT_EQ(attempt.at, c.atAfter) << c.what;
    EXPECT_EQ(server.removals, c.removals) << c.what;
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
  attempts.Check(inA, server.Looks(), "Test",
                 [&](const CutAttempt &a) { reported.push_back(CutAttemptNote(a)); });
  EXPECT_EQ(reported,
            std::vector<std::string>{CutAttemptNote({"/a/.qf-young.part", server.now - 10})});
  reported.clear();
  attempts.Check(inA, server.Looks(), "Test",
                 [&](const CutAttempt &a) { reported.push_back(CutAttemptNote(a)); });
  EXPECT_EQ(reported.size(), 1u) << "the settled attempt is forgotten";
  server.now += 60;
  reported.clear();
  attempts.Check(inA, server.Looks(), "Test",
                 [&](const CutAttempt &a) { reported.push_back(CutAttemptNote(a)); });
  EXPECT_TRUE(reported.empty());
  attempts.Check([](const std::string &t) { return t.rfind("/b/", 0) == 0; }, server.Looks(),
                 "Test", [&](const CutAttempt &a) { reported.push_back(a.temporary); });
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
                 [&](const CutAttempt &a) { reported.push_back(a.temporary); });
  EXPECT_TRUE(reported.empty());
  EXPECT_EQ(server.removals, 1);
  EXPECT_EQ(server.files, (std::map<std::string, int64_t>{{"/a/report.doc", server.now - 3600}}));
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
