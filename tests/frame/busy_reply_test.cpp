// Which replies are a busy service's and not its word, the wait a reply
// names, and the attempts of a request that meets them: real requests to
// the fake server, waits recorded instead of slept.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "plugins/frame/busy_reply.h"
#include "plugins/frame/curl_queue.h"
#include "tests/kit/fakehttp/fake_http_server.h"
#include "tests/kit/fakehttp/reply_scripts.h"

namespace {

// Each call reroutes /page to the given reply and performs it on a fresh handle; a short low-speed
// time lets a silent reply fail within a second.
CURLResponse Get(FakeHttpServer &server, const FakeReply &reply, int lowSpeedSeconds = 20) {
  server.Route("GET", "/page", reply);
  CloudCURL request;
  request.SetURL(server.Url("/page").c_str());
  request.SetLowSpeedTime(lowSpeedSeconds);
  return request.Perform();
}

// Busy means 503, 429, or a transfer that failed part-way, was dropped or stalled; 500, 401, 404
// and 200 are the service's own answer.
TEST(BusyReply, BusyStatusesAndCutsAreAskedAgainAndEverythingElseStands) {
  FakeHttpServer server;
  FakeReply cut = FakeReply::Text(200, std::string(5000, 'x'));
  cut.cutAfter = 1000;
  FakeReply dropped = FakeReply::Text(200, "never sent");
  dropped.drop = true;
  FakeReply silent = FakeReply::Text(200, "late");
  // A 4000 ms delay against a one-second low-speed time makes this the stalled case.
  silent.delayMs = 4000;
  const struct Case {
    const char *what;
    FakeReply reply;
    int lowSpeed;
    bool busy;
  } cases[] = {
      {"503", FakeReply::Json(503, "{}"), 20, true},
      {"429", FakeReply::Json(429, "{}"), 20, true},
      {"cut part-way", cut, 20, true},
      {"dropped with no reply", dropped, 20, true},
      {"silent past the low-speed time", silent, 1, true},
      {"200", FakeReply::Json(200, "[]"), 20, false},
      {"500", FakeReply::Json(500, "{}"), 20, false},
      {"401", FakeReply::Json(401, "{}"), 20, false},
      {"404", FakeReply::Json(404, "{}"), 20, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const CURLResponse r = Get(server, c.reply, c.lowSpeed);
    EXPECT_EQ(c.busy, BusyReply(r)) << r.code << " " << r.status;
  }
}

TEST(BusyReply, RetryAfterIsReadAsSecondsOrAsADateByTheServicesOwnClock) {
  FakeHttpServer server;
  // A Date far from this machine's clock (the kit's service times, years
  // ago): the wait is read against it.
  const struct Case {
    const char *what;
    std::vector<std::pair<std::string, std::string>> headers;
    int seconds;
  } cases[] = {
      {"none", {}, -1},
      {"seconds", {{"Retry-After", "7"}}, 7},
      {"seconds among blanks", {{"Retry-After", " 12 "}}, 12},
      {"a date", {{"Date", FakeHttpDate(10)}, {"Retry-After", FakeHttpDate(40)}}, 30},
      {"a date already past", {{"Date", FakeHttpDate(10)}, {"Retry-After", FakeHttpDate(5)}}, 0},
      {"neither", {{"Retry-After", "soon"}}, -1},
      {"negative", {{"Retry-After", "-3"}}, -1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    FakeReply reply = FakeReply::Json(503, "{}");
    for (const auto &h : c.headers) reply.Header(h.first, h.second);
    const CURLResponse r = Get(server, reply);
    EXPECT_EQ(c.seconds, RetryAfterSeconds(r));
  }
}

// With no Retry-After the waits go 1, 2, 4 by attempt; a named wait replaces that attempt's step,
// as in 1, 2, 9. A 3600-second wait or a 500 ends after one request.
TEST(BusyReply, ARequestIsAskedAgainAfterTheWaitsUpToFourAttempts) {
  FakeHttpServer server;
  FakeReply cut = FakeReply::Text(200, std::string(5000, 'x'));
  cut.cutAfter = 100;
  const FakeReply ok = FakeReply::Json(200, "[]");
  const struct Case {
    const char *what;
    std::vector<FakeReply> replies;
    int attempts;          // requests made
    std::vector<int> waits;
    int lastStatus;        // of the reply that stands (0: a cut)
  } cases[] = {
      {"busy once, as named", {FakeReply::Json(503, "{}").Header("Retry-After", "1"), ok}, 2, {1}, 200},
      {"busy, cut, busy, then whole",
       {FakeReply::Json(429, "{}"), cut, FakeReply::Json(503, "{}").Header("Retry-After", "9"), ok}, 4, {1, 2, 9}, 200},
      {"busy every time", std::vector<FakeReply>(6, FakeReply::Json(503, "{}")), 4, {1, 2, 4}, 503},
      {"a wait longer than a run should hold", {FakeReply::Json(503, "{}").Header("Retry-After", "3600"), ok}, 1, {},
       503},
      {"another failure stands", {FakeReply::Json(500, "{}"), ok}, 1, {}, 500},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // Clearing the recorded requests makes RequestCount count only this case; Script serves the
    // replies in order.
    server.ClearRequests();
    server.Script("GET", "/list", c.replies);
    std::vector<int> waits;
    WaitSleeper sleeper("QF_TEST_UNUSED_SCALE");
    // The sleeper records each wait instead of sleeping, so the cases take no real time.
    sleeper.Set([&](int seconds) { waits.push_back(seconds); });
    BusyRetry busy("Test::GetFileList", sleeper);
    CURLResponse r;
    // A fresh handle for every attempt, as a caller would do; Again decides whether to go round
    // once more.
    do {
      CloudCURL request;
      request.SetURL(server.Url("/list").c_str());
      r = request.Perform();
    } while (busy.Again(r, "/list"));
    EXPECT_EQ(static_cast<size_t>(c.attempts), server.RequestCount());
    EXPECT_EQ(c.attempts, busy.Attempts());
    EXPECT_EQ(c.waits, waits);
    EXPECT_EQ(c.lastStatus, r.status);
  }
}

TEST(BusyReply, AStoppedRequestIsNotAskedAgain) {
  FakeHttpServer server;
  server.Route("GET", "/list", FakeReply::Json(503, "{}"));
  WaitSleeper sleeper("QF_TEST_UNUSED_SCALE");
  sleeper.Set([](int) {});
  bool stopped = true;
  // The third argument is a stop check; while it returns true, Again refuses even a 503 it would
  // otherwise ask again.
  BusyRetry busy("Test::GetFileList", sleeper, [&] { return stopped; });
  CloudCURL request;
  request.SetURL(server.Url("/list").c_str());
  const CURLResponse r = request.Perform();
  EXPECT_FALSE(busy.Again(r, "/list"));
}

}  // namespace
