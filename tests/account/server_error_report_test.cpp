/*
 * Tests how a server error answer becomes a user message. Header parsing takes the error code and
 * description from the response headers. A tracking query and a rich-text message are built from
 * them and the client's tracking info. KvCore::ShowServerError logs the error and queues the
 * message to the error receiver through the event loop. Server texts are escaped in the message,
 * and secrets quoted in a description are masked in both the box and the log.
 */
#include <gtest/gtest.h>

#include <QUrl>

#include <cstring>

#include "account/kv_core.h"
#include "account/server_error_report.h"
#include "account/system_info.h"
#include "common/http/curl_response.h"
#include "tests/account/error_receiver.h"
#include "tests/kit/memory_logger.h"

namespace {

TrackingInfo Tracking() {
  TrackingInfo t;
  t.app = "Quillfern";
  t.deviceId = "ABCD";
  t.hostName = "host";
  t.osType = "debian";
  t.osVersion = "12";
  t.session = "S-1";
  t.version = "1.1.146";
  return t;
}

// Two header blocks, as after a followed redirect: the first block's code 1 is replaced by the
// final block's 42 and description.
const char kHeaders[] =
    "HTTP/1.1 302 Found\r\nX-Tarvok-Error-Code: 1\r\nLocation: /x\r\n\r\n"
    "HTTP/1.1 400 Bad Request\r\nX-Tarvok-Error-Code: 42\r\n"
    "X-Tarvok-Description: Bad item\r\nContent-Length: 0\r\n\r\n";

TEST(ServerErrorHeaders, LaterLinesReplaceEarlierOnes) {
  ServerErrorHeaders error = ParseServerErrorHeaders(kHeaders);
  EXPECT_EQ(error.code, "42");
  EXPECT_EQ(error.description, "Bad item");
}

TEST(ServerErrorHeaders, LinesThatDoNotSplitInTwoAreIgnored) {
  // No blank after the colon; a description that itself holds ": ".
  ServerErrorHeaders error = ParseServerErrorHeaders(
      "HTTP/1.1 500 x\r\nX-Tarvok-Error-Code:7\r\nX-Tarvok-Description: a: b\r\n\r\n");
  // A name without the colon-space separator, and a value that splits into more than two parts,
  // both leave the fields empty.
  EXPECT_EQ(error.code, "");
  EXPECT_EQ(error.description, "");
  // A null header text gives empty fields.
  EXPECT_EQ(ParseServerErrorHeaders(nullptr).code, "");
}

TEST(ServerErrorHeaders, NamesMatchWithoutRegardToCase) {
  ServerErrorHeaders error =
      ParseServerErrorHeaders("HTTP/2 400\r\nx-tarvok-error-code: 9\r\nx-tarvok-description: d\r\n");
  EXPECT_EQ(error.code, "9");
  EXPECT_EQ(error.description, "d");
}

TEST(ServerErrorReport, TrackingQueryListsKeysInOrderAndEncodesValues) {
  ServerErrorHeaders error{"42", "Bad item&x=1"};
  TrackingInfo t = Tracking();
  t.hostName = "my host";
  // Keys are in alphabetical order and values are percent-encoded, so a space becomes %20 and an &
  // or = in the message cannot start a new pair.
  EXPECT_EQ(BuildTrackingQuery(error, t),
            "app=Quillfern&err=42&guid=ABCD&msg=Bad%20item%26x%3D1&name=my%20host&os=debian&"
            "osver=12&track=S-1&version=1.1.146");
}

TEST(ServerErrorReport, LongTextWithCodeAndDescription) {
  // With both headers present, the long text names the code and description, then a tracking link
  // whose visible text is the session.
  QString message = BuildServerErrorMessage({"42", "Bad item"}, 400, Tracking());
  EXPECT_EQ(message.toStdString(),
            "Tarvok server returns error. If the issue persists, please contact Quillfern "
            "support.<br/><br/>Error code : 42<br/>Description : Bad item<br/><br/>Tracking ID : "
            "<a href=\"https://www.tarvok.com/report/?app=Quillfern&err=42&guid=ABCD&msg=Bad%20item&"
            "name=host&os=debian&osver=12&track=S-1&version=1.1.146\">S-1</a>");
}

TEST(ServerErrorReport, ShortTextWithTheHttpStatusWhenEitherIsMissing) {
  // If either field is missing, the short form is used: its error code is the HTTP status (500),
  // while the link's err value is still the header code, empty or not.
  for (const ServerErrorHeaders &error :
       {ServerErrorHeaders{"", ""}, ServerErrorHeaders{"42", ""}, ServerErrorHeaders{"", "d"}}) {
    QString message = BuildServerErrorMessage(error, 500, Tracking());
    EXPECT_TRUE(message.contains("<br/><br/>Error code : 500<br/><br/>Tracking ID : <a href=\""
                                 "https://www.tarvok.com/report/?app=Quillfern&err=" +
                                 QString::fromStdString(error.code)))
        << message.toStdString();
    EXPECT_FALSE(message.contains("Description"));
    EXPECT_TRUE(message.endsWith("\">S-1</a>"));
  }
}

TEST(ServerErrorReport, ServerTextsAreEscapedInTheRichText) {
  TrackingInfo t = Tracking();
  t.session = "<b>s</b>";
  QString message =
      BuildServerErrorMessage({"<img src=x>", "\"><script>alert(1)</script>"}, 400, t);
  EXPECT_FALSE(message.contains("<script>"));
  EXPECT_FALSE(message.contains("<img"));
  EXPECT_FALSE(message.contains("<b>s</b>"));
  EXPECT_TRUE(message.contains("Description : &quot;&gt;&lt;script&gt;"));
  EXPECT_TRUE(message.contains("&lt;b&gt;s&lt;/b&gt;</a>"));
  // The link stays one quoted attribute.
  int href = message.indexOf("href=\"");
  // The first quote after href=" closes the attribute; it must be followed by the tag end, with no
  // tag opened inside the link.
  int close = message.indexOf('"', href + 6);
  EXPECT_EQ(message.mid(close, 2), "\">");
  EXPECT_FALSE(message.mid(href, close - href).contains('<'));
}

// Builds a response whose header buffer is a malloc'd copy that includes the terminating NUL,
// released through the shared pointer's free deleter.
CURLResponse Answer(int status, const char *headers) {
  CURLResponse response;
  response.status = status;
  response.headerLength = strlen(headers);
  response.header.reset(static_cast<char *>(malloc(response.headerLength + 1)), free);
  memcpy(response.header.get(), headers, response.headerLength + 1);
  return response;
}

class ShowServerErrorTest : public ::testing::Test {
 protected:
  // receiver and log are declared before core, so they are built first and are destroyed after it.
  ShowServerErrorTest() : core("Quillfern") {
    core.SetErrorReceiver(&receiver);
    core.SetLogger(&log);
  }
  ErrorReceiver receiver;
  MemoryLogger log;
  KvCore core;
};

TEST_F(ShowServerErrorTest, WithBothHeadersLogsAndShowsTheLongText) {
  core.SetSession("S-1");
  core.ShowServerError(Answer(400, kHeaders));
  EXPECT_TRUE(receiver.messages.isEmpty()) << "the box is shown later, on the GUI thread";
  receiver.Deliver();
  ASSERT_EQ(receiver.messages.size(), 1);
  EXPECT_TRUE(receiver.messages[0].contains("Error code : 42<br/>Description : Bad item"));
  // The link's name value is this machine's host name, percent-encoded.
  EXPECT_TRUE(receiver.messages[0].contains("&name=" + QUrl::toPercentEncoding(
                                                            QString::fromStdString(GetHostName()))));
  EXPECT_EQ(log.Count("[QUILLFERN ] Tarvok server returns error : Bad item(42)"), 1u);
}

TEST_F(ShowServerErrorTest, WithoutHeadersShowsTheStatusAndLogsNothing) {
  core.SetSession("S-1");
  core.ShowServerError(Answer(500, "HTTP/1.1 500 Internal Server Error\r\n\r\n"));
  receiver.Deliver();
  ASSERT_EQ(receiver.messages.size(), 1);
  EXPECT_TRUE(receiver.messages[0].contains("Error code : 500<br/><br/>Tracking ID"));
  EXPECT_FALSE(log.Contains("Tarvok server returns error"));
}

// The server's description may quote a request: its secrets reach neither
// the box (nor its tracking link) nor the log.
TEST_F(ShowServerErrorTest, NoSecretTheServerQuotesIsShownOrLogged) {
  core.SetSession("S-1");
  core.ShowServerError(Answer(400,
                              "HTTP/1.1 400 x\r\nX-Tarvok-Error-Code: 9\r\n"
                              "X-Tarvok-Description: bad /cb?code=XYZ&access_token=TOK\r\n\r\n"));
  receiver.Deliver();
  ASSERT_EQ(receiver.messages.size(), 1);
  // The code and access_token values become ***, and & is escaped to &amp; in the rich text but
  // kept as is in the log line.
  EXPECT_TRUE(receiver.messages[0].contains("Description : bad /cb?code=***&amp;access_token=***"))
      << receiver.messages[0].toStdString();
  for (const char *secret : {"XYZ", "TOK"}) {
    EXPECT_FALSE(receiver.messages[0].contains(secret)) << secret;
    EXPECT_FALSE(log.Contains(secret)) << secret;
  }
  EXPECT_EQ(log.Count("[QUILLFERN ] Tarvok server returns error : bad /cb?code=***&access_token=***(9)"), 1u);
}

TEST_F(ShowServerErrorTest, SilentWithoutSession) {
  core.ShowServerError(Answer(400, kHeaders));
  receiver.Deliver();
  EXPECT_TRUE(receiver.messages.isEmpty());
  EXPECT_TRUE(log.Lines().empty());
}

TEST_F(ShowServerErrorTest, AnAnswerWithoutHeaderBufferStillReports) {
  core.SetSession("S-1");
  // A default response has no header buffer; the status alone still yields the short text.
  CURLResponse response;
  response.status = 503;
  core.ShowServerError(response);
  receiver.Deliver();
  ASSERT_EQ(receiver.messages.size(), 1);
  EXPECT_TRUE(receiver.messages[0].contains("Error code : 503"));
}

}  // namespace
