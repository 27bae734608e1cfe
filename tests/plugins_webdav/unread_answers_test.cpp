// Answers that must not pass for what they are not, against the fake DAV
// server: a 207 about a folder alone whose properties the server refused
// (it cannot read the folder) is no empty folder, and a failure whose reply
// told success says what went wrong, never only that success status.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "plugins/frame/frame_log.h"
#include "tests/kit/conformance/conformance_support.h"
#include "tests/kit/conformance/contract_doubles.h"
#include "tests/kit/memory_logger.h"
#include "tests/plugins_webdav/fake_dav_server.h"
#include "tests/plugins_webdav/webdav_test_support.h"

namespace {

class UnreadAnswers : public ::testing::Test {
 protected:
  void SetUp() override { SetFrameLogger(&log); }
  void TearDown() override { SetFrameLogger(nullptr); }

  DavObject Connected(const FakeDavServer::Mode &mode) {
    dav.SetMode(FakeDavServer::Mode());
    DavObject object = NewDavObject();
    EXPECT_EQ(0, object->Connect(nullptr, DavAuth(dav.Url(), "u", "p").c_str()));
    dav.SetMode(mode);
    return object;
  }

  MemoryLogger log;
  FakeDavServer dav;
};

// A reason that is only a status of success ("207 Multi-Status", "201
// Created") says nothing of the failure.
void ExpectReasonInWords(const std::string &reason) {
  ASSERT_NE("", reason);
  EXPECT_NE('2', reason[0]) << reason;
  EXPECT_EQ(std::string::npos, reason.find("Multi-Status")) << reason;
}

TEST_F(UnreadAnswers, AFolderAnsweredAloneWithItsPropertiesRefusedFailsItsListing) {
  for (const bool byResponseStatus : {false, true}) {
    SCOPED_TRACE(byResponseStatus ? "the response's own status" : "its propstat's status");
    FakeDavServer::Mode mode;
    mode.unreadableFolders = {"/box/locked"};
    mode.unreadByResponseStatus = byResponseStatus;
    dav.PutFolder("/box");
    dav.PutFile("/box/a.txt", "a");
    dav.PutFolder("/box/empty");
    dav.PutFolder("/box/locked");
    dav.PutFile("/box/locked/secret.txt", "secret");
    DavObject object = Connected(mode);
    RecordingFileList box;
    ASSERT_EQ(0, object->GetFileList("/box", &box, nullptr));
    EXPECT_EQ(3u, box.Count()) << "the unreadable folder is listed in its parent";
    RecordingFileList empty;
    EXPECT_EQ(0, object->GetFileList("/box/empty", &empty, nullptr));
    EXPECT_EQ(0u, empty.Count());
    RecordingFileList locked;
    conformance::Extra extra(object.get());
    EXPECT_EQ(1, object->GetFileList("/box/locked", &locked, &extra)) << "taken for an empty folder";
    EXPECT_EQ(0u, locked.Count());
    ExpectReasonInWords(extra.Text());
    EXPECT_NE(std::string::npos, extra.Text().find("403 Forbidden")) << extra.Text();
    EXPECT_NE(std::string::npos, extra.Text().find("cannot be read")) << extra.Text();
  }
}

// The answer breaks off after a part of the XML and an error page follows
// (as one server sends while another client uploads into the folder), or is
// XML of another kind: every operation that reads the answer fails saying
// so, also those whose own request succeeded before (MKCOL, MOVE, PUT).
TEST_F(UnreadAnswers, AnswersThatCannotBeReadGiveReasonsThatAreNoSuccessStatus) {
  const std::string brokenOff =
      "<?xml version=\"1.0\" encoding=\"utf-8\"?><D:multistatus xmlns:D=\"DAV:\">"
      "<D:response><D:href>/dav/</D:href><D:propstat><D:prop><D:resourcetype><D:collection/>"
      "</D:resourcetype></D:prop><D:status>HTTP/1.1 200 OK</D:status></D:propstat></D:response>"
      "<D:response><D:href>/dav/a.t<html><body><h1>500 Internal Server Error</h1></body></html>";
  struct Case {
    const char *body;
    const char *words;
  } bodies[] = {{brokenOff.c_str(), "the server's answer could not be read: it is not XML"},
                {"<?xml version=\"1.0\"?><D:error xmlns:D=\"DAV:\"/>",
                 "the server's answer could not be read: it is not a multistatus"}};
  int round = 0;
  for (const Case &c : bodies) {
    SCOPED_TRACE(c.words);
    const std::string fresh = std::to_string(++round);  // names no earlier round made
    dav.PutFile("/a.txt", "aaa");
    FakeDavServer::Mode mode;
    mode.propfindBody = c.body;
    DavObject object = Connected(mode);
    const struct {
      const char *what;
      std::function<int(char **)> run;
    } operations[] = {
        {"list", [&](char **extra) {
           RecordingFileList list;
           return object->GetFileList("", &list, extra);
         }},
        {"item information", [&](char **extra) {
           _FS_FILE_V2 info;
           return object->GetFileInfo("/a.txt", &info, extra);
         }},
        {"new folder", [&](char **extra) {
           _FS_FILE_V2 folder;
           folder.filename = "new " + fresh;
           return object->CreateDirectoryW("", &folder, extra);
         }},
        {"move", [&](char **extra) {
           _FS_FILE_V2 moved;
           moved.filename = "b " + fresh + ".txt";
           return object->Move("/a.txt", "", &moved, extra);
         }},
    };
    for (const auto &operation : operations) {
      SCOPED_TRACE(operation.what);
      conformance::Extra extra(object.get());
      EXPECT_NE(0, operation.run(&extra));
      ExpectReasonInWords(extra.Text());
      EXPECT_NE(std::string::npos, extra.Text().find(c.words)) << extra.Text();
    }
    _FS_FILE_V2 record;
    std::string reason;
    EXPECT_NE(0, conformance::UploadBytes(object.get(), "", "up " + fresh, "bytes", &record, nullptr,
                                          nullptr, false, &reason));
    ExpectReasonInWords(reason);
    EXPECT_NE(std::string::npos, reason.find(c.words)) << reason;
  }
}

// Downloads whose reply told success but which cannot be used: the whole
// file where a later part was asked, or fewer bytes than asked.
TEST_F(UnreadAnswers, DownloadsFailingUnderASuccessStatusSayWhy) {
  dav.PutFile("/f.bin", std::string(3000, 'x'));
  FakeDavServer::Mode ignore, shortBody;
  ignore.ignoreRange = true;
  shortBody.shortGet = true;
  const struct {
    const char *what;
    FakeDavServer::Mode mode;
    uint64_t offset;
    const char *words;
  } cases[] = {{"200 to a range from offset 100", ignore, 100, "whole file"},
               {"a short 206", shortBody, 0, "ended after 500 of 1000 bytes"}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    DavObject object = Connected(c.mode);
    std::string bytes;
    EXPECT_EQ(8, conformance::ReadBytes(object.get(), "/f.bin", c.offset, 1000, &bytes));
    const std::string reason = conformance::LastExtraText();
    ExpectReasonInWords(reason);
    EXPECT_NE(std::string::npos, reason.find(c.words)) << reason;
  }
}

}  // namespace
