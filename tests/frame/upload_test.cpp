// The upload callback and the outcome of an upload through real PUTs to
// the fake server: the body, the transferred count and progress, and every
// way a source or the host can end it early.
#include <gtest/gtest.h>

#include <atomic>

#include "common/aerror.h"
#include "common/http/failure_text.h"
#include "plugins/frame/curl_queue.h"
#include "plugins/frame/transfer_callbacks.h"
#include "tests/frame/transfer_doubles.h"
#include "tests/kit/fakehttp/fake_http_server.h"
#include "tests/kit/memory_logger.h"

namespace {

// Each test gets a fake server with three PUT routes: /up counts the upload and keeps its body
// before answering 201, /refuse answers 500, and /moved answers a 307 pointing back at /up.
class Upload : public ::testing::Test {
 protected:
  void SetUp() override {
    // The handler runs on the server's thread, so the count is atomic; a failed upload must leave
    // it at zero.
    server.Route("PUT", "/up", [this](const FakeRequest &r) {
      ++stored;
      lastBody = r.body;
      return FakeReply::Text(201, "");
    });
    server.Route("PUT", "/refuse", FakeReply::Text(500, "disk full"));
    server.Route("PUT", "/moved", FakeReply::Redirect(307, "/up"));
  }

  // The source feeds the body through UploadReadCallback and the context, then FinishUpload turns
  // the context and the response into the result code and the pending failure text.
  int Put(const std::string &path, ICacheIO &source, uint64_t size,
          std::shared_ptr<_FS_HANDLE> handle) {
    CloudCURL request;
    request.SetURL(server.Url(path).c_str());
    // As the object store's requests: a redirect is an answer, never followed.
    curl_easy_setopt(request.GetHandle(), CURLOPT_FOLLOWLOCATION, 0L);
    // The context carries the handle (its state and progress), the source, the declared size and
    // the curl handle.
    UploadReadContext ctx(handle, &source, size, request.GetHandle());
    CURLResponse response = request.PerformPut(UploadReadCallback, &ctx, size);
    return FinishUpload("Test::Upload", ctx, response, request);
  }

