// End to end through the real loader and engine between a local folder and
// the fake pellmoor drive (its metadata and content URLs each on a port of
// its own, its storage on another host), both ways: what is copied, that a
// second run copies nothing, replacements, tokens expiring mid-run
// (refreshed through the authorisation library at the fake provider), load
// shedding, the faults that must fail a file rather than report it copied,
// and every failure told in words (redirects, odd statuses, a root whose id
// is empty or malformed).
#include <QCoreApplication>
#include <gtest/gtest.h>

#include <cstdlib>

#include "core/history/file_db.h"
#include "core/plugins/protocol_registry.h"
#include "core/sync/sync_object.h"
#include "oauth2/oauth2_impl.h"
#include "tests/engine/engine_harness.h"
#include "tests/engine/local_tree.h"
#include "tests/engine/odd_replies.h"
#include "tests/kit/conformance/contract_doubles.h"
#include "tests/kit/fakepellmoor/fake_pellmoor.h"
#include "tests/kit/fakeprovider/fake_oauth_provider.h"
#include "tests/kit/memory_logger.h"
#include "tests/kit/temp_dir.h"

namespace {

// The authorisation library's OAuth 2.0 object with its token endpoint moved
// to the fake provider (the engine names the maker's endpoint).
class ProviderOAuth final : public IOAuth2_V2 {
 public:
  static std::string &TokenUrl() {
    static std::string url;
    return url;
  }
  static bool Make(const char *name, IOAuth2_V2 **out) {
    *out = new ProviderOAuth(name);
    return true;
  }
  explicit ProviderOAuth(const char *name) : inner(new OAuth2Impl(name ? name : "")) {}
  void Release() override {
    inner->Release();
    delete this;
  }
  bool GetValue(const char *n, char *b, int *l) override { return inner->GetValue(n, b, l); }
  bool Refresh() override { return inner->Refresh(); }
  std::string Save() override { return inner->Save(); }
  bool Load(const char *json) override {
    const bool ok = inner->Load(json);
    inner->SetURL(2, TokenUrl().c_str());
    return ok;
  }
  // While set, a sign-in window asked for fails at once (the run goes on
  // without one).
  static bool &Declines() {
    static bool declines = false;
    return declines;
  }
  bool Authorize(IAuthCallback_V1 *c) override { return !Declines() && inner->Authorize(c); }
  bool SetArg(const char *n, const char *v) override { return inner->SetArg(n, v); }
  bool RemoveArg(const char *n) override { return inner->RemoveArg(n); }
  bool SetCArg(const char *n, const char *v) override { return inner->SetCArg(n, v); }
  bool RemoveCArg(const char *n) override { return inner->RemoveCArg(n); }
  void ClearCArgs() override { inner->ClearCArgs(); }
  void SetURL(int k, const char *u) override { inner->SetURL(k, u); }
  void SetParam(const char *n, const char *v) override { inner->SetParam(n, v); }
  void SetHeader(const char *n, const char *v) override { inner->SetHeader(n, v); }
  int GetResult(const char *n, char *b, int *l) override { return inner->GetResult(n, b, l); }
  int SetResult(const char *n, const char *v) override { return inner->SetResult(n, v); }

 private:
  ~ProviderOAuth() = default;
  OAuth2Impl *inner;
};


class PellmoorSync : public ::testing::Test {
 protected:
  void SetUp() override {
    drive.Apply();
    setenv("QF_PELLMOOR_WAIT_SCALE", "0", 1);
    ProviderOAuth::TokenUrl() = provider.TokenUrl();
    registry.Scan(QString::fromLocal8Bit(qgetenv("QF_BIN_DIR")), nullptr, &log);
    pebblefold = registry.Find("pebblefold");
    pellmoor = registry.Find("pellmoor");
    ASSERT_NE(nullptr, pebblefold);
    ASSERT_NE(nullptr, pellmoor) << "libpellmoor.so not loaded from QF_BIN_DIR";
    services.log = &log;
    services.status = &reporter;
    services.retryWaitMs = 10;  // the tries themselves matter here, not the pause between them
    services.getOAuth2 = ProviderOAuth::Make;
    local = dir / "local";
    MakeFolder(local);
    // A side whose sign-in fails is a failure here, never a browser window.
    window.reauthorize = false;
    setenv("QF_BROWSER", "headless", 1);
  }

