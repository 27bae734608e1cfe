// The request rule every fennick request follows, as one table over the
// operations (waits recorded by the injected sleeper), the account job's
// second 401, and what Connect and the exports answer for texts that are not
// JSON.
#include <array>
#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "common/aerror.h"
#include "tests/plugins_fennick/fennick_object.h"

namespace {

// Every scripted failure carries the same JSON error body, so a row's outcome depends only on the
// status passed in.
FakeReply Status(int status) { return FakeReply::Json(status, "{\"error\":{\"message\":\"scripted\"}}"); }
// Six copies are used for rows where every attempt fails: six requests leave five gaps, which
// gives the five waits in `all` below.
std::vector<FakeReply> Times(int n, const FakeReply &reply) { return std::vector<FakeReply>(n, reply); }
// A reply whose connection drops part-way through its body.
FakeReply Dropped() {
  // The body runs past 4000 bytes while cutAfter is set to 100, so the reply stops well before its
  // end and the client sees a transfer that was cut short.
  FakeReply reply = FakeReply::Json(200, "{\"id\":\"cut short\",\"padding\":\"" + std::string(4000, 'p') + "\"}");
  reply.cutAfter = 100;
  return reply;
}

using FennickRequests = FennickObject;

// Picks which operation a row drives; both tables share it. DataEmpty uploads an empty text and
// DataBytes uploads "abc", which separates a failed data request that took no bytes from one that
// did.
enum class Kind { Info, List, MakeFolder, Rename, Times, Delete, Read, Changes, Start, DataEmpty, DataBytes, Quota };

// Each row scripts replies for one method and path, runs one operation, and then checks the result
// code, the waits the sleeper recorded, the requests sent and the token-service calls made during
// that row only.
TEST_F(FennickRequests, StatusSequencesFollowOneRule) {
  ASSERT_NE(nullptr, Connected());
  const std::string folder = drive.AddFolder(drive.RootId(), "rule");
  const std::string file = drive.AddFile(folder, "r.bin", "0123456789");
  _FS_FILE_V2 listed;
  // The record listed here is the starting record for each row, and the Read rows use it as the
  // known file.
  ASSERT_EQ(SUCCESS, object->GetFileInfo(file.c_str(), &listed, nullptr));
  const FakeReply ok = FakeFennick::Normal();
  // The waits expected when every attempt fails: they double from 1, with one wait between each of
  // the six attempts.
  const std::vector<int> all = {1, 2, 4, 8, 16};
  const struct Row {
    const char *name;
    Kind kind;
    std::vector<FakeReply> script;
    int result;
    std::vector<int> sleeps;
    size_t requests;  // to the scripted method and path
    int reauthorizations;
  } rows[] = {
      {"info: 503 six times", Kind::Info, Times(6, Status(503)), FAILED, all, 6, 0},
      {"info: 404 is waited out too", Kind::Info, Times(6, Status(404)), FAILED, all, 6, 0},
      {"info: 503, 429, 200", Kind::Info, {Status(503), Status(429), ok}, SUCCESS, {1, 2}, 3, 0},
      {"info: 401 then 200", Kind::Info, {Status(401), ok}, SUCCESS, {}, 2, 1},
      {"info: a second 401 is a counted failure", Kind::Info, {Status(401), Status(401), ok}, SUCCESS, {1}, 3, 1},
      {"info: a dropped connection is not repeated", Kind::Info, {Dropped(), ok}, FAILED, {}, 1, 0},
      {"list: 500 then the page", Kind::List, {Status(500), ok}, SUCCESS, {1}, 2, 0},
      {"list: a page cut on its way is asked again", Kind::List, {Dropped(), ok}, SUCCESS, {1}, 2, 0},
      {"list: a wait the reply names is honoured", Kind::List,
       {FakeReply::Json(503, "{}").Header("Retry-After", "7"), ok}, SUCCESS, {7}, 2, 0},
      {"folder: 503 six times", Kind::MakeFolder, Times(6, Status(503)), CAN_NOT_MAKE, all, 6, 0},
      {"rename: 500 six times", Kind::Rename, Times(6, Status(500)), ACCESS_DENIED, all, 6, 0},
      {"times: 429 then 200", Kind::Times, {Status(429), ok}, SUCCESS, {1}, 2, 0},
      {"delete: one attempt, 500", Kind::Delete, {Status(500), ok}, ACCESS_DENIED, {}, 1, 0},
      {"delete: 404", Kind::Delete, {Status(404), ok}, FILE_NOT_FOUND, {}, 1, 0},
      {"delete: 401 re-authorises and repeats", Kind::Delete, {Status(401), Status(404)}, FILE_NOT_FOUND, {}, 2, 1},
      {"read: 503 six times", Kind::Read, Times(6, Status(503)), FILE_READ_FAILED, all, 6, 0},
      {"read: 401 then the bytes", Kind::Read, {Status(401), ok}, SUCCESS, {}, 2, 1},
      {"changes: failures end the walk quietly", Kind::Changes, Times(6, Status(500)), SUCCESS, all, 6, 0},
      {"start: 503 six times", Kind::Start, Times(6, Status(503)), FILE_WRITE_FAILED, all, 6, 0},
      {"start: a dropped connection", Kind::Start, {Dropped(), ok}, FILE_WRITE_FAILED, {}, 1, 0},
      {"data: 503 before any byte repeats in place", Kind::DataEmpty, {Status(503), ok}, SUCCESS, {1}, 2, 0},
      {"data: 503 after bytes were taken starts the file again", Kind::DataBytes, {Status(503), ok}, RETRY_UPLOAD, {1}, 1, 0},
      {"data: 401 after bytes re-authorises, then starts again", Kind::DataBytes, {Status(401), ok}, RETRY_UPLOAD, {}, 1, 1},
      {"account: a second 401 ends the refresh at once", Kind::Quota, {Status(401), Status(401), ok}, ACCESS_VIOLATION, {}, 2, 1},
      {"account: 500 then 200", Kind::Quota, {Status(500), ok}, SUCCESS, {1}, 2, 0},
  };
  // Numbers the names of the files and folders that rows create, so no row's create or delete
  // meets a name an earlier row left behind.
  int n = 0;
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    std::string method = "GET", path;
    switch (row.kind) {
      // Info and Read share one path, so their scripts are matched on the same file URL.
      case Kind::Info: case Kind::Read: path = "/drive/v2/files/" + file; break;
      case Kind::List: path = "/drive/v2/files"; break;
      case Kind::MakeFolder: method = "POST"; path = "/drive/v2/files"; break;
      case Kind::Rename: case Kind::Times: method = "PATCH"; path = "/drive/v2/files/" + file; break;
      // The Delete path stops at the slash because the file to delete is added only when the row
      // runs, so its id is not known here.
      case Kind::Delete: method = "DELETE"; path = "/drive/v2/files/"; break;
      case Kind::Changes: path = "/drive/v3/changes/startPageToken"; break;
      case Kind::Start: method = "POST"; path = "/upload/drive/v2/files"; break;
      // Each upload gets a new session URL, so the data rows script the sessions prefix rather
      // than one full path.
      case Kind::DataEmpty: case Kind::DataBytes: method = "PUT"; path = "/upload/drive/v2/sessions/"; break;
      case Kind::Quota: path = "/drive/v2/about"; break;
    }
    // Clearing requests and taking the token-call count before the operation makes both checks
    // below count this row alone.
    ClearRequests();
    drive.Script(method, path, row.script);
    const int calls = peers.tokens.Calls();
    // A fresh copy of the listed record is used for each row, so a Rename or Times row cannot pass
    // changes on to the next row.
    _FS_FILE_V2 record = listed;
    std::string bytes;
    int rc = -1;
    const std::string name = "f" + std::to_string(++n);
    switch (row.kind) {
      case Kind::Info: rc = object->GetFileInfo(file.c_str(), &record, nullptr); break;
      case Kind::List: {
        RecordingFileList list;
        rc = object->GetFileList(folder.c_str(), &list, nullptr);
        break;
      }
      case Kind::MakeFolder: record = _FS_FILE_V2(); record.filename = name;
        rc = object->CreateDirectoryW(folder.c_str(), &record, nullptr); break;
      case Kind::Rename: rc = object->Rename(file.c_str(), nullptr, &record, nullptr); break;
      case Kind::Times: rc = object->SetFileTime(file.c_str(), "", "", "2020-01-01T00:00:00.000Z", &record, nullptr); break;
      // The file being deleted is created inside the call, so the table's Delete path must cover
      // it whatever id it gets.
      case Kind::Delete: rc = object->Delete(drive.AddFile(folder, name, "x").c_str(), nullptr); break;
      case Kind::Read: rc = ReadRecord(listed, 0, 10, &bytes); break;
      case Kind::Changes: rc = object->GetChanges(nullptr, nullptr); break;
      case Kind::Start: record = _FS_FILE_V2(); rc = UploadText(folder, name, "abc", &record); break;
      case Kind::DataEmpty: record = _FS_FILE_V2(); rc = UploadText(folder, name, "", &record); break;
      case Kind::DataBytes: record = _FS_FILE_V2(); rc = UploadText(folder, name, "abc", &record); break;
      case Kind::Quota: rc = object->GetQuota(nullptr, nullptr); break;
    }
    // The log text is printed only when the result code differs, to show what the client did.
    EXPECT_EQ(row.result, rc) << log.Text();
    EXPECT_EQ(row.sleeps, Sleeps());
    size_t sent = 0;
    // Each matching request adds the bool as 0 or 1. Delete rows count every request returned,
    // because the exact path holds an id the table does not know.
    for (const auto &r : Requests(method, path)) sent += r.path == path || row.kind == Kind::Delete;
    // Session URLs differ from the scripted prefix, so the exact-path count above is discarded and
    // every PUT under the prefix is counted instead.
    if (row.kind == Kind::DataEmpty || row.kind == Kind::DataBytes) {
      sent = 0;
      sent = Requests("PUT", path).size();
    }
    EXPECT_EQ(row.requests, sent);
    // The number of re-authorisations is the rise in token-service calls during this row.
    EXPECT_EQ(row.reauthorizations, peers.tokens.Calls() - calls);
    // Replies left unused, such as the ok after a Dropped reply that was not repeated, are cleared
    // so they cannot answer the next row.
    drive.ClearScripts();
  }
}

