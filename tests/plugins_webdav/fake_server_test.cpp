// The protocol object against the fake DAV server: request texts, the
// one-way Expect and Destination flags, and what each misbehaviour answers.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

#include "common/aerror.h"
#include "plugins/frame/frame_log.h"
#include "plugins/webdav/dav_protocol.h"
#include "plugins/webdav/dav_url.h"
#include "tests/kit/conformance/conformance_support.h"
#include "tests/kit/conformance/contract_doubles.h"
#include "tests/kit/memory_logger.h"
#include "tests/plugins_webdav/fake_dav_server.h"
#include "tests/plugins_webdav/webdav_test_support.h"

namespace {

// Builds n bytes where byte i is (i * 7 + i / 251) & 0xFF, so i = 1 gives 7 and i = 251 gives
// (1757 + 1) & 0xFF = 222. The i / 251 term breaks the 256-byte period of i * 7, so a slice taken
// at the wrong offset does not repeat the right one.
std::string Pattern(size_t n) {
  std::string bytes(n, '\0');
  for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
  return bytes;
}

// Each test routes frame logging into its own MemoryLogger and unhooks it in TearDown, so
// log.Contains and log.Count see only that test's lines. Every test runs against a fresh
// FakeDavServer.
class FakeDav : public ::testing::Test {
 protected:
  void SetUp() override { SetFrameLogger(&log); }
  void TearDown() override { SetFrameLogger(nullptr); }

  // A connected object; the fake's mode is set after the sign-in.
  DavObject Connected(const FakeDavServer::Mode &mode = FakeDavServer::Mode()) {
    // Each call makes a new object, so one-way flags learned by an earlier object (Expect,
    // Destination form, TLS retry) never carry into it.
    DavObject object = NewDavObject();
    EXPECT_EQ(0, object->Connect(nullptr, DavAuth(dav.Url(), "u", "p").c_str()));
    // The mode is applied only after the sign-in, so a failing mode such as failStatus does not
    // break Connect itself.
    dav.SetMode(mode);
    // Dropping the sign-in traffic means Sent sees only the requests made by the test body.
    dav.Http().ClearRequests();
    return object;
  }
  // Returns the recorded requests of one method in the order they were sent, so index 0 is the
  // earliest.
  std::vector<FakeRequest> Sent(const std::string &method) {
    std::vector<FakeRequest> out;
    for (const FakeRequest &r : dav.Http().Requests())
      if (r.method == method) out.push_back(r);
    return out;
  }

