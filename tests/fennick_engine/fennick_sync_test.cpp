// Sync runs through the real loader, engine and history between a local
// folder (pebblefold) and fennick's fake drive: a tree up and back (folders,
// empty and 3 MiB files, awkward names, native documents as shortcut files,
// times set on the target), a second run that copies nothing, a changed file
// replacing the old; files from a content port and to and from another
// host; a token that expires mid-run refreshed by the real authorisation
// library at the provider's token endpoint; files whose transfers fail
// copied never and recorded never; and every failure told in words (a
// redirect, an odd status, a root without an id).
#include <QCoreApplication>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <ctime>

#include "common/json_object.h"
#include "core/history/file_db.h"
#include "core/plugins/protocol.h"
#include "core/plugins/protocol_registry.h"
#include "core/sync/sync_object.h"
#include "oauth2/oauth2_exports.h"
#include "tests/kit/program_peers.h"
#include "tests/engine/engine_harness.h"
#include "tests/engine/local_tree.h"
#include "tests/engine/odd_replies.h"
#include "tests/kit/conformance/contract_doubles.h"
#include "tests/kit/fakefennick/fake_fennick.h"
#include "tests/kit/fakeprovider/fake_oauth_provider.h"
#include "tests/kit/memory_logger.h"
#include "tests/kit/temp_dir.h"

namespace {

// The provider and the drive, started once for the program (the plug-in's
// pooled handles keep the CA they were made with).
struct Peers {
  FakeOAuthProvider provider;
  FakeFennick drive{provider};
};
Peers &ThePeers() {
  return ProgramPeers<Peers>::Get();  // stopped after the last test
}

// The authorisation library's own object, with its token endpoint pointed at
// the fake provider (the engine names the maker's).
class ProviderOAuth final : public IOAuth2_V2 {
 public:
  explicit ProviderOAuth(IOAuth2_V2 *inner) : inner_(inner) {}
  static bool Make(const char *name, IOAuth2_V2 **out) {
    IOAuth2_V2 *inner = nullptr;
    if (!GetOAuth2(name, &inner) || !inner) return false;
    *out = new ProviderOAuth(inner);
    return true;
  }
  void Release() override {
    inner_->Release();
    delete this;
  }
  bool GetValue(const char *n, char *b, int *l) override { return inner_->GetValue(n, b, l); }
  bool Refresh() override { return inner_->Refresh(); }
  std::string Save() override { return inner_->Save(); }
  bool Load(const char *json) override {
    const bool loaded = inner_->Load(json);
    inner_->SetURL(2, ThePeers().provider.TokenUrl().c_str());
    return loaded;
  }
  bool Authorize(IAuthCallback_V1 *c) override { return inner_->Authorize(c); }
  bool SetArg(const char *n, const char *v) override { return inner_->SetArg(n, v); }
  bool RemoveArg(const char *n) override { return inner_->RemoveArg(n); }
  bool SetCArg(const char *n, const char *v) override { return inner_->SetCArg(n, v); }
  bool RemoveCArg(const char *n) override { return inner_->RemoveCArg(n); }
  void ClearCArgs() override { inner_->ClearCArgs(); }
  void SetURL(int k, const char *u) override { inner_->SetURL(k, u); }
  void SetParam(const char *n, const char *v) override { inner_->SetParam(n, v); }
  void SetHeader(const char *n, const char *v) override { inner_->SetHeader(n, v); }
  int GetResult(const char *n, char *b, int *l) override { return inner_->GetResult(n, b, l); }
  int SetResult(const char *n, const char *v) override { return inner_->SetResult(n, v); }

 private:
  ~ProviderOAuth() = default;
  IOAuth2_V2 *inner_;
};

std::string IsoTime(time_t t) {
  struct tm parts;
  gmtime_r(&t, &parts);
  char text[32];
  strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &parts);
  return text;
}

// The engine's lines about a file or folder that failed yet give no reason
// (the plug-in's text after "failed : " or "listed : " is empty).
std::vector<std::string> LinesWithoutReason(const std::string &log) {
  std::vector<std::string> bare;
  size_t start = 0;
  while (start < log.size()) {
    size_t end = log.find('\n', start);
    if (end == std::string::npos) end = log.size();
    std::string line = log.substr(start, end - start);
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
    if (line.find("[QUILLFERN ]") != std::string::npos && !line.empty() && line.back() == ':') bare.push_back(line);
    start = end + 1;
  }
  return bare;
}

