// Sync runs through the real loader, engine and history between a local
// folder (pebblefold) and vessora, signed in with the engine's own token
// hand-off (a fake OAuth object): a tree into the real Swift store and back
// byte for byte, a second run that copies nothing, a changed file; an
// upload whose connection drops part-way, retried, with history rows only
// for copies that succeeded; a sign-in, a root (also one with no id) and a
// listing that fail, and transfers answered with a redirect or an odd
// status, each saying why. No row of any run lacks a reason in words.
#include <QCoreApplication>
#include <gtest/gtest.h>
#include <unistd.h>

#include "core/history/file_db.h"
#include "core/plugins/protocol.h"
#include "core/plugins/protocol_registry.h"
#include "core/sync/sync_object.h"
#include "tests/engine/engine_harness.h"
#include "tests/engine/fake_oauth.h"
#include "tests/engine/local_tree.h"
#include "tests/engine/odd_replies.h"
#include "tests/kit/conformance/contract_doubles.h"
#include "tests/kit/fakeaccount/vessora_account.h"
#include "tests/kit/fakehttp/reply_scripts.h"
#include "tests/kit/fakeswift/fake_swift.h"
#include "tests/kit/memory_logger.h"
#include "tests/kit/swiftstore/swift_store.h"
#include "tests/kit/temp_dir.h"

namespace {

const char kToken[] = "{\"results\":{\"access_token\":\"vessora-access-token\",\"token_type\":\"bearer\"}}";

class VessoraSync : public ::testing::Test {
 protected:
  void SetUp() override {
    registry.Scan(QString::fromLocal8Bit(qgetenv("QF_BIN_DIR")), nullptr, &log);
    pebblefold = registry.Find("pebblefold");
    vessora = registry.Find("vessora");
    ASSERT_NE(pebblefold, nullptr);
    ASSERT_NE(vessora, nullptr) << "libvessora.so not found in QF_BIN_DIR";
    FakeOAuth::SavedState() = kToken;
    services.log = &log;
    services.status = &reporter;
    services.retryWaitMs = 10;  // the tries themselves matter here, not the pause between them
    services.getOAuth2 = FakeOAuth::Make;
    setenv("QF_CLOUD_ENDPOINTS", ("{\"vessora.account\":\"" + account.BaseUrl() + "\"}").c_str(), 1);
    src = dir / "src";
    dst = dir / "dst";
    MakeFolder(src);
    MakeFolder(dst);
  }
  void TearDown() override {
    // Every failed row of every run says why in words.
    for (const std::string &row : rows.RowsWithoutReason()) ADD_FAILURE() << "row without a reason: " << row;
    unsetenv("QF_CLOUD_ENDPOINTS");
  }

  RunResult Run(std::shared_ptr<_SYNCOBJ> profile) { return RunEngine(profile, window, services, &rows); }

  // The reasons of the run's rows that begin with `start`.
  std::vector<std::string> RowsSaying(const std::string &start) {
    std::vector<std::string> found;
    for (const RowRecorder::Row &row : rows.Rows())
      if (row.reason.toStdString().compare(0, start.size(), start) == 0) found.push_back(row.reason.toStdString());
    return found;
  }

  // A folder of the store under its root, made through the plug-in; its id.
  std::string RemoteFolder(const std::string &name) {
    RecordingManager manager;
    TokenAuth auth("vessora-access-token");
    IProtocol_V2 *object = nullptr;
    if (!vessora->GetProtocol("", &manager, &object) || !object) return "";
    std::string id;
    _FS_FILE_V2 entry;
    entry.filename = name;
    if (object->Connect(&auth, "") == 0 && object->CreateDirectoryW("default/", &entry, nullptr) == 0)
      id = entry.id;
    object->Release();
    return id;
  }

  std::shared_ptr<_SYNCOBJ> Profile(Protocol *from, const std::string &fromRoot, Protocol *to,
                                    const std::string &toRoot) {
    const std::string fromId = from == vessora ? "vessora" : "pebblefold";
    const std::string toId = to == vessora ? "vessora" : "pebblefold";
    return MakeProfile(from, to,
                       "{\"name\":\"vessora\",\"from\":" + SideJson(fromId, fromRoot) + ",\"to\":" +
                           SideJson(toId, toRoot) +
                           ",\"strategy\":{\"burst\":false,\"thread\":2},\"time\":{\"type\":\"manual\"}}");
  }

  // The same entries and bytes below both folders (times differ: the store keeps its own).
  static void ExpectSameContent(const std::string &a, const std::string &b) {
    const auto left = ReadTree(a);
    const auto right = ReadTree(b);
    ASSERT_EQ(left.size(), right.size());
    for (const auto &entry : left) {
      auto found = right.find(entry.first);
      ASSERT_NE(found, right.end()) << entry.first << " missing";
      EXPECT_EQ(found->second.folder, entry.second.folder) << entry.first;
      EXPECT_TRUE(found->second.bytes == entry.second.bytes) << entry.first << " differs";
    }
  }