  // Captures the frame log lines that the tests search with Contains and Count.
  MemoryLogger log;
  FakeDavServer dav;
};

TEST_F(FakeDav, ReadSendsTheRangeTextAndLengthZeroSendsNothing) {
  const std::string bytes = Pattern(1000);
  dav.PutFile("/f.bin", bytes);
  DavObject object = Connected();
  std::string got;
  // Offset 100 and length 10 give an inclusive end of 100 + 10 - 1 = 109, hence "bytes=100-109".
  ASSERT_EQ(0, ReadText(object.get(), "/f.bin", 100, 10, &got));
  EXPECT_EQ(bytes.substr(100, 10), got);
  ASSERT_EQ(1u, Sent("GET").size());
  EXPECT_EQ("bytes=100-109", Sent("GET")[0].Header("Range"));
  // The request path carries the server URL's "/dav" base in front of the object's "/f.bin".
  EXPECT_EQ("/dav/f.bin", Sent("GET")[0].path);
  // A zero-length read returns 0 without a request, so the GET count stays at 1.
  ASSERT_EQ(0, ReadText(object.get(), "/f.bin", 0, 0, &got));
  EXPECT_EQ(1u, Sent("GET").size()) << "length 0 sends nothing";
}

TEST_F(FakeDav, A417IsAnsweredByOneResendWithoutExpectAndNeverExpectAgain) {
  FakeDavServer::Mode mode;
  // The fake answers 417 to any PUT that announces Expect.
  mode.refuseExpect = true;
  DavObject object = Connected(mode);
  // libcurl announces "Expect: 100-continue" for bodies above 1 MiB.
  const std::string bytes = Pattern(2 * 1024 * 1024 + 5);
  _FS_FILE_V2 record;
  // Within this one call, the refused PUT is followed by a resend without Expect, and the upload
  // succeeds.
  ASSERT_EQ(0, UploadText(object.get(), "", "big.bin", bytes, &record));
  EXPECT_TRUE(dav.Bytes("/big.bin") == bytes);
  EXPECT_EQ("/big.bin", record.id);
  ASSERT_EQ(0, UploadText(object.get(), "", "big2.bin", bytes, &record));
  const auto puts = Sent("PUT");
  // Three PUTs: the refused one, its resend, and the single PUT of the second upload.
  ASSERT_EQ(3u, puts.size());
  EXPECT_TRUE(puts[0].HasHeader("Expect"));
  EXPECT_TRUE(puts[0].body.empty()) << "the refused request took nothing from the source";
  EXPECT_FALSE(puts[1].HasHeader("Expect"));
  EXPECT_FALSE(puts[2].HasHeader("Expect")) << "later uploads never announce Expect again";
  // The logged upath begins "/.qf-", the temporary name the body is sent to before it takes its
  // own.
  EXPECT_TRUE(log.Contains("http 417 error, retry without Expect. upath: [/.qf-"))
      << "the body goes to a temporary name first";
}

TEST_F(FakeDav, A417AfterTheBodyWasTakenAsksTheHostToStartTheFileAgain) {
  FakeDavServer::Mode mode;
  // The fake answers 417 only after it has taken the body, so the source cannot be replayed within
  // the call.
  mode.late417 = true;
  DavObject object = Connected(mode);
  const std::string bytes = Pattern(2 * 1024 * 1024 + 5);
  _FS_FILE_V2 record;
  // Code 13 hands the restart to the host instead of resending inside the call.
  EXPECT_EQ(13, UploadText(object.get(), "", "late.bin", bytes, &record));
  ASSERT_EQ(0, UploadText(object.get(), "", "late.bin", bytes, &record)) << "the host's new start";
  EXPECT_TRUE(dav.Bytes("/late.bin") == bytes);
  const auto puts = Sent("PUT");
  // One PUT per call, so the first call made no resend. The host's second call already goes
  // without Expect.
  ASSERT_EQ(2u, puts.size());
  EXPECT_FALSE(puts[1].HasHeader("Expect"));
}

TEST_F(FakeDav, ASourceThatEndsShortFailsTheUpload) {
  DavObject object = Connected();
  // The source holds 11 bytes while the record promises 100.
  BufferSource source("only eleven");
  _FS_FILE_V2 record;
  record.attr = FS_ATTR_FILE;
  record.size = 100;
  record.filename = "short.txt";
  EXPECT_EQ(9, object->Upload("", MakeHandle(FS_STATE_UPLOAD), &source, &record, 1, nullptr));
  EXPECT_FALSE(dav.Has("/short.txt"));
}

TEST_F(FakeDav, RequestTextsAreTheProtocolsOwn) {
  DavObject object = Connected();
  RecordingFileList list;
  ASSERT_EQ(0, object->GetFileList("", &list, nullptr));
  const auto propfinds = Sent("PROPFIND");
  ASSERT_EQ(1u, propfinds.size());
  // The PROPFIND body must match this exact text, down to the spacing inside the tags.
  EXPECT_EQ("<?xml version=\"1.0\" encoding=\"utf-8\" ?><D:propfind xmlns:D=\"DAV:\"><D:prop>"
            "<D:resourcetype /><D:getcontentlength /><D:creationdate /><D:lastaccessed />"
            "<D:getlastmodified /></D:prop></D:propfind>",
            propfinds[0].body);
  EXPECT_EQ("1", propfinds[0].Header("Depth"));
  EXPECT_EQ("text/xml", propfinds[0].Header("Content-Type"));
  EXPECT_EQ("gzip", propfinds[0].Header("Accept-encoding"));

  // The credential text comes back byte for byte, and only with room for its NUL.
  const std::string auth = DavAuth(dav.Url(), "u", "p");
  // The buffer is padded with 'x' beyond the credential's length, so any write shows up as a
  // changed byte.
  std::string buf(auth.size() + 8, 'x');
  // A length equal to the text's size leaves no room for the NUL. The call answers 3 and leaves
  // the buffer untouched.
  int len = static_cast<int>(auth.size());
  EXPECT_EQ(3, object->GetCredential(&buf[0], &len));
  EXPECT_EQ(std::string(auth.size() + 8, 'x'), buf);
  // With one byte for the NUL the copy succeeds, and len comes back as the text's length without
  // the NUL.
  len = static_cast<int>(auth.size() + 1);
  ASSERT_EQ(0, object->GetCredential(&buf[0], &len));
  EXPECT_EQ(auth, buf.substr(0, auth.size()));
  EXPECT_EQ(static_cast<int>(auth.size()), len);
}

// nginx refuses MKCOL, DELETE and MOVE of a folder named without its
// trailing "/" (409, 409, 400): every request on a folder names it with one,
// every request on a file without.
TEST_F(FakeDav, FoldersAreAddressedWithATrailingSlashAndFilesWithout) {
  dav.PutFolder("/old dir");
  dav.PutFile("/f.txt", "f");
  DavObject object = Connected();
  RecordingFileList list;
  _FS_FILE_V2 made, moved, renamed, file, info;
  made.filename = "new dir";
  moved.filename = "moved dir";
  moved.attr = FS_ATTR_FOLDER;
  renamed.filename = "renamed dir";
  renamed.attr = FS_ATTR_FOLDER;
  file.filename = "g.txt";
  file.attr = FS_ATTR_FILE;
  info.attr = FS_ATTR_FOLDER;
  // The listing and the info call on "/old dir" (info.attr marks a folder) both send a PROPFIND
  // with the trailing "/".
  ASSERT_EQ(0, object->GetFileList("/old dir", &list, nullptr));
  ASSERT_EQ(0, object->GetFileInfo("/old dir", &info, nullptr));
  // Creates "new dir" under the root. Each create, move and rename is followed by a PROPFIND of
  // the result, as the wanted list shows.
  ASSERT_EQ(0, object->CreateDirectoryW("", &made, nullptr));
  ASSERT_EQ(0, object->MoveDir("/old dir", "/new dir", &moved, nullptr));
  // Renames inside "/new dir": the source path already includes the moved folder's new name.
  ASSERT_EQ(0, object->Rename("/new dir/moved dir", "/new dir", &renamed, nullptr));
  ASSERT_EQ(0, object->Move("/f.txt", "/new dir", &file, nullptr));
  ASSERT_EQ(0, object->Delete("/new dir/g.txt", nullptr));
  ASSERT_EQ(0, object->DeleteDirectory("/new dir", nullptr));
  // Passes once the final DeleteDirectory has removed "/new dir".
  EXPECT_TRUE(dav.Has("/new dir/renamed dir") || !dav.Has("/new dir"));

  // Each request becomes "METHOD path", plus " -> path" when it carries a Destination. UrlPathPart
  // strips the scheme and host so only the path is compared.
  std::vector<std::string> sent;
  for (const FakeRequest &r : dav.Http().Requests()) {
    const std::string destination = r.Header("Destination");
    sent.push_back(r.method + " " + r.path +
                   (destination.empty() ? "" : " -> " + UrlPathPart(destination)));
  }
  // Spaces travel as %20. Folders end in "/" in both the request path and the Destination, files
  // never do, and the DELETEs are not followed by a PROPFIND.
  const std::vector<std::string> wanted = {
      "PROPFIND /dav/old%20dir/",
      "PROPFIND /dav/old%20dir/",
      "MKCOL /dav/new%20dir/",
      "PROPFIND /dav/new%20dir/",
      "MOVE /dav/old%20dir/ -> /dav/new%20dir/moved%20dir/",
      "PROPFIND /dav/new%20dir/moved%20dir/",
      "MOVE /dav/new%20dir/moved%20dir/ -> /dav/new%20dir/renamed%20dir/",
      "PROPFIND /dav/new%20dir/renamed%20dir/",
      "MOVE /dav/f.txt -> /dav/new%20dir/g.txt",
      "PROPFIND /dav/new%20dir/g.txt",
      "DELETE /dav/new%20dir/g.txt",
      "DELETE /dav/new%20dir/",
  };
  EXPECT_EQ(wanted, sent);
}

// A peer that answers every connection with plain text: a TLS client fails
// its handshake (libcurl's error 35).
class NotTls {
 public:
  // The zeroed address leaves port 0, so bind takes a free loopback port, which getsockname then
  // reads back into port.
  NotTls() {
    listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address);
    getsockname(listener, reinterpret_cast<sockaddr *>(&address), &length);
    port = ntohs(address.sin_port);
    listen(listener, 8);
    // Accepts until accept fails, answering each connection with a plain HTTP reply where a TLS
    // client expects a handshake.
    thread = std::thread([this] {
      for (;;) {
        const int client = accept(listener, nullptr, nullptr);
        if (client < 0) return;
        // sizeof text - 1 leaves the array's NUL out of the bytes written.
        const char text[] = "HTTP/1.1 400 Not TLS\r\nContent-Length: 0\r\n\r\n";
        (void)!write(client, text, sizeof text - 1);
        close(client);
      }
    });
  }
  // shutdown and close make the blocked accept fail, so the loop returns and join does not hang.
  ~NotTls() {
    shutdown(listener, SHUT_RDWR);
    close(listener);
    thread.join();
  }
  int port = 0;