class FennickSync : public ::testing::Test {
 protected:
  void SetUp() override {
    registry.Scan(QString::fromLocal8Bit(qgetenv("QF_BIN_DIR")), nullptr, &log);
    pebblefold = registry.Find("pebblefold");
    fennick = registry.Find("gdrive");
    ASSERT_NE(pebblefold, nullptr);
    ASSERT_NE(fennick, nullptr) << "libfennick.so not found in QF_BIN_DIR";
    services.log = &log;
    services.status = &reporter;
    services.retryWaitMs = 10;  // the tries themselves matter here, not the pause between them
    services.getOAuth2 = ProviderOAuth::Make;
    setenv("QF_BROWSER", "headless", 1);  // a sign-in the run should never ask for
    drive.Apply();
    setenv("QF_FENNICK_WAIT_SCALE", "0", 1);
    src = dir / "src";
    dst = dir / "dst";
    MakeFolder(src);
    MakeFolder(dst);
  }
  // Every failed row of every run says why in words.
  void TearDown() override {
    for (const std::string &row : rows.RowsWithoutReason()) ADD_FAILURE() << "row without a reason: " << row;
    unsetenv("QF_CLOUD_ENDPOINTS");
    drive.ClearScripts();
    drive.SetHost(FakeFennick::Named::Download, FakeFennick::Host::Api);
    drive.SetHost(FakeFennick::Named::Session, FakeFennick::Host::Api);
  }

  // The side's sign-in text as the add-sync dialog stores it.
  std::string SignIn() {
    JsonObject text("{\"args\":{}}");
    JsonObject args = text["args"];
    args.Set("client_id", provider.ClientId());
    args.Set("client_secret", provider.ClientSecret());
    text.Set("results", JsonObject(provider.GrantWithoutBrowser().c_str()));
    return text.ToString();
  }

  std::string Side(Protocol *p, const std::string &root) {
    JsonObject side;
    side.Set("source", p == fennick ? "gdrive" : "pebblefold");
    side.Set("target", root);
    side.Set("auth", p == fennick ? SignIn() : std::string());
    JsonObject conf;
    conf.Set("pid", NewGuid());
    side.Set("conf", conf);
    return side.ToString();
  }

  std::shared_ptr<_SYNCOBJ> Profile(Protocol *from, const std::string &fromRoot, Protocol *to,
                                    const std::string &toRoot, int threads = 2) {
    return MakeProfile(from, to,
                       "{\"name\":\"fennick\",\"from\":" + Side(from, fromRoot) + ",\"to\":" +
                           Side(to, toRoot) + ",\"strategy\":{\"burst\":false,\"thread\":" +
                           std::to_string(threads) + "},\"time\":{\"type\":\"manual\"}}");
  }

  bool HasRow(const std::shared_ptr<_SYNCOBJ> &profile, const std::string &id) {
    FileDB db(profile->guid.c_str());
    _SYNCED_FILE row;
    row.id = QString::fromStdString(id);
    return db.GetFile(row);
  }

  // Runs the folder `remote` down into dst, where `failed` files fail and
  // only `name` is stored, holding `bytes`, and recorded; the rows' reasons,
  // one a line.
  std::string RunStoringOnly(const std::string &remote, uint64_t failed, const std::string &name,
                             const std::string &bytes) {
    auto profile = Profile(fennick, remote, pebblefold, dst);
    RunResult result = RunEngine(profile, window, services, &rows);
    EXPECT_EQ(result.run, 0) << log.Text();
    EXPECT_EQ(failed, result.outcome.failed) << log.Text();
    const std::string held = ReadFile(dst + "/" + name);
    EXPECT_TRUE(held == bytes) << held.size() << " bytes";
    EXPECT_EQ(1u, ReadTree(dst).size()) << "only the whole file is stored";
    FileDB db(profile->guid.c_str());
    QHash<QString, _SYNCED_FILE> recorded;
    EXPECT_TRUE(db.GetFiles(recorded));
    EXPECT_EQ(1, recorded.size()) << "only the whole file is recorded";
    std::string reasons;
    for (const std::string &reason : rows.Reasons()) reasons += reason + "\n";
    return reasons;
  }

  MemoryLogger log{LOG_MESSAGE | LOG_WARNING | LOG_ERROR | LOG_CRITICAL};
  RecordingReporter reporter;
  ProtocolRegistry registry;
  Protocol *pebblefold = nullptr;
  Protocol *fennick = nullptr;
  SyncServices services;
  FakeOAuthProvider &provider = ThePeers().provider;
  FakeFennick &drive = ThePeers().drive;
  TempDir dir;
  std::string src, dst;
  TestWindow window;
  RowRecorder rows;
};