  // The stored sign-in of the pellmoor side: the client and a refresh token.
  std::string PellmoorAuth() {
    const JsonObject tokens(provider.GrantWithoutBrowser().c_str());
    JsonObject args, results, auth;
    args.Set("client_id", provider.ClientId());
    args.Set("client_secret", provider.ClientSecret());
    results.Set("refresh_token", tokens.Get("refresh_token").AsString());
    auth.Set("args", args);
    auth.Set("results", results);
    std::string text = auth.ToString();
    while (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
  }

  std::string Side(const std::string &source, const std::string &target, const std::string &auth) {
    JsonObject side(SideJson(source, target).c_str());
    side.Set("auth", auth);
    return side.ToString();
  }

  std::shared_ptr<_SYNCOBJ> Profile(bool toDrive, const std::string &folder, int threads = 2) {
    const std::string cloud = Side("pellmoor", folder, PellmoorAuth());
    const std::string disk = Side("pebblefold", local, "");
    const std::string settings = "{\"name\":\"pellmoor\",\"from\":" + (toDrive ? disk : cloud) +
                                 ",\"to\":" + (toDrive ? cloud : disk) +
                                 ",\"strategy\":{\"burst\":false,\"thread\":" + std::to_string(threads) +
                                 "},\"time\":{\"type\":\"manual\"}}";
    return toDrive ? MakeProfile(pebblefold, pellmoor, settings)
                   : MakeProfile(pellmoor, pebblefold, settings);
  }

  RunResult Run(std::shared_ptr<_SYNCOBJ> profile) { return RunEngine(profile, window, services, &rows); }

  // Every failed row of every run says why in words.
  void TearDown() override {
    for (const std::string &row : rows.RowsWithoutReason()) ADD_FAILURE() << "row without a reason: " << row;
  }

  bool HistoryRow(const _SYNCOBJ &profile, const std::string &id) {
    FileDB db(profile.guid.c_str());
    _SYNCED_FILE row;
    row.id = QString::fromStdString(id);
    return db.GetFile(row);
  }

  // The contents of a drive folder's file by name; "<missing>" when absent.
  std::string DriveFile(const std::string &folder, const std::string &name) {
    FakePellmoor::Node node;
    return drive.Child(folder, name, &node) ? node.content : "<missing>";
  }

  FakeOAuthProvider provider;
  // The metadata and content URLs each on a port of its own, the storage on
  // another host.
  FakePellmoor drive{provider, FakePellmoor::Layout::OwnPorts};
  MemoryLogger log;
  RecordingReporter reporter;
  ProtocolRegistry registry;
  Protocol *pebblefold = nullptr;
  Protocol *pellmoor = nullptr;
  SyncServices services;
  TestWindow window;
  RowRecorder rows;
  TempDir dir;
  std::string local;
};

TEST_F(PellmoorSync, BothWaysThenNothingThenTheChangedFile) {
  const std::string longName(251, 'n');
  const std::map<std::string, std::string> files = RoundTripFiles();
  WriteFiles(local, files);
  MakeFolder(local + "/many");
  for (int i = 0; i < 8; ++i) WriteFile(local + "/many/m" + std::to_string(i), std::to_string(i));
  drive.SetPageSize(3);  // "many" lists in three pages

  const std::string up = drive.AddFolder(drive.RootId(), "up");
  auto toDrive = Profile(true, up);
  RunResult first = Run(toDrive);
  ASSERT_EQ(0, first.run);
  EXPECT_TRUE(first.outcome.Success()) << log.Text();
  FakePellmoor::Node a, b;
  ASSERT_TRUE(drive.Child(up, "a", &a));
  ASSERT_TRUE(drive.Child(a.id, "b", &b));
  EXPECT_EQ("deep", DriveFile(b.id, "deep.txt"));
  EXPECT_EQ("odd", DriveFile(a.id, "#hash 100% what?.txt"));
  EXPECT_EQ("unicode", DriveFile(a.id, "Grüße ünïcødé ✓.txt"));
  EXPECT_EQ("blanks", DriveFile(a.id, "two  blanks .txt"));
  EXPECT_EQ("255 bytes", DriveFile(up, longName + ".txt"));
  EXPECT_EQ("", DriveFile(up, "empty.txt"));
  EXPECT_TRUE(DriveFile(up, "big.bin") == files.at("big.bin"));

  // The metadata and content URLs the sign-in named, each on a port of its
  // own, took every request of the run with the bearer.
  for (FakeHttpServer *server : {&drive.Metadata(), &drive.Content()}) {
    EXPECT_FALSE(server->Requests().empty());
    for (const auto &r : server->Requests()) EXPECT_TRUE(r.HasHeader("Authorization")) << r.method << " " << r.path;
  }

  // A second run copies nothing.
  drive.Content().ClearRequests();
  RunResult second = Run(toDrive);
  ASSERT_EQ(0, second.run);
  EXPECT_EQ(0u, second.outcome.files);
  EXPECT_EQ(0u, drive.Content().Requests("POST", "/cdproxy/nodes").size());

  // A changed file replaces the old one in place.
  FakePellmoor::Node before;
  ASSERT_TRUE(drive.Child(a.id, "#hash 100% what?.txt", &before));
  WriteFile(local + "/a/#hash 100% what?.txt", "changed, longer", ModTime(local + "/a/#hash 100% what?.txt") + 60);
  RunResult third = Run(toDrive);
  ASSERT_EQ(0, third.run);
  EXPECT_EQ(1u, third.outcome.files);
  EXPECT_TRUE(third.outcome.Success()) << log.Text();
  FakePellmoor::Node after;
  ASSERT_TRUE(drive.Child(a.id, "#hash 100% what?.txt", &after));
  EXPECT_EQ(before.id, after.id);
  EXPECT_EQ("changed, longer", after.content);
  int named = 0;
  for (const auto &child : drive.Children(a.id)) named += child.name == "#hash 100% what?.txt";
  EXPECT_EQ(1, named) << "no second entry of that name";

  // And back: the drive folder into an empty local folder, every file asked
  // for whole (no range that would end at the listed size).
  const std::string back = dir / "back";
  MakeFolder(back);
  local = back;
  drive.Storage().ClearRequests();
  auto fromDrive = Profile(false, up);
  RunResult down = Run(fromDrive);
  ASSERT_EQ(0, down.run);
  EXPECT_TRUE(down.outcome.Success()) << log.Text();
  EXPECT_TRUE(ReadFile(back + "/big.bin") == files.at("big.bin"));
  EXPECT_EQ("changed, longer", ReadFile(back + "/a/#hash 100% what?.txt"));
  EXPECT_EQ("unicode", ReadFile(back + "/a/Grüße ünïcødé ✓.txt"));
  EXPECT_EQ("", ReadFile(back + "/empty.txt"));
  EXPECT_EQ("7", ReadFile(back + "/many/m7"));
  for (const auto &r : drive.Storage().Requests()) {
    EXPECT_FALSE(r.HasHeader("Authorization"));
    EXPECT_FALSE(r.HasHeader("Range")) << r.Header("Range");
  }
  RunResult again = Run(fromDrive);
  EXPECT_EQ(0u, again.outcome.files);
}

TEST_F(PellmoorSync, ExpiredTokensAndLoadSheddingAreRiddenOut) {
  for (int i = 0; i < 4; ++i) WriteFile(local + "/f" + std::to_string(i), PatternBytes(70000, i));
  WriteFile(local + "/empty", "");
  const std::string up = drive.AddFolder(drive.RootId(), "shed");
  // Endpoint, profile, root, quota, listings... then the tokens expire.
  drive.ExpireTokensAtRequest(9);
  drive.Script("POST", "/cdproxy/nodes", {FakeReply::Json(503, "{}"), FakeReply::Json(429, "{}")});
  drive.Script("GET", "/drive/v1/nodes/", {FakeReply::Json(503, "{}")});
  auto profile = Profile(true, up, 1);
  RunResult result = Run(profile);
  ASSERT_EQ(0, result.run);
  EXPECT_TRUE(result.outcome.Success()) << log.Text().substr(0, 20000);
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(DriveFile(up, "f" + std::to_string(i)) == PatternBytes(70000, i));
  EXPECT_EQ("", DriveFile(up, "empty"));
  int refreshes = 0;
  for (const auto &call : provider.TokenCalls())
    if (call.grantType == "refresh_token" && call.status == 200) ++refreshes;
  EXPECT_GE(refreshes, 2) << "the sign-in's token and the one after the expiry";
}

// A token that expires under many uploads at once, with a token service
// that will not refresh it (400 invalid_grant) or that says nothing: one
// re-authorisation (the authorisation library's two tries at most), every
// upload waiting on it failing with its reason, and a run that ends with a
// row for every file. (A run still refreshing after many tries is stopped,
// so that a regression ends too.)
TEST_F(PellmoorSync, AnExpiredTokenWhoseRefreshFailsIsRefreshedOnceAndTheRunEndsWithRows) {
  for (const BrokenRefresh &c : kBrokenRefreshes) {
    SCOPED_TRACE(c.what);
    log.Clear();
    rows.Clear();
    const std::string up = drive.AddFolder(drive.RootId(), std::string("refresh-") + c.what);
    local = dir / (std::string("many-") + c.what);
    constexpr int kFiles = 24;
    for (int i = 0; i < kFiles; ++i) WriteFile(local + "/f" + std::to_string(i), PatternBytes(2000, i));
    auto profile = Profile(true, up, 8);
    const size_t before = provider.TokenCalls().size();
    // The sign-in's own token comes; every refresh after it fails.
    provider.BreakRefreshes(c.silent, 1);
    // Endpoint, profile, root, quota, the folder's record and listing; then
    // every upload is refused.
    drive.ExpireTokensAtRequest(7);
    RunResult result = RunEngine(profile, window, services, &rows, [&](Sync &sync) {
      if (provider.RefreshCallsSince(before) <= 7) return false;
      sync.Stop();
      return true;
    });
    provider.ClearTokenFailures();
    drive.ExpireTokensAtRequest(0);
    ASSERT_EQ(0, result.run) << log.Text().substr(0, 20000);
    EXPECT_LE(provider.RefreshCallsSince(before), 3u) << "the sign-in, then one refresh for the expired token";
    EXPECT_EQ(static_cast<uint64_t>(kFiles), result.outcome.failed) << log.Text().substr(0, 20000);
    size_t told = 0;
    for (const std::string &reason : rows.Reasons()) told += reason.find("no fresh sign-in token came") != std::string::npos;
    EXPECT_GE(told, static_cast<size_t>(kFiles)) << "a row for every file, saying why";
  }
}

TEST_F(PellmoorSync, FaultsFailTheFileAndLeaveNoHistory) {
  const std::string up = drive.AddFolder(drive.RootId(), "faults");
  WriteFile(local + "/dropped.bin", PatternBytes(200000, 3));
  drive.Content().DropRequestBody("POST", "/cdproxy/nodes", 50000, 100);
  auto upload = Profile(true, up, 1);
  RunResult result = Run(upload);
  ASSERT_EQ(0, result.run);
  EXPECT_EQ(1u, result.outcome.failed);
  EXPECT_EQ("<missing>", DriveFile(up, "dropped.bin"));
  EXPECT_FALSE(HistoryRow(*upload, local + "/dropped.bin"));
  EXPECT_TRUE(log.Contains("Upload dropped.bin failed"));
  drive.Content().DropRequestBody("POST", "/cdproxy/nodes", 50000, 0);

  // Downloads: a reply cut part-way, a reply without a member, and a service
  // name holding "/".
  const std::string down = drive.AddFolder(drive.RootId(), "down");
  const std::string cutId = drive.AddFile(down, "cut.bin", PatternBytes(300000, 4));
  drive.AddFile(down, "../escape.txt", "outside");
  drive.AddFile(down, "fine.txt", "fine");
  FakeReply cut = FakeReply::Text(206, PatternBytes(300000, 4).substr(0, 200000), "application/octet-stream");
  cut.cutAfter = 100000;
  drive.Script("GET", "/blob/" + cutId, std::vector<FakeReply>(20, cut));
  const std::string target = dir / "target";
  MakeFolder(target);
  local = target;
  auto download = Profile(false, down, 1);
  RunResult fetched = Run(download);
  drive.ClearScripts();
  ASSERT_EQ(0, fetched.run);
  EXPECT_EQ(2u, fetched.outcome.failed) << log.Text().substr(0, 30000);
  EXPECT_EQ("fine", ReadFile(target + "/fine.txt"));
  const auto tree = ReadTree(target);
  EXPECT_EQ(0u, tree.count("cut.bin")) << "a cut download is no file";
  EXPECT_EQ(0u, ReadTree(dir.path()).count("escape.txt"));
  EXPECT_EQ(1u, tree.size()) << "only fine.txt arrived";
}

// A drive whose storage sheds every request: each file fails with the
// service's own status and message, never with an empty reason or the
// engine's count of restarts.
TEST_F(PellmoorSync, AStorageAnswering503EveryTimeFailsFilesWithThatStatus) {
  const FakeReply busy = FakeReply::Json(503, R"({"message":"injected 503"})");
  const QString why = "503 Service Unavailable: injected 503";
  auto rowsSaying = [&](const QString &reason) {
    int n = 0;
    for (const auto &row : rows.Rows()) n += row.reason == reason;
    return n;
  };
  const std::string up = drive.AddFolder(drive.RootId(), "busy-up");
  WriteFile(local + "/busy.bin", PatternBytes(5000, 1));
  drive.Script("POST", "/cdproxy/nodes", std::vector<FakeReply>(400, busy));
  RunResult upload = Run(Profile(true, up, 1));
  drive.ClearScripts();
  ASSERT_EQ(0, upload.run);
  EXPECT_EQ(1u, upload.outcome.failed);
  EXPECT_EQ(1, rowsSaying("Upload failed : " + why)) << log.Text().substr(0, 20000);

  const std::string down = drive.AddFolder(drive.RootId(), "busy-down");
  const std::string id = drive.AddFile(down, "busy.bin", PatternBytes(5000, 2));
  drive.Script("GET", "/blob/" + id, std::vector<FakeReply>(400, busy));
  const std::string target = dir / "busy-target";
  MakeFolder(target);
  local = target;
  RunResult download = Run(Profile(false, down, 1));
  drive.ClearScripts();
  ASSERT_EQ(0, download.run);
  EXPECT_EQ(1u, download.outcome.failed);
  EXPECT_EQ(1, rowsSaying("Read failed : " + why)) << log.Text().substr(0, 20000);
}

// A download or upload answered with a redirect the plug-in does not follow
// (or one naming no place) or a status of the drive's own fails the file
// with the status and its text.
TEST_F(PellmoorSync, ARedirectOrAnOddStatusIsToldInWords) {
  const std::string up = drive.AddFolder(drive.RootId(), "odd-up");
  WriteFile(local + "/odd.bin", PatternBytes(5000, 1));
  const std::string down = drive.AddFolder(drive.RootId(), "odd-down");
  const std::string id = drive.AddFile(down, "odd.bin", PatternBytes(5000, 2));
  const std::string source = local;
  const std::string target = dir / "odd-target";
  MakeFolder(target);
  // The drive's own redirect is followed; one naming no place, or of
  // another kind, is told.
  auto cases = TransferReasonCases(
      RedirectNowhere(), "the service sent the download elsewhere without saying where (302 Found)",
      FakeReply::Redirect(307, "/elsewhere"), "307 Temporary Redirect");
  cases.push_back({"download redirected with 307", false, FakeReply::Redirect(307, "/elsewhere"),
                   "Read failed : 307 Temporary Redirect"});
  for (const ReasonCase &c : cases) {
    SCOPED_TRACE(c.what);
    rows.Clear();
    drive.Script(c.upload ? "POST" : "GET", c.upload ? "/cdproxy/nodes" : "/cdproxy/nodes/" + id,
                 std::vector<FakeReply>(400, c.reply));
    local = c.upload ? source : target;
    RunResult result = Run(Profile(c.upload, c.upload ? up : down, 1));
    drive.ClearScripts();
    ASSERT_EQ(0, result.run);
    EXPECT_EQ(1u, result.outcome.failed) << log.Text().substr(0, 20000);
    EXPECT_EQ(std::vector<std::string>{c.row}, rows.Reasons()) << log.Text().substr(0, 20000);
  }
  EXPECT_EQ("<missing>", DriveFile(up, "odd.bin"));
  EXPECT_TRUE(ReadTree(target).empty());
}

// A root whose id is empty or no id of the drive is refused before any
// request, saying what is wrong with it.
TEST_F(PellmoorSync, ARootWithAnEmptyOrMalformedIdSaysWhy) {
  WriteFile(local + "/a.txt", "a");
  // The engine asks for a sign-in after a side fails to prepare: declined.
  window.reauthorize = true;
  ProviderOAuth::Declines() = true;
  struct Accept {
    ~Accept() { ProviderOAuth::Declines() = false; }
  } accept;
  struct Case {
    const char *root;
    std::string row;
  } cases[] = {
      {"", "Target folder cannot be read : the item id is empty"},
      {"a/b", "Target folder cannot be read : the item id \"a/b\" holds \"/\", which no id of the service holds"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.root);
    rows.Clear();
    RunResult result = Run(Profile(true, c.root, 1));
    EXPECT_EQ(1, result.run);
    EXPECT_EQ(std::vector<std::string>{c.row}, rows.Reasons()) << log.Text().substr(0, 20000);
  }
}

// A file of that name is on the drive but not in the listing the engine
// compared with (stored by an attempt whose reply was lost, or by someone
// else meanwhile): the upload meets 409, the plug-in keeps the clashing
// node's id in the record and answers 13, and the restart overwrites that
// node with the record it was handed back.
TEST_F(PellmoorSync, ARestartAfterANameClashOverwritesTheClashingNode) {
  const std::string up = drive.AddFolder(drive.RootId(), "clash");
  const std::string stale = drive.AddFile(up, "known.bin", "stored before");
  WriteFile(local + "/known.bin", PatternBytes(90000, 6));
  // The engine's listing of the folder misses the file.
  drive.Script("GET", "/drive/v1/nodes/" + up + "/children",
               {FakeReply::Json(200, R"({"count":0,"data":[]})")});
  auto profile = Profile(true, up, 1);
  RunResult result = Run(profile);
  drive.ClearScripts();
  ASSERT_EQ(0, result.run);
  EXPECT_TRUE(result.outcome.Success()) << log.Text().substr(0, 20000);
  EXPECT_EQ(0u, result.outcome.failed);
  EXPECT_FALSE(log.Contains("restarted")) << log.Text().substr(0, 20000);
  FakePellmoor::Node node;
  ASSERT_TRUE(drive.Child(up, "known.bin", &node));
  EXPECT_EQ(stale, node.id) << "the clashing node is overwritten, not doubled";
  EXPECT_TRUE(node.content == PatternBytes(90000, 6));
  EXPECT_EQ(1u, drive.Children(up).size());
  EXPECT_TRUE(HistoryRow(*profile, local + "/known.bin"));
  // Recorded: the next run copies nothing.
  RunResult again = Run(profile);
  ASSERT_EQ(0, again.run);
  EXPECT_EQ(0u, again.outcome.files);
}

}  // namespace