 private:
  int listener = -1;
  std::thread thread;
};

TEST_F(FakeDav, ATlsHandshakeFailureIsTriedOnceMoreForTheObjectsLife) {
  NotTls peer;
  const std::string url = "https://127.0.0.1:" + std::to_string(peer.port) + "/dav";
  DavObject object = NewDavObject();
  // The first Connect logs error 35 twice, once for the first attempt and once for its single
  // SSLv3 retry, and still answers 1.
  EXPECT_EQ(1, object->Connect(nullptr, DavAuth(url, "u", "p").c_str()));
  EXPECT_EQ(2u, log.Count("TestConnect , curl error: [35]"));
  EXPECT_EQ(1u, log.Count("retry to TestConnect for SSLv3"));
  // The same object's second Connect adds only one error 35 and no retry line: the retry happens
  // once per object.
  EXPECT_EQ(1, object->Connect(nullptr, DavAuth(url, "u", "p").c_str()));
  EXPECT_EQ(3u, log.Count("TestConnect , curl error: [35]")) << "no second retry";
  EXPECT_EQ(1u, log.Count("retry to TestConnect for SSLv3"));
}

TEST_F(FakeDav, APathDestinationIsKeptOnceItWorkedAndA400ToBothFails) {
  FakeDavServer::Mode mode;
  // The fake refuses a full-URL Destination and accepts only the path form.
  mode.pathOnlyDestination = true;
  dav.PutFile("/a.txt", "a");
  dav.PutFile("/b.txt", "b");
  dav.PutFolder("/sub");
  DavObject object = Connected(mode);
  _FS_FILE_V2 entry;
  entry.filename = "moved a.txt";
  char *extra = nullptr;
  // The first MOVE sends the full URL, is refused, and is resent with the path form.
  ASSERT_EQ(0, object->Move("/a.txt", "/sub", &entry, &extra));
  // extra is released through the object that allocated it.
  object->FreeMem(extra);
  EXPECT_EQ("/sub/moved a.txt", entry.id);
  EXPECT_TRUE(dav.Has("/sub/moved a.txt"));
  entry.filename = "b.txt";
  // Once the path form has worked, this Rename sends it straight away, for three MOVEs in all.
  ASSERT_EQ(0, object->Rename("/b.txt", "/sub", &entry, nullptr));
  const auto moves = Sent("MOVE");
  ASSERT_EQ(3u, moves.size());
  EXPECT_EQ(dav.Url() + "/sub/moved%20a.txt", moves[0].Header("Destination"));
  EXPECT_EQ("/dav/sub/moved%20a.txt", moves[1].Header("Destination"));
  EXPECT_EQ("/dav/sub/b.txt", moves[2].Header("Destination")) << "the path form at once";

  // Connected resets the mode to the default, so the fresh object has learned nothing about the
  // Destination form.
  DavObject fresh = Connected();
  dav.PutFile("/c.txt", "c");
  mode.pathOnlyDestination = false;
  // Every MOVE is now answered 400, whatever the Destination form.
  mode.failStatus = 400;
  dav.SetMode(mode);
  entry.filename = "c2.txt";
  // Each failing Move sends the full URL and then the path form, for four MOVEs over the two
  // calls.
  EXPECT_EQ(1, fresh->Move("/c.txt", "", &entry, nullptr));
  EXPECT_EQ(1, fresh->Move("/c.txt", "", &entry, nullptr));
  const auto refused = Sent("MOVE");
  ASSERT_EQ(4u, refused.size());
  // The second Move starts again from the full URL, because the path form never worked.
  EXPECT_NE(std::string::npos, refused[2].Header("Destination").find("://"))
      << "a path form that fails too leaves the full URL first";
}

