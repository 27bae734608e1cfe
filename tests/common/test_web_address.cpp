// The one rule for addresses opened as web pages: http or https with a host.
#include <gtest/gtest.h>

#include <QString>
#include <QUrl>

#include "common/web_address.h"

TEST(WebPageAddress, HttpOrHttpsWithAHostOnly) {
  struct Case {
    const char *address;
    bool web;
  } cases[] = {
      {"https://example.com/news?a=1", true},
      {"http://127.0.0.1:8080/", true},
      {"HTTPS://Example.com/x", true},
      {"http://[::1]/", true},
      // No host: a browser reads these as local files.
      {"http:/etc/passwd", false},
      {"http:///etc/passwd", false},
      {"https:///no-host", false},
      {"http:", false},
      {"http://", false},
      // Not a web scheme.
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"ftp://example.com/a", false},
      {"kvhttps://example.com/a", false},
      {"/etc/passwd", false},
      {"", false},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(IsWebPageAddress(QUrl(QString::fromUtf8(c.address))), c.web) << c.address;
  }
}
