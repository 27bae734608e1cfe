// Sign-in of both editions: the exports' texts, discovery, the service token
// for the discovered resource, re-authorisation that never nests and is shared
// by concurrent refusals, the account jobs, and the sign-ins through the
// authorisation library's headless browser.
#include <cstdlib>
#include <thread>

#include <json/json.h>

#include "common/aerror.h"
#include "oauth2/oauth2_impl.h"
#include "tests/kit/headlesssignin/headless_signin.h"
#include "plugins/frame/curl_auth.h"
#include "tests/kit/conformance/plugin_library.h"
#include "tests/plugins_skerrow/skerrow_object.h"

namespace {

using SkerrowConnect = SkerrowObject;

std::string ResourceOf(const std::string &request) {
  Json::Value root;
  Json::Reader reader;
  if (!reader.parse(request, root) || !root.isObject()) return "<not json>";
  if (!root["args"].isObject() || !root["args"].isMember("resource")) return "<none>";
  return root["args"]["resource"].asString();
}

TEST(SkerrowExports, BothDeliverablesAnswerTheirOwnTexts) {
  struct Row {
    std::string library, ids, authFields, protocolName;
  };
  // Each row pairs a library with the protocol ids it must announce, its auth-field text (ending
  // in a newline), and the name its protocol object reports.
  const Row rows[] = {
      {SkerrowLibrary(), "skydrive;skerrow",
       "{\"params\":{\"height\":\"600\",\"title\":\"Skerrow Login\",\"width\":\"500\"},"
       "\"protocol\":\"skydrive;skerrow\"}\n",
       "skydrive;skerrow"},
      {SkerrowBizLibrary(), "skerrow4b",
       "{\"params\":{\"height\":\"600\",\"title\":\"Skerrow for Business Login\",\"width\":\"500\"},"
       "\"protocol\":\"skerrow4b\"}\n",
       "skerrow4b"},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.library);
    PluginExports e;
    std::string error;
    ASSERT_TRUE(LoadPlugin(row.library, &e, &error)) << error;
    char *out = nullptr;
    // The ids come back both as the result and through out; the test expects the same text in both
    // and frees it once, through the library's FreeP.
    char *ids = e.GetSupportProtocol(&out);
    EXPECT_EQ(row.ids, ids);
    EXPECT_EQ(ids, out);
    e.FreeP(ids);
    EXPECT_STREQ("1.0.0", e.GetProtocolVersion());
    EXPECT_EQ(2, e.GetAuthType());
    char buf[65536];
    unsigned len = sizeof buf;
    // len goes in as the buffer's size and comes back as the text's length without the NUL, so it
    // must equal the row's text length.
    ASSERT_EQ(0, e.GetAuthFields(buf, &len));
    EXPECT_EQ(row.authFields, std::string(buf));
    EXPECT_EQ(row.authFields.size(), len);
    len = row.authFields.size();  // no room for the NUL
    EXPECT_EQ(INSUFFICIENT_BUFFER, e.GetAuthFields(buf, &len));
    len = sizeof buf;
    EXPECT_EQ(NOT_SUPPORTED, e.GetOptFields(buf, &len));
    EXPECT_FALSE(e.BindLogger(nullptr));
    EXPECT_FALSE(e.BindAsyncQ(nullptr));
    RecordingManager manager;
    IProtocol_V2 *object = nullptr;
    ASSERT_TRUE(e.GetProtocol("", &manager, &object));
    const char *name = nullptr;
    EXPECT_EQ(0, object->GetProtocolName(&name));
    EXPECT_EQ(row.protocolName, name);
    EXPECT_EQ(0x140u, object->GetCapabilities());
    // Before any Connect there is no account job: the display name is refused, the quota asks for
    // authorisation, and Connect without a host token service fails.
    EXPECT_EQ(INVALID_PARAMETER, object->GetDisplayName(buf, reinterpret_cast<int *>(&len)));
    EXPECT_EQ(FS_NEED_AUTHORIZE, object->GetQuota(nullptr, nullptr));
    EXPECT_EQ(AUTH_FAILED, object->Connect(nullptr, "{}")) << "no host token service";
    object->Release();
  }
}