TEST_F(FennickSync, ATreeGoesUpAndComesBackWithNativeDocumentsAsShortcuts) {
  const std::string remote = drive.AddFolder(drive.RootId(), "engine");
  const std::string longName = std::string(251, 'n') + ".txt";  // 255 bytes
  const std::string big = PatternBytes(3 * 1024 * 1024, 7);
  WriteFile(src + "/top.txt", "top level", 1600000000);
  WriteFile(src + "/empty.dat", "", 1600000100);
  WriteFile(src + "/a/b/deep.txt", "two levels down", 1600000200);
  MakeFolder(src + "/a/empty-folder");
  WriteFile(src + "/big/three.bin", big, 1600000300);
  WriteFile(src + "/odd/hash#percent%question?.txt", "signs", 1600000400);
  WriteFile(src + "/odd/with  blanks .txt", "blanks", 1600000500);
  WriteFile(src + "/\xc3\xbc" "nicode/\xe6\x97\xa5\xe6\x9c\xac.txt", "unicode", 1600000600);
  WriteFile(src + "/" + longName, "long", 1600000700);

  // The token expires after the first few requests of the run: the plug-in
  // meets a 401 and the library refreshes at the provider's token endpoint.
  drive.ExpireTokensAt(static_cast<int>(drive.Http().RequestCount()) + 6);
  // Load shedding on one start request follows the request rule.
  drive.Script("POST", "/upload/drive/v2/files",
               {FakeReply::Json(503, "{}"), FakeReply::Json(429, "{}"), FakeFennick::Normal()});
  auto up = Profile(pebblefold, src, fennick, remote);
  RunResult first = RunEngine(up, window, services, &rows);
  ASSERT_EQ(first.run, 0) << log.Text();
  EXPECT_TRUE(first.outcome.Success()) << log.Text();
  EXPECT_EQ(0, window.reauthAsks);
  EXPECT_EQ(first.outcome.files, 8u);
  bool refreshed = false;
  for (const auto &call : provider.TokenCalls()) refreshed |= call.grantType == "refresh_token" && call.status == 200;
  EXPECT_TRUE(refreshed) << "the expired token was refreshed at the token endpoint";

  FakeFennick::Item item;
  ASSERT_TRUE(drive.Child(remote, "top.txt", &item));
  EXPECT_EQ(IsoTime(1600000000), item.modified.substr(0, 19)) << "times set on the target";
  FakeFennick::Item bigFolder, bigItem;
  ASSERT_TRUE(drive.Child(remote, "big", &bigFolder));
  ASSERT_TRUE(drive.Child(bigFolder.id, "three.bin", &bigItem));
  EXPECT_TRUE(bigItem.content == big);

  RunResult second = RunEngine(up, window, services, &rows);
  ASSERT_EQ(second.run, 0);
  EXPECT_EQ(second.outcome.files, 0u) << "nothing changed, nothing copied";

  WriteFile(src + "/a/b/deep.txt", "changed contents", 1700000000);
  RunResult third = RunEngine(up, window, services, &rows);
  ASSERT_EQ(third.run, 0);
  EXPECT_EQ(third.outcome.files, 1u);
  FakeFennick::Item a, b, deep;
  ASSERT_TRUE(drive.Child(remote, "a", &a));
  ASSERT_TRUE(drive.Child(a.id, "b", &b));
  ASSERT_EQ(1u, drive.Children(b.id).size()) << "the old file was replaced, not doubled";
  ASSERT_TRUE(drive.Child(b.id, "deep.txt", &deep));
  EXPECT_EQ("changed contents", deep.content);

  // And back, with a native document among the files.
  FakeFennick::Item doc;
  doc.title = "Budget";
  doc.mimeType = "application/vnd.fennick-apps.spreadsheet";
  doc.parents = {remote};
  const std::string docId = drive.AddItem(doc);
  auto down = Profile(fennick, remote, pebblefold, dst);
  RunResult back = RunEngine(down, window, services, &rows);
  ASSERT_EQ(back.run, 0) << log.Text();
  EXPECT_TRUE(back.outcome.Success()) << log.Text();
  EXPECT_EQ(back.outcome.files, 9u);
  EXPECT_EQ("[InternetShortcut]\r\nURL = " + drive.Http().Url("/open?id=" + docId),
            ReadFile(dst + "/Budget.Fennick Sheets.url"));
  const auto left = ReadTree(src);
  const auto right = ReadTree(dst);
  for (const auto &entry : left) {
    auto found = right.find(entry.first);
    ASSERT_NE(found, right.end()) << entry.first << " missing";
    EXPECT_TRUE(found->second.bytes == entry.second.bytes) << entry.first << " differs";
  }
  RunResult backAgain = RunEngine(down, window, services, &rows);
  ASSERT_EQ(backAgain.run, 0);
  EXPECT_EQ(backAgain.outcome.files, 0u);
}