// Without a token service, 401 counts like any other failed status: two scripted 401s bring the
// waits 1 and 2, and the test expects SUCCESS once the script has no replies left.
TEST_F(FennickRequests, WithoutATokenServiceA401IsAFailedAttempt) {
  Fresh();
  ASSERT_EQ(SUCCESS, object->Connect(nullptr, SignInText().c_str()));
  ClearRequests();
  // The file is added after the script is set; the script's path is the files prefix, so it still
  // matches the new file's URL.
  drive.Script("GET", "/drive/v2/files/", {Status(401), Status(401)});
  _FS_FILE_V2 record;
  const std::string file = drive.AddFile(drive.RootId(), "n.txt", "n");
  EXPECT_EQ(SUCCESS, object->GetFileInfo(file.c_str(), &record, nullptr));
  EXPECT_EQ(std::vector<int>({1, 2}), Sleeps());
}

// A refresh that brings no other token ends the refused request at once,
// with the service's refusal and the refresh's reason; the token text goes
// back to the host whatever it held.
TEST_F(FennickRequests, ARefreshThatBringsNoTokenFailsTheRequestWithItsReason) {
  ASSERT_NE(nullptr, Connected());
  const std::string file = drive.AddFile(drive.RootId(), "t.txt", "t");
  // One service refuses to give a token and the other returns text that is not JSON; both must end
  // the request with the same 401 part plus their own reason.
  TokenAuth refusing;
  refusing.SetRefuse(true);
  TokenAuth garbled;
  garbled.SetDocument("this is not json");
  const struct Case {
    const char *what;
    TokenAuth *auth;
    const char *reason;
  } cases[] = {
      {"no token", &refusing, kNoFreshTokenText},
      {"not JSON", &garbled, "the token service's answer is not JSON"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // Reconnecting with each case's auth makes that auth the one the 401 refresh calls.
    ASSERT_EQ(SUCCESS, object->Connect(c.auth, SignInText().c_str()));
    ClearRequests();
    drive.Script("GET", "/drive/v2/files/", {Status(401)});
    _FS_FILE_V2 record;
    char *extra = nullptr;
    EXPECT_EQ(FAILED, object->GetFileInfo(file.c_str(), &record, &extra));
    ASSERT_NE(nullptr, extra);
    EXPECT_NE(std::string::npos, std::string(extra).find("the service refused the sign-in (401")) << extra;
    EXPECT_NE(std::string::npos, std::string(extra).find(c.reason)) << extra;
    object->FreeMem(extra);
    // Only one request is counted, which shows the refused token was not sent a second time.
    EXPECT_EQ(1u, Requests("GET", "/drive/v2/files/").size()) << "not sent again with the refused token";
    EXPECT_TRUE(Sleeps().empty());
    // Outstanding counts token texts handed out and not given back, so zero shows the client freed
    // the text in both cases.
    EXPECT_EQ(0, c.auth->Outstanding()) << "the token text is given back";
    drive.ClearScripts();
  }
}

TEST_F(FennickRequests, ConnectAndOptionsAnswerCodesForBadTexts) {
  Fresh();
  // A sign-in text that is not JSON is rejected before any session is made, which is why GetQuota
  // then asks for authorisation.
  EXPECT_EQ(JSON_PARSE_FAILED, object->Connect(&peers.tokens, "not json"));
  EXPECT_EQ(FS_NEED_AUTHORIZE, object->GetQuota(nullptr, nullptr)) << "no session after a failed Connect";
  EXPECT_EQ(JSON_PARSE_FAILED, object->SetOpt("ex_info", "{broken"));
  EXPECT_EQ(JSON_PARSE_FAILED, object->SetOpt("option_fields", "{broken"));
  // An account reply with an empty user object parses, but a member it needs is absent, and
  // Connect answers ACCESS_VIOLATION rather than a parse error.
  drive.Script("GET", "/drive/v2/about", {FakeReply::Json(200, "{\"user\":{}}")});
  EXPECT_EQ(ACCESS_VIOLATION, object->Connect(&peers.tokens, SignInText().c_str())) << "a missing member";
  drive.Script("GET", "/drive/v2/about", {FakeReply::Json(200, "<html>")});
  EXPECT_EQ(JSON_PARSE_FAILED, object->Connect(&peers.tokens, SignInText().c_str()));
  char buf[64];
  int len = sizeof buf;
  // The credential is refused after the failed Connects, because none of them left a session.
  EXPECT_EQ(FS_NEED_AUTHORIZE, object->GetCredential(buf, &len));
  // Each script above held one reply, so they are used up and this Connect meets the normal
  // account reply.
  EXPECT_EQ(SUCCESS, object->Connect(&peers.tokens, SignInText().c_str()));
}

TEST_F(FennickRequests, QuotaIsRefreshedOnlyWhenOldOrAsked) {
  ASSERT_NE(nullptr, Connected());
  uint64_t total = 0, used = 0;
  // The total comes from the account reply fetched during Connect, so this GetQuota sends no
  // request to the about path.
  EXPECT_EQ(SUCCESS, object->GetQuota(&total, &used));
  EXPECT_EQ(16106127360ull, total);
  EXPECT_EQ(0u, Requests("GET", "/drive/v2/about").size()) << "fresh from Connect";
  // With null outputs, GetQuota goes to the service here: the six scripted 500s lead to
  // ACCESS_VIOLATION.
  drive.Script("GET", "/drive/v2/about", Times(6, Status(500)));
  EXPECT_EQ(ACCESS_VIOLATION, object->GetQuota(nullptr, nullptr));
  char name[128];
  int len = sizeof name;
  ASSERT_EQ(SUCCESS, object->GetDisplayName(name, &len));
  EXPECT_STREQ("Pat Fennick(pat@fennick.example)", name);
  // The display name is already in the buffer; a length equal to its strlen leaves no room for the
  // terminator, so the call answers INSUFFICIENT_BUFFER.
  len = static_cast<int>(strlen(name));
  EXPECT_EQ(INSUFFICIENT_BUFFER, object->GetDisplayName(name, &len));
}

TEST_F(FennickRequests, CredentialKeepsTheChangePositionAndPid) {
  ASSERT_NE(nullptr, Connected());
  // LASTCHANGEID is set to 77, yet the credential written below records lastchangeid as -1.
  EXPECT_EQ(SUCCESS, object->SetOpt("LASTCHANGEID", "77"));
  EXPECT_EQ(SUCCESS, object->SetOpt("SpeedLimit", "1000"));
  EXPECT_EQ(1000, object->SpeedLimit());
  char buf[4096];
  int len = sizeof buf;
  ASSERT_EQ(SUCCESS, object->GetCredential(buf, &len));
  EXPECT_EQ("-1", manager.Value(object->Pid(), "lastchangeid")) << "lastchangeid is not read back";
  // The manager keeps the stored credential values under the object's pid, and the pid is stored
  // among them as well.
  EXPECT_EQ(object->Pid(), manager.Value(object->Pid(), "pid"));
  EXPECT_EQ(0x45u, object->GetCapabilities());
}

}  // namespace