// Only MyFiles entries of version v2.0 or v5.0 count, and of those the last one wins;
// resourceAsked is the resource the service token request must name, and "-" marks rows where no
// such request may be made.
TEST_F(SkerrowConnect, DiscoveryPicksTheLastMyFilesEntryOfAKnownVersion) {
  using Entry = FakeSkerrow::DiscoveryEntry;
  const Entry v2 = drive.BusinessEntry("v2.0");
  const Entry v5 = drive.BusinessEntry("v5.0");
  const Entry otherVersion{"MyFiles", "v1.0", "r1", drive.BusinessEndpoint()};
  const Entry otherCapability{"RootSite", "v2.0", "r2", drive.BusinessEndpoint()};
  struct Row {
    const char *what;
    std::vector<Entry> entries;
    int connect;
    std::string resourceAsked;  // of the service token request; "" none asked
  };
  const Row rows[] = {
      {"one v2.0 entry", {otherCapability, v2}, SUCCESS, FakeSkerrow::Resource()},
      {"v2.0 first, v5.0 last: v5.0 wins with no resource", {v2, v5}, SUCCESS, ""},
      {"v5.0 first, v2.0 last", {v5, v2}, SUCCESS, FakeSkerrow::Resource()},
      {"other versions and capabilities only", {otherVersion, otherCapability}, AUTH_FAILED, "-"},
      {"no entries", {}, AUTH_FAILED, "-"},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.what);
    drive.SetDiscovery(row.entries);
    // A v5.0 service takes tokens issued for no resource.
    drive.SetServiceResource(row.resourceAsked == "" ? "" : FakeSkerrow::Resource());
    // Requests are counted from here so each row checks only the token requests its own Connect
    // made.
    const size_t before = peers.tokens.RequestTexts().size();
    log.Clear();
    Made();
    EXPECT_EQ(row.connect, object->Connect(&peers.tokens, "{\"args\":{\"client_id\":\"c\"}}"));
    const auto asked = peers.tokens.RequestTexts();
    // On success exactly two requests follow: the account token with no resource, then the service
    // token with the row's resource and the sign-in's own args.
    if (row.connect == SUCCESS) {
      ASSERT_EQ(before + 2, asked.size()) << "account token, then the service token";
      EXPECT_EQ("<none>", ResourceOf(asked[before]));
      EXPECT_EQ(row.resourceAsked, ResourceOf(asked[before + 1]));
      EXPECT_NE(std::string::npos, asked[before + 1].find("\"client_id\":\"c\"")) << "the sign-in's args stay";
      EXPECT_EQ(std::string::npos, asked[before].find("resource"));
    } else {
      // Without a usable entry only the account token is asked, and the log names both failures.
      EXPECT_EQ(before + 1, asked.size()) << "no service token without an endpoint";
      EXPECT_TRUE(log.Contains("Failed find serviceResourceId and serviceEndpointUri"));
      EXPECT_TRUE(log.Contains("Failed to find service end point"));
    }
  }
  // Restores the drive's default resource for the tests after this one.
  drive.SetServiceResource(FakeSkerrow::Resource());
  EXPECT_EQ(0, peers.tokens.Outstanding()) << "every token buffer went back to the host";
}

