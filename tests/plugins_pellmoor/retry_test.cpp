// How every kind of request meets 401, load shedding and other statuses:
// one table over the retry variants, then re-authorisation under threads and
// a token service that keeps refusing.
#include <thread>

#include "common/aerror.h"
#include "tests/plugins_pellmoor/pellmoor_object.h"

namespace {

// Every scripted failure carries the same message, so the table's reasons can be matched as
// status, phrase, then ": scripted".
FakeReply Status(int status) { return FakeReply::Json(status, "{\"message\":\"scripted\"}"); }
// A reply whose connection drops part-way through its body.
FakeReply Dropped() {
  // The body is over 4000 bytes and the connection ends after 100 of them. The client sees a
  // truncated reply rather than an error status: lists ask again, info calls do not.
  FakeReply reply = FakeReply::Json(200, "{\"data\":[],\"padding\":\"" + std::string(4000, 'p') + "\"}");
  reply.cutAfter = 100;
  return reply;
}

// The reply n times.
std::vector<FakeReply> Times(int n, const FakeReply &reply) { return std::vector<FakeReply>(n, reply); }

using PellmoorRetry = PellmoorObject;

// Each kind maps below to one scripted method and path, and to one object call.
enum class Kind { Info, List, Read, UploadEmpty, UploadBytes, Changes };

// Each row scripts the replies one path gives, makes one call, and checks several things: the
// result code, the recorded back-offs, the requests that reached the path, the new token-service
// calls and how the reason begins. Back-offs double from 2 seconds, so four 503s sleep 2, 4, 8 and
// 16 and then give up. A Retry-After of 5 is slept as given.
TEST_F(PellmoorRetry, StatusSequencesPerRequestKind) {
  ASSERT_NE(nullptr, Connected());
  const std::string folder = drive.AddFolder(drive.RootId(), "retry");
  const std::string file = drive.AddFile(folder, "r.bin", "0123456789");
  const FakeReply ok = FakePellmoor::Normal();
  // How each failure's reason begins: the status with the service's message
  // in words; a refused token in the frame's wording.
  const char *const refused = "the service refused the sign-in (401 Unauthorized: scripted)";
  const struct Row {
    const char *name;
    Kind kind;
    std::vector<FakeReply> script;
    int result;
    std::vector<int> sleeps;
    size_t requests;  // to the scripted path
    int reauthorizations;
    const char *reason;  // null: not checked
  } rows[] = {
      {"info: 503 four times gives up", Kind::Info, Times(4, Status(503)), FAILED, {2, 4, 8, 16}, 4, 0,
       "503 Service Unavailable: scripted"},
      {"info: 503, 503, 200", Kind::Info, {Status(503), Status(503), ok}, SUCCESS, {2, 4}, 3, 0, ""},
      {"info: 401 then 200", Kind::Info, {Status(401), ok}, SUCCESS, {}, 2, 1, ""},
      {"info: 401, 401", Kind::Info, {Status(401), Status(401), ok}, ACCESS_VIOLATION, {}, 2, 1, refused},
      {"info: 401, 503, 401", Kind::Info, {Status(401), Status(503), Status(401), ok}, ACCESS_VIOLATION, {2}, 3, 1,
       refused},
      {"info: 404 at once", Kind::Info, {Status(404), ok}, ACCESS_VIOLATION, {}, 1, 0, "404 Not Found: scripted"},
      {"info: 302 at once", Kind::Info, {FakeReply::Redirect(302, "/elsewhere"), ok}, ACCESS_VIOLATION, {}, 1, 0,
       "302"},
      {"info: 409 and 429 back off", Kind::Info, {Status(409), Status(429), ok}, SUCCESS, {2, 4}, 3, 0, ""},
      {"list: 503, 503, 200", Kind::List, {Status(503), Status(503), ok}, SUCCESS, {2, 4}, 3, 0, ""},
      {"list: 403 four times", Kind::List, Times(4, Status(403)), FAILED, {2, 4, 8, 16}, 4, 0,
       "403 Forbidden: scripted"},
      {"list: 429 backs off like 503", Kind::List, {Status(429), ok}, SUCCESS, {2}, 2, 0, ""},
      {"list: a page cut on its way is asked again", Kind::List, {Dropped(), ok}, SUCCESS, {2}, 2, 0, ""},
      {"list: 503 naming a longer wait", Kind::List,
       {FakeReply::Json(503, "{}").Header("Retry-After", "5"), ok}, SUCCESS, {5}, 2, 0, ""},
      {"info: a dropped connection is not repeated", Kind::Info, {Dropped(), ok}, ACCESS_VIOLATION, {}, 1, 0,
       nullptr},
      {"list: 401 then 200", Kind::List, {Status(401), ok}, SUCCESS, {}, 2, 1, ""},
      {"read: 503 four times", Kind::Read, Times(4, Status(503)), FILE_READ_FAILED, {2, 4, 8, 16}, 4, 0,
       "503 Service Unavailable: scripted"},
      {"read: 403 at once", Kind::Read, {Status(403), ok}, FILE_READ_FAILED, {}, 1, 0, "403 Forbidden: scripted"},
      {"read: 401 then the file", Kind::Read, {Status(401), ok}, SUCCESS, {}, 2, 1, ""},
      {"upload: 503 before any byte repeats in place", Kind::UploadEmpty, {Status(503), ok}, SUCCESS, {2}, 2, 0, ""},
      {"upload: 403 four times for a new file", Kind::UploadEmpty, Times(4, Status(403)), FAILED, {2, 4, 8, 16}, 4, 0,
       "403 Forbidden: scripted"},
      {"upload: 503 after bytes were taken starts the file again", Kind::UploadBytes, {Status(503), ok}, RETRY_UPLOAD,
       {2}, 1, 0, "503 Service Unavailable: scripted"},
      {"upload: 401 after bytes re-authorises, then starts again", Kind::UploadBytes, {Status(401), ok},
       RETRY_UPLOAD, {}, 1, 1, refused},
      {"upload: 500", Kind::UploadBytes, {Status(500), ok}, FILE_WRITE_FAILED, {}, 1, 0,
       "500 Internal Server Error: scripted"},
      {"changes: 401 five times", Kind::Changes, Times(5, Status(401)), FAILED, {}, 5, 4, nullptr},
      {"changes: 500 at once", Kind::Changes, {Status(500), ok}, FAILED, {}, 1, 0, nullptr},
  };
  // Each upload row gets a fresh name (u1, u2, ...) so that no row meets a clash with an earlier
  // row's file.
  int uploads = 0;
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    std::string path;
    std::string method = "GET";
    switch (row.kind) {
      case Kind::Info: path = "/drive/v1/nodes/" + file; break;
      case Kind::List: path = "/drive/v1/nodes/" + folder + "/children"; break;
      case Kind::Read: path = "/cdproxy/nodes/" + file + "/content"; break;
      case Kind::UploadEmpty:
      case Kind::UploadBytes: path = "/cdproxy/nodes"; method = "POST"; break;
      case Kind::Changes: path = "/drive/v1/changes/"; method = "POST"; break;
    }
    // The replies are given in order for this row's method and path; ClearScripts at the end of
    // the loop removes whatever is left.
    drive.Script(method, path, row.script);
    ClearRequests();
    // The token service is shared by the whole program and its count includes Connect and earlier
    // rows, so only the difference is compared.
    const int tokensBefore = peers.tokens.Calls();
    int rc = -1;
    char *extra = nullptr;
    lastReason.clear();
    switch (row.kind) {
      case Kind::Info: {
        _FS_FILE_V2 out;
        rc = object->GetFileInfo(file.c_str(), &out, &extra);
        break;
      }
      case Kind::List: {
        RecordingFileList list;
        rc = object->GetFileList(folder.c_str(), &list, &extra);
        break;
      }
      case Kind::Read: {
        object->Redirects().Drop(file);  // each row starts at the content URL
        std::string bytes;
        rc = ReadText(file, 0, 10, &bytes);
        if (rc == SUCCESS) {
          EXPECT_EQ("0123456789", bytes);
        }
        break;
      }
      case Kind::UploadEmpty:
      case Kind::UploadBytes: {
        _FS_FILE_V2 record;
        // UploadEmpty sends no bytes, so a failure before the source is read can repeat within the
        // call. UploadBytes sends ten bytes, so a failure after they are taken returns
        // RETRY_UPLOAD instead.
        rc = UploadText(folder, "u" + std::to_string(++uploads),
                        row.kind == Kind::UploadEmpty ? "" : "some bytes", &record);
        break;
      }
      case Kind::Changes:
        rc = object->GetChanges(nullptr, &extra);
        break;
    }
    // Info, List and Changes hand their reason back through extra. Read and Upload go through the
    // fixture helpers, which free theirs and leave the text in lastReason.
    const std::string reason = extra ? extra : lastReason;
    object->FreeMem(extra);
    EXPECT_EQ(row.result, rc);
    // A null reason skips the check. Otherwise the actual reason must begin with the expected text
    // (find returns 0). An empty expected text passes find for any reason, so it also requires the
    // actual reason to be empty.
    if (row.reason) {
      EXPECT_EQ(0u, reason.find(row.reason)) << "reason: " << reason;
      if (!*row.reason) EXPECT_EQ("", reason);
    }
    EXPECT_EQ(row.sleeps, Sleeps());
    EXPECT_EQ(row.requests, ApiRequests(method, path).size());
    EXPECT_EQ(row.reauthorizations, peers.tokens.Calls() - tokensBefore);
    drive.ClearScripts();  // nothing left over for the next row
  }
  EXPECT_EQ(0, peers.tokens.Outstanding()) << "every token text goes back to the host";
}

