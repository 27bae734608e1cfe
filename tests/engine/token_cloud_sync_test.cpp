// End to end through the real loader and engine between a local folder and
// the fake lantry and box services, both ways, one parameterised suite for
// the two plug-ins that use the token they are given as it stands: what is
// copied, that a second run copies nothing, replacements, failures the
// engine's retry rides out, faults that must fail a file rather than report
// it copied, and a token refused in the middle of a run.
#include <QCoreApplication>
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "core/history/file_db.h"
#include "core/plugins/protocol_registry.h"
#include "core/sync/sync_object.h"
#include "tests/engine/engine_harness.h"
#include "tests/engine/local_tree.h"
#include "tests/kit/conformance/contract_doubles.h"
#include "tests/kit/fakebox/fake_box.h"
#include "tests/kit/fakelantry/fake_lantry.h"
#include "tests/kit/fakehttp/reply_scripts.h"
#include "tests/kit/fakeprovider/fake_oauth_provider.h"
#include "tests/kit/memory_logger.h"
#include "tests/kit/signin/sign_in.h"
#include "tests/kit/temp_dir.h"

namespace {

// What the suite needs of one service: its folders and files by relative
// path, and where its uploads and downloads go.
class CloudService {
 public:
  virtual ~CloudService() = default;
  virtual void Apply() = 0;
  // A new folder under the root: the profile's folder id.
  virtual std::string NewFolder(const std::string &name) = 0;
  // A new folder in a folder: its id.
  virtual std::string NewSubFolder(const std::string &parent, const std::string &name) = 0;
  // The request that lists a folder.
  virtual std::string ListingPrefix(const std::string &folder) = 0;
  // The reply of the service's own.
  virtual FakeReply Normal() = 0;
  virtual std::string AddFile(const std::string &folder, const std::string &name, const std::string &bytes) = 0;
  // The bytes of folder/relative ("a/b.txt"); "<missing>" when absent.
  virtual std::string File(const std::string &folder, const std::string &relative) = 0;
  // How many entries of that name the folder holds.
  virtual int Named(const std::string &folder, const std::string &name) = 0;
  virtual FakeHttpServer &UploadHost() = 0;
  virtual std::string UploadPrefix() = 0;   // a request that carries file bytes
  virtual std::string AnswerPrefix() = 0;   // the request whose answer describes the stored file
  virtual std::string ContentPrefix(const std::string &folder, const std::string &name) = 0;
  // The request that looks a folder up.
  virtual std::string InfoPrefix(const std::string &folder) = 0;
  virtual void Script(const std::string &method, const std::string &prefix, std::vector<FakeReply> replies) = 0;
  virtual void ClearScripts() = 0;
};

class LantryService final : public CloudService {
 public:
  explicit LantryService(FakeOAuthProvider &provider) : fake(provider) {}
  void Apply() override { fake.Apply(); }
  std::string NewFolder(const std::string &name) override {
    fake.AddFolder("/" + name);
    return "/" + name;
  }
  std::string NewSubFolder(const std::string &parent, const std::string &name) override {
    fake.AddFolder(parent + "/" + name);
    return parent + "/" + name;
  }
  std::string ListingPrefix(const std::string &folder) override { return "/1/metadata/auto" + folder; }
  FakeReply Normal() override { return FakeLantry::Normal(); }
  std::string AddFile(const std::string &folder, const std::string &name, const std::string &bytes) override {
    fake.AddFile(folder + "/" + name, bytes);
    return folder + "/" + name;
  }
  std::string File(const std::string &folder, const std::string &relative) override {
    FakeLantry::Item item;
    return fake.Find(folder + "/" + relative, &item) && !item.folder ? item.content : "<missing>";
  }
  int Named(const std::string &folder, const std::string &name) override {
    int n = 0;
    for (const auto &item : fake.Children(folder)) n += item.path == folder + "/" + name;
    return n;
  }
  FakeHttpServer &UploadHost() override { return fake.Content(); }
  std::string UploadPrefix() override { return "/1/chunked_upload"; }
  std::string AnswerPrefix() override { return "/1/commit_chunked_upload/"; }
  std::string ContentPrefix(const std::string &folder, const std::string &name) override {
    return "/1/files/auto" + folder + "/" + name;
  }
  std::string InfoPrefix(const std::string &folder) override { return "/1/metadata/auto" + folder; }
  void Script(const std::string &m, const std::string &p, std::vector<FakeReply> r) override {
    fake.Script(m, p, std::move(r));
  }
  void ClearScripts() override { fake.ClearScripts(); }