// The service names where files' bytes come from and go to: a download
// address on another port of its host gets the bearer; a download address
// or an upload session on another host (127.0.0.2) gets nothing of the
// sign-in; the files arrive whole either way.
TEST_F(FennickSync, FilesComeFromAContentPortAndGoToAndFromAnotherHost) {
  const std::string remote = drive.AddFolder(drive.RootId(), "hosts");
  drive.AddFile(remote, "port.bin", PatternBytes(300000, 1));
  const struct Row {
    FakeFennick::Host host;
    FakeHttpServer *server;
    bool signedIn;
  } hosts[] = {{FakeFennick::Host::Content, &drive.Content(), true},
               {FakeFennick::Host::OtherHost, &drive.OtherHost(), false}};
  for (const Row &row : hosts) {
    SCOPED_TRACE(row.signedIn ? "content port" : "another host");
    drive.SetHost(FakeFennick::Named::Download, row.host);
    row.server->ClearRequests();
    const std::string to = dir / (row.signedIn ? "down-port" : "down-host");
    MakeFolder(to);
    RunResult down = RunEngine(Profile(fennick, remote, pebblefold, to), window, services, &rows);
    ASSERT_EQ(down.run, 0) << log.Text();
    EXPECT_TRUE(down.outcome.Success()) << log.Text();
    EXPECT_TRUE(ReadFile(to + "/port.bin") == PatternBytes(300000, 1));
    const auto reads = row.server->Requests();
    ASSERT_FALSE(reads.empty());
    for (const auto &r : reads) EXPECT_EQ(row.signedIn, r.HasHeader("Authorization")) << r.path;
  }

  // Up through a session on another host.
  drive.SetHost(FakeFennick::Named::Session, FakeFennick::Host::OtherHost);
  drive.OtherHost().ClearRequests();
  const std::string up = drive.AddFolder(drive.RootId(), "hosts-up");
  WriteFile(src + "/away.bin", PatternBytes(200000, 2), 1600000000);
  RunResult sent = RunEngine(Profile(pebblefold, src, fennick, up), window, services, &rows);
  ASSERT_EQ(sent.run, 0) << log.Text();
  EXPECT_TRUE(sent.outcome.Success()) << log.Text();
  FakeFennick::Item item;
  ASSERT_TRUE(drive.Child(up, "away.bin", &item));
  EXPECT_TRUE(item.content == PatternBytes(200000, 2));
  const auto puts = drive.OtherHost().Requests();
  ASSERT_EQ(1u, puts.size());
  EXPECT_FALSE(puts[0].HasHeader("Authorization"));
}

TEST_F(FennickSync, UploadsThatFailAreNeitherCopiedNorRecorded) {
  const std::string remote = drive.AddFolder(drive.RootId(), "faults-up");
  const std::string payload = PatternBytes(300000, 5);
  WriteFile(src + "/fine.bin", payload, 1600000000);
  WriteFile(src + "/dropped.bin", payload, 1600000000);
  WriteFile(src + "/garbled.bin", "garbled reply", 1600000000);
  WriteFile(src + "/half.bin", "reply without members", 1600000000);
  drive.Http().DropRequestBody("PUT", FakeFennick::SessionPrefix("dropped.bin"), 1000, 1000);
  drive.Script("PUT", FakeFennick::SessionPrefix("garbled.bin"),
               std::vector<FakeReply>(50, FakeReply::Json(200, "<html>oops</html>")));
  drive.Script("PUT", FakeFennick::SessionPrefix("half.bin"),
               std::vector<FakeReply>(50, FakeReply::Json(200, "{\"id\":\"x\"}")));
  auto profile = Profile(pebblefold, src, fennick, remote);
  RunResult result = RunEngine(profile, window, services, &rows);
  ASSERT_EQ(result.run, 0) << log.Text();
  EXPECT_EQ(result.outcome.failed, 3u);
  EXPECT_EQ(0, window.reauthAsks) << log.Text();
  EXPECT_TRUE(drive.Child(remote, "fine.bin", nullptr));
  for (const char *name : {"dropped.bin", "garbled.bin", "half.bin"}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(drive.Child(remote, name, nullptr));
    EXPECT_FALSE(HasRow(profile, src + "/" + name)) << "no history row for a copy that never arrived";
  }
  EXPECT_TRUE(HasRow(profile, src + "/fine.bin"));
  EXPECT_EQ(std::vector<std::string>(), LinesWithoutReason(log.Text())) << "every failure says why";
}