TEST_F(FakeDav, DownloadsHandOnOnlyTheAskedBytesOfAGoodAnswer) {
  const std::string bytes = Pattern(300000);
  dav.PutFile("/f.bin", bytes);
  // Each case gives the fake's mode, the asked range, the expected return code and the exact bytes
  // expected at the sink.
  struct Case {
    const char *what;
    FakeDavServer::Mode mode;
    uint64_t offset, length;
    int rc;
    std::string sink;
  };
  FakeDavServer::Mode ignore, shortBody, cut, failing;
  ignore.ignoreRange = true;
  shortBody.shortGet = true;
  cut.cutGet = true;
  failing.failStatus = 503;
  // Range ignored: the 200 is used only at offset 0, cut to the asked 70000 bytes. A short 206
  // still hands on its 500 bytes, a cut connection hands on exactly the first 131072 bytes, and a
  // 503 body hands on nothing.
  const Case cases[] = {
      {"200 to a range from offset 100", ignore, 100, 1000, 8, ""},
      {"200 to a range from offset 0", ignore, 0, 70000, 0, bytes.substr(0, 70000)},
      {"a short 206 flushes what came", shortBody, 0, 1000, 8, bytes.substr(0, 500)},
      {"a cut connection", cut, 0, 300000, 8, bytes.substr(0, 131072)},
      {"a 503 body reaches no sink", failing, 0, 100, 8, ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // Each case gets its own object, connected under the case's mode.
    DavObject object = Connected(c.mode);
    std::string got;
    EXPECT_EQ(c.rc, ReadText(object.get(), "/f.bin", c.offset, c.length, &got));
    EXPECT_TRUE(got == c.sink) << got.size() << " bytes reached the sink";
  }
}

// A whole-file read (the host's pipe, no Range sent) answered 206 stores
// nothing but the whole file: a part of a longer file than the one asked
// tells the length the answer gives (the host starts again at it), and a
// part of the file asked is a failure naming the part.
TEST_F(FakeDav, AWholeFileReadTakesA206OnlyOfTheWholeFile) {
  // A file of 301000 bytes, so asking 300000 plays a file that grew since it was listed.
  const std::string file = Pattern(301000);
  dav.PutFile("/grown.bin", file);
  struct Case {
    const char *what;
    std::string contentRange;
    uint64_t asked;
    int rc;
    std::vector<uint64_t> told;
    std::string extra;  // a part of the extra text
  };
  // An answer whose total differs from the asked length reports that total through the sink, so
  // the host restarts at 301000. Asked at that total, the same part is a plain failure that
  // reports no length.
  const Case cases[] = {
      {"the whole file", "bytes 0-300999/301000", 301000, 0, {}, ""},
      {"a prefix of a longer file", "bytes 0-299999/301000", 300000, 8, {301000},
       "the server gives the file as 301000 bytes, not the 300000 asked for"},
      {"a slice shifted by 100 of a longer file", "bytes 100-300099/301000", 300000, 8, {301000},
       "the server gives the file as 301000 bytes, not the 300000 asked for"},
      {"the prefix again, asked at the length it told", "bytes 0-299999/301000", 301000, 8, {},
       "the server sent bytes 0-299999 of 301000, not the whole file"},
      {"the slice again, asked at the length it told", "bytes 100-300099/301000", 301000, 8, {},
       "the server sent bytes 100-300099 of 301000, not the whole file"},
      {"a slice of an untold length", "bytes 100-300099/*", 300000, 8, {},
       "the server sent bytes 100-300099 of an untold length, not the whole file"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    FakeDavServer::Mode mode;
    mode.partForWholeGet = c.contentRange;
    DavObject object = Connected(mode);
    WholeFileSink sink;
    char *extra = nullptr;
    // Offset 0 with the asked length through a download handle is the whole-file read: its GET
    // carries no Range.
    EXPECT_EQ(c.rc, object->Read("/grown.bin", 0, c.asked, MakeHandle(FS_STATE_DOWNLOAD), &sink, &extra));
    const std::string text = extra ? extra : "";
    object->FreeMem(extra);
    EXPECT_EQ(c.told, sink.Told());
    EXPECT_NE(std::string::npos, text.find(c.extra)) << text;
    // Only a whole-file success may leave bytes in the sink. A failed part must leave it empty.
    EXPECT_TRUE(sink.Bytes() == (c.rc == 0 ? file : std::string()))
        << sink.Bytes().size() << " bytes reached the host (nothing of a part may)";
    const auto gets = Sent("GET");
    ASSERT_EQ(1u, gets.size());
    EXPECT_FALSE(gets[0].HasHeader("Range"));
  }
}

// A whole-file read holds the body to what the answer names: the whole
// file's range over an empty or a half body is a failed read that tells no
// length (it says nothing of the file); a file listed empty is read all the
// same (a ranged read of no bytes still asks nothing), and its length, as
// the server gives it, is told.
TEST_F(FakeDav, AWholeFileReadTakesOnlyABodyThatHoldsItsRangeAndReadsAFileListedEmpty) {
  const std::string file = Pattern(300000);
  dav.PutFile("/nobody.bin", file);
  dav.PutFile("/half.bin", file);
  dav.PutFile("/grown.bin", "");
  dav.PutFile("/empty.bin", "");
  // Builds a 206 claiming the whole 300000-byte range around whatever body is given.
  const auto wholeRange = [](const std::string &body) {
    return FakeReply::Text(206, body, "application/octet-stream").Header("Content-Range", "bytes 0-299999/300000");
  };
  dav.Http().Route("GET", "/dav/nobody.bin", wholeRange(""));
  dav.Http().Route("GET", "/dav/half.bin", wholeRange(file.substr(0, 150000)));
  // "/grown.bin" is stored empty, but its GET is answered with a 200 carrying all 300000 bytes.
  dav.Http().Route("GET", "/dav/grown.bin", FakeReply::Text(200, file, "application/octet-stream"));
  const std::string named = "the server's answer names bytes 0-299999 of 300000 but its body holds ";
  struct Case {
    const char *path;
    uint64_t asked;
    int rc;
    std::vector<uint64_t> told;
    std::string extra;
    std::string bytes;  // what reached the host
  };
  // An empty body fails and reaches nothing, while a half body fails after its 150000 bytes have
  // reached the host. "/grown.bin" asked at 0 reports 300000 and fails, and asked at 300000 it
  // succeeds. An empty file asked at 0 succeeds empty.
  const Case cases[] = {
      {"/nobody.bin", 300000, 8, {}, named + "0 bytes", ""},
      {"/half.bin", 300000, 8, {}, named + "150000 bytes", file.substr(0, 150000)},
      {"/grown.bin", 0, 8, {300000}, "the server gives the file as 300000 bytes, not the 0 asked for", ""},
      {"/grown.bin", 300000, 0, {}, "", file},
      {"/empty.bin", 0, 0, {}, "", ""},
  };
  // One object serves every case, and requests are cleared per case so Sent counts only that
  // case's GET.
  DavObject object = Connected();
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.path) + " asked at " + std::to_string(c.asked));
    dav.Http().ClearRequests();
    WholeFileSink sink;
    char *extra = nullptr;
    EXPECT_EQ(c.rc, object->Read(c.path, 0, c.asked, MakeHandle(FS_STATE_DOWNLOAD), &sink, &extra));
    const std::string text = extra ? extra : "";
    object->FreeMem(extra);
    EXPECT_EQ(c.told, sink.Told());
    EXPECT_NE(std::string::npos, text.find(c.extra)) << text;
    EXPECT_TRUE(sink.Bytes() == c.bytes) << sink.Bytes().size() << " bytes reached the host";
    const auto gets = Sent("GET");
    ASSERT_EQ(1u, gets.size()) << "one GET, whatever length was asked";
    EXPECT_FALSE(gets[0].HasHeader("Range"));
  }
  dav.Http().ClearRequests();
  std::string got;
  // A ranged read of zero bytes sends nothing, even for a file the server would fill.
  ASSERT_EQ(0, ReadText(object.get(), "/grown.bin", 0, 0, &got));
  EXPECT_TRUE(Sent("GET").empty()) << "a ranged read of no bytes asks nothing";
}