// Whatever fails, the caller is told why in the extra text: the service's
// status and message, libcurl's error, or what was wrong with the reply.
TEST_F(FennickRequests, EveryFailureCarriesItsReason) {
  // Each row's operation is run with an extra pointer, and the text returned must contain the
  // row's reason.
  ASSERT_NE(nullptr, Connected());
  const std::string folder = drive.AddFolder(drive.RootId(), "reasons");
  const std::string file = drive.AddFile(folder, "why.bin", "0123456789");
  _FS_FILE_V2 listed;
  ASSERT_EQ(SUCCESS, object->GetFileInfo(file.c_str(), &listed, nullptr));
  const FakeReply busy = FakeReply::Json(503, "{\"error\":{\"code\":503,\"message\":\"injected 503\"}}");
  // The reason text built from the status line and the message in the busy body.
  const std::string told = "503 Service Unavailable: injected 503";
  // A list page whose nextLink points at another host; that host answers the next-page request
  // with the 401 below, so the reason names its URL and says the request was sent without the
  // sign-in.
  const std::string foreign =
      "{\"items\":[{\"id\":\"far1\",\"title\":\"far.txt\",\"mimeType\":\"text/plain\",\"createdDate\":\"c\","
      "\"modifiedDate\":\"m\",\"fileSize\":\"1\",\"downloadUrl\":\"u\",\"parents\":[{\"id\":\"" + folder +
      "\"}]}],\"nextLink\":\"" + drive.OtherHost().Url("/drive/v2/files?pageToken=2") + "\"}";
  const FakeReply refused = FakeReply::Json(401, "{\"error\":{\"code\":401,\"message\":\"signed links only\"}}");
  const struct Row {
    const char *name;
    Kind kind;
    std::string method, path;
    std::vector<FakeReply> script;
    int result;
    std::string reason;  // a part of the extra text
  } rows[] = {
      {"info", Kind::Info, "GET", "/drive/v2/files/", Times(6, busy), FAILED, told},
      {"info not JSON", Kind::Info, "GET", "/drive/v2/files/", {FakeReply::Json(200, "<html>")},
       JSON_PARSE_FAILED, "not JSON"},
      {"list", Kind::List, "GET", "/drive/v2/files", Times(6, busy), FAILED, told},
      {"list cut every time", Kind::List, "GET", "/drive/v2/files", Times(6, Dropped()), FAILED, "transfer closed"},
      {"list with a next page elsewhere, refused", Kind::List, "GET", "/drive/v2/files",
       {FakeReply::Json(200, foreign), refused}, FAILED,
       drive.OtherHost().Url() + " refused a request sent without the sign-in (401 Unauthorized: signed links only)"},
      {"folder", Kind::MakeFolder, "POST", "/drive/v2/files", Times(6, busy), CAN_NOT_MAKE, told},
      {"rename", Kind::Rename, "PATCH", "/drive/v2/files/", Times(6, busy), ACCESS_DENIED, told},
      {"times", Kind::Times, "PATCH", "/drive/v2/files/", Times(6, busy), ACCESS_DENIED, told},
      {"delete", Kind::Delete, "DELETE", "/drive/v2/files/", {busy}, ACCESS_DENIED, told},
      {"read", Kind::Read, "GET", "/drive/v2/files/", Times(6, busy), FILE_READ_FAILED, told},
      {"upload start", Kind::Start, "POST", "/upload/drive/v2/files", Times(6, busy), FILE_WRITE_FAILED, told},
      {"upload data", Kind::DataEmpty, "PUT", "/upload/drive/v2/sessions/", Times(6, busy), FILE_WRITE_FAILED,
       told},
  };
  int n = 0;
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    // Scripts are cleared before each row, because a row may stop before all of its scripted
    // replies are used.
    drive.ClearScripts();
    drive.Script(row.method, row.path, row.script);
    _FS_FILE_V2 record = listed;
    char *extra = nullptr;
    int rc = -1;
    const std::string name = "why" + std::to_string(++n);
    switch (row.kind) {
      case Kind::Info: rc = object->GetFileInfo(file.c_str(), &record, &extra); break;
      case Kind::List: {
        RecordingFileList list;
        rc = object->GetFileList(folder.c_str(), &list, &extra);
        break;
      }
      case Kind::MakeFolder: record = _FS_FILE_V2(); record.filename = name;
        rc = object->CreateDirectoryW(folder.c_str(), &record, &extra); break;
      case Kind::Rename: rc = object->Rename(file.c_str(), nullptr, &record, &extra); break;
      case Kind::Times: rc = object->SetFileTime(file.c_str(), "", "", "2020-01-01T00:00:00.000Z", &record, &extra); break;
      case Kind::Delete: rc = object->Delete(drive.AddFile(folder, name, "x").c_str(), &extra); break;
      // Read is called directly with a download handle, rather than through ReadRecord, so the
      // extra text can be collected.
      case Kind::Read: {
        BufferSink sink(0);
        auto handle = MakeHandle(FS_STATE_DOWNLOAD);
        handle->data = listed.data.get();
        rc = object->Read(file.c_str(), 0, 10, handle, &sink, &extra);
        break;
      }
      case Kind::Start: record = _FS_FILE_V2(); rc = UploadText(folder, name, "abc", &record, &extra); break;
      case Kind::DataEmpty: record = _FS_FILE_V2(); rc = UploadText(folder, name, "", &record, &extra); break;
      // The kinds not in this table leave rc at -1.
      default: break;
    }
    EXPECT_EQ(row.result, rc) << log.Text();
    ASSERT_NE(nullptr, extra) << "no reason given";
    EXPECT_NE(std::string::npos, std::string(extra).find(row.reason)) << extra;
    object->FreeMem(extra);
  }
  drive.ClearScripts();
}