TEST_F(FennickSync, DownloadsThatFailAndUnsafeTitlesWriteNothing) {
  const std::string remote = drive.AddFolder(drive.RootId(), "faults-down");
  const std::string payload = PatternBytes(300000, 9);
  drive.AddFile(remote, "fine.bin", payload);
  const std::string cutId = drive.AddFile(remote, "cut.bin", payload);
  drive.AddFile(remote, "../outside.txt", "must not escape");
  drive.AddFile(remote, "a/b.txt", "no folders from a title");
  FakeReply cut = FakeReply::Text(206, payload, "application/octet-stream");
  cut.cutAfter = 100000;
  drive.Script("GET", "/drive/v2/files/" + cutId, std::vector<FakeReply>(50, cut));
  auto profile = Profile(fennick, remote, pebblefold, dst);
  RunResult result = RunEngine(profile, window, services, &rows);
  ASSERT_EQ(result.run, 0) << log.Text();
  EXPECT_GE(result.outcome.failed, 3u);
  EXPECT_EQ(0, window.reauthAsks) << log.Text();
  EXPECT_TRUE(ReadFile(dst + "/fine.bin") == payload);
  struct stat st;
  EXPECT_NE(0, stat((dst + "/cut.bin").c_str(), &st)) << "a partial download is not kept";
  EXPECT_NE(0, stat((dir / "outside.txt").c_str(), &st));
  EXPECT_NE(0, stat((dst + "/a").c_str(), &st));
  const auto tree = ReadTree(dst);
  EXPECT_EQ(1u, tree.size());
  FileDB db(profile->guid.c_str());
  QHash<QString, _SYNCED_FILE> rows;
  ASSERT_TRUE(db.GetFiles(rows));
  EXPECT_EQ(1, rows.size()) << "only the file that arrived has a row";
  EXPECT_EQ(std::vector<std::string>(), LinesWithoutReason(log.Text())) << "every failure says why";
}

// Whole-file downloads answered 206 Partial Content: the whole file as a
// 206 is copied; a part of a file the answer makes 1000 bytes longer, and a
// slice shifted by 100, are never stored nor recorded, each a row naming the
// part the service sent.
TEST_F(FennickSync, APartOfAFileAnsweredToAWholeDownloadIsNeverStored) {
  const std::string remote = drive.AddFolder(drive.RootId(), "parts");
  const std::string payload = PatternBytes(300000, 5);
  const auto part = [&](uint64_t first, uint64_t last, const std::string &total) {
    return FakeReply::Text(206, payload.substr(first, last - first + 1), "application/octet-stream")
        .Header("Content-Range", "bytes " + std::to_string(first) + "-" + std::to_string(last) + "/" + total);
  };
  const std::string wholeId = drive.AddFile(remote, "whole.bin", payload);
  const std::string prefixId = drive.AddFile(remote, "prefix.bin", payload);
  const std::string sliceId = drive.AddFile(remote, "slice.bin", payload);
  drive.Script("GET", "/drive/v2/files/" + wholeId, std::vector<FakeReply>(50, part(0, 299999, "300000")));
  drive.Script("GET", "/drive/v2/files/" + prefixId, std::vector<FakeReply>(50, part(0, 299999, "301000")));
  drive.Script("GET", "/drive/v2/files/" + sliceId, std::vector<FakeReply>(50, part(100, 299999, "300000")));
  const std::string reasons = RunStoringOnly(remote, 2, "whole.bin", payload);
  EXPECT_NE(std::string::npos, reasons.find("bytes 0-299999 of 301000, not the whole file")) << reasons;
  EXPECT_NE(std::string::npos, reasons.find("bytes 100-299999 of 300000, not the whole file")) << reasons;
}

// Whole-file downloads answered with the whole file's range over an empty
// or a half body are never stored nor recorded: each is a row naming the
// range and what its body held, not a file of that length. A file listed
// empty whose download gives 300000 bytes comes down whole.
TEST_F(FennickSync, ABodyShortOfItsRangeIsNeverStoredAndAFileListedEmptyComesDownWhole) {
  const std::string remote = drive.AddFolder(drive.RootId(), "short");
  const std::string payload = PatternBytes(300000, 6);
  const auto wholeRange = [](const std::string &body) {
    return FakeReply::Text(206, body, "application/octet-stream").Header("Content-Range", "bytes 0-299999/300000");
  };
  const std::string nobodyId = drive.AddFile(remote, "nobody.bin", payload);
  const std::string halfId = drive.AddFile(remote, "half.bin", payload);
  const std::string grownId = drive.AddFile(remote, "grown.bin", "");
  drive.Script("GET", "/drive/v2/files/" + nobodyId, std::vector<FakeReply>(50, wholeRange("")));
  drive.Script("GET", "/drive/v2/files/" + halfId, std::vector<FakeReply>(50, wholeRange(payload.substr(0, 150000))));
  drive.Script("GET", "/drive/v2/files/" + grownId,
               std::vector<FakeReply>(50, FakeReply::Text(200, payload, "application/octet-stream")));
  const std::string reasons = RunStoringOnly(remote, 2, "grown.bin", payload);
  const std::string named = "the server's answer names bytes 0-299999 of 300000 but its body holds ";
  EXPECT_NE(std::string::npos, reasons.find(named + "0 bytes")) << reasons;
  EXPECT_NE(std::string::npos, reasons.find(named + "150000 bytes")) << reasons;
  EXPECT_EQ(std::string::npos, reasons.find("gives the file as")) << "no length is taken from a body: " << reasons;
}

