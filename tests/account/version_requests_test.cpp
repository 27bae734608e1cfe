/*
 * Tests KvCore's two version requests against the fixture's fake account server. GetVersionInfo
 * asks for the record of the running version once and keeps it. A refused request gives the
 * running version without reporting anything, while a missing or mistyped member and a dropped
 * transfer each throw a distinct code. CheckLatestVersion offers only a version newer than
 * 1.1.146, asks for betas when either the record or its argument says so, and reports a refused
 * request instead of throwing.
 */
#include <QCoreApplication>

#include "tests/account/account_fixture.h"

namespace {

using Call = FakeAccountServer::Call;
using Failure = FakeAccountServer::Failure;

// The record of the running version 1.1.146, not a beta and not forced; the fixture's constructor
// makes it the server's answer in every test.
const char kRunning[] =
    "{\"version\":\"1.1.146\",\"release_note_url\":\"r\",\"download_url\":\"d\","
    "\"is_beta\":false,\"force_update\":false}";

class VersionRequestsTest : public AccountFixture {
 protected:
  VersionRequestsTest() { server.SetVersionAnswer(kRunning); }
};

// Both calls are answered from one request, which proves that the record is kept after the first
// call.
TEST_F(VersionRequestsTest, RecordIsAskedOnceWithTheSystemInQuery) {
  VersionInfo first = core.GetVersionInfo();
  EXPECT_EQ(first.version.toStdString(), "1.1.146");
  EXPECT_EQ(first.download_url.toStdString(), "d");
  VersionInfo second = core.GetVersionInfo();
  EXPECT_EQ(second.release_note_url.toStdString(), "r");
  std::vector<FakeRequest> requests = server.Requests(Call::Version);
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].path, "/api/v1/version/Quillfern/1.1.146/");
  EXPECT_EQ(requests[0].QueryParams().count("os"), 1u);
  EXPECT_EQ(requests[0].QueryParams().count("osver"), 1u);
}

// The user signs in first, so the empty Shown() proves that a refusal is never reported, and not
// only that there was nobody to report to.
TEST_F(VersionRequestsTest, RefusedRecordGivesTheRunningVersionUncachedWithoutReport) {
  SignIn();
  server.Fail(Call::Version, Failure::WithStatus(503));
  VersionInfo record = core.GetVersionInfo();
  EXPECT_EQ(record.version.toStdString(), "1.1.146");
  EXPECT_FALSE(record.force_update);
  EXPECT_TRUE(Shown().isEmpty());
  core.GetVersionInfo();
  EXPECT_EQ(server.Requests(Call::Version).size(), 2u) << "asked again after a refusal";
}

// The first answer lacks force_update and gives ACCESS_VIOLATION, a dropped transfer gives
// SOCK_NETWORK_ERROR, and a version given as an array gives JSON_PARSE_FAILED, so the three
// failures can be told apart.
TEST_F(VersionRequestsTest, MissingMemberOrFailedTransferThrow) {
  server.SetVersionAnswer("{\"version\":\"1\",\"release_note_url\":\"r\",\"download_url\":\"d\","
                          "\"is_beta\":false}");
  EXPECT_EQ(ThrownCode([&] { core.GetVersionInfo(); }), ACCESS_VIOLATION);
  server.SetVersionAnswer(kRunning);
  server.Fail(Call::Version, Failure::Dropped());
  EXPECT_EQ(ThrownCode([&] { core.GetVersionInfo(); }), SOCK_NETWORK_ERROR) << "no answer is no bad answer";
  server.SetVersionAnswer("{\"version\":[1],\"release_note_url\":\"r\",\"download_url\":\"d\","
                          "\"is_beta\":false,\"force_update\":false}");
  EXPECT_EQ(ThrownCode([&] { core.GetVersionInfo(); }), JSON_PARSE_FAILED)
      << "a member of the wrong type is a bad answer";
}

TEST_F(VersionRequestsTest, ALatestVersionWithoutAnAnswerIsANetworkError) {
  server.Fail(Call::LatestVersion, Failure::Dropped());
  EXPECT_EQ(ThrownCode([&] { core.CheckLatestVersion(false); }), SOCK_NETWORK_ERROR);
  server.SetLatestAnswer("not json");
  EXPECT_EQ(ThrownCode([&] { core.CheckLatestVersion(false); }), JSON_PARSE_FAILED);
}