TEST_F(FakeDav, FailuresAnswerEachOperationsCode) {
  dav.PutFile("/f.bin", "0123456789");
  FakeDavServer::Mode dropPut, failing;
  dropPut.dropPut = true;
  dropPut.closeConnections = true;  // a fresh connection: nothing libcurl may send again
  failing.failStatus = 503;
  {
    // The drop mode is set before Connect, yet the sign-in still succeeds.
    dav.SetMode(dropPut);
    DavObject object = NewDavObject();
    ASSERT_EQ(0, object->Connect(nullptr, DavAuth(dav.Url(), "u", "p").c_str()));
    _FS_FILE_V2 record;
    // A dropped PUT fails the upload with 9.
    EXPECT_EQ(9, UploadText(object.get(), "", "x.bin", "some bytes", &record)) << "dropped PUT";
  }
  // Under 503, each operation answers its own code, as the following lines show.
  DavObject object = Connected(failing);
  RecordingFileList list;
  _FS_FILE_V2 record;
  record.filename = "new";
  // A busy server gave no word on the folder: a listing says so apart.
  EXPECT_EQ(SOCK_TEMPORARY_ERROR, object->GetFileList("", &list, nullptr));
  EXPECT_EQ(1, object->GetFileInfo("/f.bin", &record, nullptr));
  EXPECT_EQ(5, object->CreateDirectoryW("", &record, nullptr));
  EXPECT_EQ(1, object->Delete("/f.bin", nullptr));
  EXPECT_EQ(9, UploadText(object.get(), "", "y.bin", "bytes", &record));
  char *extra = nullptr;
  // A failed DeleteDirectory still returns the status line's text as extra.
  EXPECT_EQ(1, object->DeleteDirectory("/f.bin", &extra));
  ASSERT_NE(nullptr, extra);
  EXPECT_STREQ("503 Service Unavailable", extra);
  object->FreeMem(extra);
}