  FakeHttpServer server;
  std::atomic<int> stored{0};
  std::string lastBody;  // server thread writes, read after the request
};

// With 300000 bytes, the handle's reserved field must end at 300000, and every progress call must
// name 300000 as its total, the last one with all of it sent.
TEST_F(Upload, TheWholeFileArrivesWithItsCountAndProgress) {
  const std::string file = PatternBytes(300000, 1);
  ScriptedSource source(file);
  ProgressLog progress;
  auto handle = MakeHandle(FS_STATE_UPLOAD, &progress);
  ASSERT_EQ(Put("/up", source, file.size(), handle), SUCCESS);
  EXPECT_EQ(stored.load(), 1);
  EXPECT_TRUE(lastBody == file);
  EXPECT_EQ(handle->reserved, file.size()) << "the transferred count";
  EXPECT_FALSE(source.outOfOrder);
  ASSERT_FALSE(progress.Calls().empty());
  for (const auto &call : progress.Calls()) EXPECT_EQ(call.first, file.size());
  EXPECT_EQ(progress.Calls().back().second, file.size());
}

// A size of zero must end the body without a single Read, both through a real PUT and when the
// callback is called directly with no curl handle.
TEST_F(Upload, AnEmptyFileAsksNothingOfTheSource) {
  ScriptedSource source("");
  ASSERT_EQ(Put("/up", source, 0, MakeHandle(FS_STATE_UPLOAD)), SUCCESS);
  EXPECT_EQ(source.calls, 0);
  EXPECT_EQ(lastBody, "");

  char buffer[16];
  UploadReadContext ctx(MakeHandle(FS_STATE_UPLOAD), &source, 0, nullptr);
  EXPECT_EQ(UploadReadCallback(buffer, 1, sizeof buffer, &ctx), 0u);
  EXPECT_EQ(source.calls, 0);
}

// In each row, at is the zero-based Read call at which the source faults; an overrun claims one
// byte past the buffer and must fail with the same text as a read error.
TEST_F(Upload, EveryEarlyEndFailsAndNothingIsStored) {
  // Larger than a handle's send buffer: the source is asked more than once,
  // so a fault at the second request happens mid-file.
  const std::string file = PatternBytes(2 * 1024 * 1024, 1);
  using Fault = ScriptedSource::Fault;
  struct Row {
    const char *name;
    Fault fault;
    int at;
    int state;
    const char *path;
    int result;
    const char *why;  // how the failure text begins
  } rows[] = {
      {"source error at once", Fault::Error, 0, FS_STATE_UPLOAD, "/up", FILE_READ_FAILED,
       "the file's bytes stopped coming after 0 of "},
      {"source error later", Fault::Error, 1, FS_STATE_UPLOAD, "/up", FILE_READ_FAILED,
       "the file's bytes stopped coming after "},
      {"source ends early", Fault::EndEarly, 1, FS_STATE_UPLOAD, "/up", FILE_READ_FAILED,
       "the file's bytes ended after "},
      {"source overruns", Fault::Overrun, 0, FS_STATE_UPLOAD, "/up", FILE_READ_FAILED,
       "the file's bytes stopped coming after "},
      {"cancelled before", Fault::None, 0, FS_STATE_CANCEL, "/up", READ_CANCELED, "the transfer was cancelled"},
      {"server refuses", Fault::None, 0, FS_STATE_UPLOAD, "/refuse", FAILED, "500 Internal Server Error"},
      {"a redirect not followed", Fault::None, 0, FS_STATE_UPLOAD, "/moved", FAILED, "307 Temporary Redirect"},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    ScriptedSource source(file, row.fault, row.at);
    NoteFailureText(std::string());
    EXPECT_EQ(Put(row.path, source, file.size(), MakeHandle(row.state)), row.result);
    // A handle already in the cancel state must stop the upload before the source is asked for
    // anything.
    if (row.state == FS_STATE_CANCEL) {
      EXPECT_EQ(source.calls, 0);
    }
    // An rfind at position 0 returning 0 means the failure text begins with the row's expected
    // words.
    EXPECT_EQ(0u, PendingFailureText().rfind(row.why, 0)) << PendingFailureText();
  }
  NoteFailureText(std::string());
  // Across all rows /up was never reached: faults stop the body, /refuse stores nothing, and the
  // 307 from /moved is not followed.
  EXPECT_EQ(stored.load(), 0);
}

// The source serves its first chunk and then cancels the handle, so the next callback must see the
// cancel and ask for nothing more.
TEST_F(Upload, ACancelFromTheHostMidwayAnswersReadCanceled) {
  const std::string file = PatternBytes(2 * 1024 * 1024, 1);
  auto handle = MakeHandle(FS_STATE_UPLOAD);
  struct CancellingSource final : ICacheIO {
    ScriptedSource inner;
    std::shared_ptr<_FS_HANDLE> handle;
    CancellingSource(const std::string &bytes, std::shared_ptr<_FS_HANDLE> h)
        : inner(bytes), handle(std::move(h)) {}
    int Read(_CACHE_READ *request) override {
      const int rc = inner.Read(request);
      handle->Cancel();
      return rc;
    }
    int Write(_CACHE_READ *) override { return 6; }
  } source(file, handle);
  EXPECT_EQ(Put("/up", source, file.size(), handle), READ_CANCELED);
  EXPECT_EQ(source.inner.calls, 1) << "no request after the cancel";
  EXPECT_EQ(stored.load(), 0);
}

// Peek reads the whole request as a CloudCacheRead to see the handle and the bytes still to send,
// and always claims a full buffer.
TEST(UploadCallback, TheRequestCarriesTheHandleAndTheBytesStillToSend) {
  struct Peek final : ICacheIO {
    std::shared_ptr<_FS_HANDLE> seenHandle;
    uint64_t remaining = 0;
    int Read(_CACHE_READ *request) override {
      const CloudCacheRead *full = static_cast<const CloudCacheRead *>(request);
      seenHandle = full->handle;
      remaining = full->remaining;
      request->count = request->capacity;
      return 0;
    }
    int Write(_CACHE_READ *) override { return 6; }
  } source;
  auto handle = MakeHandle(FS_STATE_UPLOAD);
  UploadReadContext ctx(handle, &source, 1000, nullptr);
  char buffer[600];
  EXPECT_EQ(UploadReadCallback(buffer, 1, sizeof buffer, &ctx), 600u);
  EXPECT_EQ(source.seenHandle, handle);
  EXPECT_EQ(source.remaining, 1000u);
  // Even though the source claims 600 bytes, the callback caps the count at the 1000 − 600 = 400
  // bytes left in the declared size.
  EXPECT_EQ(UploadReadCallback(buffer, 1, sizeof buffer, &ctx), 400u) << "never more than the size";
  EXPECT_EQ(source.remaining, 400u);
  // With all 1000 bytes sent, the callback ends the body and returns 0.
  EXPECT_EQ(UploadReadCallback(buffer, 1, sizeof buffer, &ctx), 0u);
}

}  // namespace