// Each row breaks one answer of the discovery or of the business account query; the check is
// Connect's code plus the reason stored under kLastErrorKey, where "" accepts any reason that
// contains a space, that is, words rather than a bare code.
TEST_F(SkerrowConnect, BrokenDiscoveryAndAccountAnswersFailConnectWithoutEscaping) {
  struct Row {
    const char *what;
    std::string path;
    FakeReply reply;
    int connect;
    const char *why;  // the reason reported to the host ("" = any words)
  };
  const std::string biz = "/biz/_api/v2.0/drive";
  // One shared reason covers an answer that does not parse and one that parses but lacks a needed
  // member, although the codes differ (JSON_PARSE_FAILED versus ACCESS_VIOLATION).
  const char *const unreadable = "the service's answer cannot be read";
  const Row rows[] = {
      {"discovery 500", "/discovery/", FakeReply::Json(500, "{}"), AUTH_FAILED,
       "500 Internal Server Error"},
      {"discovery not JSON", "/discovery/", FakeReply::Text(200, "<html>"), JSON_PARSE_FAILED, unreadable},
      {"discovery without /value", "/discovery/", FakeReply::Json(200, "{}"), ACCESS_VIOLATION, unreadable},
      {"discovery entry without a version", "/discovery/",
       FakeReply::Json(200, "{\"value\":[{\"capability\":\"MyFiles\"}]}"), ACCESS_VIOLATION, unreadable},
      {"discovery without a file service", "/discovery/", FakeReply::Json(200, "{\"value\":[]}"), AUTH_FAILED,
       "the service names no file service (MyFiles) for this account"},
      {"account query 500", biz, FakeReply::Json(500, "{}"), AUTH_FAILED, ""},
      {"account answer without quota", biz,
       FakeReply::Json(200, "{\"owner\":{\"user\":{\"displayName\":\"x\"}}}"), AUTH_FAILED, ""},
      {"account answer not JSON", biz, FakeReply::Text(200, "nope"), AUTH_FAILED, ""},
      {"discovery connection cut", "/discovery/", [] {
         FakeReply r = FakeReply::Json(200, "{\"value\":[]}");
         // The reply is cut after 5 while its length is announced, so the short answer fails as a
         // transfer and Connect reports AUTH_FAILED.
         r.cutAfter = 5;
         return r;
       }(), AUTH_FAILED, ""},
      // Without a length the cut answer arrives "whole": only its text is wrong.
      {"discovery cut without a length", "/discovery/", [] {
         FakeReply r = FakeReply::Json(200, "{\"value\":[{\"capability\":\"MyFiles\"}]}");
         r.cutAfter = 12;
         r.closeDelimited = true;
         return r;
       }(), JSON_PARSE_FAILED, unreadable},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.what);
    // Scripts are cleared first so an earlier row's broken reply cannot answer this row's
    // requests; "*" matches any method.
    drive.ClearScripts();
    drive.Script("*", row.path, {row.reply});
    Made();
    // The last error is blanked first so that a reason left by an earlier row cannot pass as this
    // row's.
    manager.SetValue("", kLastErrorKey, "");
    EXPECT_EQ(row.connect, object->Connect(&peers.tokens, "{}"));
    char buf[64];
    int len = sizeof buf;
    EXPECT_EQ(INVALID_PARAMETER, object->GetDisplayName(buf, &len)) << "no account job";
    std::string pid, why;
    ASSERT_TRUE(manager.LastSet(kLastErrorKey, &pid, &why));
    if (*row.why)
      EXPECT_EQ(row.why, why);
    else
      EXPECT_TRUE(!why.empty() && why.find(' ') != std::string::npos) << "in words: [" << why << "]";
  }
  // A host that hands out no token fails the sign-in before any account query.
  peers.tokens.SetRefuse(true);
  Made();
  EXPECT_EQ(AUTH_FAILED, object->Connect(&peers.tokens, "{}")) << "no token from the host";
  peers.tokens.SetRefuse(false);
  // In the personal edition a failing account query gives ACCESS_VIOLATION, not the business rows'
  // AUTH_FAILED, and with no job GetRootId is refused.
  Made(true);
  drive.Script("GET", "/v1.0/drive", {FakeReply::Json(500, "{}")});
  EXPECT_EQ(ACCESS_VIOLATION, object->Connect(&peers.tokens, "{}")) << "personal account query";
  char buf[64];
  unsigned len = sizeof buf;
  EXPECT_EQ(ACCESS_DENIED, object->GetRootId(buf, &len)) << "no job, no root";
  // Every failing path still handed each token buffer back to the host.
  EXPECT_EQ(0, peers.tokens.Outstanding());
}

// The discovery names the business service's address. On plain http beside
// the HTTPS discovery it gets no token: the sign-in fails and says so, and
// nothing is sent there.
TEST_F(SkerrowConnect, AServiceNamedOnPlainHttpGetsNoToken) {
  // A second server on another host plays the business service, reachable only by plain http.
  FakeHttpServer plain(nullptr, FakeHttpServer::kOtherHost);
  plain.RoutePrefix("*", "/", [](const FakeRequest &) {
    return FakeReply::Json(200, "{\"owner\":{\"user\":{\"displayName\":\"x\"}},\"quota\":{\"total\":9,\"remaining\":1}}");
  });
  FakeSkerrow::DiscoveryEntry entry = drive.BusinessEntry();
  entry.endpoint = plain.Url("/biz/_api/v2.0");
  drive.SetDiscovery({entry});
  Made();
  manager.SetValue("", kLastErrorKey, "");
  EXPECT_EQ(AUTH_FAILED, object->Connect(&peers.tokens, "{}"));
  std::string pid, why;
  ASSERT_TRUE(manager.LastSet(kLastErrorKey, &pid, &why));
  EXPECT_EQ("the service named a file service that is no HTTPS address", why);
  _FS_FILE_V2 root;
  // After the refused sign-in an item lookup fails; the loop shows that no request carried a
  // bearer, and the count shows that none arrived at all.
  EXPECT_NE(SUCCESS, object->GetFileInfo(nullptr, &root, nullptr));
  for (const FakeRequest &r : plain.Requests()) EXPECT_FALSE(r.HasHeader("Authorization")) << r.method << " " << r.path;
  EXPECT_EQ(0u, plain.RequestCount());
  EXPECT_EQ(0, peers.tokens.Outstanding());
}

