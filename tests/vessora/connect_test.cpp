// Connect and what it brings: the token asked of the host, the store's
// address from the account service, the account job (name, usage, root),
// the credential handed back, and no secret in the log.
#include <gtest/gtest.h>

#include "common/aerror.h"
#include "tests/kit/fakehttp/test_certificates.h"
#include "tests/kit/temp_dir.h"
#include "tests/vessora/vessora_world.h"

namespace {

using Call = FakeVessoraAccount::Call;
using Failure = FakeAccountServer::Failure;

// A body cut short part-way, with neither a length nor chunks: it arrives
// "whole" as far as the client can tell.
FakeReply CutWithoutLength(const std::string &json) {
  FakeReply reply = FakeReply::Json(200, json);
  reply.closeDelimited = true;
  reply.cutAfter = static_cast<int64_t>(json.size() / 2);
  return reply;
}

TEST(VessoraConnect, OutcomesOfTheSignInEachWithItsReasonInWords) {
  const char *const unreadable = "the service's answer cannot be read";
  const char *const noStore = "the account service's answer lacks the store's address, token or expiry";
  struct Row {
    const char *name;
    std::function<void(VessoraWorld &)> arrange;
    int result;
    const char *why;  // the reason reported to the host; "" = any words
  } rows[] = {
      {"signed in", [](VessoraWorld &) {}, SUCCESS, nullptr},
      {"host has no token", [](VessoraWorld &w) { w.auth.SetRefuse(true); }, AUTH_FAILED,
       "no sign-in token to present: sign in again"},
      {"token document no JSON", [](VessoraWorld &w) { w.auth.SetDocument("{\"results\": nope"); },
       JSON_PARSE_FAILED, "the sign-in's token document cannot be read: sign in again"},
      {"token refused (401)", [](VessoraWorld &w) { w.service.Fail(Call::Credentials, Failure::RefusedToken()); },
       AUTH_FAILED, "the service refused the sign-in (401 Unauthorized)"},
      {"forbidden (403)", [](VessoraWorld &w) { w.service.Fail(Call::Credentials, Failure::WithStatus(403)); },
       AUTH_FAILED, "403 Forbidden"},
      {"service down (503)", [](VessoraWorld &w) { w.service.Fail(Call::Credentials, Failure::WithStatus(503)); },
       FAILED, "503 Service Unavailable"},
      // libcurl tries a dropped reused connection once more by itself.
      {"connection dropped", [](VessoraWorld &w) { w.service.Fail(Call::Credentials, Failure::Dropped(), 2); },
       FAILED, ""},
      {"answer no JSON", [](VessoraWorld &w) { w.service.Fail(Call::Credentials, Failure::BadBody()); },
       JSON_PARSE_FAILED, unreadable},
      {"answer cut without a length",
       [](VessoraWorld &w) {
         w.service.Reply(Call::Credentials,
                         CutWithoutLength(w.service.Document(Call::Credentials)));
       },
       JSON_PARSE_FAILED, unreadable},
      {"answer without token",
       [](VessoraWorld &w) { w.service.SetBody(Call::Credentials, "{\"endpoint\":\"http://x\",\"expires\":\"x\"}"); },
       FAILED, noStore},
      {"answer without expires",
       [](VessoraWorld &w) { w.service.SetBody(Call::Credentials, "{\"endpoint\":\"http://x\",\"token\":\"t\"}"); },
       FAILED, noStore},
      {"endpoint not a text",
       [](VessoraWorld &w) {
         w.service.SetBody(Call::Credentials, "{\"endpoint\":5,\"token\":\"t\",\"expires\":\"x\"}");
       },
       FAILED, noStore},
  };
  for (Row &row : rows) {
    SCOPED_TRACE(row.name);
    VessoraWorld world;
    row.arrange(world);
    VessoraPtr object = world.Make();
    EXPECT_EQ(object->Connect(&world.auth, world.signin.c_str()), row.result) << world.log.Text();
    EXPECT_EQ(world.auth.Outstanding(), 0) << "the token buffer goes back to the host";
    std::string pid, why;
    const bool reported = world.manager.LastSet(kLastErrorKey, &pid, &why);
    if (!row.why) {
      EXPECT_FALSE(reported) << why;
    } else {
      ASSERT_TRUE(reported) << "a failed sign-in says why";
      EXPECT_EQ(pid, object->Pid());
      if (*row.why)
        EXPECT_EQ(why, row.why);
      else
        EXPECT_NE(why.find(' '), std::string::npos) << "in words: [" << why << "]";
    }
  }
  VessoraWorld world;
  EXPECT_EQ(world.Make()->Connect(nullptr, world.signin.c_str()), AUTH_FAILED);
}

TEST(VessoraConnect, TheTokenComesFromTheHostAndTheStoreFromTheService) {
  VessoraWorld world;
  VessoraPtr object = world.Connected();
  ASSERT_EQ(world.auth.Requests().size(), 1u);
  EXPECT_EQ(world.auth.Requests()[0], world.signin) << "the sign-in text is the request";
  for (Call call : {Call::Credentials, Call::Account, Call::Usage}) {
    const auto requests = world.service.Requests(call);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].Header("Authorization"), "Bearer vessora-access-token");
  }
  // The store is reached with its own token.
  RecordingFileList list;
  ASSERT_EQ(object->GetFileList("default/", &list, nullptr), 0);
  EXPECT_EQ(world.swift.Requests().back().Header("X-Auth-Token"), "store-token");
  EXPECT_EQ(world.swift.Requests().back().Header("Authorization"), "");
}