  FakeLantry fake;
};

class BoxService final : public CloudService {
 public:
  explicit BoxService(FakeOAuthProvider &provider) : fake(provider) {}
  void Apply() override { fake.Apply(); }
  std::string NewFolder(const std::string &name) override { return fake.AddFolder("0", name); }
  std::string NewSubFolder(const std::string &parent, const std::string &name) override {
    return fake.AddFolder(parent, name);
  }
  std::string ListingPrefix(const std::string &folder) override { return "/2.0/folders/" + folder + "/items"; }
  FakeReply Normal() override { return FakeBox::Normal(); }
  std::string AddFile(const std::string &folder, const std::string &name, const std::string &bytes) override {
    return fake.AddFile(folder, name, bytes);
  }
  std::string File(const std::string &folder, const std::string &relative) override {
    std::string at = folder;
    size_t start = 0;
    FakeBox::Item item;
    while (true) {
      const size_t slash = relative.find('/', start);
      if (!fake.Child(at, relative.substr(start, slash - start), &item)) return "<missing>";
      if (slash == std::string::npos) break;
      at = item.id;
      start = slash + 1;
    }
    return item.type == "file" ? item.content : "<missing>";
  }
  int Named(const std::string &folder, const std::string &name) override {
    int n = 0;
    for (const auto &item : fake.Children(folder)) n += item.name == name;
    return n;
  }
  FakeHttpServer &UploadHost() override { return fake.Upload(); }
  std::string UploadPrefix() override { return "/api/2.0/files/"; }
  std::string AnswerPrefix() override { return "/api/2.0/files/"; }
  std::string ContentPrefix(const std::string &, const std::string &) override { return "/2.0/files/"; }
  std::string InfoPrefix(const std::string &folder) override { return "/2.0/folders/" + folder; }
  void Script(const std::string &m, const std::string &p, std::vector<FakeReply> r) override {
    fake.Script(m, p, std::move(r));
  }
  void ClearScripts() override { fake.ClearScripts(); }

  FakeBox fake;
};

uint64_t Digest(const std::string &bytes) { return Fnv1a(kFnvStart, bytes.data(), bytes.size()); }

class TokenCloudSync : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    if (GetParam() == "lantry")
      service = std::make_unique<LantryService>(provider);
    else
      service = std::make_unique<BoxService>(provider);
    service->Apply();
    registry.Scan(QString::fromLocal8Bit(qgetenv("QF_BIN_DIR")), nullptr, &log);
    pebblefold = registry.Find("pebblefold");
    cloud = registry.Find(GetParam().c_str());
    ASSERT_NE(nullptr, pebblefold);
    ASSERT_NE(nullptr, cloud) << "lib" << GetParam() << ".so not loaded from QF_BIN_DIR";
    services.log = &log;
    services.status = &reporter;
    services.retryWaitMs = 10;  // the tries themselves matter here, not the pause between them
    local = dir / "local";
    MakeFolder(local);
    // A side whose sign-in fails is tried once more at once (no sign-in
    // library is given), then fails the run: never a browser window.
    window.reauthorize = true;
  }

  std::string Side(const std::string &source, const std::string &target, const std::string &auth) {
    JsonObject side(SideJson(source, target).c_str());
    side.Set("auth", auth);
    return side.ToString();
  }

  // A profile between the local folder and the service's folder, signed in
  // with a fresh token.
  std::shared_ptr<_SYNCOBJ> Profile(bool up, const std::string &folder, int threads = 2) {
    const std::string remote = Side(GetParam(), folder, TokenSignIn(provider));
    const std::string disk = Side("pebblefold", local, "");
    const std::string settings = "{\"name\":\"" + GetParam() + "\",\"from\":" + (up ? disk : remote) +
                                 ",\"to\":" + (up ? remote : disk) +
                                 ",\"strategy\":{\"burst\":false,\"thread\":" + std::to_string(threads) +
                                 "},\"time\":{\"type\":\"manual\"}}";
    return up ? MakeProfile(pebblefold, cloud, settings) : MakeProfile(cloud, pebblefold, settings);
  }

  RunResult Run(std::shared_ptr<_SYNCOBJ> profile) { return RunEngine(profile, window, services, &rows); }

  // Every failed row of every run says why in words.
  void TearDown() override {
    for (const std::string &row : rows.RowsWithoutReason()) ADD_FAILURE() << "row without a reason: " << row;
  }

  size_t HistoryRows(const _SYNCOBJ &profile) {
    FileDB db(profile.guid.c_str());
    size_t rows = 0;
    for (const auto &run : db.GetSyncs()) rows += db.GetSyncDetails(run).size();
    return rows;
  }
  bool HistoryRow(const _SYNCOBJ &profile, const std::string &id) {
    FileDB db(profile.guid.c_str());
    _SYNCED_FILE row;
    row.id = QString::fromStdString(id);
    return db.GetFile(row);
  }

  FakeOAuthProvider provider;
  std::unique_ptr<CloudService> service;
  MemoryLogger log;
  RecordingReporter reporter;
  ProtocolRegistry registry;
  Protocol *pebblefold = nullptr;
  Protocol *cloud = nullptr;
  SyncServices services;
  TestWindow window;
  RowRecorder rows;
  TempDir dir;
  std::string local;
};

