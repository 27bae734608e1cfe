/*
 * Runs the account client against a fake HTTP server. Covers which headers each request carries,
 * the method, body and content type of each call, and the item create/read/update/delete cycle.
 * Also covers how each kind of answer becomes a thrown code, an empty result or an error box: HTTP
 * error, refused token, dropped connection, bad JSON and non-numeric id. RuleCases is the shared
 * table of calls that follow the common answer rule. The paged item listing, the CheckUser account
 * query and the header checks have their own tests.
 */
#include <chrono>
#include <functional>

#include "tests/account/account_fixture.h"

namespace {

using Call = FakeAccountServer::Call;
using Failure = FakeAccountServer::Failure;

class RequestsTest : public AccountFixture {};

TEST_F(RequestsTest, HeadersPresentOrAbsentByRule) {
  // Signed out and before the device id is known: no token, no device header.
  EXPECT_FALSE(core.FetchGuid().empty());
  FakeRequest first = server.Requests(Call::Guid).back();
  EXPECT_FALSE(first.HasHeader("Authorization"));
  EXPECT_FALSE(first.HasHeader("Tarvok-Device-ID"));
  EXPECT_EQ(first.Header("Tarvok-Product"), "Quillfern");
  EXPECT_EQ(first.Header("Tarvok-Locale"), "de");
  // The guid request carries no Content-Type, unlike the version look-ups in the next test, which
  // are GETs that do carry one.
  EXPECT_FALSE(first.HasHeader("Content-Type"));

  // The device header can only appear after GetDeviceId has computed the id from the disk serial,
  // so the provider is set and the id read before the signed-in request.
  core.SetDiskSerialProvider([] { return std::string("SERIAL-1"); });
  const std::string deviceId = core.GetDeviceId();
  ASSERT_FALSE(deviceId.empty());
  SignIn();
  // Cleared just before FetchUser, so one request checks the token, the device id and the missing
  // locale together.
  core.SetLocaleProvider([] { return std::string(); });
  EXPECT_TRUE(core.FetchUser());
  FakeRequest second = server.Requests(Call::User).back();
  EXPECT_EQ(second.Header("Authorization"), "Token test-token");
  EXPECT_EQ(second.Header("Tarvok-Device-ID"), deviceId);
  EXPECT_FALSE(second.HasHeader("Tarvok-Locale")) << "an empty language sends no header";
}

TEST_F(RequestsTest, MethodsBodiesAndContentTypes) {
  SignIn();
  // One existing item, so the read, update, status and delete calls address a real id.
  const int64_t id = server.AddItem("g-0", "{}");
  const std::string ids = std::to_string(id);
  JsonObject status;
  status.Set("status", "begin");

  // One row per call: the expected HTTP method, whether a Content-Type header is sent, and whether
  // the body is non-empty.
  struct Case {
    Call call;
    std::function<void()> run;
    const char *method;
    bool contentType;
    bool body;
  };
  // DeleteItem comes last so the earlier calls still find the item, and each call kind appears
  // once so its request list holds exactly one entry.
  const std::vector<Case> cases = {
      {Call::ListItems, [&] { core.GetItems(); }, "GET", false, false},
      {Call::GetItem, [&] { core.GetItem(ids); }, "GET", false, false},
      {Call::CreateItem, [&] { core.CreateItem("g-1", "{\"name\":\"a\"}"); }, "POST", true, true},
      {Call::UpdateItem, [&] { core.UpdateItem(ids, "g-0", "{\"name\":\"b\"}"); }, "PATCH", true, true},
      {Call::UpdateStatus, [&] { core.UpdateStatus(ids, status); }, "POST", true, true},
      {Call::Version, [&] { core.GetVersionInfo(); }, "GET", true, false},
      {Call::LatestVersion, [&] { core.CheckLatestVersion(false); }, "GET", true, false},
      {Call::DeleteItem, [&] { core.DeleteItem(ids); }, "DELETE", false, false},
  };
  for (const Case &c : cases) {
    c.run();
    std::vector<FakeRequest> requests = server.Requests(c.call);
    ASSERT_EQ(requests.size(), 1u) << c.method;
    EXPECT_EQ(requests[0].method, c.method);
    EXPECT_EQ(requests[0].HasHeader("Content-Type"), c.contentType) << c.method;
    if (c.contentType) {
      EXPECT_EQ(requests[0].Header("Content-Type"), "application/json; charset=UTF-8");
    }
    EXPECT_EQ(!requests[0].body.empty(), c.body) << c.method;
  }
  EXPECT_TRUE(Shown().isEmpty());
}

TEST_F(RequestsTest, ItemsAreCreatedChangedReadAndDeleted) {
  SignIn();
  const std::string created = core.CreateItem("guid-a", "{\"name\":\"first\"}");
  // The create answer is JSON whose /id member is the server's numeric id; it is turned into the
  // string form the other item calls take.
  JsonObject answer(created.c_str());
  const std::string id = std::to_string(answer.Get("/id").AsInt64());
  ASSERT_EQ(server.Items().size(), 1u);
  EXPECT_EQ(server.Items()[0].guid, "guid-a");
  EXPECT_EQ(server.Items()[0].settings, "{\"name\":\"first\"}");

  EXPECT_TRUE(core.UpdateItem(id, "guid-a", "{\"name\":\"second\"}"));
  EXPECT_EQ(server.Items()[0].settings, "{\"name\":\"second\"}");
  JsonObject item(core.GetItem(id).c_str());
  EXPECT_EQ(item.Get("/settings").AsString(), "{\"name\":\"second\"}");
  // Item reads go to the product-scoped items path with the numeric id appended.
  EXPECT_EQ(server.Requests(Call::GetItem)[0].path, "/api/v1/Quillfern/items/" + id);

  EXPECT_TRUE(core.DeleteItem(id));
  EXPECT_TRUE(server.Items().empty());
}

TEST_F(RequestsTest, StatusReportCarriesDeviceAndDocument) {
  SignIn();
  core.SetDiskSerialProvider([] { return std::string("SERIAL-2"); });
  const std::string deviceId = core.GetDeviceId();
  const int64_t id = server.AddItem("g", "{}");
  JsonObject finished;
  finished.Set("status", "finished");
  finished.Set("files", static_cast<int64_t>(3));
  // 1 << 40 = 1099511627776 does not fit in 32 bits, so the expected text proves the 64-bit value
  // survives. The keys come out in name order (files, length, status), not in the order they were
  // set.
  finished.Set("length", static_cast<uint64_t>(1) << 40);
  EXPECT_TRUE(core.UpdateStatus(std::to_string(id), finished));
  ASSERT_EQ(server.StatusReports().size(), 1u);
  EXPECT_EQ(server.StatusReports()[0].deviceGuid, deviceId);
  EXPECT_EQ(server.StatusReports()[0].status,
            "{\"files\":3,\"length\":1099511627776,\"status\":\"finished\"}");
}

// Every request that follows the common answer rule.
struct RuleCase {
  const char *name;
  Call call;
  // Runs the call and checks its empty or false result itself; id is an existing item's id.
  std::function<void(KvCore &, const std::string &id)> run;
};

// Each row's call is expected to throw AUTH_FAILED on an error status and to return its empty
// value silently on a dropped connection.
std::vector<RuleCase> RuleCases() {
  return {
      {"GetItems", Call::ListItems, [](KvCore &c, const std::string &) { c.GetItems(); }},
      {"GetItem", Call::GetItem,
       [](KvCore &c, const std::string &id) { EXPECT_EQ(c.GetItem(id), ""); }},
      {"CreateItem", Call::CreateItem,
       [](KvCore &c, const std::string &) { EXPECT_EQ(c.CreateItem("g", "{}"), ""); }},
      {"UpdateItem", Call::UpdateItem,
       [](KvCore &c, const std::string &id) { EXPECT_FALSE(c.UpdateItem(id, "g", "{}")); }},
      {"DeleteItem", Call::DeleteItem,
       [](KvCore &c, const std::string &id) { EXPECT_FALSE(c.DeleteItem(id)); }},
      {"UpdateStatus", Call::UpdateStatus,
       [](KvCore &c, const std::string &id) {
         JsonObject s;
         s.Set("status", "begin");
         EXPECT_FALSE(c.UpdateStatus(id, s));
       }},
      {"FetchGuid", Call::Guid, [](KvCore &c, const std::string &) { EXPECT_EQ(c.FetchGuid(), ""); }},
      {"FetchUser", Call::User, [](KvCore &c, const std::string &) { EXPECT_FALSE(c.FetchUser()); }},
  };
}

TEST_F(RequestsTest, ServerErrorIsShownThenThrownAsAuthFailed) {
  SignIn();
  server.SetErrorHeaders("42", "Bad item");
  const std::string id = std::to_string(server.AddItem("g", "{}"));
  int shown = 0;
  for (const RuleCase &c : RuleCases()) {
    // Each of the 8 calls fails twice, once with 404 and once with a refused token, so the loop
    // expects 16 boxes and 16 matching log lines.
    for (const Failure &failure : {Failure::WithStatus(404), Failure::RefusedToken()}) {
      server.Fail(c.call, failure);
      EXPECT_EQ(ThrownCode([&] { c.run(core, id); }), AUTH_FAILED) << c.name;
      ++shown;
      // Counted as a running total, so each failure must add exactly one box, never two.
      ASSERT_EQ(Shown().size(), shown) << c.name;
      EXPECT_TRUE(receiver.messages.last().contains("Error code : 42<br/>Description : Bad item"))
          << c.name;
    }
  }
  // The log line joins the description and the code as description(code).
  EXPECT_EQ(log.Count("[QUILLFERN ] Tarvok server returns error : Bad item(42)"),
            static_cast<size_t>(shown));
}

TEST_F(RequestsTest, SignedOutServerErrorsThrowWithoutBox) {
  server.Fail(Call::Guid, Failure::WithStatus(500));
  EXPECT_EQ(ThrownCode([&] { core.FetchGuid(); }), AUTH_FAILED);
  EXPECT_TRUE(Shown().isEmpty());
}

TEST_F(RequestsTest, DroppedConnectionGivesTheEmptyResultSilently) {
  SignIn();
  const std::string id = std::to_string(server.AddItem("g", "{}"));
  for (const RuleCase &c : RuleCases()) {
    if (c.call == Call::ListItems) continue;  // the listing has its own rule, below
    server.Fail(c.call, Failure::Dropped());
    // SUCCESS means nothing was thrown; each lambda also checks its own empty result.
    EXPECT_EQ(ThrownCode([&] { c.run(core, id); }), SUCCESS) << c.name;
  }
  EXPECT_TRUE(Shown().isEmpty());
  // The failed DeleteItem must have left the stored item in place.
  EXPECT_EQ(server.Items().size(), 1u);
}

TEST_F(RequestsTest, NoServerAtAllIsLikeADroppedConnection) {
  SignIn();
  {
    // Built and destroyed inside this block, so the base URL points at a port where nothing
    // listens any more.
    FakeAccountServer gone;
    core.SetBaseUrl(gone.BaseUrl().c_str());
  }
  EXPECT_EQ(core.FetchGuid(), "");
  EXPECT_FALSE(core.UpdateItem("1", "g", "{}"));
  EXPECT_EQ(core.CreateItem("g", "{}"), "");
  EXPECT_TRUE(Shown().isEmpty());
}

TEST_F(RequestsTest, BadJsonBodyThrowsParseFailed) {
  SignIn();
  server.Fail(Call::Guid, Failure::BadBody());
  EXPECT_EQ(ThrownCode([&] { core.FetchGuid(); }), JSON_PARSE_FAILED);
  server.Fail(Call::ListItems, Failure::BadBody());
  EXPECT_EQ(ThrownCode([&] { core.GetItems(); }), JSON_PARSE_FAILED);
  server.Fail(Call::User, Failure::BadBody());
  EXPECT_EQ(ThrownCode([&] { core.FetchUser(); }), JSON_PARSE_FAILED);
  EXPECT_TRUE(Shown().isEmpty());
}

TEST_F(RequestsTest, ItemIdsThatAreNoNumbersNeverReachThePath) {
  SignIn();
  // Empty, path-changing, query-adding and negative ids must all be rejected with
  // INVALID_PARAMETER before any request is made.
  for (const char *id : {"", "../../guid", "1/update_status", "1?x=1", "-1"}) {
    EXPECT_EQ(ThrownCode([&] { core.DeleteItem(id); }), INVALID_PARAMETER) << id;
    EXPECT_EQ(ThrownCode([&] { core.UpdateItem(id, "g", "{}"); }), INVALID_PARAMETER) << id;
  }
  EXPECT_EQ(server.Requests().size(), 0u);
}

TEST_F(RequestsTest, FetchUserFillsTheAccountAndSignOutClearsIt) {
  SignIn();
  FakeAccountServer::User user;
  // 5000000000 is above 2147483647, so the check shows the account id is kept as a 64-bit value.
  user.id = 5000000000;
  user.email = "a@b.c";
  server.SetUser(user);
  ASSERT_TRUE(core.FetchUser());
  EXPECT_EQ(core.GetAccount().id, 5000000000);
  EXPECT_EQ(core.GetAccount().email, "a@b.c");
  EXPECT_TRUE(core.GetAccount().is_active);

  server.SetNoUser();
  EXPECT_FALSE(core.FetchUser());
  EXPECT_EQ(core.GetAccount().email, "a@b.c") << "no user leaves the record as it was";

  // Switching to another token keeps the stored account; setting an empty token resets the id,
  // email and active flag.
  core.SetToken("other");
  EXPECT_EQ(core.GetAccount().id, 5000000000);
  core.SetToken("");
  EXPECT_EQ(core.GetAccount().id, 0);
  EXPECT_EQ(core.GetAccount().email, "");
  EXPECT_FALSE(core.GetAccount().is_active);
}

// The sign-in's account query tells a refused token from a server in trouble:
// only the first may make the program forget a sign-in.
TEST_F(RequestsTest, TheAccountQueryTellsARefusedTokenFromAServerInTrouble) {
  using Answer = KvCore::UserAnswer;
  struct Case {
    const char *what;
    std::function<void()> script;
    Answer answer;
    bool reported;  // an error answer, reported to the user when asked
  } cases[] = {
      {"the account", [] {}, Answer::Known, false},
      {"no account for the token", [&] { server.SetNoUser(); }, Answer::Refused, false},
      {"401", [&] { server.Fail(Call::User, Failure::RefusedToken()); }, Answer::Refused, true},
      {"403", [&] { server.Fail(Call::User, Failure::WithStatus(403)); }, Answer::Refused, true},
      {"error code 7003",
       [&] {
         server.SetErrorHeaders("7003", "Invalid token");
         server.Fail(Call::User, Failure::WithStatus(400));
       },
       Answer::Refused, true},
      {"503", [&] { server.Fail(Call::User, Failure::WithStatus(503)); }, Answer::Unavailable, true},
      {"500", [&] { server.Fail(Call::User, Failure::WithStatus(500)); }, Answer::Unavailable, true},
      {"404", [&] { server.Fail(Call::User, Failure::WithStatus(404)); }, Answer::Unavailable, true},
      {"a dropped connection", [&] { server.Fail(Call::User, Failure::Dropped()); },
       Answer::Unavailable, false},
      {"a body that is no JSON", [&] { server.Fail(Call::User, Failure::BadBody()); },
       Answer::Unavailable, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts from a signed-in client, a default user and blank error headers, so one
    // case's script cannot leak into the next.
    SignIn();
    server.SetUser(FakeAccountServer::User());
    server.SetErrorHeaders("", "");
    c.script();
    receiver.messages.clear();
    EXPECT_EQ(core.CheckUser(true), c.answer);
    EXPECT_EQ(Shown().size(), c.reported ? 1 : 0) << "reported as other requests report it";
    // Without a report, and with a token of the caller's own.
    c.script();
    receiver.messages.clear();
    core.SetToken("");
    EXPECT_EQ(core.CheckUser(false, "test-token"), c.answer);
    EXPECT_TRUE(Shown().isEmpty());
  }
  // No server at all: the token may still be good.
  {
    FakeAccountServer gone;
    core.SetBaseUrl(gone.BaseUrl().c_str());
  }
  EXPECT_EQ(core.CheckUser(true, "test-token"), Answer::Unavailable);
}

// A 2xx answer is a refusal only when it is an account list naming nobody;
// any other body is the server's trouble and must not cost the remembered
// sign-in.
TEST_F(RequestsTest, OnlyAnEmptyAccountListRefusesTheTokenAmongSuccessAnswers) {
  using Answer = KvCore::UserAnswer;
  const struct {
    const char *body;
    Answer answer;
  } cases[] = {
      {"{\"results\": []}", Answer::Refused},
      {"{}", Answer::Unavailable},
      {"{\"results\": null}", Answer::Unavailable},
      {"{\"results\": {}}", Answer::Unavailable},
      {"{\"results\": \"none\"}", Answer::Unavailable},
      {"{\"detail\": \"maintenance\"}", Answer::Unavailable},
      {"{\"results\": [42]}", Answer::Unavailable},
      {"{\"results\": [{\"id\": 7}]}", Answer::Unavailable},
      {"[]", Answer::Unavailable},
      {"", Answer::Unavailable},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.body);
    // Each body is routed directly as a 200 JSON answer on the users path, so the client sees
    // exactly that text.
    server.Http().Route("GET", "/api/v1/users/", FakeReply::Json(200, c.body));
    SignIn();
    EXPECT_EQ(core.CheckUser(true), c.answer);
    EXPECT_EQ(core.CheckUser(false, "test-token"), c.answer);
    EXPECT_EQ(core.GetAccount().id, 0) << "no account stored from such an answer";
  }
  EXPECT_TRUE(Shown().isEmpty()) << "a 2xx answer is no server error";
}

// --- the item list in pages ---

std::vector<std::string> Guids(const std::deque<std::string> &items) {
  // Reads the /guid member of each item's JSON text, keeping the list order.
  std::vector<std::string> guids;
  for (const std::string &text : items) guids.push_back(JsonObject(text.c_str()).Get("/guid").AsString());
  return guids;
}

TEST_F(RequestsTest, PagingAppendsEachPageReversed) {
  SignIn();
  for (int i = 1; i <= 6; ++i) server.AddItem("g" + std::to_string(i), "{}");
  server.SetPageSize(3);
  // Six items in pages of three. Each page is appended in reverse, so page one gives g3 g2 g1 and
  // page two gives g6 g5 g4.
  EXPECT_EQ(Guids(core.GetItems()),
            (std::vector<std::string>{"g3", "g2", "g1", "g6", "g5", "g4"}));
  EXPECT_EQ(server.Requests(Call::ListItems).size(), 2u);
  // The second request follows the next link, which here is the page=2 query.
  EXPECT_EQ(server.Requests(Call::ListItems)[1].query, "page=2");

  server.SetPageSize(100);
  EXPECT_EQ(core.GetItems().size(), 6u) << "a null next ends the listing";
}

TEST_F(RequestsTest, NextOnAnotherServerIsRefused) {
  SignIn();
  for (int i = 1; i <= 4; ++i) server.AddItem("g" + std::to_string(i), "{}");
  server.SetPageSize(2);
  const std::string port = std::to_string(server.Port());
  // Each base differs from the real server in one respect: host name, scheme, port, missing port,
  // user info, missing scheme or another scheme. Each must be refused.
  const std::vector<std::string> elsewhere = {
      "http://localhost:" + port,      "https://127.0.0.1:" + port, "http://127.0.0.1:1",
      "http://127.0.0.1",              "http://user@127.0.0.1:" + port,
      "//127.0.0.1:" + port,           "ftp://127.0.0.1:" + port};
  for (const std::string &base : elsewhere) {
    server.SetNextBase(base);
    server.Http().ClearRequests();
    EXPECT_EQ(ThrownCode([&] { core.GetItems(); }), ACCESS_DENIED) << base;
    // Only the first page was requested; the foreign next link was never fetched.
    EXPECT_EQ(server.Requests().size(), 1u) << base;
  }
  EXPECT_TRUE(log.Contains("Refused the next item page"));
  // The refusal log line must not carry the token.
  EXPECT_FALSE(log.Contains("test-token"));

  // Scheme letters that differ only in case still count as the same server.
  server.SetNextBase("HTTP://127.0.0.1:" + port);
  EXPECT_EQ(core.GetItems().size(), 4u) << "the same server in other letters is followed";
}

TEST_F(RequestsTest, AFailedPageIsTriedThreeTimesASecondApart) {
  SignIn();
  for (int i = 1; i <= 4; ++i) server.AddItem("g" + std::to_string(i), "{}");
  server.SetPageSize(2);

  // Two dropped requests are absorbed by retries, so the two pages cost four listing requests in
  // all.
  server.Fail(Call::ListItems, Failure::Dropped(), 2);
  EXPECT_EQ(core.GetItems().size(), 4u);
  EXPECT_EQ(server.Requests(Call::ListItems).size(), 4u);

  server.Http().ClearRequests();
  // -1 keeps every listing request failing. Three tries with a one-second pause between them take
  // about two seconds, checked as 1900 ms to allow for timer slack.
  server.Fail(Call::ListItems, Failure::Dropped(), -1);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(ThrownCode([&] { core.GetItems(); }), SOCK_NETWORK_ERROR);
  const auto elapsed = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(server.Requests(Call::ListItems).size(), 3u);
  EXPECT_GE(elapsed, std::chrono::milliseconds(1900));
  EXPECT_TRUE(Shown().isEmpty());
}

TEST_F(RequestsTest, ASecondPageRefusedThrowsAfterTheReport) {
  SignIn();
  for (int i = 1; i <= 4; ++i) server.AddItem("g" + std::to_string(i), "{}");
  server.SetPageSize(2);
  server.SetErrorHeaders("9", "Gone");
  // With pages of two, the refusal hits the second page request: two listing requests, one box,
  // then AUTH_FAILED.
  server.Fail(Call::ListItems, Failure::WithStatus(410), 1, 1);
  EXPECT_EQ(ThrownCode([&] { core.GetItems(); }), AUTH_FAILED);
  EXPECT_EQ(server.Requests(Call::ListItems).size(), 2u);
  ASSERT_EQ(Shown().size(), 1);
  EXPECT_TRUE(receiver.messages[0].contains("Error code : 9<br/>Description : Gone"));
}

}  // namespace