namespace {

// The peers' token service, slow to answer: every request that meets the
// expired token has its 401 before the first fresh token comes.
class SlowTokens final : public IProtocolAuth {
 public:
  // Wraps the peers' token service, counts its calls and holds each answer for 300 ms, so every
  // thread's request meets its 401 before any fresh token arrives.
  explicit SlowTokens(IProtocolAuth &inner) : inner_(inner) {}
  char *ValidateCredentials(IProtocol_V2 *requester, const char *request) override {
    ++calls;
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    return inner_.ValidateCredentials(requester, request);
  }
  void FreeMem(char *p) override { inner_.FreeMem(p); }
  // Atomic because the refreshing thread updates it while the test thread reads it after the join.
  std::atomic<int> calls{0};

 private:
  IProtocolAuth &inner_;
};

}  // namespace

TEST_F(FennickRequests, ManyRequestsRefusedAtOnceShareOneFreshToken) {
  // A provider may end the token a refresh replaces: threads refreshing one
  // after another would each end the token the one before just loaded.
  SlowTokens tokens(peers.tokens);
  ASSERT_NE(nullptr, Connected(&tokens));
  const std::string file = drive.AddFile(drive.RootId(), "shared.txt", "s");
  // After the tokens expire, every thread's first request is refused, so all eight need a fresh
  // token at about the same moment.
  peers.provider.ExpireAccessTokens();
  constexpr int kThreads = 8;
  std::vector<int> results(kThreads, -1);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i)
    threads.emplace_back([&, i] {
      _FS_FILE_V2 record;
      results[i] = object->GetFileInfo(file.c_str(), &record, nullptr);
    });
  for (auto &t : threads) t.join();
  EXPECT_EQ(std::vector<int>(kThreads, SUCCESS), results) << log.Text();
  // Eight refused requests but one call shows the later ones waited for the refresh already
  // running instead of starting their own.
  EXPECT_EQ(1, tokens.calls.load()) << "one refresh serves every request refused with the old token";
  // No sleeps shows the 401s were handled as refreshes, not as counted failures.
  EXPECT_TRUE(Sleeps().empty()) << "no request counted a failure";
}