// A failed listing says whether the server gave its word on the folder: not
// there, refused, or none at all (too busy to answer), which the host never
// takes for a word on the path.
TEST_F(FakeDav, AListingThatFailsSaysWhetherTheServerSpokeOfTheFolder) {
  dav.PutFolder("/f");
  const struct {
    int status, result;
  } cases[] = {
      {404, PATH_NOT_FOUND}, {410, PATH_NOT_FOUND},        {403, ACCESS_DENIED},
      {500, FAILED},         {429, SOCK_TEMPORARY_ERROR}, {503, SOCK_TEMPORARY_ERROR},
      {502, SOCK_TEMPORARY_ERROR},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.status);
    // The previous case left failStatus set, so the mode is reset first to let the sign-in
    // succeed.
    dav.SetMode(FakeDavServer::Mode());  // signed in as usual
    FakeDavServer::Mode mode;
    mode.failStatus = c.status;
    DavObject object = Connected(mode);
    RecordingFileList list;
    // The status number must appear in the extra text whatever the mapped result.
    conformance::Extra extra(object.get());
    EXPECT_EQ(c.result, object->GetFileList("/f", &list, &extra));
    EXPECT_NE(std::string::npos, extra.Text().find(std::to_string(c.status))) << extra.Text();
  }
  // The server gone: no answer at all.
  dav.SetMode(FakeDavServer::Mode());
  DavObject object = Connected();
  // With the fake stopped, the listing fails with a socket-level code instead of an HTTP-based
  // one.
  dav.Http().Stop();
  RecordingFileList list;
  const int rc = object->GetFileList("/f", &list, nullptr);
  EXPECT_TRUE(rc >= SOCK_CONNECTION_REFUSED && rc <= SOCK_UNKNOWN_SOCKET_ERROR) << rc;
}