TEST_P(TokenCloudSync, BothWaysThenNothingThenTheChangedFile) {
  const bool lantry = GetParam() == "lantry";
  const std::string longName(251, 'n');
  const std::map<std::string, std::string> files = RoundTripFiles();
  WriteFiles(local, files);
  MakeFolder(local + "/many");
  for (int i = 0; i < 8; ++i) WriteFile(local + "/many/m" + std::to_string(i), std::to_string(i));
  const uint64_t big = 26214398;  // two chunks of the lantry upload
  if (lantry) WriteGenerated(local + "/huge.bin", big);
  if (!lantry) static_cast<BoxService &>(*service).fake.SetPageSize(3);  // "many" lists in three pages

  const std::string up = service->NewFolder("up");
  auto toCloud = Profile(true, up);
  RunResult first = Run(toCloud);
  ASSERT_EQ(0, first.run) << log.Text().substr(0, 20000);
  EXPECT_TRUE(first.outcome.Success()) << log.Text().substr(0, 20000);
  for (const auto &f : files) EXPECT_TRUE(service->File(up, f.first) == f.second) << f.first;
  EXPECT_EQ("7", service->File(up, "many/m7"));
  if (lantry) {
    EXPECT_EQ(GeneratedDigest(big), Digest(service->File(up, "huge.bin")));
  }

  // A second run copies nothing.
  service->UploadHost().ClearRequests();
  RunResult second = Run(toCloud);
  ASSERT_EQ(0, second.run);
  EXPECT_EQ(0u, second.outcome.files);
  EXPECT_EQ(0u, service->UploadHost().Requests().size());

  // A changed file replaces the old one.
  const std::string odd = local + "/a/#hash 100% what?.txt";
  WriteFile(odd, "changed, longer", ModTime(odd) + 60);
  RunResult third = Run(toCloud);
  ASSERT_EQ(0, third.run);
  EXPECT_EQ(1u, third.outcome.files);
  EXPECT_TRUE(third.outcome.Success()) << log.Text().substr(0, 20000);
  EXPECT_EQ("changed, longer", service->File(up, "a/#hash 100% what?.txt"));

  // And back into an empty local folder.
  const std::string back = dir / "back";
  MakeFolder(back);
  local = back;
  auto fromCloud = Profile(false, up);
  RunResult down = Run(fromCloud);
  ASSERT_EQ(0, down.run);
  EXPECT_TRUE(down.outcome.Success()) << log.Text().substr(0, 20000);
  EXPECT_TRUE(ReadFile(back + "/big.bin") == files.at("big.bin"));
  EXPECT_EQ("changed, longer", ReadFile(back + "/a/#hash 100% what?.txt"));
  EXPECT_EQ("unicode", ReadFile(back + "/a/Grüße ünïcødé ✓.txt"));
  EXPECT_EQ("255 bytes", ReadFile(back + "/" + longName + ".txt"));
  EXPECT_EQ("", ReadFile(back + "/empty.txt"));
  EXPECT_EQ("7", ReadFile(back + "/many/m7"));
  if (lantry) {
    EXPECT_EQ(GeneratedDigest(big), Digest(ReadFile(back + "/huge.bin")));
  }
  RunResult again = Run(fromCloud);
  EXPECT_EQ(0u, again.outcome.files);
}