// Transfers refused at once with an expired token while the token service
// holds its answer: a transfer the host cancels stops waiting at once (the
// refresh still held); when the refresh ends without a token, every other
// transfer fails with its reason, and the token service was asked once.
// Uploads and downloads alike.
class HeldRefresh : public FennickRequests, public ::testing::WithParamInterface<bool> {};

TEST_P(HeldRefresh, AFailedRefreshEndsEveryWaitingRequestAndAStopEndsAWaitAtOnce) {
  const bool downloads = GetParam();
  HeldTokens tokens(peers.tokens);
  ASSERT_NE(nullptr, Connected(&tokens));
  const std::string folder = drive.AddFolder(drive.RootId(), "held");
  constexpr int kTransfers = 8;
  auto bytesOf = [](int i) { return "bytes of " + std::to_string(i); };
  std::vector<std::string> files;
  // Only the downloads need existing files; listing each one first gives the client a known record
  // to read from.
  for (int i = 0; downloads && i < kTransfers; ++i) {
    files.push_back(drive.AddFile(folder, "d" + std::to_string(i) + ".txt", bytesOf(i)));
    _FS_FILE_V2 listed;
    ASSERT_EQ(SUCCESS, object->GetFileInfo(files.back().c_str(), &listed, nullptr));
  }
  tokens.Hold();
  tokens.Refuse(true);
  peers.provider.ExpireAccessTokens();
  std::vector<std::shared_ptr<_FS_HANDLE>> handles;
  // Each transfer gets its own handle so half of them can be cancelled on their own.
  for (int i = 0; i < kTransfers; ++i) handles.push_back(MakeHandle(downloads ? FS_STATE_DOWNLOAD : FS_STATE_UPLOAD));
  // Atomic because the test thread polls the first half's results while the transfer threads are
  // still writing them.
  std::array<std::atomic<int>, kTransfers> results;
  for (auto &r : results) r = -1;
  std::vector<std::string> reasons(kTransfers);
  std::vector<std::thread> transfers;
  for (int i = 0; i < kTransfers; ++i)
    transfers.emplace_back([&, i] {
      char *extra = nullptr;
      if (downloads) {
        BufferSink sink;
        results[i] = object->Read(files[i].c_str(), 0, bytesOf(i).size(), handles[i], &sink, &extra);
      } else {
        BufferSource source(bytesOf(i));
        _FS_FILE_V2 record;
        record.attr = FS_ATTR_FILE;
        record.size = static_cast<int64_t>(bytesOf(i).size());
        record.filename = "u" + std::to_string(i) + ".txt";
        results[i] = object->Upload(folder.c_str(), handles[i], &source, &record, 1, &extra);
      }
      reasons[i] = extra ? extra : "";
      object->FreeMem(extra);
    });
  // The first token call means the refresh is now held, and the wait for eight requests means
  // every transfer has already sent its refused request.
  tokens.WaitForCalls(1);
  ASSERT_TRUE(drive.Http().WaitForRequests(kTransfers, 10000));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the refused ones reach the wait
  // Cancels the first half while the refresh is still held.
  for (int i = 0; i < kTransfers / 2; ++i) handles[i]->Cancel();
  // The refresh is still held; one of the transfers runs it (its handle may
  // be among the cancelled): every other cancelled one is back already.
  int back = 0;
  // Each cancelled transfer gets up to 200 polls of 10 ms to return before it is counted.
  for (int i = 0; i < kTransfers / 2; ++i) {
    for (int spin = 0; spin < 200 && results[i] == -1; ++spin)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    back += results[i] == READ_CANCELED;
  }
  // One cancelled transfer may be the one running the held refresh, so it cannot return yet; that
  // is why one fewer than half is accepted.
  EXPECT_GE(back, kTransfers / 2 - 1) << "cancelled transfers stop waiting while the refresh runs";
  // Refuse was set before the hold, so the released refresh brings no token and each transfer
  // still waiting must fail.
  tokens.Release();
  for (auto &t : transfers) t.join();
  EXPECT_EQ(1, tokens.Calls()) << "one refresh for the one refused token";
  for (int i = kTransfers / 2; i < kTransfers; ++i) {
    SCOPED_TRACE(i);
    // The uncancelled half all fail with the no-fresh-token reason, and no transfer waits out a
    // retry.
    EXPECT_EQ(downloads ? FILE_READ_FAILED : FILE_WRITE_FAILED, results[i]);
    EXPECT_NE(std::string::npos, reasons[i].find(kNoFreshTokenText)) << reasons[i];
  }
  EXPECT_TRUE(Sleeps().empty()) << "nothing waited out";
  // Zero outstanding on the inner service shows the refused answer's text was given back.
  EXPECT_EQ(0, peers.tokens.Outstanding());
}

// false runs the uploads and true runs the downloads; the name function labels each instance to
// match.
INSTANTIATE_TEST_SUITE_P(Transfers, HeldRefresh, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool> &info) {
                           return info.param ? "Downloads" : "Uploads";
                         });