TEST_F(SkerrowConnect, ARefusedFirstAccountQueryEndsInAnErrorAfterOneRefresh) {
  // Ten 401 answers are more than the sign-in can use, so every account query is refused.
  drive.Script("GET", "/biz/_api/v2.0/drive", std::vector<FakeReply>(10, FakeReply::Json(401, "{}")));
  Made();
  const int calls = peers.tokens.Calls();
  EXPECT_EQ(AUTH_FAILED, object->Connect(&peers.tokens, "{}"));
  // Expected path: query, refusal, one refresh (a fresh discovery plus account and service
  // tokens), one retry, refusal, error; it gives 2 queries, 2 discoveries and 4 token calls.
  EXPECT_EQ(2u, Requests("GET", "/biz/_api/v2.0/drive").size()) << "the query and one retry";
  EXPECT_EQ(2u, Requests("POST", "/discovery/").size()) << "sign-in and one refresh";
  EXPECT_EQ(calls + 4, peers.tokens.Calls()) << "two tokens at sign-in, two at the refresh";
}

// A second Connect on a connected object replaces its account job, and the new job and the file
// operations work afterwards.
TEST_F(SkerrowConnect, ASecondConnectSignsInAfreshWithANewAccountJob) {
  ASSERT_NE(nullptr, Connected());
  const auto first = object->AccountJob();
  EXPECT_EQ(SUCCESS, object->Connect(&peers.tokens, "{\"args\":{}}"));
  EXPECT_NE(first, object->AccountJob());
  char buf[64];
  int len = sizeof buf;
  ASSERT_EQ(SUCCESS, object->GetDisplayName(buf, &len));
  EXPECT_EQ("Fake Business User", std::string(buf));
  _FS_FILE_V2 record;
  EXPECT_EQ(SUCCESS, UploadText(nullptr, "after-second-connect.txt", "ok", &record));
}

// After the tokens expire, six threads are refused at once; they must share one refresh (two token
// calls), one new state with generation one higher, and a new service whose bearer belongs to that
// same state.
TEST_F(SkerrowConnect, ConcurrentRefusalsShareOneRefreshAndEndpointAndBearerSwapTogether) {
  ASSERT_NE(nullptr, Connected());
  const auto before = object->State();
  peers.provider.ExpireAccessTokens();
  const int calls = peers.tokens.Calls();
  std::vector<std::thread> threads;
  std::vector<int> results(6, -1);
  for (int i = 0; i < 6; ++i)
    threads.emplace_back([&, i] {
      _FS_FILE_V2 record;
      results[i] = object->GetFileInfo("root", &record, nullptr);
    });
  for (auto &t : threads) t.join();
  for (int rc : results) EXPECT_EQ(SUCCESS, rc);
  EXPECT_EQ(calls + 2, peers.tokens.Calls()) << "one refresh: account and service token";
  const auto after = object->State();
  ASSERT_NE(before, after);
  EXPECT_NE(before->service, after->service);
  EXPECT_EQ(before->generation + 1, after->generation);
  // The service bearer must be current for the discovered resource; the account bearer is current
  // with no resource.
  EXPECT_TRUE(peers.provider.IsCurrentBearer(after->service->Authorization(), FakeSkerrow::Resource()));
  EXPECT_TRUE(peers.provider.IsCurrentBearer(after->account->Authorization()));
}