// A chain of 16 folders of one 250-byte name, a file of one name and text
// in every level, each dated alike: its levels list alike, and its deepest
// path is about 4,000 bytes. On a service whose ids are no paths nothing
// bounds the far folder by a path's length: the chain comes down whole,
// with no row.
TEST_P(TokenCloudSync, AChainOfLongNamesComesDownWhole) {
  if (GetParam() != "box") GTEST_SKIP() << "the lantry fake dates each folder anew";
  FakeBox &box = static_cast<BoxService &>(*service).fake;
  const std::string top = service->NewFolder("chain");
  const std::string name(250, 'n');
  const std::string when = "2020-09-13T05:26:40-07:00";
  std::string folder = top, path;
  for (int level = 1; level <= 16; ++level) {
    folder = box.AddFolder(folder, name);
    box.SetTimes(folder, when);
    box.SetTimes(box.AddFile(folder, "f.txt", "one name, one text"), when);
    path += "/" + name;
  }
  RunResult down = Run(Profile(false, top));
  ASSERT_EQ(0, down.run);
  EXPECT_TRUE(down.outcome.Success()) << log.Text().substr(0, 20000);
  EXPECT_EQ(16u, down.outcome.copied);
  EXPECT_TRUE(rows.Rows().empty()) << rows.Rows().front().path.toStdString() << " : "
                                   << rows.Rows().front().reason.toStdString();
  EXPECT_EQ("one name, one text", ReadFile(local + path + "/f.txt"));
}

TEST_P(TokenCloudSync, RefusedRequestsFailTheTryAndTheEnginesRetryCopies) {
  for (int i = 0; i < 3; ++i) WriteFile(local + "/f" + std::to_string(i), PatternBytes(70000, i));
  const std::string up = service->NewFolder("busy");
  // Neither plug-in retries: each failed try is the engine's to repeat.
  service->Script("*", service->UploadPrefix(),
                  {FakeReply::Json(429, "{}"), FakeReply::Json(503, "{}"), FakeReply::Json(500, "{}")});
  RunResult result = Run(Profile(true, up, 1));
  ASSERT_EQ(0, result.run) << log.Text().substr(0, 20000);
  EXPECT_TRUE(result.outcome.Success()) << log.Text().substr(0, 20000);
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(service->File(up, "f" + std::to_string(i)) == PatternBytes(70000, i));
}

// A listing page the service answers busy once (503 naming a wait, 429) or
// cuts on its way, the root's or a sub-folder's, is asked again: every file
// comes down and the run has no row.
TEST_P(TokenCloudSync, AListingPageAnsweredBusyOnceIsAskedAgain) {
  const std::string remote = service->NewFolder("busy-listing");
  const std::string d5 = service->NewSubFolder(remote, "d5");
  for (int i = 0; i < 3; ++i) service->AddFile(remote, "f" + std::to_string(i) + ".txt", "file " + std::to_string(i));
  service->AddFile(d5, "inner.txt", "inner");
  int n = 0;
  for (const BusyPage &c : BusyPages("{\"entries\":[", "]}")) {
    SCOPED_TRACE(c.what);
    rows.Clear();
    local = dir / ("busy-" + std::to_string(++n));
    MakeFolder(local);
    service->Script("GET", service->ListingPrefix(c.subFolder ? d5 : remote), {c.reply, service->Normal()});
    RunResult result = Run(Profile(false, remote));
    service->ClearScripts();
    ASSERT_EQ(0, result.run) << log.Text().substr(0, 20000);
    EXPECT_TRUE(result.outcome.Success()) << log.Text().substr(0, 20000);
    EXPECT_EQ(4u, result.outcome.files);
    EXPECT_EQ("file 2", ReadFile(local + "/f2.txt"));
    EXPECT_EQ("inner", ReadFile(local + "/d5/inner.txt"));
    EXPECT_TRUE(rows.Rows().empty());
  }
}