  MemoryLogger log{LOG_MESSAGE | LOG_WARNING | LOG_ERROR | LOG_CRITICAL};
  RecordingReporter reporter;
  ProtocolRegistry registry;
  Protocol *pebblefold = nullptr;
  Protocol *vessora = nullptr;
  SyncServices services;
  FakeAccountServer account;
  FakeVessoraAccount service{account};
  TempDir dir;
  std::string src, dst;
  TestWindow window;
  RowRecorder rows;
};

TEST_F(VessoraSync, ATreeGoesIntoTheStoreAndComesBackByteForByte) {
  std::string why;
  const std::string storageUrl = SwiftStorageUrl(&why);
  ASSERT_FALSE(storageUrl.empty()) << why;
  service.SetEndpoint(storageUrl, "any-store-token");
  const std::string remote = RemoteFolder("engine-" + std::to_string(getpid()) + "-" + NewGuid());
  ASSERT_FALSE(remote.empty()) << log.Text();

  WriteFile(src + "/top.txt", "top level", 1600000000);
  WriteFile(src + "/empty.dat", "", 1600000100);
  WriteFile(src + "/a/b/c/deep.txt", "three levels down", 1600000200);
  MakeFolder(src + "/a/empty-folder");
  WriteFile(src + "/big/five.bin", PatternBytes(5 * 1024 * 1024, 3), 1600000400);
  WriteFile(src + "/with space/file+name %41.txt", "spaces and signs", 1600000500);
  WriteFile(src + "/\xc3\xbc" "nicode/\xe6\x97\xa5\xe6\x9c\xac.txt", "unicode", 1600000600);

  auto up = Profile(pebblefold, src, vessora, remote);
  RunResult first = Run(up);
  ASSERT_EQ(first.run, 0) << log.Text();
  EXPECT_TRUE(first.outcome.Success()) << log.Text();
  EXPECT_EQ(first.outcome.files, 6u);
  EXPECT_EQ(first.outcome.failed, 0u);

  RunResult second = Run(up);
  ASSERT_EQ(second.run, 0);
  EXPECT_EQ(second.outcome.files, 0u) << "nothing changed, nothing copied";

  WriteFile(src + "/a/b/c/deep.txt", "changed contents", 1700000000);
  RunResult third = Run(up);
  ASSERT_EQ(third.run, 0);
  EXPECT_EQ(third.outcome.files, 1u);

  // And back into an empty local folder.
  auto down = Profile(vessora, remote, pebblefold, dst);
  RunResult back = Run(down);
  ASSERT_EQ(back.run, 0) << log.Text();
  EXPECT_TRUE(back.outcome.Success()) << log.Text();
  EXPECT_EQ(back.outcome.files, 6u);
  ExpectSameContent(src, dst);
  RunResult backAgain = Run(down);
  ASSERT_EQ(backAgain.run, 0);
  EXPECT_EQ(backAgain.outcome.files, 0u);
  EXPECT_EQ(log.Text().find("vessora-access-token"), std::string::npos);
}

TEST_F(VessoraSync, AnUploadDroppedPartWayIsRetriedAndOnlyACopyThatArrivedIsInTheHistory) {
  FakeSwift swift;
  swift.PutFolder("up");
  service.SetEndpoint(swift.StorageUrl(), swift.Token());
  const std::string payload = PatternBytes(300000, 5);
  WriteFile(src + "/once.bin", payload, 1600000000);
  WriteFile(src + "/never.bin", payload.substr(0, 200000), 1600000000);

  // once.bin loses its first connection, never.bin every one it gets (paths as sent, encoded).
  swift.Http().DropRequestBody("PUT", "/v1/AUTH_test/default/up/once%2Ebin", 1000, 1);
  swift.Http().DropRequestBody("PUT", "/v1/AUTH_test/default/up/never%2Ebin", 1000, 1000);
  auto profile = Profile(pebblefold, src, vessora, "default/up/");
  RunResult result = Run(profile);
  ASSERT_EQ(result.run, 0) << log.Text();
  EXPECT_EQ(result.outcome.failed, 1u);
  EXPECT_TRUE(swift.GetObject("up/once.bin").bytes == payload);
  EXPECT_FALSE(swift.HasObject("up/never.bin"));
  const auto puts = swift.Requests("PUT", "/default/up/once%2Ebin");
  ASSERT_EQ(puts.size(), 2u) << "one cut, one whole";
  EXPECT_EQ(puts[0].body.size(), 1000u);
  EXPECT_TRUE(log.Contains("We'll retry"));

  FileDB db(profile->guid.c_str());
  _SYNCED_FILE row;
  row.id = QString::fromStdString(src + "/once.bin");
  ASSERT_TRUE(db.GetFile(row));
  EXPECT_FALSE(row.lastsync.isEmpty());
  EXPECT_EQ(row.length, payload.size());
  row.id = QString::fromStdString(src + "/never.bin");
  EXPECT_FALSE(db.GetFile(row)) << "no row for a copy that never arrived";
  const auto runs = db.GetSyncs();
  ASSERT_EQ(runs.size(), 1);
  const auto details = db.GetSyncDetails(runs[0]);
  ASSERT_EQ(details.size(), 1) << "one detail: the copy that arrived";
  EXPECT_EQ(details[0].filepath, "/once.bin");
}

// A root that cannot be read is never "not found": the store's reason is
// shown; only a folder the store does not hold is missing.
TEST_F(VessoraSync, ARootThatCannotBeReadSaysWhyAndOnlyAMissingOneIsNotFound) {
  FakeSwift swift;
  swift.PutFolder("up");
  service.SetEndpoint(swift.StorageUrl(), swift.Token());
  WriteFile(src + "/a.txt", "a");
  struct Case {
    const char *what;
    FakeSwift::Fault fault;
    int times;  // both prepares (libcurl retries a dropped connection once)
    const char *root;
    const char *box;  // the whole message, or how it begins
    bool exact;
  } cases[] = {
      {"busy store", FakeSwift::Fault::ServerError, 2, "default/up/",
       "Target folder cannot be read : 503 Service Unavailable", true},
      {"token refused", FakeSwift::Fault::Unauthorized, 2, "default/up/",
       "Target folder cannot be read : the service refused the sign-in (401 Unauthorized)", true},
      {"connection dropped", FakeSwift::Fault::Dropped, 4, "default/up/", "Target folder cannot be read : ",
       false},
      {"folder not there", FakeSwift::Fault::ServerError, 0, "default/not-there/", "Target folder is not found",
       true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    window.boxes.clear();
    if (c.times) swift.Fail(FakeSwift::Op::Head, c.fault, c.times);
    RunResult result = Run(Profile(pebblefold, src, vessora, c.root));
    swift.Fail(FakeSwift::Op::Head, c.fault, 0);
    EXPECT_EQ(1, result.run);
    ASSERT_FALSE(window.boxes.empty());
    const std::string box = window.boxes[0].toStdString();
    if (c.exact) {
      EXPECT_EQ(c.box, box);
    } else {
      EXPECT_EQ(0u, box.find(c.box)) << box;
      EXPECT_GT(box.size(), std::string(c.box).size()) << "a reason follows";
    }
  }
  EXPECT_FALSE(swift.HasObject("up/a.txt"));
}

// A root without an id is refused before any request, and says so.
TEST_F(VessoraSync, ARootWithoutAnIdSaysWhatIsMissing) {
  FakeSwift swift;
  service.SetEndpoint(swift.StorageUrl(), swift.Token());
  WriteFile(src + "/a.txt", "a");
  RunResult result = Run(Profile(pebblefold, src, vessora, ""));
  EXPECT_EQ(1, result.run);
  EXPECT_EQ(std::vector<std::string>{"Target folder cannot be read : the item id is empty"},
            RowsSaying("Target folder cannot be read"))
      << log.Text().substr(0, 20000);
  EXPECT_TRUE(swift.Requests().empty()) << "refused before any request to the store";
}

// A download or upload the store answers with a redirect (never followed:
// the store's token goes nowhere else) or a status of its own fails the file
// with the status and its text.
TEST_F(VessoraSync, ATransferAnsweredWithARedirectOrAnOddStatusSaysWhich) {
  FakeSwift swift;
  swift.PutFolder("odd");
  swift.PutObject("odd/down.bin", "to fetch");
  service.SetEndpoint(swift.StorageUrl(), swift.Token());
  WriteFile(src + "/up.bin", "to send");
  const auto cases = TransferReasonCases(FakeReply::Redirect(302, "/elsewhere"), "302 Found",
                                         FakeReply::Redirect(307, "/elsewhere"), "307 Temporary Redirect");
  for (const ReasonCase &c : cases) {
    SCOPED_TRACE(c.what);
    rows.Clear();
    const FakeSwift::Op op = c.upload ? FakeSwift::Op::Put : FakeSwift::Op::Get;
    swift.Reply(op, c.reply, 100);
    RunResult result = Run(c.upload ? Profile(pebblefold, src, vessora, "default/odd/")
                                    : Profile(vessora, "default/odd/", pebblefold, dst));
    swift.Reply(op, c.reply, 0);
    ASSERT_EQ(0, result.run) << log.Text().substr(0, 20000);
    EXPECT_EQ(1u, result.outcome.failed);
    EXPECT_EQ(std::vector<std::string>{c.row}, rows.Reasons())
        << log.Text().substr(0, 20000);
  }
  EXPECT_FALSE(swift.HasObject("odd/up.bin"));
  EXPECT_NE(0, access((dst + "/down.bin").c_str(), F_OK));
  for (const FakeRequest &r : swift.Requests())
    EXPECT_EQ(std::string::npos, r.path.find("elsewhere")) << "a redirect was followed";
}

// A listing page the store answers busy once (503 naming a wait, 429) or
// cuts on its way, the root's first one here, is asked again: every file
// comes down and the run has no row.
TEST_F(VessoraSync, AListingPageAnsweredBusyOnceIsAskedAgain) {
  FakeSwift swift;
  swift.PutFolder("busy");
  swift.PutFolder("busy/d5");
  for (int i = 0; i < 4; ++i) swift.PutObject("busy/f" + std::to_string(i) + ".txt", "file " + std::to_string(i));
  swift.PutObject("busy/d5/inner.txt", "inner");
  service.SetEndpoint(swift.StorageUrl(), swift.Token());
  int n = 0;
  // The store's first listing page of the run answers busy once.
  for (const BusyPage &c : BusyPages("[", "]")) {
    SCOPED_TRACE(c.what);
    rows.Clear();
    const std::string to = dir / ("busy-" + std::to_string(++n));
    MakeFolder(to);
    swift.Reply(FakeSwift::Op::List, c.reply, 1);
    RunResult result = Run(Profile(vessora, "default/busy/", pebblefold, to));
    swift.Reply(FakeSwift::Op::List, c.reply, 0);
    ASSERT_EQ(0, result.run) << log.Text().substr(0, 20000);
    EXPECT_TRUE(result.outcome.Success()) << log.Text().substr(0, 20000);
    EXPECT_EQ(5u, result.outcome.files);
    EXPECT_EQ("file 3", ReadFile(to + "/f3.txt"));
    EXPECT_EQ("inner", ReadFile(to + "/d5/inner.txt"));
    EXPECT_TRUE(rows.Rows().empty());
  }
}

// A sign-in whose store address cannot be read, and listings that cannot be
// read, each end with a row that says why in words.
TEST_F(VessoraSync, SignInAndListingFailuresSayWhy) {
  using Call = FakeVessoraAccount::Call;
  FakeSwift swift;
  swift.PutFolder("down");
  swift.PutObject("down/a.txt", "a");
  service.SetEndpoint(swift.StorageUrl(), swift.Token());
  WriteFile(src + "/a.txt", "a");
  FakeReply cut = FakeReply::Json(200, service.Document(Call::Credentials));
  cut.closeDelimited = true;
  cut.cutAfter = static_cast<int64_t>(cut.body.size() / 2);
  struct SignIn {
    const char *what;
    FakeReply reply;
    const char *row;
  } signIns[] = {
      {"credentials without a token", FakeReply::Json(200, R"({"endpoint":"http://127.0.0.1:1/v1","expires":"x"})"),
       "Cannot connect : the account service's answer lacks the store's address, token or expiry"},
      {"credentials not JSON", FakeReply::Text(200, "<html>sign in</html>", "text/html"),
       "Cannot connect : the service's answer cannot be read"},
      {"credentials cut without a length", cut, "Cannot connect : the service's answer cannot be read"},
  };
  for (const SignIn &c : signIns) {
    SCOPED_TRACE(c.what);
    rows.Clear();
    service.Reply(Call::Credentials, c.reply, 2);  // the sign-in and the one after the hand-off
    RunResult result = Run(Profile(pebblefold, src, vessora, "default/down/"));
    EXPECT_EQ(1, result.run);
    EXPECT_EQ(std::vector<std::string>{c.row}, RowsSaying("Cannot connect")) << log.Text().substr(0, 20000);
  }

  for (FakeSwift::Fault fault : {FakeSwift::Fault::NotJson, FakeSwift::Fault::CutList}) {
    SCOPED_TRACE(fault == FakeSwift::Fault::NotJson ? "listing not JSON" : "listing cut without a length");
    rows.Clear();
    swift.Fail(FakeSwift::Op::List, fault, 1);
    RunResult result = Run(Profile(vessora, "default/down/", pebblefold, dst));
    swift.Fail(FakeSwift::Op::List, fault, 0);
    EXPECT_EQ(0, result.run);
    EXPECT_EQ(1u, result.outcome.problems);
    EXPECT_EQ(std::vector<std::string>{"Folder cannot be listed : the service's answer cannot be read"},
              RowsSaying("Folder cannot be listed"));
    EXPECT_NE(0, access((dst + "/a.txt").c_str(), F_OK)) << "nothing copied from a listing not read";
  }
}

}  // namespace