// A service answering 503 every time: each failed file and folder names the
// service's status and message.
TEST_F(FennickSync, AServiceAnsweringBusyEveryTimeIsNamedInEveryFailure) {
  const std::string remote = drive.AddFolder(drive.RootId(), "busy");
  const std::string down = drive.AddFolder(remote, "down");
  drive.AddFile(down, "d.bin", "to fetch");
  WriteFile(src + "/up.bin", "to send", 1600000000);
  const FakeReply busy = FakeReply::Json(503, "{\"error\":{\"code\":503,\"message\":\"injected 503\"}}");
  const std::string told = "503 Service Unavailable: injected 503";
  struct Case {
    const char *what;
    std::string method, prefix;
    bool up;
    std::string line;  // the engine's line with the reason
  } cases[] = {
      {"upload start", "POST", "/upload/drive/v2/files", true, "Upload up.bin failed : " + told},
      {"download", "GET", "/drive/v2/files/", false, "Fetch d.bin failed : " + told},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    log.Clear();
    drive.ClearScripts();
    std::vector<FakeReply> replies(60, busy);
    if (!c.up) replies.insert(replies.begin(), FakeFennick::Normal());  // the root folder's record
    drive.Script(c.method, c.prefix, replies);
    auto profile = c.up ? Profile(pebblefold, src, fennick, remote) : Profile(fennick, down, pebblefold, dst);
    RunResult result = RunEngine(profile, window, services, &rows);
    drive.ClearScripts();
    ASSERT_EQ(result.run, 0) << log.Text();
    EXPECT_EQ(1u, result.outcome.failed) << log.Text();
    EXPECT_TRUE(log.Contains(c.line)) << log.Text();
    EXPECT_EQ(std::vector<std::string>(), LinesWithoutReason(log.Text()));
  }
}

// An empty folder the service will not create has no file to carry the
// reason: it is a row of its own, and the run is not "ok".
TEST_F(FennickSync, AnEmptyFolderTheServiceWillNotCreateIsARowWithItsReason) {
  const std::string remote = drive.AddFolder(drive.RootId(), "made");
  WriteFile(src + "/a.txt", "a", 1600000000);
  MakeFolder(src + "/empty folder");
  drive.Script("POST", "/drive/v2/files",
               std::vector<FakeReply>(60, FakeReply::Json(503, "{\"error\":{\"code\":503,\"message\":\"injected 503\"}}")));
  RunResult result = RunEngine(Profile(pebblefold, src, fennick, remote), window, services, &rows);
  drive.ClearScripts();
  ASSERT_EQ(result.run, 0) << log.Text();
  EXPECT_EQ(result.outcome.copied, 1u);
  EXPECT_FALSE(result.outcome.Success());
  EXPECT_EQ(result.outcome.problems, 1u);
  const std::vector<RowRecorder::Row> shown = rows.Rows();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].path.toStdString(), "/empty folder/");
  EXPECT_EQ(shown[0].reason.toStdString(), "Folder cannot be created : 503 Service Unavailable: injected 503");
}

// A download or upload answered with a redirect that leads nowhere or a
// status of the service's own fails the file with the status and its text;
// a root without an id is refused saying so.
TEST_F(FennickSync, ARedirectAnOddStatusOrNoRootIdIsToldInWords) {
  const std::string remote = drive.AddFolder(drive.RootId(), "odd");
  const std::string down = drive.AddFolder(remote, "down");
  const std::string id = drive.AddFile(down, "d.bin", "to fetch");
  WriteFile(src + "/up.bin", "to send", 1600000000);
  for (const ReasonCase &c : TransferReasonCases(RedirectNowhere(), "302 Found", RedirectNowhere(), "302 Found")) {
    SCOPED_TRACE(c.what);
    rows.Clear();
    drive.Script(c.upload ? "POST" : "GET", c.upload ? "/upload/drive/v2/files" : "/drive/v2/files/" + id,
                 std::vector<FakeReply>(400, c.reply));
    auto profile = c.upload ? Profile(pebblefold, src, fennick, remote) : Profile(fennick, down, pebblefold, dst);
    RunResult result = RunEngine(profile, window, services, &rows);
    drive.ClearScripts();
    ASSERT_EQ(result.run, 0) << log.Text();
    EXPECT_EQ(1u, result.outcome.failed) << log.Text();
    EXPECT_EQ(std::vector<std::string>{c.row}, rows.Reasons());
  }
  EXPECT_FALSE(drive.Child(remote, "up.bin", nullptr));

  rows.Clear();
  RunResult noRoot = RunEngine(Profile(pebblefold, src, fennick, ""), window, services, &rows);
  EXPECT_EQ(1, noRoot.run);
  EXPECT_EQ(std::vector<std::string>{"Target folder cannot be read : the item id is empty"}, rows.Reasons());
}