TEST_P(TokenCloudSync, FaultsFailTheFileAndLeaveNoHistory) {
  const std::string up = service->NewFolder("faults");
  struct Case {
    const char *what;
    FakeReply reply;  // answers every try; status 0: the connection drops mid-body
  } cases[] = {
      {"dropped mid-upload", FakeReply()},
      {"malformed JSON", FakeReply::Text(200, "{\"half\":")},
      {"missing member", FakeReply::Json(200, "{}")},
  };
  for (auto &c : cases) {
    SCOPED_TRACE(c.what);
    const std::string name = std::string(c.what).substr(0, 7) + ".bin";
    const std::string path = local + "/" + name;
    WriteFile(path, PatternBytes(200000, 3));
    if (c.reply.status == 200) {
      c.reply.status = GetParam() == "box" ? 201 : 200;
      service->Script("POST", service->AnswerPrefix(), std::vector<FakeReply>(8, c.reply));
    } else {
      service->UploadHost().DropRequestBody("*", service->UploadPrefix(), 50000, 100);
    }
    auto upload = Profile(true, up, 1);
    RunResult result = Run(upload);
    service->ClearScripts();
    service->UploadHost().DropRequestBody("*", service->UploadPrefix(), 50000, 0);
    ASSERT_EQ(0, result.run) << log.Text().substr(0, 20000);
    EXPECT_EQ(1u, result.outcome.failed) << log.Text().substr(0, 20000);
    EXPECT_FALSE(HistoryRow(*upload, path)) << "nothing not fully stored gets a history row";
    if (c.reply.status == 0) {
      EXPECT_EQ("<missing>", service->File(up, name));
    }
    ::remove(path.c_str());
  }

  // Downloads: a reply cut part-way, and (box) a service name holding "/".
  const std::string down = service->NewFolder("down");
  const std::string bytes = PatternBytes(300000, 4);
  service->AddFile(down, "cut.bin", bytes);
  service->AddFile(down, "fine.txt", "fine");
  const bool box = GetParam() == "box";
  if (box) service->AddFile(down, "../escape.txt", "outside");
  FakeReply cut = FakeReply::Text(206, bytes.substr(0, 200000), "application/octet-stream");
  cut.cutAfter = 100000;
  service->Script("GET", box ? "/2.0/files/" : "/1/files/auto" + down + "/cut.bin",
                  std::vector<FakeReply>(20, cut));
  const std::string target = dir / "target";
  MakeFolder(target);
  local = target;
  auto download = Profile(false, down, 3);  // the failures' retries overlap
  RunResult fetched = Run(download);
  service->ClearScripts();
  ASSERT_EQ(0, fetched.run);
  EXPECT_EQ(box ? 3u : 1u, fetched.outcome.failed) << log.Text().substr(0, 30000);
  const auto tree = ReadTree(target);
  EXPECT_EQ(0u, tree.count("cut.bin")) << "a cut download is no file";
  EXPECT_EQ(0u, ReadTree(dir.path()).count("escape.txt"));
  if (!box) {
    EXPECT_EQ("fine", ReadFile(target + "/fine.txt"));
  }
}