// The personal refresh makes one token call and no discovery, yet both the service and the account
// carry the new bearer.
TEST_F(SkerrowConnect, ThePersonalRefreshReloadsBothBearersWithoutDiscovery) {
  ASSERT_NE(nullptr, Connected(true));
  peers.provider.ExpireAccessTokens();
  const int calls = peers.tokens.Calls();
  _FS_FILE_V2 record;
  ASSERT_EQ(SUCCESS, object->GetFileInfo(nullptr, &record, nullptr)) << log.Text();
  EXPECT_EQ(drive.RootId(), record.id);
  EXPECT_EQ(calls + 1, peers.tokens.Calls());
  EXPECT_TRUE(Requests("POST", "/discovery/").empty());
  const auto state = object->State();
  EXPECT_TRUE(peers.provider.IsCurrentBearer(state->service->Authorization()));
  EXPECT_TRUE(peers.provider.IsCurrentBearer(state->account->Authorization()));
  uint64_t total = 0, used = 0;
  // With both pointers null GetQuota queries the service at once, so this shows the account job
  // uses the refreshed token.
  EXPECT_EQ(SUCCESS, object->GetQuota(nullptr, nullptr)) << "the account job uses the new token too";
  EXPECT_EQ(SUCCESS, object->GetQuota(&total, &used));
}

TEST_F(SkerrowConnect, AccountJobsReportNameQuotaAndRoot) {
  for (bool personal : {false, true}) {
    SCOPED_TRACE(personal ? "personal" : "business");
    ASSERT_NE(nullptr, Connected(personal));
    char buf[64];
    int len = sizeof buf;
    ASSERT_EQ(SUCCESS, object->GetDisplayName(buf, &len));
    EXPECT_EQ(personal ? "Fake Personal User" : "Fake Business User", std::string(buf));
    uint64_t total = 0, used = 0;
    ASSERT_EQ(SUCCESS, object->GetQuota(&total, &used));
    EXPECT_EQ(1000000000000ULL, total);
    // Fake figures: total 1,000,000,000,000 and 600,000,000,000 used, reached in the business
    // edition as total minus remaining.
    EXPECT_EQ(600000000000ULL, used) << "business: total - remaining; personal: used";
    EXPECT_EQ(0u, drive.Http().RequestCount()) << "figures of the sign-in are fresh for 30 s";
    unsigned rootLen = 4;
    const std::string root = personal ? drive.RootId() : "root";
    rootLen = static_cast<unsigned>(root.size());
    // A buffer of exactly the id's length leaves no room for the NUL and is refused; one byte more
    // succeeds and returns the length without the NUL (for "root": 4 refused, 5 accepted, 4
    // returned).
    EXPECT_EQ(INSUFFICIENT_BUFFER, object->GetRootId(buf, &rootLen));
    rootLen = static_cast<unsigned>(root.size()) + 1;
    ASSERT_EQ(SUCCESS, object->GetRootId(buf, &rootLen));
    EXPECT_EQ(root, std::string(buf));
    EXPECT_EQ(root.size(), rootLen);
    EXPECT_EQ(SUCCESS, object->GetQuota(nullptr, nullptr)) << "both null: a query now";
    // Only the quota query reached the drive; in the personal edition the root id read at sign-in
    // is not read again.
    EXPECT_EQ(1u, drive.Http().RequestCount()) << (personal ? "the root id is read once" : "");
    drive.Script("GET", personal ? "/v1.0/drive" : "/biz/_api/v2.0/drive", {FakeReply::Json(500, "{}")});
    // A failing quota query gives ACCESS_VIOLATION in both editions.
    EXPECT_EQ(ACCESS_VIOLATION, object->GetQuota(nullptr, nullptr));
  }
  // A personal answer without an owner keeps the default name.
  drive.Script("GET", "/v1.0/drive", {FakeReply::Json(200, "{\"id\":\"d\",\"quota\":{\"total\":5,\"used\":1}}")});
  Made(true);
  ASSERT_EQ(SUCCESS, object->Connect(&peers.tokens, "{}"));
  char buf[64];
  int len = sizeof buf;
  ASSERT_EQ(SUCCESS, object->GetDisplayName(buf, &len));
  // The default name stays "Skerrow for Business" even in the personal edition.
  EXPECT_EQ("Skerrow for Business", std::string(buf));
}