// An item listed in two folders is copied into both, and each copy has its
// own history row: unchanged, neither is copied again.
TEST_F(FennickSync, AnItemInTwoFoldersIsCopiedOncePerFolderAndThenNotAgain) {
  const std::string remote = drive.AddFolder(drive.RootId(), "two-homes");
  const std::string a = drive.AddFolder(remote, "a");
  const std::string b = drive.AddFolder(remote, "b");
  drive.AddFile(a, "alone.txt", "only in a");
  FakeFennick::Item both;
  both.title = "both.txt";
  both.mimeType = "text/plain";
  both.content = "in a and in b";
  both.parents = {a, b};
  const std::string id = drive.AddItem(both);
  auto profile = Profile(fennick, remote, pebblefold, dst);
  const struct Run {
    const char *what;
    uint64_t files;
  } runs[] = {{"first run", 3}, {"second run", 0}, {"third run", 0}};
  for (const Run &run : runs) {
    SCOPED_TRACE(run.what);
    RunResult result = RunEngine(profile, window, services, &rows);
    ASSERT_EQ(result.run, 0) << log.Text();
    EXPECT_TRUE(result.outcome.Success()) << log.Text();
    EXPECT_EQ(result.outcome.files, run.files) << log.Text();
  }
  EXPECT_EQ("in a and in b", ReadFile(dst + "/a/both.txt"));
  EXPECT_EQ("in a and in b", ReadFile(dst + "/b/both.txt"));
  EXPECT_TRUE(HasRow(profile, id + "\n/a/both.txt"));
  EXPECT_TRUE(HasRow(profile, id + "\n/b/both.txt"));
}

// A folder whose listing repeats itself is a failed folder, never an empty
// or a partial one: the run is not a success and nothing of it is copied.
TEST_F(FennickSync, AFolderWhoseListingRepeatsItselfFailsTheRun) {
  const std::string remote = drive.AddFolder(drive.RootId(), "repeating-run");
  for (int i = 0; i < 7; ++i) drive.AddFile(remote, "r" + std::to_string(i), "x");
  drive.SetPageSize(3);
  drive.RepeatPage(3, 0);
  auto profile = Profile(fennick, remote, pebblefold, dst);
  RunResult result = RunEngine(profile, window, services, &rows);
  drive.ClearRepeatedPages();
  drive.SetPageSize(0);
  ASSERT_EQ(result.run, 0) << log.Text();
  EXPECT_FALSE(result.outcome.Success());
  EXPECT_GE(result.outcome.problems, 1u);
  EXPECT_TRUE(ReadTree(dst).empty()) << "nothing of a failed listing is copied";
  EXPECT_TRUE(log.Contains("Folder cannot be listed")) << log.Text();
}

}  // namespace