// The store's address comes from the account service. Beside a service
// reached by HTTPS, a store named on plain http is no place for the store
// token: the sign-in fails and says so, and nothing is sent there. Nor when
// the same answer also lacks a member: nothing of it is taken.
TEST(VessoraConnect, AStoreNamedOnPlainHttpBesideAnHttpsServiceGetsNoToken) {
  TempDir folder;
  TestCertificates certificates(folder.path());
  FakeHttpServer service(certificates.ServerTls());
  FakeSwift swift;
  swift.PutFolder("dir");
  service.Route("GET", "/1.0/account", FakeReply::Json(200, "{\"firstname\":\"A\",\"lastname\":\"B\",\"email\":\"e\"}"));
  service.Route("GET", "/1.0/account/usage", FakeReply::Json(200, "{\"quota\":10,\"used\":1}"));
  EndpointSetting setting("{\"vessora.account\":\"" + service.Url() + "\",\"ca_file\":\"" + certificates.CaFile() + "\"}");
  const std::string store = "{\"endpoint\":\"" + swift.StorageUrl() + "\",\"token\":\"" + swift.Token() + "\"";
  const struct Row {
    const char *what;
    std::string credentials;
    const char *why;
  } rows[] = {
      {"whole", store + ",\"expires\":\"2099-01-01T00:00:00Z\"}", "the service named a store that is no HTTPS address"},
      {"without expiry", store + "}",
       "the account service's answer lacks the store's address, token or expiry"},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.what);
    service.Route("GET", "/1.0/account/credentials", FakeReply::Json(200, row.credentials));
    service.ClearRequests();
    swift.Http().ClearRequests();
    MemoryLogger log;
    SetFrameLogger(&log);
    RecordingManager manager;
    TokenAuth auth("vessora-access-token");
    VessoraPtr object(static_cast<Vessora *>(NewVessora("", &manager)));
    EXPECT_NE(object->Connect(&auth, "{}"), SUCCESS);
    EXPECT_EQ(service.Requests("GET", "/1.0/account/credentials").size(), 1u) << log.Text();
    std::string pid, why;
    EXPECT_TRUE(manager.LastSet(kLastErrorKey, &pid, &why));
    EXPECT_EQ(why, row.why);
    _FS_FILE_V2 root;
    EXPECT_NE(object->GetFileInfo("default/", &root, nullptr), SUCCESS);
    RecordingFileList list;
    EXPECT_NE(object->GetFileList("default/dir", &list, nullptr), SUCCESS);
    for (const FakeRequest &r : swift.Requests())
      EXPECT_FALSE(r.HasHeader("X-Auth-Token")) << r.method << " " << r.path;
    EXPECT_EQ(swift.Requests().size(), 0u);
    SetFrameLogger(nullptr);
  }
}

TEST(VessoraConnect, AccountTextsRootAndCredential) {
  VessoraWorld world;
  VessoraPtr fresh = world.Make();
  char buf[512];
  int len = sizeof buf;
  EXPECT_EQ(fresh->GetCredential(buf, &len), FS_NEED_AUTHORIZE) << "never connected";
  unsigned ulen = sizeof buf;
  EXPECT_EQ(fresh->GetRootId(buf, &ulen), ACCESS_DENIED);
  uint64_t total = 0, used = 0;
  EXPECT_NE(fresh->GetQuota(&total, &used), 0);

  VessoraPtr object = world.Connected();
  len = sizeof buf;
  ASSERT_EQ(object->GetDisplayName(buf, &len), 0);
  EXPECT_STREQ(buf, "Ada Lovelace(ada@example.com)");
  EXPECT_EQ(len, 29);
  EXPECT_EQ(object->GetDisplayName(nullptr, &len), INVALID_PARAMETER);
  EXPECT_EQ(object->GetDisplayName(buf, nullptr), INVALID_PARAMETER);

  ulen = sizeof buf;
  ASSERT_EQ(object->GetRootId(buf, &ulen), 0);
  EXPECT_STREQ(buf, "default/");
  EXPECT_EQ(ulen, 8u);
  ulen = 8;
  EXPECT_EQ(object->GetRootId(buf, &ulen), INSUFFICIENT_BUFFER) << "the NUL must fit too";
  EXPECT_EQ(ulen, 8u);
  EXPECT_EQ(object->GetRootId(buf, nullptr), ACCESS_DENIED);

  std::string credential(4096, '\0');
  len = static_cast<int>(credential.size());
  ASSERT_EQ(object->GetCredential(&credential[0], &len), 0);
  EXPECT_EQ(credential.substr(0, len), world.signin) << "the sign-in text exactly as given";
  std::string pid, value;
  ASSERT_TRUE(world.manager.LastSet("pid", &pid, &value));
  EXPECT_EQ(pid, object->Pid());
  EXPECT_EQ(value, object->Pid());
  len = static_cast<int>(world.signin.size());
  EXPECT_EQ(object->GetCredential(&credential[0], &len), INSUFFICIENT_BUFFER);
  EXPECT_EQ(len, static_cast<int>(world.signin.size())) << "rule A keeps the length";

  ASSERT_EQ(object->GetQuota(&total, &used), 0);
  EXPECT_EQ(total, 5368709120u);
  EXPECT_EQ(used, 1073741824u);
  const char *name = nullptr;
  EXPECT_EQ(object->GetProtocolName(&name), 0);
  EXPECT_STREQ(name, "vessora");
  EXPECT_EQ(object->GetCapabilities(), 0x140u);
  EXPECT_EQ(object->SetFileTime("default/a", "", "", "", nullptr, nullptr), NOT_SUPPORTED);
  EXPECT_EQ(object->SetQuota(1, 1), NOT_SUPPORTED);
}