// The service stored the file whole but its answer was cut: the engine's
// next attempt finds that very file, so the run counts it copied, once.
TEST_P(TokenCloudSync, AnUploadStoredWholeWhoseAnswerWasCutIsCopiedOnce) {
  if (GetParam() != "box") GTEST_SKIP() << "the lantry fake cannot cut an answer it served";
  const std::string up = service->NewFolder("cut-answer");
  const std::string bytes = PatternBytes(300000, 7);
  WriteFile(local + "/cut.bin", bytes);
  service->Script("POST", service->AnswerPrefix(), {ReplyScripts::PassThroughCut(10)});
  auto profile = Profile(true, up);
  RunResult run = Run(profile);
  service->ClearScripts();
  ASSERT_EQ(0, run.run);
  EXPECT_TRUE(run.outcome.Success()) << log.Text().substr(0, 20000);
  EXPECT_EQ(0u, run.outcome.failed);
  EXPECT_TRUE(service->File(up, "cut.bin") == bytes);
  EXPECT_EQ(1, service->Named(up, "cut.bin")) << "one file, one item";
  EXPECT_TRUE(HistoryRow(*profile, local + "/cut.bin"));
}

TEST_P(TokenCloudSync, ARootThatCannotBeReadSaysWhyAndOnlyAMissingOneIsNotFound) {
  WriteFile(local + "/a.txt", "a");
  const std::string up = service->NewFolder("unreadable");
  FakeReply cut = FakeReply::Json(200, R"({"path":"/unreadable","is_dir":true,"id":"x","type":"folder"})");
  cut.cutAfter = 10;
  struct Case {
    const char *what;
    FakeReply reply;
    const char *box;  // how the message begins
    bool withReason;  // a reason follows
  } cases[] = {
      {"answer cut", cut, "Target folder cannot be read : ", true},
      {"busy service", FakeReply::Json(503, R"({"message":"over capacity"})"),
       "Target folder cannot be read : 503 Service Unavailable: over capacity", false},
      {"folder gone", FakeReply::Json(404, R"({"message":"not found"})"), "Target folder is not found", false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    window.boxes.clear();
    service->Script("GET", service->InfoPrefix(up), std::vector<FakeReply>(10, c.reply));
    RunResult result = Run(Profile(true, up));
    service->ClearScripts();
    EXPECT_EQ(1, result.run);
    ASSERT_FALSE(window.boxes.empty());
    const std::string box = window.boxes[0].toStdString();
    EXPECT_EQ(0u, box.find(c.box)) << box;
    if (c.withReason) EXPECT_GT(box.size(), std::string(c.box).size()) << box;
  }
  EXPECT_EQ("<missing>", service->File(up, "a.txt"));
}

TEST_P(TokenCloudSync, ATokenRefusedMidRunFailsTheRestUntilTheNextSignIn) {
  for (int i = 0; i < 4; ++i) WriteFile(local + "/t" + std::to_string(i), PatternBytes(1000, i));
  const std::string up = service->NewFolder("tokens");
  auto profile = Profile(true, up, 3);  // the failures' retries overlap
  // The sign-in's account query, the folder's information and listing and a
  // few file requests pass; then the token stops being current.
  provider.ExpireAccessTokensAtCheck(6);
  RunResult first = Run(profile);
  ASSERT_EQ(0, first.run) << log.Text().substr(0, 20000);
  EXPECT_GE(first.outcome.failed, 1u);
  int stored = 0;
  for (int i = 0; i < 4; ++i) {
    const std::string name = "t" + std::to_string(i);
    const bool there = service->File(up, name) == PatternBytes(1000, i);
    stored += there;
    EXPECT_EQ(there, HistoryRow(*profile, local + "/" + name)) << name;
  }
  EXPECT_LT(stored, 4);
  EXPECT_EQ(0u, provider.TokenCalls().size()) << "neither plug-in asks for a new token";

  // Signed in again, the next run copies the rest.
  RunResult second = Run(Profile(true, up, 3));
  ASSERT_EQ(0, second.run);
  EXPECT_TRUE(second.outcome.Success()) << log.Text().substr(0, 20000);
  for (int i = 0; i < 4; ++i)
    EXPECT_TRUE(service->File(up, "t" + std::to_string(i)) == PatternBytes(1000, i));
}

INSTANTIATE_TEST_SUITE_P(Services, TokenCloudSync, ::testing::Values("lantry", "box"),
                         [](const ::testing::TestParamInfo<std::string> &p) { return p.param; });

}  // namespace