namespace {

// The service stores a file and its reply is cut (with a length, or with
// none): the engine's next attempt goes into the item stored, so the run
// ends with one item per file, the file recorded, and the next run copies
// nothing and doubles nothing.
TEST_F(FennickSync, AnUploadWhoseReplyWasCutEndsAsOneItem) {
  const std::string remote = drive.AddFolder(drive.RootId(), "cut-up");
  WriteFile(src + "/with-length.txt", "cut with a length", 1600000000);
  WriteFile(src + "/without-length.txt", "cut without one", 1600000000);
  drive.StoreAndCutReply("with-length.txt", FakeFennick::ReplyCut::WithLength);
  drive.StoreAndCutReply("without-length.txt", FakeFennick::ReplyCut::WithoutLength);
  auto profile = Profile(pebblefold, src, fennick, remote);
  for (const char *run : {"first run", "second run"}) {
    SCOPED_TRACE(run);
    RunResult result = RunEngine(profile, window, services, &rows);
    ASSERT_EQ(result.run, 0) << log.Text();
    EXPECT_TRUE(result.outcome.Success()) << log.Text();
    ASSERT_EQ(2u, drive.Children(remote).size()) << "one item per file";
  }
  for (const char *name : {"with-length.txt", "without-length.txt"}) {
    SCOPED_TRACE(name);
    FakeFennick::Item item;
    ASSERT_TRUE(drive.Child(remote, name, &item));
    EXPECT_EQ(ReadFile(src + "/" + name), item.content);
    EXPECT_TRUE(HasRow(profile, src + "/" + name));
  }
}

// A token that expires under many uploads at once, with a token service
// that will not refresh it (400 invalid_grant) or that says nothing: the
// token is refreshed once (the authorisation library's two tries at most),
// every upload waiting on it fails with the refresh's reason, and the run
// ends with a row for every file. (A run still refreshing after many tries
// is stopped, so that a regression ends too.)
TEST_F(FennickSync, AnExpiredTokenWhoseRefreshFailsIsRefreshedOnceAndTheRunEndsWithRows) {
  for (const BrokenRefresh &c : kBrokenRefreshes) {
    SCOPED_TRACE(c.what);
    log.Clear();
    rows.Clear();
    const std::string remote = drive.AddFolder(drive.RootId(), std::string("refresh-") + c.what);
    const std::string from = dir / (std::string("many-") + c.what);
    constexpr int kFiles = 24;
    for (int i = 0; i < kFiles; ++i)
      WriteFile(from + "/f" + std::to_string(i) + ".bin", PatternBytes(2000, i), 1600000000);
    auto up = Profile(pebblefold, from, fennick, remote, 8);
    const size_t before = provider.TokenCalls().size();
    provider.BreakRefreshes(c.silent);
    // Sign-in, the root's record and its listing; then every upload is refused.
    drive.ExpireTokensAt(static_cast<int>(drive.Http().RequestCount()) + 3);
    RunResult result = RunEngine(up, window, services, &rows, [&](Sync &sync) {
      if (provider.RefreshCallsSince(before) <= 6) return false;
      sync.Stop();
      return true;
    });
    provider.ClearTokenFailures();
    drive.ExpireTokensAt(-1);
    ASSERT_EQ(result.run, 0) << log.Text();
    EXPECT_LE(provider.RefreshCallsSince(before), 2u) << "one refresh for the expired token";
    EXPECT_EQ(static_cast<uint64_t>(kFiles), result.outcome.failed) << log.Text();
    EXPECT_TRUE(drive.Children(remote).empty());
    EXPECT_TRUE(log.Contains("no fresh sign-in token came")) << log.Text();
    size_t told = 0;
    for (const std::string &reason : rows.Reasons()) told += reason.find("no fresh sign-in token came") != std::string::npos;
    EXPECT_GE(told, static_cast<size_t>(kFiles)) << "a row for every file, saying why";
  }
}

// A folder listing two items of one name: that name is one failed file (or,
// for folders, one problem) with its reason; neither item is copied, so no
// local file gets two items' bytes and the history gets no row for it.
TEST_F(FennickSync, TwoItemsOfOneNameAreAFailedPathNeverOneFile) {
  const std::string remote = drive.AddFolder(drive.RootId(), "twins");
  drive.AddFile(remote, "a.txt", "the first a");
  drive.AddFile(remote, "a.txt", "the second a");
  drive.AddFile(remote, "b.txt", "only one b");
  const std::string d1 = drive.AddFolder(remote, "d");
  const std::string d2 = drive.AddFolder(remote, "d");
  drive.AddFile(d1, "inner.txt", "in the first d");
  drive.AddFile(d2, "inner.txt", "in the second d");
  auto profile = Profile(fennick, remote, pebblefold, dst);
  for (const char *run : {"first run", "second run"}) {
    SCOPED_TRACE(run);
    log.Clear();
    RunResult result = RunEngine(profile, window, services, &rows);
    ASSERT_EQ(result.run, 0) << log.Text();
    EXPECT_FALSE(result.outcome.Success());
    EXPECT_EQ(1u, result.outcome.failed) << log.Text();
    EXPECT_EQ(1u, result.outcome.problems) << log.Text();
    EXPECT_TRUE(log.Contains("/a.txt : Not copied : two items of this name")) << log.Text();
    EXPECT_TRUE(log.Contains("/d/ : Not copied : two items of this name")) << log.Text();
    EXPECT_FALSE(log.Contains("UNIQUE")) << log.Text();
  }
  const auto tree = ReadTree(dst);
  ASSERT_EQ(1u, tree.size());
  EXPECT_EQ("only one b", ReadFile(dst + "/b.txt"));
  FileDB db(profile->guid.c_str());
  QHash<QString, _SYNCED_FILE> rows;
  ASSERT_TRUE(db.GetFiles(rows));
  EXPECT_EQ(1, rows.size()) << "only b.txt has a row";
}

}  // namespace