namespace {

TEST_F(RequestsTest, HeadersTheServerInsistsOnAreChecked) {
  SignIn();
  server.RequireDeviceId(true);
  // With the device id required, a request sent before GetDeviceId is refused like any server
  // error.
  EXPECT_EQ(ThrownCode([&] { core.FetchUser(); }), AUTH_FAILED) << "no device id yet";
  core.SetDiskSerialProvider([] { return std::string("WD-5"); });
  core.GetDeviceId();
  EXPECT_TRUE(core.FetchUser());

  server.RequireLocale(true);
  // An empty locale sends no header, so the server that requires one refuses it; a non-empty
  // locale then passes.
  core.SetLocaleProvider([] { return std::string(); });
  EXPECT_EQ(ThrownCode([&] { core.FetchUser(); }), AUTH_FAILED);
  core.SetLocaleProvider([] { return std::string("fr"); });
  EXPECT_TRUE(core.FetchUser());

  // A client made for another product name sends a different product header, which the server
  // refuses on both the item path and the user path.
  KvCore otherProduct("Elsewhere");
  Wire(otherProduct);
  otherProduct.SetToken("test-token");
  EXPECT_EQ(ThrownCode([&] { otherProduct.GetItems(); }), AUTH_FAILED);
  EXPECT_EQ(ThrownCode([&] { otherProduct.FetchUser(); }), AUTH_FAILED) << "product header checked";
}

TEST(KvCoreMembers, BaseUrlAndInfoRows) {
  KvCore core("Quillfern");
  // The default base uses https; SetBaseUrl drops a trailing slash.
  EXPECT_EQ(core.GetBaseUrl().rfind("https://", 0), 0u);
  core.SetBaseUrl("http://127.0.0.1:8000/");
  EXPECT_EQ(core.GetBaseUrl(), "http://127.0.0.1:8000");

  // Rows come out sorted by name and non-string values become text, so 3 becomes "3"; a slash in a
  // name is kept as it is.
  core.SetInfoRows(JsonObject("{\"b\":\"two\",\"a\":\"one\",\"c/d\":3}"));
  std::deque<InfoRow> rows = core.GetInfoRows();
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].name, "a");
  EXPECT_EQ(rows[0].value, "one");
  EXPECT_EQ(rows[1].name, "b");
  EXPECT_EQ(rows[2].name, "c/d");
  EXPECT_EQ(rows[2].value, "3");
}

}  // namespace