TEST_F(FakeDav, AnswersThatAreNoMultistatusFail) {
  struct Case {
    const char *what, *body;
  } cases[] = {
      {"not XML", "<html><body>It works!</body></html"},
      {"not a multistatus", "<?xml version=\"1.0\"?><D:error xmlns:D=\"DAV:\"/>"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    FakeDavServer::Mode mode;
    // The fake answers PROPFIND with this body instead of a multistatus.
    mode.propfindBody = c.body;
    dav.SetMode(mode);
    DavObject object = NewDavObject();
    // The sign-in fails with 1 on such an answer. The listing, which stays empty, and the info
    // call fail the same way.
    EXPECT_EQ(1, object->Connect(nullptr, DavAuth(dav.Url(), "u", "p").c_str()));
    RecordingFileList list;
    _FS_FILE_V2 info;
    EXPECT_EQ(1, object->GetFileList("", &list, nullptr));
    EXPECT_EQ(0u, list.Count());
    EXPECT_EQ(1, object->GetFileInfo("", &info, nullptr));
  }
  EXPECT_TRUE(log.Contains("answer is not XML"));
  EXPECT_TRUE(log.Contains("answer is not a multistatus"));
}

TEST_F(FakeDav, GzipAnswersAreDecodedAndBadHrefsSkipped) {
  FakeDavServer::Mode mode;
  mode.gzipXml = true;
  // Only "/dav/good" becomes an entry. The listed folder's own href is left out, and an href
  // outside "/dav", an invalid escape and one decoding to ".." are skipped and logged.
  mode.propfindBody =
      "<?xml version=\"1.0\"?><D:multistatus xmlns:D=\"DAV:\">"
      "<D:response><D:href>/dav/</D:href></D:response>"
      "<D:response><D:href>/dav/good</D:href></D:response>"
      "<D:response><D:href>/elsewhere/x</D:href></D:response>"
      "<D:response><D:href>/dav/bad%zz</D:href></D:response>"
      "<D:response><D:href>/dav/%2e%2e</D:href></D:response></D:multistatus>";
  dav.SetMode(mode);
  DavObject object = NewDavObject();
  ASSERT_EQ(0, object->Connect(nullptr, DavAuth(dav.Url(), "u", "p").c_str()));
  RecordingFileList list;
  ASSERT_EQ(0, object->GetFileList("", &list, nullptr));
  ASSERT_EQ(1u, list.Count());
  EXPECT_EQ("/good", list.Entries()[0].id);
  // The last request still asks for gzip, and the gzip-coded answer was decoded.
  EXPECT_EQ("gzip", dav.Http().Requests().back().Header("Accept-encoding"));
  EXPECT_GE(log.Count("href skipped"), 3u);

  // A multistatus without the asked item: GetFileInfo has no record to give.
  mode.propfindBody = "<D:multistatus xmlns:D=\"DAV:\"/>";
  dav.SetMode(mode);
  _FS_FILE_V2 info;
  info.filename = "untouched";
  EXPECT_EQ(17, object->GetFileInfo("/gone", &info, nullptr));
  EXPECT_EQ("untouched", info.filename);
}

TEST_F(FakeDav, SignInResultsAndTheOfferedMethod) {
  struct Case {
    int status;
    int rc;
  } cases[] = {{401, 22}, {403, 22}, {404, 18}, {500, 1}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.status);
    dav.SetMode(FakeDavServer::Mode());  // signed in as usual
    FakeDavServer::Mode mode;
    mode.failStatus = c.status;
    dav.SetMode(mode);
    DavObject object = NewDavObject();
    EXPECT_EQ(c.rc, object->Connect(nullptr, DavAuth(dav.Url(), "u", "p").c_str()));
  }
  FakeDavServer::Mode both;
  // The fake offers Basic and NTLM together. The sign-in succeeds with an auth mask of
  // CURLAUTH_ANY and logs the unsupported type.
  both.basicAndNtlm = true;
  dav.SetMode(both);
  DavObject object = NewDavObject();
  ASSERT_EQ(0, object->Connect(nullptr, DavAuth(dav.Url(), "u", "p").c_str()));
  EXPECT_EQ(static_cast<uint32_t>(CURLAUTH_ANY),
            static_cast<webdav::Protocol *>(object.get())->AuthMask());
  EXPECT_TRUE(log.Contains("Got auth type but not support"));

  // Text that is not JSON, whether as the credential or as an option, answers 6001.
  EXPECT_EQ(6001, object->Connect(nullptr, "not json"));
  EXPECT_EQ(6001, object->SetOpt("option_fields", "{broken"));
}