// Every access token is expired before six threads each make three info calls. The test expects
// the token service to be asked once and the account endpoint to be fetched once, with no call
// failing.
TEST_F(PellmoorRetry, ThreadsMeetingAnExpiredTokenShareOneReauthorisation) {
  ASSERT_NE(nullptr, Connected());
  const std::string file = drive.AddFile(drive.RootId(), "shared.bin", "x");
  peers.provider.ExpireAccessTokens();
  const int before = peers.tokens.Calls();
  std::vector<std::thread> threads;
  // Atomic, because all six threads may increment it.
  std::atomic<int> failures{0};
  for (int t = 0; t < 6; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 3; ++i) {
        _FS_FILE_V2 out;
        if (object->GetFileInfo(file.c_str(), &out, nullptr) != SUCCESS) ++failures;
      }
    });
  for (auto &t : threads) t.join();
  EXPECT_EQ(0, failures.load());
  EXPECT_EQ(1, peers.tokens.Calls() - before) << "one re-authorisation for every thread";
  EXPECT_EQ(1u, ApiRequests("GET", "/drive/v1/account/endpoint").size());
}

// While the token service refuses every token, each request kind gets one re-authorisation and
// then fails with its own code instead of signing in again and again.
TEST_F(PellmoorRetry, EndlessRefusalsEndInAnErrorNotARecursion) {
  ASSERT_NE(nullptr, Connected());
  const std::string file = drive.AddFile(drive.RootId(), "refused.bin", "x");
  // Every token the service sees is refused, its sign-in requests included.
  peers.tokens.SetRefuse(true);
  peers.provider.ExpireAccessTokens();
  _FS_FILE_V2 out;
  EXPECT_EQ(ACCESS_VIOLATION, object->GetFileInfo(file.c_str(), &out, nullptr));
  EXPECT_EQ(FAILED, object->GetChanges(nullptr, nullptr));
  std::string bytes;
  EXPECT_EQ(FILE_READ_FAILED, ReadText(file, 0, 1, &bytes));
  peers.tokens.SetRefuse(false);
  // The refused token had its one refresh: a token service that answers
  // again is not asked about it, until a new sign-in.
  const int asked = peers.tokens.Calls();
  EXPECT_EQ(ACCESS_VIOLATION, object->GetFileInfo(file.c_str(), &out, nullptr));
  EXPECT_EQ(asked, peers.tokens.Calls());
  // Only a new Connect clears the refused state; after it, the same info call succeeds.
  ASSERT_EQ(SUCCESS, object->Connect(&peers.tokens, "{\"args\":{}}")) << log.Text();
  EXPECT_EQ(SUCCESS, object->GetFileInfo(file.c_str(), &out, nullptr));
  EXPECT_EQ("refused.bin", out.filename);
}

}  // namespace