struct LatestCase {
  const char *answer;
  const char *offered;  // "" = no offer
  // Empty means CheckLatestVersion returned a record with an empty version, that is, no offer.
  bool forceUpdate;
};

// Only versions newer than the running 1.1.146 are offered: 1.1.150, 1.2.0 and 2.0.0 are offered,
// while the equal 1.1.146 and the older 1.0.999 are not. force_update is passed on from the
// answer, as the 1.2.0 case shows.
TEST_F(VersionRequestsTest, LatestVersionOffersOnlyNewerVersions) {
  const LatestCase cases[] = {
      {"{\"version\":\"1.1.150\",\"build\":150,\"download_url\":\"d\",\"release_note_url\":\"r\"}",
       "1.1.150", false},
      {"{\"version\":\"1.2.0\",\"build\":1,\"download_url\":\"d\",\"release_note_url\":\"r\","
       "\"force_update\":true,\"is_beta\":true}",
       "1.2.0", true},
      {"{\"version\":\"2.0.0\",\"build\":1,\"download_url\":\"d\",\"release_note_url\":\"r\"}",
       "2.0.0", false},
      {"{\"version\":\"1.1.146\",\"build\":1,\"download_url\":\"d\",\"release_note_url\":\"r\"}", "",
       false},
      {"{\"version\":\"1.0.999\",\"build\":1,\"download_url\":\"d\",\"release_note_url\":\"r\"}", "",
       false},
      // "/build" is required.
      {"{\"version\":\"9.0.0\",\"download_url\":\"d\",\"release_note_url\":\"r\"}", "", false},
  };
  for (const LatestCase &c : cases) {
    server.SetLatestAnswer(c.answer);
    VersionInfo offer = core.CheckLatestVersion(false);
    EXPECT_EQ(offer.version.toStdString(), c.offered) << c.answer;
    EXPECT_EQ(offer.force_update, c.forceUpdate) << c.answer;
  }
  // Every case sends the same query: the running version, and include_beta false because both the
  // argument and the record's is_beta are false.
  FakeRequest last = server.Requests(Call::LatestVersion).back();
  EXPECT_EQ(last.path, "/api/v1/version/Quillfern/latest/");
  EXPECT_EQ(last.QueryParams()["version"], "1.1.146");
  EXPECT_EQ(last.QueryParams()["include_beta"], "false");
}

TEST_F(VersionRequestsTest, OfferWithoutReleaseNotesThrows) {
  // The answer is newer than 1.1.146 but lacks release_note_url, so it throws ACCESS_VIOLATION
  // instead of giving an offer.
  server.SetLatestAnswer("{\"version\":\"1.2.0\",\"build\":1,\"download_url\":\"d\"}");
  EXPECT_EQ(ThrownCode([&] { core.CheckLatestVersion(false); }), ACCESS_VIOLATION);
}

TEST_F(VersionRequestsTest, BetaBuildsAlwaysAskForBetas) {
  server.SetVersionAnswer(
      "{\"version\":\"1.1.146\",\"release_note_url\":\"r\",\"download_url\":\"d\","
      "\"is_beta\":true,\"force_update\":false}");
  core.CheckLatestVersion(false);
  EXPECT_EQ(server.Requests(Call::LatestVersion).back().QueryParams()["include_beta"], "true");

  // A second KvCore is needed because the first one keeps its beta record. This one has a non-beta
  // record, so only its true argument can turn include_beta on.
  KvCore stable("Quillfern");
  Wire(stable);
  server.SetVersionAnswer(kRunning);
  stable.CheckLatestVersion(true);
  EXPECT_EQ(server.Requests(Call::LatestVersion).back().QueryParams()["include_beta"], "true");
}

TEST_F(VersionRequestsTest, RefusedLatestIsReportedAndGivesNoOffer) {
  SignIn();
  server.Fail(Call::LatestVersion, Failure::WithStatus(500));
  VersionInfo offer;
  // The failed request must not throw: ThrownCode gives SUCCESS, and the offer stays empty.
  EXPECT_EQ(ThrownCode([&] { offer = core.CheckLatestVersion(false); }), SUCCESS);
  EXPECT_TRUE(offer.version.isEmpty());
  ASSERT_EQ(Shown().size(), 1);
  // The report carries the HTTP status, unlike the silent refusal of the version record.
  EXPECT_TRUE(receiver.messages[0].contains("Error code : 500"));
}

}  // namespace