TEST_F(FakeDav, NamesFromAnotherStorageThatCannotBeOneSegmentSendNothing) {
  DavObject object = Connected();
  // The last name is 3 bytes long with a NUL inside, which the length argument keeps.
  for (const std::string &name : {std::string(""), std::string("."), std::string(".."),
                                 std::string("a/b"), std::string("x\0y", 3)}) {
    SCOPED_TRACE(name);
    _FS_FILE_V2 record;
    record.filename = name;
    BufferSource source("abc");
    record.size = 3;
    // Each unusable name fails with 23 before the source is read.
    EXPECT_EQ(23, object->Upload("", MakeHandle(FS_STATE_UPLOAD), &source, &record, 1, nullptr));
    EXPECT_EQ(0, source.Calls());
    // The name is set again before each call, so every operation starts from the unusable name.
    record.filename = name;
    EXPECT_EQ(23, object->CreateDirectoryW("", &record, nullptr));
    record.filename = name;
    EXPECT_EQ(23, object->Move("/a", "", &record, nullptr));
  }
  // None of these calls reached the server.
  EXPECT_EQ(0u, dav.Http().RequestCount());
}

// A proxy's Via header holds "HTTP/" too: an operation's text is the status
// and phrase of the reply's status line.
TEST_F(FakeDav, AnOperationsTextIsItsStatusLinesBehindAProxy) {
  dav.PutFolder("/old");
  DavObject object = Connected();
  // Only this folder's DELETE gets the reply whose Via header also holds "HTTP/".
  dav.Http().Route("DELETE", "/dav/old/",
                   FakeReply::Text(204, "").Header("Via", "HTTP/1.1 edge-cache (squid/4.13)"));
  char *extra = nullptr;
  ASSERT_EQ(0, object->DeleteDirectory("/old", &extra));
  ASSERT_NE(nullptr, extra);
  // The extra text comes from the status line, not from the Via header.
  EXPECT_STREQ("204 No Content", extra);
  object->FreeMem(extra);
}

}  // namespace