// GetCredential needs a sign-in first; a speed limit that is not a number is accepted as 0; after
// Connect the credential is the sign-in text itself, refused when the buffer has no room for the
// NUL.
TEST_F(SkerrowConnect, CredentialAndOptions) {
  Made();
  char buf[256];
  int len = sizeof buf;
  EXPECT_EQ(FS_NEED_AUTHORIZE, object->GetCredential(buf, &len));
  EXPECT_EQ(SUCCESS, object->SetOpt("PID", "pid-from-host"));
  EXPECT_EQ(SUCCESS, object->SetOpt("speedlimit", "x12"));
  EXPECT_EQ(0, object->SpeedLimit());
  EXPECT_EQ(SUCCESS, object->SetOpt("speedlimit", "4096"));
  EXPECT_EQ(4096, object->SpeedLimit());
  const std::string signin = "{\"args\":{\"client_id\":\"k\"}}";
  ASSERT_EQ(SUCCESS, object->Connect(&peers.tokens, signin.c_str()));
  len = static_cast<int>(signin.size());
  EXPECT_EQ(INSUFFICIENT_BUFFER, object->GetCredential(buf, &len));
  len = sizeof buf;
  ASSERT_EQ(SUCCESS, object->GetCredential(buf, &len));
  EXPECT_EQ(signin, std::string(buf));
  std::string pid, value;
  // The PID given through SetOpt is handed to the manager under "pid" as both the pid and the
  // value.
  ASSERT_TRUE(manager.LastSet("pid", &pid, &value));
  EXPECT_EQ("pid-from-host", pid);
  EXPECT_EQ("pid-from-host", value);
  EXPECT_EQ(NOT_SUPPORTED, object->SetFileTime("root", "", "", "", nullptr, nullptr));
}

// The host's token service as the program runs it: the authorisation
// library's object, loaded with the sign-in's saved state and the request
// (which may name a resource), refreshed at the provider's token endpoint.
class LibraryTokenHost final : public IProtocolAuth {
 public:
  // Holds the provider by reference, so the provider must outlive this host.
  LibraryTokenHost(FakeOAuthProvider &provider, std::string saved) : provider_(provider), saved_(std::move(saved)) {}
  // Each call builds a fresh authorisation object, loads the saved state and then the request over
  // it (which can add a resource), points it at the provider's token endpoint with its secret, and
  // refreshes; on success it returns a strdup'd copy of the saved document for FreeMem to free,
  // and nullptr otherwise. The object is released on both paths.
  char *ValidateCredentials(IProtocol_V2 *, const char *request) override {
    OAuth2Impl *auth = new OAuth2Impl("");
    auth->Load(saved_.c_str());
    auth->Load(request);
    auth->SetURL(2, provider_.TokenUrl().c_str());
    auth->SetArg("client_secret", provider_.ClientSecret().c_str());
    const bool ok = auth->Refresh();
    const std::string document = ok ? auth->Save() : "";
    auth->Release();
    return ok ? strdup(document.c_str()) : nullptr;
  }
  void FreeMem(char *p) override { free(p); }

 private:
  FakeOAuthProvider &provider_;
  std::string saved_;
};

TEST_F(SkerrowConnect, SignInThroughTheHeadlessBrowserThenATokenForTheDiscoveredResource) {
  std::string why;
  // One browser sign-in yields saved state that serves both as the host's starting state and as
  // the Connect text of both editions.
  const std::string saved = SignInHeadless(peers.provider, peers.site.SiteUrl(), "skerrow4b", &why);
  ASSERT_FALSE(saved.empty()) << why;

  LibraryTokenHost host(peers.provider, saved);
  for (bool personal : {false, true}) {
    SCOPED_TRACE(personal ? "personal" : "business");
    Made(personal);
    ASSERT_EQ(SUCCESS, object->Connect(&host, saved.c_str())) << log.Text();
    RecordingFileList list;
    EXPECT_EQ(SUCCESS, object->GetFileList(nullptr, &list, nullptr));
  }
  // The business object must have sent a refresh_token grant naming the drive's resource, and the
  // provider must have answered it with 200.
  bool askedForResource = false;
  for (const auto &call : peers.provider.TokenCalls())
    if (call.grantType == "refresh_token" && call.fields.count("resource") &&
        call.fields.at("resource") == FakeSkerrow::Resource() && call.status == 200)
      askedForResource = true;
  EXPECT_TRUE(askedForResource) << "the business object asked the token endpoint for its resource";
}

}  // namespace