TEST(VessoraConnect, QuotaIsRefreshedOnceIn30Seconds) {
  VessoraWorld world;
  int64_t now = 1000LL * 1000 * 1000 * 1000;
  VessoraPtr object = world.Make();
  object->SetQuotaClock([&now] { return now; });
  ASSERT_EQ(object->Connect(&world.auth, world.signin.c_str()), 0);
  ASSERT_EQ(world.service.Requests(Call::Usage).size(), 1u) << "Connect refreshes once";

  world.service.SetUsage(100, 40);
  uint64_t total = 0, used = 0;
  now += 10LL * 1000 * 1000 * 1000;
  object->GetQuota(&total, &used);
  now += 19LL * 1000 * 1000 * 1000;
  object->GetQuota(&total, &used);
  EXPECT_EQ(world.service.Requests(Call::Usage).size(), 1u) << "29 s: the figures of Connect";
  EXPECT_EQ(total, 5368709120u);
  now += 2LL * 1000 * 1000 * 1000;
  object->GetQuota(&total, &used);
  EXPECT_EQ(world.service.Requests(Call::Usage).size(), 2u);
  EXPECT_EQ(total, 100u);
  EXPECT_EQ(used, 40u);
  object->GetQuota(nullptr, nullptr);
  EXPECT_EQ(world.service.Requests(Call::Usage).size(), 3u) << "both null: always";

  // A failing refresh keeps the figures it had.
  world.service.Fail(Call::Usage, Failure::BadBody());
  world.service.Fail(Call::Account, Failure::WithStatus(500));
  object->GetQuota(nullptr, nullptr);
  object->GetQuota(&total, &used);
  EXPECT_EQ(total, 100u);
  char buf[128];
  int len = sizeof buf;
  ASSERT_EQ(object->GetDisplayName(buf, &len), 0);
  EXPECT_STREQ(buf, "Ada Lovelace(ada@example.com)");
}

TEST(VessoraConnect, NoTokenReachesTheLog) {
  VessoraWorld world;  // the log takes every level, the libcurl trace included
  world.auth.SetDocument("{\"results\":{\"access_token\":\"vessora-access-token\"}}");
  world.service.SetEndpoint(world.swift.StorageUrl(), "store-token");
  VessoraPtr object = world.Connected();
  RecordingFileList list;
  ASSERT_EQ(object->GetFileList(nullptr, &list, nullptr), 0);
  world.service.Fail(Call::Credentials, Failure::RefusedToken());
  EXPECT_EQ(object->Connect(&world.auth, world.signin.c_str()), AUTH_FAILED);
  const std::string text = world.log.Text();
  EXPECT_NE(text.find("[HEADER   <<] GET /1.0/account/credentials"), std::string::npos) << "trace ran";
  EXPECT_NE(text.find("Vessora::Connect failed(401)"), std::string::npos);
  EXPECT_EQ(text.find("vessora-access-token"), std::string::npos);
  EXPECT_EQ(text.find("store-token"), std::string::npos);
  EXPECT_EQ(text.find("r-SECRET"), std::string::npos);
}

TEST(VessoraExports, TheDescriptionsAreExact) {
  EXPECT_EQ(VessoraAuthFields(),
            "{\"params\":{\"height\":480,\"title\":\"Vessora Login\",\"width\":780},\"protocol\":\"vessora\"}\n");
  const std::string options = VessoraOptFields();
  EXPECT_EQ(options.rfind("[{\"data\":[{\"enable_move\":{\"label\":\"Enable delete/rename/move folder\","
                          "\"optional\":false,\"read_only\":false,\"value\":\"boolean\"}}],"
                          "\"default_visible\":\"expanded\",\"name\":\"Options\",\"optional\":\"false\"},"
                          "{\"data\":[{\"proxy_type\":",
                          0),
            0u)
      << options;
  EXPECT_NE(options.find("\"default_visible\":\"collapsed\",\"name\":\"Proxy\",\"optional\":\"true\"}]"),
            std::string::npos);
}

}  // namespace
